// Twelve hours of counting with the Rate view shown and the rate log written, as a background
// monitor is left running: a reading every second, the log's lines all whole and in order, and
// the program's memory the same after twelve hours as after one, when the readings kept reached
// their cap of an hour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/child.h"

using session::Session;

namespace {

// About box, View > Rate, Count with no preset; `hours` of counting, then Stop.
std::string monitor_script(int hours) {
    return "wait 500\nkey enter\nkey alt+v\nkey r\nkey c\nwait " +
           std::to_string(hours * 3600 * 1000) + "\nkey s\nwait 500\nkey esc\nkey n\n";
}

const std::vector<std::string> MONITOR = {"--sim",    "--sim-set",           "time=0,hv=1000",
                                          "--clock",  "1995-01-05 07:00:00", "--rate-log",
                                          "rates.tsv"};

struct Monitored {
    int status = -1;
    long max_rss_kb = 0;
    double wall_seconds = 0;
    std::vector<std::string> lines;
};

Monitored monitor(Session& s, int hours) {
    Monitored m;
    const auto start = std::chrono::steady_clock::now();
    m.status = session::run_child(s, monitor_script(hours), MONITOR, 0, &m.max_rss_kb);
    m.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.lines = session::lines_of(session::read_file(s.file("rates.tsv")));
    return m;
}

// Seconds of the time of day in a log line's ISO time ("1995-01-05T07:00:05.123+00:00").
double seconds_of(const std::string& line) {
    int d = 0, h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(line.c_str(), "1995-01-%dT%d:%d:%d.%d", &d, &h, &m, &s, &ms) != 5) return -1;
    return (d - 5) * 86400.0 + h * 3600 + m * 60 + s + ms / 1000.0;
}

} // namespace

TEST(RateSoak, TwelveHoursOfReadingsAreAllLoggedAndMemoryStaysAtTheHoursCap) {
    Session one("rate_soak_1h");
    const Monitored r1 = monitor(one, 1);
    ASSERT_EQ(r1.status, 3) << one.err;
    Session twelve("rate_soak_12h");
    const Monitored r12 = monitor(twelve, 12);
    ASSERT_EQ(r12.status, 3) << twelve.err;
    std::printf("rate soak: 1 h %.2f s wall, %ld KB; 12 h %.2f s wall, %ld KB\n", r1.wall_seconds,
                r1.max_rss_kb, r12.wall_seconds, r12.max_rss_kb);

    // A reading each second of the twelve hours, whole and in order.
    ASSERT_GE(r12.lines.size(), 12u * 3600);
    ASSERT_LE(r12.lines.size(), 12u * 3600 + 3);
    EXPECT_EQ(r12.lines[0], "Time\tRun\tElapsed (s)\tCounts\tRate (cps)");
    double previous = -1;
    for (size_t i = 1; i < r12.lines.size(); ++i) {
        const std::string& line = r12.lines[i];
        ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << i << ": " << line;
        const double t = seconds_of(line);
        ASSERT_GE(t, 0) << line;
        // A second apart; the final values at the Stop within the last second.
        if (previous >= 0 && i + 1 < r12.lines.size()) {
            ASSERT_NEAR(t - previous, 1, 0.1) << i << ": " << line;
        } else if (previous >= 0) {
            ASSERT_LE(t - previous, 1.1) << line;
        }
        previous = t;
    }

    // Twelve times the readings, the same memory: the ring holds an hour and no more.
    EXPECT_LE(r12.max_rss_kb, r1.max_rss_kb + 1024)
        << "1 h: " << r1.max_rss_kb << " KB, 12 h: " << r12.max_rss_kb << " KB";
}
