// The disk refusing the runs: a run data file that cannot be created, a disk that fills up
// while a series records, and saves to a place that refuses them or to a full disk. The
// operator is told every time, the runs are still counted, and no row that reached the disk
// is lost: a failed save leaves "raddata.tmp" as it was. Tests run as root, for whom
// permissions stop nothing, so the refusals come from places no one can write (under /proc,
// a directory that does not exist) and from a limit on the size of the files the program
// may write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "tests/faults/child.h"

using session::Session;

namespace {

const std::vector<std::string> COUNTER = {
    "--sim",   "--sim-set",           "time=1,hv=1000", "--sim-seed", "5",
    "--clock", "1995-01-05 14:05:09", "--sim-trace",    "trace.txt"};

// The About box answered, and `runs` runs asked for through Presets > Preset Runs.
std::string set_runs(int runs) {
    return "wait 500\nkey enter\nkey alt+p\nkey r\nkey backspace\ntype " + std::to_string(runs) +
           "\nkey enter\n";
}

std::string save_as(const std::string& name) {
    return "key alt+f\nkey s\ntype " + name + "\nkey enter\nwait 300\n";
}

const char HEADER[] = "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate";

// Every line after the header is one whole row, numbered from 1.
void expect_rows(const std::string& text, int runs) {
    auto lines = session::lines_of(text);
    ASSERT_EQ(static_cast<int>(lines.size()), runs + 1) << text;
    EXPECT_EQ(lines[0], HEADER);
    for (int i = 1; i <= runs; ++i) {
        EXPECT_EQ(std::stoi(lines[i]), i) << lines[i];
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 5) << lines[i];
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), runs + 1);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Whether row i of the run table in the digital views (480-line layout) shows a run number:
// text in the run-table colour inside the first column, left of its dividing line.
bool run_row_drawn(const session::Picture& pic, int i) {
    const int top = 214 + 1 + i * 16;
    for (int y = top; y < top + 16; ++y)
        for (int x = 18; x < 60; ++x)
            if (pic.at(x, y) == 14) return true; // yellow on blue, the run-table colour
    return false;
}

} // namespace

TEST(Disk, ARunFileThatCannotBeCreatedIsReportedAndTheRunsStillCount) {
    Session s("fault_no_run_file");
    // "raddata.tmp" leads into a directory that does not exist, under /proc where no one can
    // make one: opening it for writing fails even for root.
    const std::string nowhere = "/proc/pelkora-no-such-directory/raddata.tmp";
    std::filesystem::create_symlink(nowhere, s.file("raddata.tmp"));
    std::string script = set_runs(2) + "key alt+v\nkey c\nkey c\nwait 2500\nshot first.png\n" +
                         "key enter\nwait 2500\nshot second.png\nkey enter\nwait 300\n" +
                         "shot table.png\n" + "key alt+f\nkey s\nwait 300\nshot save.png\n" +
                         "key enter\nwait 300\nkey esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;

    // Each run end tried to create the file, and said that it could not.
    EXPECT_TRUE(faults::error_window_shown(s.picture("first.png")));
    EXPECT_TRUE(faults::error_window_shown(s.picture("second.png")));
    // The runs were counted: the series went on to its second run and stopped after it.
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(session::count_of(out, 0x27), 2);
    EXPECT_EQ(session::count_of(out, 0x29), 1);
    // Both are in the run table of the gross count view, and nothing below them.
    auto table = s.picture("table.png");
    EXPECT_TRUE(run_row_drawn(table, 0));
    EXPECT_TRUE(run_row_drawn(table, 1));
    EXPECT_FALSE(run_row_drawn(table, 2));
    // Save has no run data file to save and says so.
    EXPECT_TRUE(faults::error_window_shown(s.picture("save.png")));
    // Nothing was written anywhere else, and the link is as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(s.file("raddata.tmp")));
    EXPECT_EQ(std::filesystem::read_symlink(s.file("raddata.tmp")).string(), nowhere);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata-1.tmp")));
}

// A screenshot taken while the program may write no more to the disk: it goes through a
// named pipe, which the limit on file sizes does not touch, and is kept here as a file.
class PipedShot {
  public:
    PipedShot(const Session& s, const std::string& name)
        : pipe_(s.file(name + ".fifo")), file_(s.file(name)) {
        if (mkfifo(pipe_.c_str(), 0644) != 0) return;
        reader_ = std::thread([this] {
            int fd = open(pipe_.c_str(), O_RDONLY);
            if (fd < 0) return;
            std::string data;
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, n);
            close(fd);
            if (!data.empty()) std::ofstream(file_, std::ios::binary) << data;
        });
    }
    // Lets the reader go when the program never opened the pipe.
    ~PipedShot() {
        int fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        if (reader_.joinable()) reader_.join();
    }
    std::string name() const { return pipe_.filename().string(); }

  private:
    std::filesystem::path pipe_, file_;
    std::thread reader_;
};

// The disk fills up at a row's end: the header and `fit` rows are all there is room for.
// The row that cannot be written is reported, and the rows on the disk are saved whole.
TEST(Disk, AFullDiskWhileRecordingIsReportedAndKeepsTheRowsWritten) {
    Session s("fault_disk_full");
    const int fit = 60;
    // The header is 44 bytes; each row at 1000 V, under 10000000 counts, 1 s and a time of day
    // between 1 and 9 pm is 55.
    const long limit = 44 + 55L * fit;
    {
        PipedShot full(s, "full.png"), saved(s, "saved.png");
        std::string script = set_runs(fit + 1) + "key c\nwait 150000\nshot " + full.name() +
                             "\nkey enter\nwait 300\n" + save_as("full") + "shot " + saved.name() +
                             "\nkey enter\nwait 300\nkey esc\nwait 300\nkey n\n";
        std::vector<std::string> args(COUNTER.begin(), COUNTER.end() - 2); // no trace: it is large
        ASSERT_EQ(session::run_child(s, script, args, limit), 3) << s.err;
    }
    // The run that found the disk full was still counted, and the operator was told.
    ASSERT_TRUE(std::filesystem::exists(s.file("full.png"))) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("full.png")))
        << "a row that could not be written was not reported";
    // The save itself went through: no error on its screenshot.
    ASSERT_TRUE(std::filesystem::exists(s.file("saved.png"))) << s.err;
    EXPECT_FALSE(faults::error_window_shown(s.picture("saved.png")));
    // The rows that reached the disk are all in the saved file, whole.
    ASSERT_TRUE(std::filesystem::exists(s.file("full.tsv")))
        << "the save failed after the disk filled up: " << s.err;
    expect_rows(session::read_file(s.file("full.tsv")), fit);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

struct RefusedSave {
    const char* typed; // the name as the operator types it
    const char* path;  // where the program would put it
};

class DiskRefusedSave : public testing::TestWithParam<RefusedSave> {};

TEST_P(DiskRefusedSave, IsReportedAndLeavesTheRunFileForTheNextStart) {
    const RefusedSave c = GetParam();
    Session s(std::string("fault_refused_") + (c.path[0] == '/' ? "proc" : "nodir"));
    std::string script = set_runs(2) + "key c\nwait 5000\n" + save_as(c.typed) +
                         "shot refused.png\nkey enter\nwait 300\n" +
                         // Saving again now has no open run data file; quitting leaves it.
                         "key esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("refused.png"))) << c.typed;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    EXPECT_FALSE(std::filesystem::exists(s.file(c.path))) << c.path;
    // Both runs are still in "raddata.tmp", which the next start keeps under a new name.
    expect_rows(session::read_file(s.file("raddata.tmp")), 2);
    ASSERT_EQ(session::run_child(
                  s, set_runs(1) + "key c\nwait 2500\n" + save_as("later") + "key esc\n", COUNTER),
              3)
        << s.err;
    expect_rows(session::read_file(s.file("raddata-1.tmp")), 2);
    expect_rows(session::read_file(s.file("later.tsv")), 1);
}

INSTANTIATE_TEST_SUITE_P(Places, DiskRefusedSave,
                         testing::Values(RefusedSave{"c:\\proc\\runs", "/proc/runs.tsv"},
                                         RefusedSave{"nodir\\runs", "nodir/runs.tsv"}));

TEST(Disk, AppendingToAFullDiskIsReportedAndChangesNeitherFile) {
    Session s("fault_append_full");
    // The existing file has reached the size limit: not one more byte fits in it.
    const std::string old = std::string(HEADER) + "\r\n" + std::string(8000, 'x') + "\r\n";
    s.write("big.tsv", old);
    std::string script = set_runs(2) + "key c\nwait 5000\n" + save_as("big") + "key a\n" +
                         "wait 300\nshot refused.png\nkey enter\nwait 300\nkey esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER, static_cast<long>(old.size())), 3) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("refused.png")));
    EXPECT_EQ(session::read_file(s.file("big.tsv")), old);
    expect_rows(session::read_file(s.file("raddata.tmp")), 2);
}

TEST(Disk, APrinterThatCannotBeReachedIsReportedAndTheRunFileGoesOn) {
    Session s("fault_printer");
    std::vector<std::string> args = COUNTER;
    args.insert(args.end(), {"--printer", "/proc/pelkora-no-such-directory/prn"});
    std::string script = set_runs(1) + "key c\nwait 2500\nkey alt+f\nkey p\nwait 300\n" +
                         "shot refused.png\nkey enter\nwait 300\n" +
                         // One more run after the print lands after the first row.
                         "key r\nkey c\nwait 2500\n" + save_as("after") + "key esc\n";
    ASSERT_EQ(session::run_child(s, script, args), 3) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("refused.png")));
    expect_rows(session::read_file(s.file("after.tsv")), 2);
}
