// A long series as an operator would leave it running over a working day: twelve hours of
// simulated time with a pause between the runs, set up through the menus. Every run must be
// in the saved file, the runs evenly spaced by the preset and the pause, and the program's
// memory the same after twelve hours as after one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/child.h"

using session::Session;

namespace {

constexpr int PRESET_SECONDS = 10; // entry 10 of the preset time table
constexpr int PAUSE_SECONDS = 45;  // entry 4 of the pause table
constexpr int RUN_PERIOD = PRESET_SECONDS + PAUSE_SECONDS;

std::string keys(const char* key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string("key ") + key + "\n";
    return s;
}

// About box, Preset Time 10 s, Set Pause Time 45 s, Preset Runs, Count; then the session
// lets `hours` pass and saves the runs as soak.tsv.
std::string series_script(int runs, int hours) {
    return "wait 500\nkey enter\n"
           "key alt+p\nkey p\n" +
           keys("right", 10) + "key enter\n" + "key alt+p\nkey t\n" + keys("right", 4) +
           "key enter\n" + "key alt+p\nkey r\nkey backspace\ntype " + std::to_string(runs) +
           "\nkey enter\n" + "key c\nwait " + std::to_string(hours * 3600 * 1000) + "\n" +
           "key alt+f\nkey s\ntype soak\nkey enter\nwait 500\nkey esc\n";
}

const std::vector<std::string> COUNTER = {
    "--sim",   "--sim-set",           "time=0,hv=1000", "--sim-seed", "11",
    "--clock", "1995-01-05 07:00:00", "--sim-trace",    "trace.txt"};

struct ChildRun {
    int status = -1;
    long max_rss_kb = 0;
    double wall_seconds = 0;
};

// The program on a script in the session's directory, its own resource use taken as it ends.
ChildRun run_measured(Session& s, const std::string& script) {
    ChildRun r;
    const auto start = std::chrono::steady_clock::now();
    r.status = session::run_child(s, script, COUNTER, 0, &r.max_rss_kb);
    r.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// Seconds since midnight of a time of day as the run file writes it ("7:54:24 pm").
int seconds_of_day(const std::string& text) {
    int h = 0, m = 0, sec = 0;
    char half[3] = {};
    if (std::sscanf(text.c_str(), "%d:%d:%d %2s", &h, &m, &sec, half) != 4) return -1;
    if (std::string(half) == "pm" && h != 12) h += 12;
    if (std::string(half) == "am" && h == 12) h = 0;
    return h * 3600 + m * 60 + sec;
}

std::vector<std::string> fields(const std::string& row) {
    std::vector<std::string> out(1);
    for (char c : row) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

} // namespace

TEST(Soak, TwelveHoursOfRunsWithPausesAreAllSavedAndMemoryStaysFlat) {
    // The runs of an hour, then of twelve: each run takes the preset and the pause.
    const int runs_1h = 3600 / RUN_PERIOD - 1;
    const int runs_12h = 12 * 3600 / RUN_PERIOD - 5;

    Session one("soak_1h");
    ChildRun r1 = run_measured(one, series_script(runs_1h, 1));
    ASSERT_EQ(r1.status, 3) << one.err;
    ASSERT_EQ(session::lines_of(session::read_file(one.file("soak.tsv"))).size(),
              static_cast<size_t>(runs_1h + 1));

    Session s("soak_12h");
    ChildRun r12 = run_measured(s, series_script(runs_12h, 12));
    ASSERT_EQ(r12.status, 3) << s.err;
    std::printf("soak: 1 h session %.2f s wall, %ld KB; 12 h session %.2f s wall, %ld KB\n",
                r1.wall_seconds, r1.max_rss_kb, r12.wall_seconds, r12.max_rss_kb);

    // Every run is in the saved file, numbered in order, with the counter's values.
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    const std::string saved = session::read_file(s.file("soak.tsv"));
    const auto lines = session::lines_of(saved);
    ASSERT_EQ(lines.size(), static_cast<size_t>(runs_12h + 1));
    EXPECT_EQ(lines[0], "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), runs_12h + 1);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\r'), runs_12h + 1);
    int previous = -1, day_start = -1;
    for (int i = 1; i <= runs_12h; ++i) {
        const auto f = fields(lines[i]);
        ASSERT_EQ(f.size(), 6u) << lines[i];
        EXPECT_EQ(std::stoi(f[0]), i) << lines[i];
        EXPECT_EQ(f[1], "1000  ") << lines[i];
        EXPECT_GT(std::stol(f[2]), 0) << lines[i];
        EXPECT_EQ(f[3], "10.00 ") << lines[i];
        EXPECT_EQ(f[5], "Thu Jan 05 1995") << lines[i];
        const int t = seconds_of_day(f[4]);
        ASSERT_GE(t, 0) << lines[i];
        if (previous >= 0) {
            // One preset and one pause apart, give or take the polls around them.
            EXPECT_GE(t - previous, RUN_PERIOD) << lines[i];
            EXPECT_LE(t - previous, RUN_PERIOD + 2) << lines[i];
        } else {
            day_start = t;
        }
        previous = t;
    }
    EXPECT_GE(previous - day_start, 11 * 3600 + 50 * 60); // the series spans the twelve hours

    // The runs the session made are the Count commands it sent: one for each run, a Reset
    // before every further one, and the preset time set to 10 s through its dialog.
    const auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(session::count_of(out, 0x27), runs_12h);
    EXPECT_EQ(session::count_of(out, 0x29), runs_12h - 1);
    EXPECT_TRUE(session::sent_run(out, {0x10, 10}));

    // Twelve times the session, the same memory: nothing grows with the runs.
    EXPECT_LE(r12.max_rss_kb, r1.max_rss_kb + 1024)
        << "1 h: " << r1.max_rss_kb << " KB, 12 h: " << r12.max_rss_kb << " KB";
}
