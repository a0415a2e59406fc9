// The run history: every recorded run as its row was written, for the whole session, emptied
// by New.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "host/machine.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "tests/rundata/fixture.h"

namespace fs = std::filesystem;

namespace {

class History : public RundataTest {
  protected:
    // Runs straight into the history, without a file, as fast as memory allows.
    static void add(int n) {
        // Counts restart at 0 on each call while runs_done keeps climbing, so a run's count is its
        // position within its own batch. The test that overfills the history relies on this to
        // tell the batches apart.
        for (int i = 0; i < n; ++i) {
            ++acq.runs_done;
            acq.gross_count = i;
            history_add("2:05:09 pm", "Thu Jan 05 1995");
        }
    }
};

// Binary mode keeps the CR of each CR LF ending, which is then stripped so a row compares equal to
// the text from history_row_text. A file that cannot be opened gives an empty vector.
std::vector<std::string> file_rows(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> rows;
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

} // namespace

TEST_F(History, HoldsEveryRunAsItsRowWasWritten) {
    create_run_file();
    const struct {
        int16_t volts;
        int32_t count, hundredths;
    } runs[] = {{900, 7, 12345}, {925, 12345, 1000}, {950, 2147483647, 0}, {1200, 0, 999999}};
    for (const auto& r : runs) record(r.volts, r.count, r.hundredths);
    // More than the run table's ten.
    for (int i = 0; i < 20; ++i) record(1000, 100 + i, 1000);
    // The run file is still open here; its rows can be read back because each one has reached the
    // file by the time record() returns.
    std::vector<std::string> rows = file_rows(RUN_FILE_NAME);
    ASSERT_EQ(history_size(), 24);
    // Stops the test if the file is short, since the loop below indexes rows by the history's
    // size.
    ASSERT_EQ(rows.size(), 24u);
    for (int i = 0; i < history_size(); ++i) {
        char text[128];
        history_row_text(i, text, sizeof text);
        EXPECT_EQ(text, rows[static_cast<size_t>(i)]) << "run " << i + 1;
        EXPECT_EQ(history_run(i).run, i + 1);
    }
    // The index counts from 0 and the run number from 1, so history_run(1) is run 2, the one at
    // 925 V.
    EXPECT_EQ(history_run(1).volts, 925);
    EXPECT_EQ(history_run(2).count, 2147483647);
    EXPECT_EQ(history_run(3).elapsed, 999999);
    EXPECT_STREQ(history_run(0).time_of_day, "2:05:09 pm");
    EXPECT_STREQ(history_run(0).date, "Thu Jan 05 1995");
}

TEST_F(History, NewEmptiesIt) {
    create_run_file();
    record(1000, 5, 100);
    record(1000, 6, 100);
    uint32_t before = history_generation();
    clear_run_rows();
    EXPECT_EQ(history_size(), 0);
    EXPECT_NE(history_generation(), before);
    // record() increments runs_done before logging, so zero here makes the next run number 1.
    acq.runs_done = 0;
    record(1000, 9, 100);
    ASSERT_EQ(history_size(), 1);
    EXPECT_EQ(history_run(0).run, 1);
    EXPECT_EQ(history_run(0).count, 9);
}

TEST_F(History, KeepsAWholeSessionOfRunsAndThenTheLatest) {
    add(32767);
    ASSERT_EQ(history_size(), 32767);
    EXPECT_EQ(history_run(0).count, 0);
    EXPECT_EQ(history_run(32766).count, 32766);
    uint32_t before = history_generation();
    // Fills the history exactly to RUN_HISTORY_MAX, which must not yet drop a run or change the
    // generation.
    add(RUN_HISTORY_MAX - 32767);
    EXPECT_EQ(history_size(), RUN_HISTORY_MAX);
    EXPECT_EQ(history_generation(), before) << "nothing left yet";
    // One run too many drops the oldest RUN_HISTORY_DROP runs in one go and then adds the new one,
    // hence the + 1 in the expected size.
    add(1);
    EXPECT_EQ(history_size(), RUN_HISTORY_MAX - RUN_HISTORY_DROP + 1);
    EXPECT_NE(history_generation(), before);
    // In the first batch the run at index i has count i, so the oldest survivor's count equals the
    // number dropped.
    EXPECT_EQ(history_run(0).count, RUN_HISTORY_DROP);
    EXPECT_EQ(history_run(history_size() - 1).count, 0) << "the newest run";
}
