// A long series as an operator would leave it running over a working day: twelve hours of
// simulated time with a pause between the runs, set up through the menus. Every run must be
// in the saved file, the runs evenly spaced by the preset and the pause, and the program's
// private memory no larger late in the day than early on.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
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

// What can grow as the program runs: its anonymous memory (heap, stacks, private mappings)
// in KB, counted page by page by the kernel; -1 once the process is gone. Resident shared
// pages (libraries, fonts) come and go with the machine's load and are left out.
long anonymous_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (in >> key) {
        long kb = -1;
        if (key == "Anonymous:" && in >> kb) return kb;
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

struct ChildRun {
    int status = -1;
    double wall_seconds = 0;
    std::vector<long> samples_kb; // anonymous memory every few milliseconds while it ran
};

// The program on a script in the session's directory, its memory sampled as it runs.
ChildRun run_sampled(Session& s, const std::string& script) {
    ChildRun r;
    std::atomic<pid_t> pid{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            if (const pid_t p = pid; p > 0)
                if (const long kb = anonymous_kb(p); kb > 0) r.samples_kb.push_back(kb);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    session::ChildOptions opt;
    opt.pid = &pid;
    const auto start = std::chrono::steady_clock::now();
    r.status = session::run_child(s, script, COUNTER, opt);
    r.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    return r;
}

// The median of the samples from fraction `from` to fraction `to` of the run.
long median_kb(const std::vector<long>& samples, double from, double to) {
    const auto n = static_cast<double>(samples.size());
    std::vector<long> part(samples.begin() + static_cast<long>(n * from),
                           samples.begin() + static_cast<long>(n * to));
    if (part.empty()) return -1;
    std::nth_element(part.begin(), part.begin() + part.size() / 2, part.end());
    return part[part.size() / 2];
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

} // namespace

TEST(Soak, TwelveHoursOfRunsWithPausesAreAllSavedAndMemoryStaysFlat) {
    // Each run takes the preset and the pause.
    const int runs_12h = 12 * 3600 / RUN_PERIOD - 5;

    // The kernel's huge pages would make the program's memory jump by 2 MB at a time; the
    // program inherits this.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    Session s("soak_12h");
    ChildRun r12 = run_sampled(s, series_script(runs_12h, 12));
    ASSERT_EQ(r12.status, 3) << s.err;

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
        const auto f = session::fields_of(lines[i]);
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

    // Early in the day (after the first hours) and late in it, the same memory: the medians
    // of many samples each, so that a moment's allocation is no growth. Nothing the session
    // keeps per run amounts to the margin in 800 runs; a leak of a kilobyte a run does.
    ASSERT_GE(r12.samples_kb.size(), 40u) << "too few samples of the program's memory";
    const long early = median_kb(r12.samples_kb, 0.15, 0.35);
    const long late = median_kb(r12.samples_kb, 0.75, 0.95);
    std::printf("soak: 12 h session %.2f s wall, %zu samples, anonymous memory %ld KB early, "
                "%ld KB late\n",
                r12.wall_seconds, r12.samples_kb.size(), early, late);
    EXPECT_LE(late, early + 256) << "early: " << early << " KB, late: " << late << " KB";
}
