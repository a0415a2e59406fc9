// The scroll bar: geometry, stepping by keys, arrows and track, the thumb drag, the position
// check; bitmap text in the built-in font.
#include <unistd.h>

#include <cstdio>

#include "controls/bitmap_text.h"
#include "controls/scrbar.h"
#include "host/keyboard.h"
#include "host/mouse.h"
#include "input/input.h"
#include "screen/vga.h"
#include "tests/common/machine.h"

namespace {

// The help viewer's bar: x 577..596, y 125..443; w = 18, track 144..424.
constexpr int X1 = 577, Y1 = 125, X2 = 596, Y2 = 443, FRAME = 1, FILL = 3;

int setup(int16_t& pos, int maximum = 100) {
    return scrbar(SCRBAR_SETUP, -1, maximum, pos, X1, Y1, X2, Y2, FRAME, FILL);
}
int poll(int event, int16_t& pos, int maximum = 100) {
    return scrbar(SCRBAR_POLL, event, maximum, pos, X1, Y1, X2, Y2, FRAME, FILL);
}

bool glyph_drawn(int x, int y, int ch, int colour) {
    const uint8_t* g = host_font(16) + 16 * ch;
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 8; ++col) {
            if ((g[row] & (0x80 >> col)) && px(x + col, y + row) != colour) return false;
        }
    }
    return true;
}

TEST(Scrbar, ThumbTopsForPositions) {
    start_machine("", 0x12, false);
    scrbar_init();
    int16_t pos = 0;
    EXPECT_EQ(setup(pos), -1);
    EXPECT_EQ(scrbar_thumb_top(), 144);
    const struct {
        int16_t position;
        int top;
    } cases[] = {{100, 406}, {50, 275}, {0, 144}, {1, 146}, {99, 403}};
    for (const auto& c : cases) {
        pos = c.position;
        EXPECT_EQ(poll(-1, pos), -1);
        EXPECT_EQ(scrbar_thumb_top(), c.top) << c.position;
        EXPECT_EQ(px(580, c.top), 0) << c.position; // the thumb's outline
        EXPECT_EQ(px(580, c.top + 18), 0) << c.position;
        EXPECT_EQ(px(582, c.top + 9), 7) << c.position; // its face
        if (c.top > 144) { // the track above it (at the top: the arrow box's edge)
            EXPECT_EQ(px(580, c.top - 1), FILL) << c.position;
        }
    }
}

TEST(Scrbar, SetUpDrawsFrameArrowsAndTrack) {
    start_machine("", 0x12, false);
    int16_t pos = 0;
    setup(pos);
    EXPECT_EQ(px(X1, 300), FRAME);
    EXPECT_EQ(px(X2, 300), FRAME);
    EXPECT_EQ(px(585, 300), FILL);
    EXPECT_EQ(px(X1 + 1, Y1 + 5), 15); // the raised arrow boxes
    EXPECT_EQ(px(X2 - 1, Y2 - 5), 8);
    EXPECT_TRUE(glyph_drawn(583, 127, 24, FRAME));
    EXPECT_TRUE(glyph_drawn(583, 427, 25, FRAME));
}

TEST(Scrbar, KeysStepWithinTheRange) {
    start_machine("", 0x12, false);
    int16_t pos = 50;
    setup(pos);
    EXPECT_EQ(poll(336, pos), 336);
    EXPECT_EQ(pos, 51);
    EXPECT_EQ(poll(328, pos), 328);
    EXPECT_EQ(pos, 50);
    pos = 100;
    EXPECT_EQ(poll(336, pos), 336);
    EXPECT_EQ(pos, 100);
    pos = 0;
    EXPECT_EQ(poll(328, pos), 328);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(poll('a', pos), 'a');
}

TEST(Scrbar, NotSetUpPassesEvents) {
    start_machine("", 0x12, false);
    scrbar_init();
    int16_t pos = 5;
    EXPECT_EQ(poll(336, pos), 336);
    EXPECT_EQ(pos, 5);
}

TEST(Scrbar, MaximumZeroKeepsTheThumbAtTheTop) {
    start_machine("", 0x12, false);
    int16_t pos = 0;
    setup(pos, 0);
    EXPECT_EQ(scrbar_thumb_top(), 144);
    EXPECT_EQ(poll(336, pos, 0), 336);
    EXPECT_EQ(pos, 0);
}

TEST(Scrbar, PressesOnArrowsAndTrack) {
    start_machine("", 0x12, true);
    int16_t pos = 50;
    setup(pos); // thumb 275..293
    const struct {
        int x, y;
        int event;
        int16_t after;
    } cases[] = {
        {585, 130, 328, 49},                     // up arrow
        {585, 144, 328, 49},                     // the track top still counts as the arrow
        {585, 440, 336, 51},                     // down arrow
        {585, 200, 328, 49},                     // track above the thumb
        {585, 350, 336, 51},                     // track below the thumb
        {585, 294, -1, 50},                      // the two rows just below the thumb
        {585, 295, -1, 50},  {576, 130, -1, 50}, // left of the bar
    };
    for (const auto& c : cases) {
        pos = 50;
        poll(-1, pos);
        host_mouse_set(c.x, c.y, MOUSE_LEFT);
        EXPECT_EQ(poll(-1, pos), c.event) << c.x << "," << c.y;
        EXPECT_EQ(pos, c.after) << c.x << "," << c.y;
        host_mouse_set(300, 300, 0);
    }
}

// Steps made by polling every millisecond of session time for ms milliseconds.
int steps_in(int ms, int16_t& pos) {
    const int16_t start = pos;
    const int64_t end = host_now_us() + int64_t(ms) * 1000;
    while (host_now_us() < end) {
        poll(-1, pos);
        host_advance_to(host_now_us() + 1000);
    }
    return start - pos;
}

// A held arrow or track repeats as a held key does: one step at once, the next after 400 ms,
// then about 15 a second; a new press steps at once again.
TEST(Scrbar, HeldArrowRepeatsAtTypingRate) {
    const struct {
        int y;
        const char* what;
    } places[] = {{130, "up arrow"}, {200, "track above the thumb"}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        start_machine("", 0x12, true);
        int16_t pos = 99;
        setup(pos);
        host_mouse_set(585, place.y, MOUSE_LEFT);
        EXPECT_EQ(poll(-1, pos), 328);
        EXPECT_EQ(pos, 98) << "the first step at once";
        EXPECT_EQ(steps_in(390, pos), 0) << "no repeat before 400 ms";
        EXPECT_EQ(steps_in(20, pos), 1) << "the first repeat at 400 ms";
        const int second = steps_in(1000, pos);
        EXPECT_GE(second, 14);
        EXPECT_LE(second, 16);
        host_mouse_set(585, place.y, 0);
        EXPECT_EQ(steps_in(100, pos), 0);
        host_mouse_set(585, place.y, MOUSE_LEFT);
        EXPECT_EQ(steps_in(100, pos), 1) << "a new press steps at once";
    }
}

TEST(Scrbar, DragTheThumbToTheMiddle) {
    start_machine("move 586 150\nwait 50\npress\nwait 50\nmove 586 284\nwait 50\nrelease\n", 0x12,
                  true);
    int16_t pos = 0;
    setup(pos);
    turns_until([&] {
        poll(-1, pos);
        return pos == 0 ? -1 : 1;
    });
    EXPECT_EQ(pos, 50); // ghost top 284 - 9 = 275: (275 - 144) * 100 / 262
    EXPECT_EQ(scrbar_thumb_top(), 275);
    mouse_cursor(MC_HIDE);
    EXPECT_EQ(px(580, 275), 0);
    EXPECT_EQ(px(580, 150), FILL); // the old thumb is gone
}

TEST(Scrbar, DragReleasedBesideTheBarChangesNothing) {
    start_machine("move 586 150\nwait 50\npress\nwait 50\nmove 586 284\nwait 50\nmove 300 284\n"
                  "wait 50\nrelease\nwait 50\n",
                  0x12, true);
    int16_t pos = 0;
    setup(pos);
    const auto before = frame();
    const int64_t end = host_now_us() + 3000000;
    while (host_now_us() < end) {
        poll(-1, pos);
        host_idle();
    }
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(scrbar_thumb_top(), 144);
    mouse_cursor(MC_HIDE);
    const auto after = frame();
    for (int y = Y1; y <= Y2; ++y) {
        for (int x = X1; x <= X2; ++x) ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]) << y;
    }
}

// While the pointer is over the bar's columns the ghost follows its height, held to the
// track: a drag that goes on past either end scrolls to the first or the last position.
TEST(Scrbar, DragPastTheEndsOfTheTrackStopsThere) {
    const struct {
        const char* script;
        int16_t start, after;
        int top;
    } cases[] = {
        {"move 586 150\nwait 50\npress\nwait 50\nmove 586 300\nwait 50\nmove 586 470\n"
         "wait 50\nrelease\nwait 50\n",
         0, 100, 406},
        {"move 586 415\nwait 50\npress\nwait 50\nmove 586 300\nwait 50\nmove 586 10\n"
         "wait 50\nrelease\nwait 50\n",
         100, 0, 144},
        // Off the bar and back at the same height: the ghost is where the pointer is again.
        {"move 586 150\nwait 50\npress\nwait 50\nmove 586 284\nwait 50\nmove 300 284\n"
         "wait 50\nmove 586 284\nwait 50\nrelease\nwait 50\n",
         0, 50, 275},
    };
    for (const auto& c : cases) {
        start_machine(c.script, 0x12, true);
        int16_t pos = c.start;
        setup(pos);
        const int64_t end = host_now_us() + 2000000;
        while (host_now_us() < end) {
            poll(-1, pos);
            host_idle();
        }
        EXPECT_EQ(pos, c.after) << c.start;
        EXPECT_EQ(scrbar_thumb_top(), c.top) << c.start;
    }
}

// A press and release on the thumb that never moves its ghost keeps the position, also where
// the thumb's top does not convert back to the same position (1 of 100: top 146, back 0).
TEST(Scrbar, ClickOnTheThumbKeepsThePosition) {
    for (const int16_t start : {1, 3, 50, 99}) {
        start_machine("wait 50\npress\nwait 50\nrelease\nwait 50\n", 0x12, true);
        int16_t pos = start;
        setup(pos);
        const int top = scrbar_thumb_top();
        host_mouse_set(586, top + 9, 0);
        const int64_t end = host_now_us() + 1000000;
        while (host_now_us() < end) {
            poll(-1, pos);
            host_idle();
        }
        EXPECT_EQ(pos, start);
        EXPECT_EQ(scrbar_thumb_top(), top) << start;
    }
}

TEST(ScrbarDeath, PositionAboveTheMaximum) {
    start_machine("", 0x12, false);
    int16_t pos = 0;
    setup(pos);
    pos = 101;
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            poll(-1, pos);
        },
        testing::ExitedWithCode(255), "\a\n num=101 was greater than maxnum=100 from scrbar");
}

// ---- bitmap text --------------------------------------------------------------------------

TEST(BitmapText, FontIsTheMachines) {
    start_machine("", 0x12, false);
    EXPECT_EQ(bitmap_font(), host_font(16));
}

TEST(BitmapText, TransparentGlyphsAndTheHotLetter) {
    start_machine("", 0x12, false);
    fill_box(90, 90, 200, 130, 9);
    bitmap_text(100, 100, "^Done", 4);
    const char* shown = "Done";
    for (int i = 0; i < 4; ++i) {
        const uint8_t* g = host_font(16) + 16 * uint8_t(shown[i]);
        for (int row = 0; row < 16; ++row) {
            for (int col = 0; col < 8; ++col) {
                uint8_t want = (g[row] & (0x80 >> col)) ? 4 : 9;
                if (i == 0 && row == 13 && col < 7) want = 4;
                EXPECT_EQ(px(100 + 8 * i + col, 100 + row), want) << i << "," << row << "," << col;
            }
        }
    }
    EXPECT_EQ(px(132, 100), 9);
}

TEST(BitmapText, CharLeavesZeroBitsAlone) {
    start_machine("", 0x12, false);
    fill_box(0, 0, 20, 20, 5);
    bitmap_char(2, 2, 24, 14);
    EXPECT_TRUE(glyph_drawn(2, 2, 24, 14));
    int kept = 0;
    for (int y = 2; y < 18; ++y) {
        for (int x = 2; x < 10; ++x) kept += px(x, y) == 5;
    }
    EXPECT_GT(kept, 64);
    EXPECT_EQ(px(1, 1), 5);
}

} // namespace
