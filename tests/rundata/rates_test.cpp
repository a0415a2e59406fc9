// The readings of the count rate: the ring of the last hour, where counts begin, the sliding
// window, and the rate log's lines, whole or absent, in a file created or continued.
#include <sys/resource.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/machine.h"
#include "rundata/rates.h"
#include "state/acq_state.h"
#include "state/screen_hooks.h"
#include "tests/rundata/fixture.h"

namespace fs = std::filesystem;

namespace {

// Kept at file scope because the hook is a plain function that gets the text alone. SetUp resets
// the count only, so last_error has a meaning only once errors_shown has gone up.
int errors_shown = 0;
std::string last_error;
void count_error(const char* text) {
    ++errors_shown;
    last_error = text;
}

class Rates : public RundataTest {
  protected:
    void SetUp() override {
        RundataTest::SetUp();
        errors_shown = 0;
        // Set after the base SetUp, which sets up the screen hooks and would otherwise put its own
        // hook over this one.
        screen_hooks.error_window = count_error;
    }
    void TearDown() override {
        // The open log is the module's state and outlasts a test, so it is closed before the run
        // directory is left.
        rate_log_close();
        RundataTest::TearDown();
    }
    // A reading of the counter's values 10 ms after the last (the fixture's session ends a
    // minute after its empty script): run (runs_done + 1),
    // elapsed hundredths, counts.
    static bool take(int run, int32_t elapsed, int32_t counts, int32_t cps = 500) {
        // Each reading needs a later time than the one before: the ring test asserts strictly
        // rising ms and searches by it.
        host_advance_to(host_now_us() + 10000);
        // runs_done counts finished runs, so a reading of run 1 is taken with runs_done at 0.
        acq.runs_done = static_cast<int16_t>(run - 1);
        acq.elapsed_time = elapsed;
        acq.gross_count = counts;
        acq.counts_per_second = cps;
        acq.counts_per_minute = cps * 60;
        return rate_reading_take();
    }
};

std::string file_text(const char* name) {
    // Opens the file anew, so it sees only what the log has handed to the system; a missing file
    // reads as an empty string.
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(Rates, TheRingKeepsTheLastHourOldestOutFirstInTheSameMemory) {
    const int extra = 25;
    for (int i = 1; i <= RATE_READINGS_MAX + extra; ++i) ASSERT_TRUE(take(1, i * 100, i * 500));
    ASSERT_EQ(rate_readings_count(), RATE_READINGS_MAX);
    EXPECT_EQ(rate_readings_capacity(), RATE_READINGS_MAX);
    // Readings 1 to 25 have given way, so place 0 holds the 26th, with elapsed 2600.
    EXPECT_EQ(rate_reading(0).elapsed, (extra + 1) * 100); // the oldest left
    EXPECT_EQ(rate_reading(RATE_READINGS_MAX - 1).elapsed, (RATE_READINGS_MAX + extra) * 100);
    for (int i = 1; i < RATE_READINGS_MAX; ++i)
        ASSERT_LT(rate_reading(i - 1).ms, rate_reading(i).ms) << i;
    // The first reading at or after a time, by its place in the ring.
    const int64_t t = rate_reading(1000).ms;
    // Readings lie 10 ms apart, so t - 1 still finds place 1000 (place 999 is at t - 10), while t
    // + 1 finds the next one. A time past them all gives the count, one beyond the last place.
    EXPECT_EQ(rate_readings_since(t), 1000);
    EXPECT_EQ(rate_readings_since(t - 1), 1000);
    EXPECT_EQ(rate_readings_since(t + 1), 1001);
    EXPECT_EQ(rate_readings_since(0), 0);
    EXPECT_EQ(rate_readings_since(INT64_MAX), RATE_READINGS_MAX);
    rate_readings_clear();
    EXPECT_EQ(rate_readings_count(), 0);
    EXPECT_TRUE(take(1, 100, 10));
    EXPECT_TRUE(rate_reading(0).count_start);
}

TEST_F(Rates, ACountStartsWhereTheRunChangesOrTheElapsedTimeGoesBack) {
    struct Case {
        int run;
        int32_t elapsed, counts;
        bool taken, start;
        const char* what;
    };
    // The rows are one history and depend on their order, each being judged against the reading
    // before it. In run 2 elapsed falling from 300 to 100 starts a count; rising from 100 to 400
    // goes on with it.
    const Case cases[] = {
        {1, 100, 50, true, true, "the first reading"},
        {1, 200, 100, true, false, "the same count going on"},
        {1, 200, 100, false, false, "the counter stopped: the same values are not taken again"},
        {1, 250, 120, true, false, "its final values"},
        {2, 100, 40, true, true, "the next run"},
        {2, 300, 140, true, false, "going on"},
        {2, 100, 30, true, true, "Reset and Count again under the same run number"},
        {2, 400, 200, true, false, "Stop and Count without a Reset: the same count"},
    };
    int held = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(take(c.run, c.elapsed, c.counts), c.taken);
        // Adds 1 for a reading taken and 0 for one refused; the eight rows end with seven held.
        held += c.taken;
        ASSERT_EQ(rate_readings_count(), held);
        if (c.taken) {
            EXPECT_EQ(rate_reading(held - 1).count_start, c.start);
        }
    }
}

TEST_F(Rates, TheWindowTakesTenReadingsOfTheCountOrItsStart) {
    // Run 1: 100 counts a second for 15 s; run 2 from its reset, 400 a second.
    for (int s = 1; s <= 15; ++s) take(1, s * 100, s * 100);
    // Run 1 fills places 0 to 14 and run 2 places 15 to 17, which the cases below index.
    for (int s = 1; s <= 3; ++s) take(2, s * 100, s * 400);
    struct Case {
        int i;
        double counts, seconds;
    } cases[] = {
        {0, 100, 1},                  // the count's first reading: from its start
        {9, 1000, 10},                // ten readings: still from the start
        {10, 1000, 10},               // the eleventh: the ten before it
        {14, 1000, 10}, {15, 400, 1}, // the next count: from its own start, not across the boundary
        {17, 1200, 3},
    };
    for (const auto& c : cases) {
        // The window is a difference of totals. At place 10 it is 1100 counts less the 100 of
        // place 0, over 11 - 1 = 10 s; at place 9 no reading lies ten back, so the whole 1000
        // counts in 10 s are used.
        RateWindow w = rate_window(c.i);
        EXPECT_DOUBLE_EQ(w.counts, c.counts) << c.i;
        EXPECT_DOUBLE_EQ(w.seconds, c.seconds) << c.i;
    }
    RateWindow w = rate_window(17);
    EXPECT_DOUBLE_EQ(w.rate(), 400);
    // The error is the square root of the window's counts over its seconds: about 34.6 / 3, or
    // 11.5 counts a second.
    EXPECT_DOUBLE_EQ(w.error(), std::sqrt(1200.0) / 3);
    EXPECT_EQ(rate_window(18).seconds, 0) << "past the last reading";
}

// Needs no machine or directory: the reading is filled in by hand.
TEST(RateLogLine, AnIsoTimeWithItsZoneThenRunElapsedCountsAndRate) {
    struct Case {
        int offset_s;
        const char* zone;
    } cases[] = {{0, "+00:00"},     {3600, "+01:00"},   {-5 * 3600, "-05:00"},
                 {19800, "+05:30"}, {-12600, "-03:30"}, {13 * 3600 + 2700, "+13:45"}};
    for (const auto& c : cases) {
        RateReading r{};
        r.when = HostDateTime{2027, 1, 2, 6, 5, 9, 6};
        // One-digit date and time parts and 7 ms show the padding with zeros. The offset only adds
        // the zone and does not shift the clock time; -12600 s must give -03:30, with one sign for
        // hours and minutes.
        r.when.millisecond = 7;
        r.when.utc_offset_s = c.offset_s;
        r.run = 12;
        r.elapsed = 123456;
        r.counts = 2147483647;
        r.cps = 498;
        char line[128];
        rate_log_line(r, line, sizeof line);
        EXPECT_EQ(std::string(line), std::string("2027-01-02T06:05:09.007") + c.zone +
                                         "\t12\t1234.56\t2147483647\t498\n");
    }
}

TEST_F(Rates, ANewLogGetsItsHeaderAndAnEarlierOneGoesOnOnALineOfItsOwn) {
    struct Case {
        const char* what;
        const char* before; // nullptr: no file
        const char* start;  // what the file holds before the readings
    } cases[] = {
        {"a new file", nullptr, RATE_LOG_HEADER},
        {"an empty file", "", RATE_LOG_HEADER},
        {"an earlier log", "Time\tRun\nx\n", "Time\tRun\nx\n"},
        {"an earlier log without its last line end", "Time\tRun\nx", "Time\tRun\nx\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("rates.tsv");
        // An empty text still creates the file, which sets the second case apart from the first.
        if (c.before) std::ofstream("rates.tsv", std::ios::binary) << c.before;
        // Empties the ring so that the reading of second s is at place s - 1 in every case.
        rate_readings_clear();
        ASSERT_TRUE(rate_log_open("rates.tsv"));
        // The header, or the line end an earlier log lacks, is written on opening, before any
        // reading comes.
        EXPECT_EQ(file_text("rates.tsv"), c.start);
        std::string want = c.start;
        char line[128];
        for (int s = 1; s <= 3; ++s) {
            ASSERT_TRUE(take(1, s * 100, s * 500, 500 + s));
            rate_log_line(rate_reading(s - 1), line, sizeof line);
            want += line;
            EXPECT_EQ(file_text("rates.tsv"), want) << "on the disk after each reading";
        }
        rate_log_close();
    }
    EXPECT_EQ(errors_shown, 0);
    // No regular file: refused, and said so.
    fs::create_directory("adir");
    EXPECT_FALSE(rate_log_open("adir"));
    EXPECT_EQ(last_error, "Cannot open the rate log adir: Is a directory.");
    EXPECT_FALSE(rate_log_open("no-such-dir/rates.tsv"));
    // The message names only the last part of the path.
    EXPECT_EQ(last_error, "Cannot open the rate log rates.tsv: No such file or directory.");
    EXPECT_FALSE(rate_log_is_open());
    EXPECT_EQ(errors_shown, 2);
}

TEST_F(Rates, AnEarlierLinesEndOutlastsTheReadingsThatGiveWay) {
    // An earlier log's last line without its end, then more readings refused than are kept:
    // the oldest readings give way, the end of that line does not.
    host_file_size_limit_is_an_error();
    { std::ofstream("rates.tsv", std::ios::binary) << "earlier"; }
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Seven bytes is the length of "earlier", so not even the missing line end fits. The hard
    // limit stays as it was, since an unprivileged process could not raise it again.
    rlimit full{static_cast<rlim_t>(7), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    // Opening succeeds although the line end cannot be written yet; it waits ahead of the
    // readings.
    ASSERT_TRUE(rate_log_open("rates.tsv"));
    for (int i = 1; i <= RATE_READINGS_MAX + 5; ++i) take(1, i, i);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(file_text("rates.tsv"), "earlier");
    // One more reading, now that there is room, makes the log write out all that waits.
    take(1, RATE_READINGS_MAX + 6, RATE_READINGS_MAX + 6);
    const std::string text = file_text("rates.tsv");
    ASSERT_EQ(text.substr(0, 8), "earlier\n");
    std::istringstream lines(text.substr(8));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // A whole line starts with the year's digit and has five fields, hence four tabs.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0])) &&
                    std::count(line.begin(), line.end(), '\t') == 4)
            << "a whole reading on its own line: " << line;
    }
    EXPECT_EQ(count, RATE_READINGS_MAX - 1); // the line end counts among the lines kept
}

TEST_F(Rates, ALineTheDiskRefusesIsAbsentAndGoesWithTheNextOnceThereIsRoom) {
    // By default a write past the limit raises a signal that ends the process; the test needs a
    // write that fails instead.
    host_file_size_limit_is_an_error();
    ASSERT_TRUE(rate_log_open("rates.tsv"));
    take(1, 100, 500);
    const std::string one = file_text("rates.tsv");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Twenty bytes are less than the 29 characters of a line's time, so part of a line would fit
    // but no whole one.
    rlimit full{static_cast<rlim_t>(one.size() + 20), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    take(1, 200, 1000);
    take(1, 300, 1500);
    // Read under the limit but compared after it is lifted, because the limit binds the whole
    // process, including a test report going to a file.
    const std::string refused = file_text("rates.tsv");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(refused, one) << "no part of a line that did not fit";
    EXPECT_EQ(errors_shown, 1) << "told once, not at every reading";
    take(1, 400, 2000);
    std::string want = std::string(RATE_LOG_HEADER);
    char line[128];
    // All four readings are in the ring, whether or not the disk took their lines, so the expected
    // text is built from there.
    for (int i = 0; i < 4; ++i) {
        rate_log_line(rate_reading(i), line, sizeof line);
        want += line;
    }
    EXPECT_EQ(file_text("rates.tsv"), want) << "the refused lines in their order";
}
