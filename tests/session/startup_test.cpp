// Start-up and exit of the whole program on the virtual machine: the main screen's frames in
// both layouts and both schemes, the exit status, and screenshots that repeat exactly.
#include <cstdio>
#include <gtest/gtest.h>

#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

// Answers the About box, then leaves.
const char ESC_SCRIPT[] = "wait 500\nkey enter\nwait 500\nkey esc\n";

struct FrameCase {
    const char* name;
    const char* switches;
    int height;
    int display_bottom, display_top;
    int screen_fill, screen_frame, display_frame;
};

} // namespace

class MainScreen : public testing::TestWithParam<FrameCase> {};

TEST_P(MainScreen, FramesAndFills) {
    const FrameCase& c = GetParam();
    Session s(std::string("main_screen_") + c.name);
    ASSERT_EQ(s.run(ESC_SCRIPT, std::string(c.switches) + " --sim --screenshot out.png"), 3)
        << s.err;
    Picture p = s.picture("out.png");
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, c.height);
    int max_y = c.height - 1;
    // The two-pixel screen frame around (0,16)-(639,max y) and the fill inside it.
    for (int y : {16, 17}) EXPECT_EQ(p.at(300, y), c.screen_frame) << "top row " << y;
    for (int y : {max_y, max_y - 1}) EXPECT_EQ(p.at(300, y), c.screen_frame) << "bottom " << y;
    for (int x : {0, 1, 638, 639}) EXPECT_EQ(p.at(x, 200), c.screen_frame) << "side " << x;
    EXPECT_EQ(p.at(2, 18), c.screen_fill);
    EXPECT_EQ(p.at(4, 200), c.screen_fill);
    EXPECT_EQ(p.at(7, c.display_top), c.screen_fill);
    // The display frame: a frame, a one-pixel gap, a second frame, dark grey inside.
    int t = c.display_top, b = c.display_bottom;
    EXPECT_EQ(p.at(8, t), c.display_frame);
    EXPECT_EQ(p.at(9, t + 1), 8);
    EXPECT_EQ(p.at(10, t + 2), c.display_frame);
    EXPECT_EQ(p.at(11, t + 3), 8);
    EXPECT_EQ(p.at(631, b), c.display_frame);
    EXPECT_EQ(p.at(629, b - 2), c.display_frame);
    EXPECT_EQ(p.at(630, b - 1), 8);
    EXPECT_EQ(p.at(200, b - 10), 8); // between the Count and Stop buttons
    EXPECT_EQ(p.at(632, b + 1), c.screen_fill);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MainScreen,
                         testing::Values(FrameCase{"vga", "", 480, 430, 36, 15, 4, 1},
                                         FrameCase{"ega", "e", 350, 320, 34, 15, 4, 1},
                                         FrameCase{"mono", "g", 350, 320, 34, 0, 15, 15},
                                         FrameCase{"mono_scheme", "v m", 480, 430, 36, 0, 15, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, TheSameScriptGivesTheSameScreenshot) {
    Session a("repeat_a"), b("repeat_b");
    ASSERT_EQ(a.run(ESC_SCRIPT, "--sim --screenshot out.png"), 3);
    ASSERT_EQ(b.run(ESC_SCRIPT, "--sim --screenshot out.png"), 3);
    std::string pa = session::read_file(a.file("out.png"));
    EXPECT_FALSE(pa.empty());
    EXPECT_EQ(pa, session::read_file(b.file("out.png")));
}

TEST(Startup, AScriptThatNeverQuitsEndsWith124) {
    Session s("no_quit");
    EXPECT_EQ(s.run("wait 100\n", "--sim"), 124);
    EXPECT_NE(s.err.find("60 s"), std::string::npos);
}

TEST(Startup, NoDisplayForTheWindowEndsWithStatus1) {
    // Without a display SDL would fall back to its offscreen driver: a window nobody sees and
    // a program nobody can end. It is a graphics start-up failure instead.
    Session s("no_display");
    s.write("script.txt", "wait 500\nkey enter\nwait 500\nkey esc\n");
    // An empty runtime directory: no Wayland compositor's socket is found there either.
    std::filesystem::create_directory(s.file("run"));
    std::string cmd = "cd '" + s.dir.string() +
                      "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                      "XDG_RUNTIME_DIR=\"$PWD/run\" '" PELKORA_BINARY_DIR
                      "/pelkora' --sim --script script.txt > stdout.txt 2> stderr.txt";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    std::string out = session::read_file(s.file("stdout.txt"));
    EXPECT_NE(out.find("Graphics System Error"), std::string::npos) << out;
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
}

TEST(Startup, AWireTraceThatCannotBeWrittenIsABadOption) {
    // A session whose trace is missing would pass for one that sent nothing.
    Session s("trace_unwritable");
    EXPECT_EQ(s.run(ESC_SCRIPT, "--sim --sim-trace no_such_dir/trace.txt"), 2);
    EXPECT_NE(s.err.find("--sim-trace"), std::string::npos) << s.err;
    EXPECT_NE(s.err.find("no_such_dir/trace.txt"), std::string::npos) << s.err;
}

// The simulated counter powers on as set up on the bench: a plain Count records a real run
// (10 s at 900 V, about 500 counts a second) without touching a preset.
TEST(BenchCounter, TheFirstRunWithoutSettingsCountsAtNineHundredVolts) {
    Session s("bench_counter_first_run");
    ASSERT_EQ(s.run("wait 500\nkey enter\nkey c\nwait 12000\nkey alt+f\nkey s\ntype first\n"
                    "key enter\nwait 500\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    auto lines = session::lines_of(session::read_file(s.file("first.tsv")));
    ASSERT_EQ(lines.size(), 2u);
    int run = 0, volts = 0;
    long count = 0;
    double elapsed = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "%d %d %ld %lf", &run, &volts, &count, &elapsed), 4)
        << lines[1];
    EXPECT_EQ(run, 1);
    EXPECT_EQ(volts, 900);
    EXPECT_DOUBLE_EQ(elapsed, 10.0);
    EXPECT_NEAR(count, 5000, 400) << lines[1]; // Poisson: sigma about 71
}
