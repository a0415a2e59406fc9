// View > Rate and --rate-log in sessions on the simulated counter: "Waiting for the first
// count" before any, then after a scripted series of two runs the axes, the run boundary and
// the caption's mean at their pixels, the plot growing between two readings, in both layouts
// and in monochrome; the rate log's lines against the readings on the wire; and a program
// killed while it logs leaves whole lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/video.h"
#include "state/layout.h"
#include "state/scheme.h"
#include "tests/common/process.h"
#include "tests/session/harness.h"
#include "views/chart.h"

using session::Picture;
using session::Session;

namespace {

const char START[] = "wait 500\nkey enter\nmove 636 476\n";
const char COUNTER[] = "--sim --sim-set time=10,hv=1000 --sim-seed 5 --clock \"1995-01-05 "
                       "14:05:09\" --rate-log rates.tsv --sim-trace trace.txt";
constexpr int CLOCK_TOD_S = 14 * 3600 + 5 * 60 + 9;

// One line of the rate log.
struct LogLine {
    double ms; // session time, from the time of day after the clock's start
    std::string zone;
    int run;
    double elapsed;
    long counts, cps;
};

std::vector<LogLine> read_log(const std::string& text, std::string* header = nullptr) {
    std::vector<LogLine> out;
    auto lines = session::lines_of(text);
    if (header && !lines.empty()) *header = lines[0];
    for (size_t i = 1; i < lines.size(); ++i) {
        LogLine l{};
        int y, mo, d, h, mi, s, ms;
        char zone[8] = {};
        if (std::sscanf(lines[i].c_str(), "%d-%d-%dT%d:%d:%d.%d%6s\t%d\t%lf\t%ld\t%ld", &y, &mo, &d,
                        &h, &mi, &s, &ms, zone, &l.run, &l.elapsed, &l.counts, &l.cps) != 12) {
            ADD_FAILURE() << "not a line of the rate log: " << lines[i];
            continue;
        }
        l.zone = zone;
        l.ms = ((h * 3600 + mi * 60 + s) - CLOCK_TOD_S) * 1000.0 + ms;
        out.push_back(l);
    }
    return out;
}

// The readings on the wire: the four queries of a refresh (elapsed, count, CPS, CPM), each
// echoed and answered with four bytes, little end first; `ms` when the last byte came.
struct WireReading {
    double ms;
    long elapsed, counts, cps, cpm;
};

std::vector<WireReading> wire_readings(const std::vector<session::WireByte>& trace) {
    std::vector<WireReading> out;
    auto value_after = [&](size_t i, long& v, double& ms) {
        // i: the query; then its echo and four reply bytes from the counter
        std::vector<int> bytes;
        for (size_t k = i + 1; k < trace.size() && bytes.size() < 5; ++k) {
            if (trace[k].to_counter) return false;
            bytes.push_back(trace[k].byte);
            ms = trace[k].ms;
        }
        if (bytes.size() < 5 || bytes[0] != trace[i].byte) return false;
        v = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<long>(bytes[4]) << 24;
        return true;
    };
    std::vector<size_t> sent;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i].to_counter) sent.push_back(i);
    for (size_t k = 0; k + 3 < sent.size(); ++k) {
        const int q[4] = {trace[sent[k]].byte, trace[sent[k + 1]].byte, trace[sent[k + 2]].byte,
                          trace[sent[k + 3]].byte};
        if (q[0] != 0x42 || q[1] != 0x40 || q[2] != 0x44 || q[3] != 0x45) continue;
        WireReading r{};
        double ms = 0;
        if (value_after(sent[k], r.elapsed, ms) && value_after(sent[k + 1], r.counts, ms) &&
            value_after(sent[k + 2], r.cps, ms) && value_after(sent[k + 3], r.cpm, ms)) {
            r.ms = ms;
            out.push_back(r);
        }
    }
    return out;
}

struct Screen {
    const char* name;
    const char* switch_arg;
    int video_mode, height;
    bool colour;
};
const Screen SCREENS[] = {
    {"480_colour", "", 18, 480, true},
    {"350_colour", "E", 16, 350, true},
    {"350_monochrome", "G", 15, 350, false},
};

// A figure as the caption writes it: "32041.1", "662.5", "7.12".
std::string figure(double v) {
    char text[32];
    double a = std::fabs(v);
    std::snprintf(text, sizeof text, "%.*f", a >= 100 ? 1 : a >= 1 ? 2 : 3, v);
    return text;
}

// Whether the text is drawn in the 8x8 font at (x, y): ink where the glyphs have a bit, paper
// elsewhere.
bool shows_text8(const Picture& p, int x, int y, const std::string& text, int ink, int paper) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = host_font(8) + static_cast<uint8_t>(text[i]) * 8;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (p.at(x + static_cast<int>(i) * 8 + c, y + r) !=
                    ((glyph[r] & (0x80 >> c)) ? ink : paper))
                    return false;
    }
    return true;
}

int count_in(const Picture& p, int x0, int y0, int x1, int y1, int colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += p.at(x, y) == colour;
    return n;
}

// The plot's frame: its rows from the layout, its left side the first column in display ink
// from top to bottom, its right side at the layout's place.
struct Frame {
    int left = -1, right, top, bottom;
};
Frame find_frame(const Picture& p) {
    ChartRows rows = chart_rows();
    Frame f;
    f.top = rows.plot_top;
    f.bottom = rows.plot_bottom;
    f.right = layout.display_area.right - 8 - 32;
    for (int x = layout.display_area.left + 2; x < f.right && f.left < 0; ++x)
        if (count_in(p, x, f.top, x, f.bottom, scheme.display_ink) == f.bottom - f.top + 1)
            f.left = x;
    return f;
}

// The rightmost column of the plot with display ink in it (the newest reading).
int rightmost_ink(const Picture& p, const Frame& f) {
    for (int x = f.right - 1; x > f.left; --x)
        if (count_in(p, x, f.top + 1, x, f.bottom - 1, scheme.display_ink) > 0) return x;
    return -1;
}

} // namespace

class RateViewSession : public testing::TestWithParam<Screen> {};

TEST_P(RateViewSession, WaitsThenShowsTheReadingsTheBoundaryAndTheMean) {
    const Screen& screen = GetParam();
    Session s(std::string("rate_view_") + screen.name);
    const std::string script = std::string(START) +
                               "key alt+v\nkey r\nwait 300\nshot waiting.png\n"
                               "key alt+p\nkey r\nkey backspace\ntype 2\nkey enter\n"
                               "key c\nwait 14500\nshot a.png\nwait 1000\nshot b.png\n"
                               "wait 9000\nshot end.png\nkey esc\nkey n\n";
    ASSERT_EQ(s.run(script, std::string(screen.switch_arg) + " " + COUNTER), 3) << s.err;
    scheme_choose(screen.colour ? 1 : 0);
    layout_compute(screen.video_mode, 639, screen.height - 1);
    const Rect& area = layout.display_area;
    const int ink = scheme.display_ink, paper = scheme.display_paper;

    // Before any count: the message in the middle of the face, nothing else in the plot's place.
    Picture waiting = s.picture("waiting.png");
    ASSERT_EQ(waiting.height, screen.height);
    const int mid_y = (area.top + area.bottom) / 2;
    const int msg_w = 27 * 16, msg_x = (area.left + area.right) / 2 - msg_w / 2;
    EXPECT_GT(count_in(waiting, msg_x, mid_y - 8, msg_x + msg_w, mid_y + 8, ink), 300);
    EXPECT_EQ(
        count_in(waiting, area.left + 1, chart_rows().plot_top, area.right - 1, mid_y - 10, ink),
        0);
    EXPECT_EQ(count_in(waiting, area.left + 1, mid_y + 10, area.right - 1, area.bottom - 1, ink),
              0);

    // The readings as logged: two runs of 10 s.
    const auto log = read_log(session::read_file(s.file("rates.tsv")));
    ASSERT_GE(log.size(), 20u);
    size_t second = 0;
    while (second < log.size() && log[second].run == 1) ++second;
    ASSERT_LT(second, log.size());
    ASSERT_EQ(log[second].run, 2);

    // In the middle of the second run: the frame, the time axis of the first minute from the
    // first reading, ticks every ten seconds of the time of day, and the boundary.
    Picture a = s.picture("a.png"), b = s.picture("b.png");
    const Frame f = find_frame(a);
    ASSERT_GT(f.left, area.left) << "no frame on the left";
    EXPECT_EQ(count_in(a, f.right, f.top, f.right, f.bottom, ink), f.bottom - f.top + 1);
    EXPECT_EQ(count_in(a, f.left, f.bottom, f.right, f.bottom, ink), f.right - f.left + 1);
    const double lo = log[0].ms / 1000.0, hi = lo + 60;
    auto px = [&](double t) {
        return static_cast<int>(
            std::lround(f.left + 4 + (t - lo) / (hi - lo) * (f.right - f.left - 8)));
    };
    int ticks = 0;
    for (int tod = (CLOCK_TOD_S + static_cast<int>(lo)) / 10 * 10 + 10; tod - CLOCK_TOD_S < hi;
         tod += 10, ++ticks) {
        const int x = px(tod - CLOCK_TOD_S);
        EXPECT_EQ(a.at(x, f.bottom + 2), ink) << "tick at " << tod;
        char label[16];
        std::snprintf(label, sizeof label, "%02d:%02d:%02d", tod / 3600, tod / 60 % 60, tod % 60);
        EXPECT_TRUE(shows_text8(a, x - 32, chart_rows().x_label_y, label, ink, paper)) << label;
    }
    EXPECT_GE(ticks, 5);
    // Run 2 began its elapsed time before its first reading (not before the last of run 1).
    const double start =
        std::max(log[second].ms / 1000.0 - log[second].elapsed, log[second - 1].ms / 1000.0);
    const int bx = px(start);
    int best = 0;
    for (int x = bx - 1; x <= bx + 1; ++x)
        best = std::max(best, count_in(a, x, f.top + 1, x, f.bottom - 1, scheme.plot_mark));
    EXPECT_GT(best, (f.bottom - f.top) / 3) << "the dashed boundary at x = " << bx;
    EXPECT_TRUE(shows_text8(a, bx + 3, f.top + 3, "Run 2", scheme.plot_mark, paper) ||
                shows_text8(a, bx + 3, f.top + 3, "Run 2", scheme.plot_mark, scheme.plot_band));

    // A second later the newest reading lies a second's width further right.
    const int grow = rightmost_ink(b, f) - rightmost_ink(a, f);
    const double per_second = (f.right - f.left - 8) / 60.0;
    EXPECT_GE(grow, per_second / 2) << "the plot did not grow";
    EXPECT_LE(grow, per_second * 2);

    // After the series: the caption holds the mean of the last run's last reading, per minute
    // (the rate unit a session starts with), with its sqrt(N) error.
    const LogLine& last = log.back();
    ASSERT_EQ(last.run, 2);
    ASSERT_DOUBLE_EQ(last.elapsed, 10.0);
    char caption[96];
    std::snprintf(caption, sizeof caption, "Mean %s \xF1 %s cpm over 10.00 s",
                  figure(last.counts / last.elapsed * 60).c_str(),
                  figure(std::sqrt(static_cast<double>(last.counts)) / last.elapsed * 60).c_str());
    const int caption_x = (area.left + area.right) / 2 - 4 * static_cast<int>(std::strlen(caption));
    EXPECT_TRUE(
        shows_text8(s.picture("end.png"), caption_x, chart_rows().figures_y, caption, ink, paper))
        << caption;
}

INSTANTIATE_TEST_SUITE_P(Screens, RateViewSession, testing::ValuesIn(SCREENS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RateLogSession, EachLineIsAReadingOnTheWireAtItsTime) {
    Session s("rate_log_wire");
    const std::string script = std::string(START) +
                               "key alt+p\nkey r\nkey backspace\ntype 2\nkey enter\n"
                               "key c\nwait 25000\n"
                               "key alt+f\nkey s\ntype runs\nkey enter\nwait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    std::string header;
    const auto log = read_log(session::read_file(s.file("rates.tsv")), &header);
    EXPECT_EQ(header, "Time\tRun\tElapsed (s)\tCounts\tRate (cps)");
    const auto wire = wire_readings(session::read_trace(s.file("trace.txt")));
    ASSERT_GE(log.size(), 20u);
    // Each line is the next refresh on the wire with its values, read at its time (the time
    // of day in milliseconds after the clock's start, in the simulated clock's zone).
    size_t w = 0;
    for (const LogLine& l : log) {
        while (w < wire.size() && !(wire[w].elapsed == std::lround(l.elapsed * 100) &&
                                    wire[w].counts == l.counts && wire[w].cps == l.cps))
            ++w;
        ASSERT_LT(w, wire.size()) << "no reading on the wire for the line at " << l.ms << " ms";
        EXPECT_NEAR(l.ms, wire[w].ms, 5) << "at " << l.ms;
        EXPECT_EQ(l.zone, "+00:00");
        ++w;
    }
    // Each run: a reading each second while counting, and its final values last, as the run
    // saved file has them.
    const auto rows = session::lines_of(session::read_file(s.file("runs.tsv")));
    ASSERT_EQ(rows.size(), 3u);
    for (int run = 1; run <= 2; ++run) {
        std::vector<LogLine> of_run;
        for (const LogLine& l : log)
            if (l.run == run) of_run.push_back(l);
        ASSERT_GE(of_run.size(), 10u) << run;
        ASSERT_LE(of_run.size(), 11u) << run;
        for (size_t i = 1; i < of_run.size(); ++i) {
            EXPECT_GT(of_run[i].elapsed, of_run[i - 1].elapsed);
            const double gap = of_run[i].ms - of_run[i - 1].ms;
            if (i + 1 < of_run.size())
                EXPECT_NEAR(gap, 1000, 100) << run << " " << i;
            else
                EXPECT_LE(gap, 1100) << "the final values within the last second";
        }
        char row_start[32];
        std::snprintf(row_start, sizeof row_start, "%-4d\t%-6d\t%-7ld\t10.00", run, 1000,
                      of_run.back().counts);
        EXPECT_EQ(rows[run].rfind(row_start, 0), 0u) << rows[run];
    }
}

TEST(RateLogSession, AKilledProgramLeavesWholeLinesInItsTimeZone) {
    Session s("rate_log_killed");
    s.write("script.txt", "wait 500\nkey enter\nkey c\nwait 60000\n");
    const pid_t pid = proc::spawn({PELKORA_BINARY_DIR "/pelkora", "--headless", "--real-time",
                                   "--script", "script.txt", "--sim", "--sim-set", "time=0,hv=1000",
                                   "--rate-log", "rates.tsv"},
                                  s.dir.string(), -1, -1, {{"TZ", "XYZ-5:30"}});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(4700));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = session::read_file(s.file("rates.tsv"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "no half-written line";
    const auto log = read_log(text);
    EXPECT_GE(log.size(), 2u);
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), log.size() + 1);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].zone, "+05:30");
        EXPECT_EQ(log[i].run, 1);
        if (i > 0) {
            EXPECT_GT(log[i].elapsed, log[i - 1].elapsed);
        }
    }
}
