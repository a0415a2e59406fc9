// Buttons: placement, drawing, clicks, alternate keys, suspension and the keyboard focus.
#include <cstring>

#include "controls/button.h"
#include "host/mouse.h"
#include "input/input.h"
#include "tests/common/machine.h"

namespace {

// The pixel row of the label that the hot letter's underline would use: glyph row 13 of
// each character, in black on light grey.
uint8_t label_pixel(char ch, int col, int row) {
    const uint8_t* glyph = host_font(host_char_height()) + host_char_height() * uint8_t(ch);
    return (glyph[row] & (0x80 >> col)) ? 0 : 7;
}

TEST(ButtonPlace, CellsAndPixelsIn480LineMode) {
    start_machine("", 0x12, false);
    const int h = button_create("OK", 10, 25, 80, 23, 13, 13);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(button_slot(h).x, 80);
    EXPECT_EQ(button_slot(h).y, 400);
    const int p = button_create("OK", 1037, 1100, 80, 23, 13, 13);
    EXPECT_EQ(button_slot(p).x, 37);
    EXPECT_EQ(button_slot(p).y, 100);
    EXPECT_EQ(px(37, 110), 0); // drawn there: its outer border
}

TEST(ButtonPlace, CellsIn350LineMode) {
    start_machine("", 0x10, false);
    const int h = button_create("OK", 10, 25, 80, 21, 13, 13);
    EXPECT_EQ(button_slot(h).x, 80);
    EXPECT_EQ(button_slot(h).y, 350);
    EXPECT_EQ(button_create("OK", 1037, 1296, 80, 21, 13, 13), 1);
    EXPECT_EQ(button_slot(1).x, 37);
    EXPECT_EQ(button_slot(1).y, 296);
}

TEST(ButtonTable, FortySlotsThenMinusOne) {
    start_machine("", 0x12, false);
    for (int i = 0; i < BUTTON_SLOTS; ++i)
        EXPECT_EQ(button_create("b", 1000 + i, 1001, 10, 10, i, i), i);
    EXPECT_EQ(button_active_count(), 40);
    EXPECT_EQ(button_create("b", 1, 1, 10, 10, 1, 1), -1);
    EXPECT_EQ(button_active_count(), 40);
    button_remove(-1); // a failed creation is removed safely
    button_remove(40);
    EXPECT_EQ(button_active_count(), 40);
    button_remove(7);
    button_remove(7);
    EXPECT_EQ(button_active_count(), 39);
    EXPECT_EQ(button_create("b", 1, 1, 10, 10, 1, 1), 7);
}

TEST(ButtonDraw, BevelFaceAndLabel) {
    start_machine("", 0x12, false);
    const int x = 100, y = 100, w = 80, h = 23;
    button_create("^Contents", 1000 + x, 1000 + y, w, h, 99, 302);
    EXPECT_EQ(px(x, y + 5), 0);
    EXPECT_EQ(px(x + w - 1, y + 5), 0);
    EXPECT_EQ(px(x + 5, y + h - 1), 0);
    EXPECT_EQ(px(x + 1, y + 5), 15);
    EXPECT_EQ(px(x + 2, y + 5), 15);
    EXPECT_EQ(px(x + 5, y + 1), 15);
    EXPECT_EQ(px(x + w - 2, y + 5), 8);
    EXPECT_EQ(px(x + w - 3, y + 5), 8);
    EXPECT_EQ(px(x + 5, y + h - 2), 8);
    EXPECT_EQ(px(x + 5, y + h - 3), 8);
    EXPECT_EQ(px(x + 4, y + 10), 7); // the face
    // "Contents": 8 characters centred, the C underlined on glyph row 13.
    const int xt = x + (w - 6 - 64) / 2 + 4, yt = y + (h - 16) / 2 + 1;
    const char* shown = "Contents";
    for (int i = 0; i < 8; ++i) {
        for (int col = 0; col < 8; ++col) {
            const uint8_t want = (i == 0 && col < 7) ? 0 : label_pixel(shown[i], col, 13);
            EXPECT_EQ(px(xt + 8 * i + col, yt + 13), want) << i << "," << col;
            EXPECT_EQ(px(xt + 8 * i + col, yt + 5), label_pixel(shown[i], col, 5)) << i;
        }
    }
}

TEST(ButtonDraw, HotLetterInsideAndNoCaret) {
    start_machine("", 0x12, false);
    const int x = 100, y = 100, w = 80, h = 23;
    button_create("O^ff", 1000 + x, 1000 + y, w, h, 1, 1);
    button_create("Off", 1000 + x, 1000 + y + 40, w, h, 2, 2);
    const int xt = x + (w - 6 - 24) / 2 + 4, yt = y + (h - 16) / 2 + 1;
    for (int col = 0; col < 7; ++col) {
        EXPECT_EQ(px(xt + col, yt + 13), label_pixel('O', col, 13)) << col;
        EXPECT_EQ(px(xt + 8 + col, yt + 13), 0) << col;
        EXPECT_EQ(px(xt + 8 + col, yt + 40 + 13), label_pixel('f', col, 13)) << col;
    }
}

TEST(ButtonDraw, BottomBevelRepairedUnderTheLabel) {
    start_machine("", 0x12, false);
    // 20 pixels high: the label's rows reach over the inner bottom bevel.
    const int x = 200, y = 200, w = 60, h = 20;
    button_create("WWWWW", 1000 + x, 1000 + y, w, h, 1, 1);
    for (int i = x + 2; i <= x + w - 3; ++i) EXPECT_EQ(px(i, y + h - 3), 8) << i;
}

// ---- keys ---------------------------------------------------------------------------------

TEST(ButtonKeys, AlternateKeysAndPassThrough) {
    start_machine("", 0x12, false);
    button_create("^Yes", 10, 10, 80, 23, 121, 13);
    EXPECT_EQ(button_poll(-1), -1);
    EXPECT_EQ(button_poll(13), 121);
    EXPECT_EQ(button_poll('y'), 121);
    EXPECT_EQ(button_poll('n'), 'n');
    EXPECT_EQ(button_poll(4001), 4001);
}

TEST(ButtonKeys, SuspendedButtonsIgnoreTheirKeys) {
    start_machine("", 0x12, false);
    button_create("^Count", 10, 25, 80, 23, 99, 302);
    EXPECT_EQ(button_poll(302), 99);
    buttons_suspend();
    EXPECT_EQ(button_active_count(), 0);
    EXPECT_EQ(button_poll(302), 302);
    const int ok = button_create("OK", 30, 10, 80, 23, 13, 13);
    EXPECT_EQ(button_active_count(), 1);
    button_remove(ok);
    buttons_resume();
    EXPECT_EQ(button_active_count(), 1);
    EXPECT_EQ(button_poll(302), 99);
}

TEST(ButtonKeys, RemovingASuspendedButtonKeepsTheCount) {
    start_machine("", 0x12, false);
    const int a = button_create("A", 10, 25, 80, 23, 1, 1);
    button_create("B", 30, 25, 80, 23, 2, 2);
    buttons_suspend();
    button_remove(a);
    EXPECT_EQ(button_active_count(), 0);
    buttons_resume();
    EXPECT_EQ(button_active_count(), 1);
}

// Suspensions nest: a window opened inside a dialog brings back, when it closes, the dialog's
// buttons only; the screen beneath the dialog comes back with the dialog's own resume.
TEST(ButtonKeys, SuspensionsNest) {
    start_machine("", 0x12, false);
    button_create("^Count", 10, 25, 80, 23, 99, 302);
    buttons_suspend(); // a dialog
    const int dialog_ok = button_create("OK", 28, 12, 80, 23, 13, 111);
    buttons_suspend(); // an error window inside it
    const int error_ok = button_create("OK", 30, 14, 80, 23, 13, 13);
    EXPECT_EQ(button_active_count(), 1);
    EXPECT_EQ(button_poll(111), 111);
    button_remove(error_ok);
    buttons_resume();
    EXPECT_EQ(button_active_count(), 1) << "only the dialog's button is back";
    EXPECT_EQ(button_poll(302), 302);
    EXPECT_EQ(button_poll(111), 13);
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_EQ(button_focus_index(), 0);
    EXPECT_EQ(button_poll(13), 13) << "Tab marks the dialog's button, not the main screen's";
    button_remove(dialog_ok);
    buttons_resume();
    EXPECT_EQ(button_active_count(), 1);
    EXPECT_EQ(button_poll(302), 99);
    buttons_resume(); // one resume too many changes nothing
    EXPECT_EQ(button_active_count(), 1);
}

// A dialog that closes takes the keyboard focus with it: the screen beneath starts unfocused.
TEST(ButtonKeys, ResumeResetsTheFocus) {
    start_machine("", 0x12, false);
    button_create("^Count", 10, 25, 80, 23, 99, 302);
    buttons_suspend();
    const int ok = button_create("OK", 28, 12, 80, 23, 13, 13); // left by a careless dialog
    button_poll(9);
    EXPECT_EQ(button_focus_index(), 0);
    buttons_resume();
    EXPECT_EQ(button_focus_index(), -1);
    EXPECT_EQ(button_poll(13), 13) << "Enter is no press of Count";
    EXPECT_EQ(px(button_slot(ok).x + 4, button_slot(ok).y + 10), 7) << "no mark left";
}

TEST(ButtonKeys, PressOutsideButtonsPassesTheKey) {
    start_machine("", 0x12, true);
    button_create("^Count", 10, 25, 80, 23, 99, 302);
    host_mouse_set(500, 100, MOUSE_LEFT);
    EXPECT_EQ(button_poll('a'), 'a');
    EXPECT_EQ(button_poll(302), 302); // no translation while the button is down
    EXPECT_EQ(button_poll(-1), -1);
}

// ---- keyboard focus -----------------------------------------------------------------------

struct Focus : ::testing::Test {
    // Two buttons side by side; the mark lies 4 pixels in from their edges.
    void SetUp() override {
        start_machine("", 0x12, false);
        button_focus(FOCUS_RESET, 0);
        ok = button_create("OK", 1100, 1100, 80, 23, 13, 13);
        cancel = button_create("Cancel", 1200, 1100, 80, 23, 27, 27);
    }
    static bool marked(int handle) {
        return px(button_slot(handle).x + 4, button_slot(handle).y + 10) == (7 ^ 2);
    }
    int ok = -1, cancel = -1;
};

TEST_F(Focus, TabCyclesThroughTheButtonsAndOff) {
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_TRUE(marked(ok));
    EXPECT_FALSE(marked(cancel));
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_FALSE(marked(ok));
    EXPECT_TRUE(marked(cancel));
    EXPECT_EQ(button_poll(9), 0);
    EXPECT_FALSE(marked(ok));
    EXPECT_FALSE(marked(cancel));
    EXPECT_EQ(button_focus_index(), -1);
}

TEST_F(Focus, ShiftTabStartsOnTheLastButton) {
    EXPECT_EQ(button_poll(271), -1);
    EXPECT_TRUE(marked(cancel));
    EXPECT_EQ(button_poll(271), -1);
    EXPECT_TRUE(marked(ok));
    EXPECT_EQ(button_poll(271), 0);
    EXPECT_FALSE(marked(ok));
}

TEST_F(Focus, EnterPressesTheFocusedButton) {
    EXPECT_EQ(button_poll(13), 13); // no focus: OK's own key
    button_poll(9);
    button_poll(9);
    EXPECT_EQ(button_poll(13), 27);
    EXPECT_EQ(button_focus_index(), -1);
    EXPECT_FALSE(marked(cancel));
    EXPECT_EQ(button_poll(13), 13);
}

TEST_F(Focus, TwoFieldsKeepTabUntilItIsGiven) {
    button_focus(FOCUS_ADD_FIELD, 0);
    button_focus(FOCUS_ADD_FIELD, 0);
    EXPECT_EQ(button_field_count(), 2);
    EXPECT_EQ(button_poll(9), 9);
    EXPECT_EQ(button_poll(271), 271);
    EXPECT_FALSE(marked(ok));
    EXPECT_EQ(button_poll(KEY_GIVE_TAB), KEY_GIVE_TAB);
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_TRUE(marked(ok));
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_EQ(button_poll(9), 0);
    EXPECT_EQ(button_poll(9), 9); // off the buttons, Tab is the screen's again
}

TEST_F(Focus, OneFieldLetsTabThrough) {
    button_focus(FOCUS_ADD_FIELD, 0);
    EXPECT_EQ(button_poll(9), -1);
    EXPECT_TRUE(marked(ok));
}

TEST_F(Focus, DropFocusRemovesTheMark) {
    button_poll(9);
    EXPECT_EQ(button_focus(FOCUS_KEY, KEY_DROP_FOCUS), 0);
    EXPECT_FALSE(marked(ok));
    EXPECT_EQ(button_focus(FOCUS_KEY, KEY_DROP_FOCUS), KEY_DROP_FOCUS);
}

TEST_F(Focus, RemovingTheLastButtonResetsFocusAndFields) {
    button_focus(FOCUS_ADD_FIELD, 0);
    button_poll(9);
    button_remove(ok);
    EXPECT_EQ(button_field_count(), 1);
    button_remove(cancel);
    EXPECT_EQ(button_field_count(), 0);
    EXPECT_EQ(button_focus_index(), -1);
    EXPECT_EQ(button_poll(13), 13);
}

// A screen that loses the focus to a dialog (reset) or to a window over it (suspend) loses
// the mark with it; the next Tab marks the first button again, once.
TEST_F(Focus, ResetAndSuspendTakeTheMarkAway) {
    for (int suspend = 0; suspend <= 1; ++suspend) {
        button_poll(9);
        button_poll(9);
        ASSERT_TRUE(marked(cancel));
        if (suspend) {
            buttons_suspend();
            buttons_resume();
        } else {
            button_focus(FOCUS_RESET, 0);
        }
        EXPECT_FALSE(marked(ok)) << suspend;
        EXPECT_FALSE(marked(cancel)) << suspend;
        EXPECT_EQ(button_focus_index(), -1);
        EXPECT_EQ(button_poll(9), -1);
        EXPECT_TRUE(marked(ok)) << suspend;
        EXPECT_FALSE(marked(cancel)) << suspend;
        button_focus(FOCUS_KEY, KEY_DROP_FOCUS);
    }
}

TEST_F(Focus, ResetAndAddFieldReturnTheirValue) {
    EXPECT_EQ(button_focus(FOCUS_RESET, 42), 42);
    EXPECT_EQ(button_focus(FOCUS_ADD_FIELD, 7), 7);
    EXPECT_EQ(button_focus(FOCUS_KEY, 'q'), 'q');
}

// ---- mouse --------------------------------------------------------------------------------

// The Count button at (80, 400)-(159, 422).
constexpr const char* CLICK = "move 120 410\nwait 50\npress\nwait 50\nrelease\nwait 50\n";

TEST(ButtonMouse, ClickYieldsTheKeyOnce) {
    start_machine(CLICK, 0x12, true);
    button_create("^Count", 10, 25, 80, 23, 99, 302);
    mouse_show();
    EXPECT_EQ(turns_until([] { return button_poll(-1); }), 99);
    EXPECT_EQ(mouse_left_down(), 0); // it fired on the release
    EXPECT_EQ(turns_until([] { return button_poll(-1); }, 1000), -1);
}

TEST(ButtonMouse, PressEndsTheKeyboardFocus) {
    start_machine(CLICK, 0x12, true);
    const int b = button_create("^Count", 10, 25, 80, 23, 99, 302);
    button_create("^Stop", 35, 25, 80, 23, 115, 115);
    button_poll(9);
    EXPECT_EQ(button_focus_index(), 0);
    EXPECT_EQ(turns_until([] { return button_poll(-1); }), 99);
    EXPECT_EQ(button_focus_index(), -1);
    mouse_cursor(MC_HIDE);
    EXPECT_EQ(px(button_slot(b).x + 4, button_slot(b).y + 10), 7);
}

TEST(ButtonMouse, DraggingOffCancelsAtOnceAndRestoresTheFace) {
    start_machine("move 120 410\nwait 50\npress\nwait 50\nmove 400 200\nwait 500\nrelease\n", 0x12,
                  true);
    const int b = button_create("^Count", 10, 25, 80, 23, 99, 302);
    const auto before = frame();
    bool returned_while_held_off = false;
    const int64_t end = host_now_us() + 3000000;
    while (host_now_us() < end) {
        EXPECT_EQ(button_poll(-1), -1);
        int x = 0, y = 0;
        mouse_pixel(&x, &y);
        if (mouse_left_down() && x == 400) returned_while_held_off = true;
        host_idle();
    }
    EXPECT_TRUE(returned_while_held_off);
    mouse_cursor(MC_HIDE);
    const Button& s = button_slot(b);
    const auto after = frame();
    for (int y = s.y; y < s.y + s.height; ++y) {
        for (int x = s.x; x < s.x + s.width; ++x) {
            ASSERT_EQ(after[y * 640 + x], before[y * 640 + x]) << x << "," << y;
        }
    }
}

TEST(ButtonMouse, RemoveTakesAPendingRelease) {
    start_machine("", 0x12, true);
    const int b = button_create("OK", 10, 10, 80, 23, 13, 13);
    click_state = CLICK_RELEASED;
    button_remove(b);
    EXPECT_EQ(click_state, CLICK_IDLE);
}

// A screen loop that updates the click state every turn, as a dialog with a field does: the
// click that fires a button is used up by it, so no later screen sees its release.
TEST(ButtonMouse, TheClickThatFiresAButtonIsUsedUp) {
    start_machine(CLICK, 0x12, true);
    const int b = button_create("^Count", 10, 25, 80, 23, 99, 302);
    EXPECT_EQ(turns_until([] {
                  mouse_click_update();
                  return button_poll(-1);
              }),
              99);
    EXPECT_EQ(click_state, CLICK_IDLE);
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
    // A press that ended while no one updated the state (the dialog closed by a key) is
    // taken by the removal of the dialog's buttons.
    click_state = CLICK_PRESSED;
    button_remove(b);
    EXPECT_EQ(click_state, CLICK_IDLE);
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
}

} // namespace
