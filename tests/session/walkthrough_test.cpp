// What an operator walking through the program sees: windows that close leave the screen as
// they found it, and what a window says stands inside it.
#include <gtest/gtest.h>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

const char ABOUT[] = "wait 500\nkey enter\n";
// A one-second run, so that Save has something to save.
const char ONE_RUN[] = "key alt+p\nkey p\nkey right\nkey enter\nkey c\nwait 3000\n";

// The first row at or below y0 where a and b differ, or -1.
int first_difference(const Picture& a, const Picture& b, int y0) {
    for (int y = y0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return y;
    return -1;
}

} // namespace

// The file-name messages are the longest the error window shows; they must stand inside its
// box, and closing the box must take all of them away again.
TEST(ErrorWindow, LongMessageStandsInsideTheBoxAndLeavesNothingBehind) {
    struct Case {
        const char* typed;
        std::string message;
    };
    const Case cases[] = {
        {"data.tsvx", "'.' if present must be one of the last four characters."},
        {"abcdefghi", "Too many letters between '\\' delimiter characters."},
    };
    for (const Case& c : cases) {
        Session s(std::string("walk_error_") + c.typed);
        ASSERT_EQ(s.run(std::string(ABOUT) + ONE_RUN + "shot before.png\nkey alt+f\nkey s\ntype " +
                            c.typed +
                            "\nkey enter\nwait 300\nshot open.png\nkey enter\n"
                            // the run is still unsaved: leaving asks, and No leaves
                            "wait 300\nshot after.png\nkey esc\nwait 300\nkey n\n",
                        "--sim --sim-set time=0,hv=0"),
                  3)
            << s.err;
        Picture before = s.picture("before.png"), open = s.picture("open.png"),
                after = s.picture("after.png");
        ASSERT_EQ(open.height, 480) << c.typed;
        const int len = static_cast<int>(c.message.size());
        const int x0 = 320 - 4 * len, y = 7 * 16;
        for (int i = 0; i < len; ++i)
            EXPECT_TRUE(session::shows_glyph_at(open, x0 + 8 * i, y, c.message[i], 0xF4))
                << c.typed << " " << i;
        // Pop-up fill on both sides of the text: it is inside the box, clear of its frame.
        int outside = 0;
        for (int dx = 1; dx <= 4; ++dx)
            for (int r = 0; r < 16; ++r)
                outside +=
                    (open.at(x0 - dx, y + r) != 15) + (open.at(x0 + 8 * len - 1 + dx, y + r) != 15);
        EXPECT_EQ(outside, 0) << c.typed;
        // Below the time-of-day line the screen is back as it was.
        EXPECT_EQ(first_difference(before, after, 36), -1) << c.typed;
    }
}

namespace {

bool same_rows(const Picture& a, const Picture& b, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

} // namespace

// Tab marks the Count button. A dialog, the help or the About box opened over the main screen
// takes the keyboard focus away: its mark must go with it, and the next Tab marks Count
// afresh, once.
TEST(MainButtons, FocusMarkDoesNotOutliveAWindowOpenedOverIt) {
    struct Case {
        const char* name;
        const char* window; // opens a window and closes it again
    };
    const Case cases[] = {
        {"dialog", "key alt+p\nkey a\nwait 200\nkey esc\n"},
        {"help", "key f1\nwait 300\nkey esc\n"},
        {"about", "key alt+h\nkey a\nwait 200\nkey enter\n"},
    };
    for (const Case& c : cases) {
        Session s(std::string("walk_focus_") + c.name);
        ASSERT_EQ(s.run(std::string(ABOUT) +
                            "wait 500\nshot none.png\nkey tab\nwait 200\n"
                            "shot marked.png\n" +
                            c.window +
                            "wait 300\nshot after.png\nkey tab\nwait 200\n"
                            "shot again.png\nkey esc\n",
                        "--sim"),
                  3)
            << s.err;
        Picture none = s.picture("none.png"), marked = s.picture("marked.png"),
                after = s.picture("after.png"), again = s.picture("again.png");
        ASSERT_FALSE(same_rows(none, marked, 400, 422)) << c.name; // Tab showed the mark
        EXPECT_TRUE(same_rows(none, after, 380, 430)) << c.name;
        EXPECT_TRUE(same_rows(marked, again, 380, 430)) << c.name;
    }
}

// Serial ReLink takes the "Serial Link Disabled" notice away: its place goes back to the
// screen's own colour, white in colour and black in monochrome.
TEST(SerialLink, ReLinkErasesTheNoticeInTheScreensColour) {
    struct Case {
        const char* name;
        const char* args;
        int background;
    };
    const Case cases[] = {{"colour", "", 15}, {"monochrome", "g", 0}};
    for (const Case& c : cases) {
        Session s(std::string("walk_relink_") + c.name);
        // The first status query after start-up goes unanswered; the link is then disabled.
        ASSERT_EQ(s.run(std::string(ABOUT) + "wait 6000\nkey enter\nwait 500\nshot disabled.png\n"
                                             "key alt+m\nkey s\nwait 1500\nshot relinked.png\n"
                                             "key esc\n",
                        std::string("--sim --sim-fault no-echo@11-11 ") + c.args),
                  3)
            << s.err;
        Picture disabled = s.picture("disabled.png"), relinked = s.picture("relinked.png");
        int notice = 0, left = 0;
        for (int y = 20; y < 34; ++y)
            for (int x = 472; x < 632; ++x) {
                notice += disabled.at(x, y) != c.background;
                left += relinked.at(x, y) != c.background;
            }
        EXPECT_GT(notice, 0) << c.name << ": the notice was shown";
        EXPECT_EQ(left, 0) << c.name;
    }
}
