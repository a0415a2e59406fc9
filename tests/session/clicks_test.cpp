// The operator's clicks and the keyboard focus across screens: a click that closes a dialog
// is used up there, a window inside a dialog gives the focus back to that dialog only, and a
// click on a pull-down row chooses that row wherever in the row it lands.
#include <gtest/gtest.h>

#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

const char ABOUT[] = "wait 500\nkey enter\n";

// The PC's command bytes before the first one equal to code (a data byte that follows a
// command with bit 4 set is no command), counting from 1 as the simulated counter's faults do.
int commands_before(const std::vector<int>& sent, int code) {
    int commands = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == code) return commands;
        ++commands;
        if (sent[i] & 0x10) ++i;
    }
    return -1;
}

// The focus mark of a button: colour 2 drawn in XOR over its face, 4 pixels in.
bool marked(const Picture& p, int x, int y) {
    return p.at(x + 4, y + 10) == (7 ^ 2);
}

} // namespace

// After a dialog is closed by a click on its OK or Cancel, the next pull-down opened from the
// keyboard stays open and takes the next letter: View > Counts, not a Count on the main screen.
TEST(Clicks, TheClickThatClosesADialogIsNotSeenAgain) {
    const struct {
        const char* name;
        const char* open_dialog;
        int x, y; // the button clicked
        int counts_before;
    } cases[] = {
        {"runs_ok", "key alt+p\nkey r\nwait 300\n", 260, 170, 0},
        {"runs_cancel", "key alt+p\nkey r\nwait 300\n", 370, 170, 0},
        {"save_cancel", "key c\nwait 15000\nkey alt+f\nkey s\nwait 300\n", 400, 200, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(std::string("clicks_") + c.name);
        const std::string script = std::string(ABOUT) + c.open_dialog + "click " +
                                   std::to_string(c.x) + " " + std::to_string(c.y) +
                                   "\nwait 300\nkey alt+v\nwait 300\nshot open.png\nkey c\n"
                                   "wait 1000\nkey esc\nkey n\n";
        ASSERT_EQ(s.run(script, "--sim --sim-trace trace.txt"), 3) << s.err;
        EXPECT_EQ(s.picture("open.png").at(180, 8), 0) << "the View pull-down is open";
        auto out = session::sent(session::read_trace(s.file("trace.txt")));
        EXPECT_EQ(session::count_of(out, 0x27), c.counts_before) << "no Count from the letter c";
    }
}

// An error window inside the High Voltage dialog (the first step gets no echo) gives the
// focus back to the dialog alone: Tab then marks the dialog's OK, never the main screen's
// Count, and nothing is marked on the main screen when the dialog has closed.
TEST(Clicks, AnErrorWindowInsideADialogKeepsTheMainButtonsOut) {
    const std::string open_hv = std::string(ABOUT) + "key alt+p\nkey h\nwait 300\nkey right\n";
    Session reference("clicks_hv_reference");
    ASSERT_EQ(reference.run(open_hv + "wait 1000\nkey esc\nwait 300\nkey esc\n",
                            "--sim --sim-trace trace.txt"),
              3)
        << reference.err;
    const int before =
        commands_before(session::sent(session::read_trace(reference.file("trace.txt"))), 0x12);
    ASSERT_GT(before, 0);

    Session s("clicks_hv_error");
    const std::string script = open_hv + "wait 6000\nshot error.png\nkey enter\nwait 300\n"
                                         "key tab\nwait 300\nshot tab.png\nkey esc\nwait 300\n"
                                         "shot closed.png\nkey esc\n";
    ASSERT_EQ(s.run(script, "--sim --sim-fault no-echo@" + std::to_string(before + 1)), 3) << s.err;
    EXPECT_NE(s.picture("error.png").px, s.picture("tab.png").px) << "an error window was shown";
    const Picture tab = s.picture("tab.png"), closed = s.picture("closed.png");
    EXPECT_TRUE(marked(tab, 224, 192)) << "the dialog's OK has the focus";
    EXPECT_FALSE(marked(tab, 80, 400)) << "Count is not focused while the dialog is open";
    EXPECT_FALSE(marked(closed, 80, 400)) << "no mark is left on Count";
}

// The keyboard focus on a Scale button does not outlive the pair: after another view is chosen,
// Tab starts again at Count with one mark on the screen, and Enter presses nothing unseen.
TEST(Clicks, TheFocusOnAScaleButtonEndsWithThePair) {
    const std::string focus_scale = std::string(ABOUT) + "move 636 476\nkey alt+v\nkey a\n" +
                                    "key tab\nkey tab\nkey tab\nkey tab\nwait 300\n";
    Session s("clicks_scale_focus_tab");
    ASSERT_EQ(s.run(focus_scale + "shot focused.png\nkey alt+v\nkey n\nkey tab\nwait 300\n" +
                        "shot tab.png\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    ASSERT_TRUE(marked(s.picture("focused.png"), 544, 48)) << "Scale >> had the focus";
    const Picture tab = s.picture("tab.png");
    EXPECT_TRUE(marked(tab, 80, 400)) << "Tab starts at Count";
    EXPECT_FALSE(marked(tab, 544, 48)) << "no mark left on Scale >>";
    EXPECT_FALSE(marked(tab, 24, 48)) << "nor on << Scale";

    Session e("clicks_scale_focus_enter");
    ASSERT_EQ(e.run(focus_scale + "key alt+v\nkey d\nkey alt+v\nkey a\nwait 300\n" +
                        "shot before.png\nkey enter\nwait 300\nshot after.png\nkey esc\n",
                    "--sim"),
              3)
        << e.err;
    const Picture before = e.picture("before.png"), after = e.picture("after.png");
    ASSERT_EQ(after.height, 480);
    int differ = 0;
    for (int y = 39; y <= 378; ++y)
        for (int x = 12; x <= 628; ++x) differ += before.at(x, y) != after.at(x, y);
    EXPECT_EQ(differ, 0) << "the meter's scale is as it was";
}

// A click on the left edge cell of a pull-down row (part of the row's highlight) chooses that
// row: Digital CPS from the View pull-down, whose window begins in column 22.
TEST(Clicks, AClickOnTheEdgeOfAPullDownRowChoosesThatRow) {
    Session s("clicks_pulldown_edge");
    ASSERT_EQ(s.run(std::string(ABOUT) + "click 180 8\nclick 178 56\nwait 1500\n"
                                         "move 630 470\nwait 300\nshot view.png\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    EXPECT_TRUE(session::shows_glyph_at(s.picture("view.png"), 20, 44, 'C', 0x1E))
        << "the Counts Per Second view";
}
