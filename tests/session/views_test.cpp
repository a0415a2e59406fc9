// The Plot and Statistics views in a session on the simulated counter: chosen from the View
// menu, "No runs yet" before the first run, a plateau that grows run by run during a voltage
// ramp, and the meter's keys doing nothing while these views are shown.
#include <gtest/gtest.h>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

// The About box answered and the pointer moved off the display area.
const char START[] = "wait 500\nkey enter\nmove 636 476\n";
const char RAMP[] = "--sim --sim-set time=10,hv=825 --sim-seed 5 --clock \"1995-01-05 14:05:09\"";

// The display area of the 480-line layout, inside the view's frame.
constexpr int AREA_L = 13, AREA_T = 40, AREA_R = 627, AREA_B = 377;

bool same_area(const Picture& a, const Picture& b) {
    for (int y = AREA_T; y <= AREA_B; ++y)
        for (int x = AREA_L; x <= AREA_R; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

int ink_in(const Picture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += p.at(x, y) == 14;
    return n;
}

// The Runs value of the status panel, "%-5d" at (592, 460) in the value attribute.
bool shows_runs(const Picture& p, char digit) {
    return session::shows_glyph_at(p, 592, 460, digit, 0xF4) &&
           session::shows_glyph_at(p, 600, 460, ' ', 0xF4);
}

} // namespace

TEST(PlotViewSession, GrowsRunByRunDuringARamp) {
    Session s("views_ramp");
    std::string script = std::string(START) + "key alt+m\nkey n\n" // Voltage Ramp On: 825 V upwards
                                              "key alt+v\nkey p\n" // View > Plot
                                              "wait 300\nshot empty.png\n"
                                              "key c\nwait 26000\nshot run2.png\n"
                                              "wait 10500\nshot run3.png\n"
                                              "key s\nwait 500\nkey esc\nkey n\n";
    ASSERT_EQ(s.run(script, RAMP), 3) << s.err;
    Picture empty = s.picture("empty.png"), run2 = s.picture("run2.png"),
            run3 = s.picture("run3.png");
    ASSERT_EQ(empty.height, 480);
    // Before the first run: the face in paper, "No runs yet" in ink in its middle, no axes.
    EXPECT_EQ(empty.at(300, 300), 1);
    EXPECT_GT(ink_in(empty, 220, 200, 420, 216), 200);
    EXPECT_EQ(ink_in(empty, AREA_L, 70, AREA_R, 190), 0);
    EXPECT_EQ(ink_in(empty, AREA_L, 230, AREA_R, AREA_B), 0);
    // After the second and the third run the plot has axes and points, and they differ.
    ASSERT_TRUE(shows_runs(run2, '2'));
    ASSERT_TRUE(shows_runs(run3, '3'));
    EXPECT_GT(ink_in(run2, AREA_L, 70, AREA_R, 340), 500);
    EXPECT_GT(ink_in(run3, AREA_L, 70, AREA_R, 340), 500);
    EXPECT_FALSE(same_area(run2, run3));
}

TEST(PlotViewSession, TheMetersKeysChangeNothingHere) {
    Session s("views_keys");
    std::string script = std::string(START) +
                         "key c\nwait 12000\n" // one run at 825 V
                         "key alt+v\nkey p\nwait 300\nshot plot.png\n"
                         "key right\nkey left\nkey right\nwait 300\nshot plot_keys.png\n"
                         "key alt+v\nkey s\nwait 300\nshot stats.png\n"
                         "key left\nkey right\nwait 300\nshot stats_keys.png\n"
                         "key esc\nkey n\n";
    ASSERT_EQ(s.run(script, RAMP), 3) << s.err;
    Picture plot = s.picture("plot.png"), stats = s.picture("stats.png");
    EXPECT_TRUE(same_area(plot, s.picture("plot_keys.png")));
    EXPECT_TRUE(same_area(stats, s.picture("stats_keys.png")));
    EXPECT_FALSE(same_area(plot, stats));
    // No Scale buttons appeared: the cells where the meter puts them show the view's paper.
    EXPECT_EQ(plot.at(100, 70), 1);
    EXPECT_EQ(plot.at(600, 70), 1);
}
