// The operator's hands on the running program: menus by keyboard and by mouse with their
// save-under, the main buttons by mouse and by keyboard focus, and typing into a text field.
#include <gtest/gtest.h>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

const char ABOUT[] = "wait 500\nkey enter\n";

// The same for text cell (col, row) of the 480-line screen.
bool shows_glyph(const Picture& p, int col, int row, char ch, uint8_t attr) {
    return session::shows_glyph_at(p, col * 8, row * 16, ch, attr);
}

bool same_area(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

} // namespace

TEST(Menus, KeyboardOpensHighlightsAndRestores) {
    Session s("ui_menu_keys");
    ASSERT_EQ(s.run(std::string(ABOUT) + "shot before.png\nkey alt+f\nkey down\nshot open.png\n"
                                         "key esc\nshot after.png\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    Picture before = s.picture("before.png"), open = s.picture("open.png"),
            after = s.picture("after.png");
    EXPECT_EQ(open.at(60, 56), 0);  // "Save" highlighted: white on black
    EXPECT_EQ(open.at(60, 40), 15); // "New" in the normal colours
    EXPECT_TRUE(shows_glyph(open, 2, 3, 'S', 0x0F));
    EXPECT_FALSE(same_area(before, open, 0, 36, 80, 130));
    EXPECT_TRUE(same_area(before, after, 0, 36, 80, 130)); // the save-under is back
}

// While a pull-down is open the cycle asks the counter nothing, also in the middle of a count;
// once it closes the quarter-second queries and the second's refresh go on.
TEST(Menus, AnOpenPullDownStopsThePolling) {
    Session s("ui_menu_stops_polling");
    ASSERT_EQ(s.run(std::string(ABOUT) + "key c\nwait 2000\nkey alt+f\nwait 3000\nshot open.png\n"
                                         "key esc\nwait 2000\nkey s\nkey esc\n",
                    "--sim --sim-set time=0,hv=1000 --sim-trace trace.txt"),
              3)
        << s.err;
    EXPECT_TRUE(shows_glyph(s.picture("open.png"), 2, 2, 'N', 0x0F)) << "File is not open";
    const auto trace = session::read_trace(s.file("trace.txt"));
    size_t count = trace.size(), stop = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].to_counter && trace[i].byte == 0x27 && count == trace.size()) count = i;
        if (trace[i].to_counter && trace[i].byte == 0x28) stop = i;
    }
    ASSERT_LT(count, stop) << "no Count and Stop on the wire";
    // One silence of the whole time the pull-down was open; the cycle's own gaps are shorter
    // than a quarter second.
    size_t silence = 0;
    int long_gaps = 0;
    for (size_t i = count + 1; i <= stop; ++i) {
        const double gap = trace[i].ms - trace[i - 1].ms;
        if (gap > 300) ++long_gaps, silence = i;
    }
    EXPECT_EQ(long_gaps, 1);
    ASSERT_GT(silence, count);
    EXPECT_GE(trace[silence].ms - trace[silence - 1].ms, 3000);
    // After it, two seconds of quarters and refreshes before the Stop.
    int status = 0, elapsed = 0;
    for (size_t i = silence; i < stop; ++i) {
        if (trace[i].to_counter && trace[i].byte == 0x48) ++status;
        if (trace[i].to_counter && trace[i].byte == 0x42) ++elapsed;
    }
    EXPECT_GE(status, 6);
    EXPECT_GE(elapsed, 1);
}

TEST(Menus, MouseChoosesAViewFromThePullDown) {
    Session s("ui_menu_mouse");
    ASSERT_EQ(s.run(std::string(ABOUT) + "click 180 8\nshot open.png\nclick 200 56\nwait 1500\n"
                                         "move 630 470\nwait 300\nshot view.png\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    Picture open = s.picture("open.png"), view = s.picture("view.png");
    EXPECT_EQ(open.at(180, 8), 0); // the View title highlighted while its pull-down is open
    EXPECT_TRUE(
        session::shows_glyph_at(view, 20, 44, 'C', 0x1E)); // "Counts Per Second:" over the panel
    EXPECT_EQ(view.at(16, 120), 14);                       // the panel's frame in the display ink
}

TEST(Buttons, MouseClickAndKeyboardFocusPressThem) {
    Session s("ui_buttons");
    // Count by a click; a press on Stop dragged off it does nothing; then Tab, Tab, Enter
    // presses Stop through the keyboard focus.
    ASSERT_EQ(s.run(std::string(ABOUT) + "click 120 411\nwait 1000\n"
                                         "move 320 411\npress\nmove 320 300\nrelease\nwait 1000\n"
                                         "key tab\nkey tab\nkey enter\nwait 1000\nkey esc\n",
                    "--sim --sim-trace trace.txt"),
              3)
        << s.err;
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(session::count_of(out, 0x27), 1);
    EXPECT_EQ(session::count_of(out, 0x28), 1);
    EXPECT_TRUE(session::in_order(out, {0x27, 0x28}));
}

TEST(Fields, TypingShowsInTheField) {
    Session s("ui_field");
    ASSERT_EQ(s.run(std::string(ABOUT) + "key alt+p\nkey r\nkey backspace\ntype 12\nwait 300\n"
                                         "shot typed.png\nkey enter\nkey esc\n",
                    "--sim"),
              3)
        << s.err;
    Picture p = s.picture("typed.png");
    EXPECT_TRUE(shows_glyph(p, 47, 8, '1', 0x70));
    EXPECT_TRUE(shows_glyph(p, 48, 8, '2', 0x70)); // the caret blinks in the cell after it
}
