// The input layer on the virtual machine: key codes, Alt, the mouse and its click states,
// double-click timing, the text caret, the fatal screen clear and the busy wait.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/keymap.h"
#include "tests/common/machine.h"

namespace {

// Session time of the test's start, and a way to move to a moment after it.
int64_t t0 = 0;
void start(int mode = VIDEO_MODE_VGA, bool mouse = true) {
    start_board(mode, mouse);
    // Taken after the board is up, so the time its start takes does not count in the test's
    // timings.
    t0 = host_now_us();
}
void at_ms(int ms) {
    // Moves to a moment counted from t0, not by a span from now. The product is formed in 64 bits,
    // as an int would overflow beyond 2147483 ms.
    host_advance_to(t0 + int64_t{ms} * 1000);
}

// The hand: it changes the buttons a moment after the last change, never in no time at all.
void hand(uint16_t buttons) {
    // 25 ms is longer than the machine holds back a release behind a quick press, so a change is
    // seen at the next read if the one before was read in time. Tests with at_ms must add it:
    // at_ms(100) and then press() puts the press at 125 ms.
    host_advance_to(host_now_us() + 25000);
    // The buttons are the whole new state, so press() also lets go of the right button and
    // release() lets go of both.
    host_mouse_set(100, 100, buttons);
}
void press() {
    hand(MOUSE_LEFT);
}
void release() {
    hand(0);
}

} // namespace

// ---- keyboard -----------------------------------------------------------------------------

TEST(Keys, KeyWordsFoldIntoKeyCodes) {
    struct Case {
        uint16_t word;
        int16_t code;
        const char* what;
    };
    // A word with a character in its low byte gives that character, so 0x1E61 is 97. A word whose
    // low byte is 0 gives 256 plus the scan code, so 0x4800 is 256 + 72 = 328.
    const Case cases[] = {
        {0x1E61, 97, "a"},
        {0x1E41, 65, "Shift+a"},
        {0x4800, KEY_UP, "Up"},
        {0x2100, KEY_ALT_F, "Alt+F"},
        {0x3B00, KEY_F1, "F1"},
        {0x0F00, KEY_SHIFT_TAB, "Shift+Tab"},
        {0x1C0D, KEY_ENTER, "Enter"},
        {0x011B, KEY_ESC, "Esc"},
        {0x4B00, KEY_LEFT, "Left"},
        {0x2D00, KEY_ALT_X, "Alt+X"},
        {0x2E00, KEY_ALT_C, "Alt+C"},
        {0x5300, KEY_DELETE, "Delete"},
    };
    start();
    for (const Case& c : cases) {
        host_key_push(c.word);
        EXPECT_EQ(key_read(), c.code) << c.what;
        // One word gives exactly one code: an extended key such as Up leaves no second half to be
        // read.
        EXPECT_EQ(key_read(), KEY_NONE) << "after " << c.what;
    }
}

TEST(Keys, TheMachineKeyboardGivesTheTableCodes) {
    struct Case {
        uint16_t word;
        int16_t code;
        const char* what;
    };
    // The words come from the machine's own key map here, so the map and key_read are checked
    // against each other. The plain numbers follow the same rule: Alt+F is 256 + 0x21 = 289.
    const Case cases[] = {
        {keymap_char('a'), 97, "a"},
        {keymap_char('A'), 65, "A"},
        {keymap_named("Up", 0), 328, "Up"},
        {keymap_chord('f', KEYMOD_ALT), 289, "Alt+F"},
        {keymap_named("F1", 0), 315, "F1"},
        {keymap_named("Tab", KEYMOD_SHIFT), 271, "Shift+Tab"},
        {keymap_chord('r', KEYMOD_ALT), KEY_ALT_R, "Alt+R"},
        {keymap_chord('m', KEYMOD_ALT), KEY_ALT_M, "Alt+M"},
        {keymap_named("Home", 0), KEY_HOME, "Home"},
        {keymap_named("End", 0), KEY_END, "End"},
        {keymap_named("Down", 0), KEY_DOWN, "Down"},
        {keymap_named("Right", 0), KEY_RIGHT, "Right"},
        {keymap_named("Backspace", 0), KEY_BACKSPACE, "Backspace"},
        {keymap_named("Space", 0), KEY_SPACE, "Space"},
    };
    start();
    for (const Case& c : cases) {
        host_key_push(c.word);
        EXPECT_EQ(key_read(), c.code) << c.what;
    }
}

TEST(Keys, NoKeyGivesMinusOne) {
    // key_read does not wait: with an empty buffer it returns KEY_NONE at once, and asking again
    // changes nothing.
    start();
    EXPECT_EQ(key_read(), KEY_NONE);
    EXPECT_EQ(key_read(), KEY_NONE);
    host_key_push(0x1E61);
    host_key_push(0x3B00);
    EXPECT_EQ(key_read(), 97) << "keys come in the order they were typed";
    EXPECT_EQ(key_read(), KEY_F1);
    EXPECT_EQ(key_read(), KEY_NONE);
}

TEST(Keys, AltCodesOfLetters) {
    // Letters of both cases are mixed in, since the case must not matter for the code.
    for (auto [letter, code] : {std::pair{'r', KEY_ALT_R},
                                {'O', KEY_ALT_O},
                                {'p', KEY_ALT_P},
                                {'s', KEY_ALT_S},
                                {'F', KEY_ALT_F},
                                {'h', KEY_ALT_H},
                                {'v', KEY_ALT_V},
                                {'M', KEY_ALT_M},
                                {'c', KEY_ALT_C},
                                {'x', KEY_ALT_X},
                                {'q', KEY_ALT_Q},
                                {'z', KEY_ALT_Z}})
        EXPECT_EQ(key_alt_code(letter), code) << letter;
    // Anything without an Alt code gives KEY_NONE, the same value that key_read uses for no key.
    EXPECT_EQ(key_alt_code('1'), KEY_NONE);
    EXPECT_EQ(key_alt_code('^'), KEY_NONE);
}

TEST(Keys, AltHeldIsBitThreeOfTheShiftState) {
    start();
    for (auto [state, held] : {std::pair{KBD_ALT, 1},
                               {uint8_t(KBD_ALT | KBD_CTRL), 1},
                               {KBD_SHIFT_LEFT, 0},
                               {KBD_CTRL, 0},
                               {uint8_t(0), 0}}) {
        host_key_set_shift(state);
        // The result is exactly 1 or 0, not the masked bit, which would be 8. Other keys held
        // along with Alt do not change it.
        EXPECT_EQ(alt_held(), held) << "shift state " << int(state);
    }
}

// ---- mouse --------------------------------------------------------------------------------

TEST(Mouse, InitFindsTheDriverAndStartsIdle) {
    start();
    EXPECT_EQ(mouse_present, 1);
    EXPECT_EQ(click_state, CLICK_IDLE);
    EXPECT_EQ(dblclick_state, DBL_IDLE);
    EXPECT_EQ(pointer_visible, 0);
}

TEST(Mouse, InitWithTheButtonDownStartsPressed) {
    start();
    press();
    // Runs the initialisation again with the button already down: the click state is taken from
    // the button and not simply set to idle.
    mouse_init();
    EXPECT_EQ(click_state, CLICK_PRESSED);
}

TEST(Mouse, FirstUpdateStampsAndReturnsMinusOne) {
    start();
    // -1 marks that no update has run yet. Set by hand, it sends the next update down its
    // first-call path, which returns -1 and leaves both states idle even though the button is
    // down.
    dblclick_state = -1;
    press();
    EXPECT_EQ(mouse_click_update(), -1);
    EXPECT_EQ(click_state, CLICK_IDLE);
    EXPECT_EQ(dblclick_state, DBL_IDLE);
}

TEST(Mouse, PressReleaseAndTheConsumer) {
    start();
    press();
    EXPECT_EQ(mouse_click_update(), CLICK_PRESSED);
    release();
    EXPECT_EQ(mouse_click_update(), CLICK_RELEASED);
    EXPECT_EQ(mouse_click_update(), CLICK_RELEASED) << "kept until a screen takes it";
    // Plays the part of a screen that has handled the click. An update with the button up never
    // clears a release itself, so a screen that forgets this would see the same click again.
    click_state = CLICK_IDLE;
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
    press();
    mouse_click_update();
    release();
    mouse_click_update();
    // No screen has taken the second release yet. The new press replaces it, so that click is lost
    // to a screen that looks only now.
    press();
    EXPECT_EQ(mouse_click_update(), CLICK_PRESSED) << "a new press overwrites a pending release";
}

TEST(Mouse, BothButtonsReadAsUp) {
    start();
    // The left button counts only when it is the one button down. Left and right together read as
    // up and start no click.
    hand(MOUSE_LEFT | MOUSE_RIGHT);
    EXPECT_EQ(mouse_left_down(), 0);
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
    hand(MOUSE_RIGHT);
    EXPECT_EQ(mouse_left_down(), 0);
    hand(MOUSE_LEFT);
    EXPECT_EQ(mouse_left_down(), 1);
}

TEST(Mouse, PositionInPixelsAndCells) {
    for (auto [mode, row] : {std::pair{VIDEO_MODE_VGA, 12}, {VIDEO_MODE_EGA, 14}}) {
        start(mode);
        // Cells are 8 pixels wide and 16 or 14 high: 103 / 8 gives column 12 in both modes, while
        // 199 / 16 gives row 12 and 199 / 14 gives row 14.
        host_mouse_set(103, 199, 0);
        int x = -1, y = -1;
        mouse_pixel(&x, &y);
        EXPECT_EQ(x, 103);
        EXPECT_EQ(y, 199);
        // The same call takes 16-bit outputs as well and must give the same position.
        int16_t sx = -1, sy = -1;
        mouse_pixel(&sx, &sy);
        EXPECT_EQ(sx, 103);
        EXPECT_EQ(sy, 199);
        mouse_cell();
        EXPECT_EQ(mouse_col, 12) << "mode " << mode;
        EXPECT_EQ(mouse_row, row) << "mode " << mode;
    }
}

TEST(Mouse, LimitsAreGivenInCells) {
    start();
    // The order is left, top, right, bottom. The first corner becomes pixel 2 * 8 = 16 and 3 * 16
    // = 48. The last one becomes 80 and 192, the top left pixel of cell (10, 12), so the pointer
    // cannot go further into that cell.
    mouse_limits(2, 3, 10, 12);
    host_mouse_set(0, 0, 0);
    int x = -1, y = -1;
    mouse_pixel(&x, &y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 48);
    host_mouse_set(639, 479, 0);
    mouse_pixel(&x, &y);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 192);
}

TEST(Mouse, ShowAndHideSetTheVisibleFlag) {
    start();
    // The flag and the picture on the screen must change together, so both are checked after each
    // call.
    mouse_show();
    EXPECT_EQ(pointer_visible, 1);
    EXPECT_TRUE(mouse_cursor_drawn());
    mouse_hide();
    EXPECT_EQ(pointer_visible, 0);
    EXPECT_FALSE(mouse_cursor_drawn());
}

// A tap whose press and release both arrive before the program looks: the pointer read of
// a loop turn must not use up the press that the click update and the button test look for.
TEST(Mouse, AQuickTapIsAPressForTheWholeTurn) {
    start();
    // Press and release come 25 ms apart with no read between them, so the machine still has the
    // press to show when the first read is made.
    press();
    release();
    mouse_cursor(MC_TRACK);
    EXPECT_EQ(mouse_click_update(), CLICK_PRESSED);
    EXPECT_EQ(mouse_left_down(), 1) << "the button test of the same turn";
    int x = 0, y = 0;
    mouse_pixel(&x, &y);
    mouse_cell();
    EXPECT_EQ(mouse_left_down(), 1);
    // The press was first read at about 50 ms, so by 100 ms its hold is over and the waiting
    // release is shown.
    at_ms(100); // later turns see the release
    mouse_cursor(MC_TRACK);
    EXPECT_EQ(mouse_click_update(), CLICK_RELEASED);
    EXPECT_EQ(mouse_left_down(), 0);
}

TEST(Mouse, WithoutADriverNothingMoves) {
    start(VIDEO_MODE_VGA, false);
    EXPECT_EQ(mouse_present, 0);
    host_mouse_set(300, 200, MOUSE_LEFT);
    EXPECT_EQ(mouse_left_down(), 0);
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
    host_mouse_set(300, 200, 0);
    EXPECT_EQ(mouse_click_update(), CLICK_IDLE);
    mouse_cell();
    EXPECT_EQ(mouse_col, 0);
    EXPECT_EQ(mouse_row, 0);
    // -7 is a position that no pointer can have, so any write to the outputs would show.
    int x = -7, y = -7;
    mouse_pixel(&x, &y);
    EXPECT_EQ(x, -7) << "the outputs are not written";
    EXPECT_EQ(y, -7);
    mouse_show();
    mouse_hide();
    EXPECT_EQ(pointer_visible, 0);
    mouse_limits(1, 1, 5, 5); // nothing to limit
}

// ---- double click -------------------------------------------------------------------------

TEST(DoubleClick, SecondPressWithinThreeHundredMilliseconds) {
    start();
    // With the 25 ms of each hand movement the first press is at 25 ms, its release at 125 ms and
    // the second press at 225 ms. Time is measured from press to press: 200 ms, within the limit.
    press();
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_HELD);
    at_ms(100);
    release();
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_WAIT);
    at_ms(200);
    press();
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_DOUBLE);
    // The button is still down, yet the double click is gone. A caller must therefore look at the
    // state after every update or miss it.
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_IDLE) << "a double click lasts one update";
}

TEST(DoubleClick, SecondPressAfterThreeHundredFiftyMilliseconds) {
    // Whether or not an update sees the gap, a press 350 ms after the first is no double click.
    for (bool update_between : {false, true}) {
        start();
        press();
        mouse_click_update();
        at_ms(100);
        release();
        mouse_click_update();
        if (update_between) {
            // 340 ms is 315 ms after the first press at 25 ms, so an update without any button
            // change already gives up waiting.
            at_ms(340);
            mouse_click_update();
            EXPECT_EQ(dblclick_state, DBL_IDLE);
        }
        at_ms(350);
        // This press comes at 375 ms. When no update saw the limit pass, the one after this press
        // has to notice it and start a new first press instead of a double click.
        press();
        mouse_click_update();
        EXPECT_NE(dblclick_state, DBL_DOUBLE) << "update between: " << update_between;
        EXPECT_EQ(dblclick_state, DBL_HELD);
        at_ms(400);
        release();
        mouse_click_update();
        EXPECT_NE(dblclick_state, DBL_DOUBLE);
    }
}

TEST(DoubleClick, LateReleaseOfTheFirstPressEndsIt) {
    start();
    press();
    mouse_click_update();
    // The button goes down at 25 ms and comes up at 335 ms, 310 ms later. No second press could be
    // in time any more, so the state goes straight to idle without waiting.
    at_ms(310);
    release();
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_IDLE);
    at_ms(400);
    press();
    mouse_click_update();
    EXPECT_EQ(dblclick_state, DBL_HELD) << "a new first press";
}

TEST(DoubleClick, PressesTwoSecondsAndAHundredMillisecondsApart) {
    start();
    press();
    mouse_click_update();
    at_ms(50);
    // No update follows this release, so the next one runs only after the press at 2125 ms.
    release();
    at_ms(2100);
    // This is 2100 ms after the first press. Comparing only the milliseconds within the second
    // would give 100 and wrongly make it a double click, so whole seconds have to count too.
    press();
    mouse_click_update();
    EXPECT_NE(dblclick_state, DBL_DOUBLE);
    at_ms(2150);
    release();
    mouse_click_update();
    at_ms(2200);
    press();
    mouse_click_update();
    EXPECT_NE(dblclick_state, DBL_DOUBLE);
}

// ---- caret --------------------------------------------------------------------------------

namespace {

// The pixels of the bar in cell (col, row): rows 12 to last, 7 columns.
bool bar_drawn(int col, int row, int last, uint8_t colour) {
    // Stops at the first pixel of another colour. A false result therefore means that the bar is
    // not complete, not that nothing of it is there.
    for (int dy = 12; dy <= last; ++dy)
        for (int x = col * 8; x <= col * 8 + 6; ++x)
            if (px(x, row * cell_h + dy) != colour) return false;
    return true;
}

void place_caret(int col, int row) {
    // The caret has to be on first, since CARET_MOVE does nothing while it is off. caret_col and
    // caret_row are only the wanted place until CARET_MOVE takes them over.
    text_caret(CARET_ON);
    caret_col = static_cast<int16_t>(col);
    caret_row = static_cast<int16_t>(row);
    text_caret(CARET_MOVE);
}

} // namespace

TEST(Caret, StartsDisabledAndTicksDoNothing) {
    start();
    EXPECT_FALSE(caret_enabled());
    // Far longer than a blink phase, so only the caret being off can keep the bar away.
    at_ms(1000);
    text_caret(CARET_TICK);
    EXPECT_FALSE(caret_shown());
}

TEST(Caret, BlinksShownForTwoHundredFortyHiddenForOneHundredSixty) {
    start();
    // Attribute 0x1E is colour 14 on background 1. The bar takes the first and its erasing leaves
    // the second, which are the two colours checked below.
    cell_put(5, 4, ' ', 0x1E);
    place_caret(5, 4);
    at_ms(100);
    text_caret(CARET_TICK);
    EXPECT_FALSE(caret_shown()) << "not before 160 ms";
    at_ms(170);
    text_caret(CARET_TICK);
    EXPECT_TRUE(caret_shown());
    EXPECT_TRUE(bar_drawn(5, 4, 14, 14));
    // The phase counts from the tick that drew the bar, at 170 ms, so 230 ms have passed here.
    // Counted from 160 ms, when the bar was first due, it would be the full 240.
    at_ms(400);
    text_caret(CARET_TICK);
    EXPECT_TRUE(caret_shown()) << "still within 240 ms of the phase change";
    at_ms(420);
    text_caret(CARET_TICK);
    EXPECT_FALSE(caret_shown()) << "erased, and not drawn again in the same tick";
    EXPECT_TRUE(caret_enabled());
    EXPECT_TRUE(bar_drawn(5, 4, 14, 1)) << "the cell is repainted in its background";
    // The bar was erased at 420 ms, so 170 ms have passed and the hidden phase of 160 ms is over.
    at_ms(590);
    text_caret(CARET_TICK);
    EXPECT_TRUE(caret_shown());
}

TEST(Caret, BarRowsFollowTheCellHeight) {
    struct Case {
        int mode, last;
    };
    // The bar starts at row 12 in both modes. A 14-row cell leaves it rows 12 and 13; a 16-row
    // cell gives it 12 to 14 and keeps its last row free.
    for (const Case& c : {Case{VIDEO_MODE_EGA, 13}, Case{VIDEO_MODE_VGA, 14}}) {
        start(c.mode);
        cell_put(10, 2, ' ', 0x0C);
        place_caret(10, 2);
        at_ms(200);
        text_caret(CARET_TICK);
        ASSERT_TRUE(caret_shown());
        EXPECT_TRUE(bar_drawn(10, 2, c.last, 0x0C)) << "mode " << c.mode;
        // One pixel below, one above and one to the right of the bar must keep the background. In
        // EGA mode the one below already belongs to the next cell down.
        EXPECT_EQ(px(10 * 8, 2 * cell_h + c.last + 1), 0) << "mode " << c.mode << ": one row below";
        EXPECT_EQ(px(10 * 8, 2 * cell_h + 11), 0) << "mode " << c.mode << ": one row above";
        EXPECT_EQ(px(10 * 8 + 7, 2 * cell_h + 12), 0) << "mode " << c.mode << ": 7 pixels wide";
    }
}

TEST(Caret, OnTwiceIsTheSameAsOnce) {
    start();
    cell_put(3, 3, 'a', 0x0F);
    place_caret(3, 3);
    at_ms(200);
    text_caret(CARET_TICK);
    ASSERT_TRUE(caret_shown());
    text_caret(CARET_ON); // already enabled: the bar stays
    EXPECT_TRUE(caret_shown());
    EXPECT_TRUE(bar_drawn(3, 3, 14, 15));
}

TEST(Caret, MoveWhileDisabledNeitherMovesNorShows) {
    start();
    cell_put(1, 1, ' ', 0x0F);
    cell_put(20, 8, ' ', 0x0F);
    place_caret(1, 1);
    text_caret(CARET_OFF);
    caret_col = 20;
    caret_row = 8;
    // The wanted place is now (20, 8), but a caret that is off does not take it over, and
    // switching it on later does not catch up.
    text_caret(CARET_MOVE);
    EXPECT_FALSE(caret_enabled());
    at_ms(500);
    text_caret(CARET_TICK);
    EXPECT_FALSE(caret_shown());
    text_caret(CARET_ON);
    // 200 ms after the caret was switched on at 500 ms, so the hidden phase has passed.
    at_ms(700);
    text_caret(CARET_TICK);
    EXPECT_TRUE(caret_shown());
    EXPECT_TRUE(bar_drawn(1, 1, 14, 15)) << "still at the old cell";
    EXPECT_FALSE(bar_drawn(20, 8, 14, 15));
}

TEST(Caret, OffRestoresTheCellAndEraseKeepsItEnabled) {
    start();
    cell_put(7, 6, 'g', 0x2E); // a glyph with a descender reaching the bar's rows
    // The whole VGA picture, taken before the caret comes. Comparing all of it shows that erasing
    // puts the glyph's pixels back and touches nothing elsewhere.
    std::vector<uint8_t> before(host_fb(), host_fb() + VIDEO_W * 480);
    place_caret(7, 6);
    at_ms(200);
    text_caret(CARET_TICK);
    ASSERT_TRUE(caret_shown());
    text_caret(CARET_ERASE);
    EXPECT_FALSE(caret_shown());
    EXPECT_TRUE(caret_enabled());
    EXPECT_EQ(std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * 480), before);
    // Erasing starts a new hidden phase at 200 ms. 200 ms later a tick draws the bar again, which
    // shows that the caret stayed on.
    at_ms(400);
    text_caret(CARET_TICK);
    ASSERT_TRUE(caret_shown());
    text_caret(CARET_OFF);
    EXPECT_FALSE(caret_enabled());
    EXPECT_EQ(std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * 480), before);
    // The caret lives only in the pixels: the character and attribute stored for the cell are
    // never changed by it.
    EXPECT_EQ(cell_char(7, 6), 'g');
    EXPECT_EQ(cell_attr(7, 6), 0x2E);
}

TEST(Caret, PointerOverTheCaretIsHiddenAndShownAgain) {
    start();
    cell_put(10, 10, ' ', 0x0F);
    host_mouse_set(82, 170, 0); // over the bar's rows of cell (10, 10)
    mouse_show();
    place_caret(10, 10);
    at_ms(200);
    // The pointer is on the screen when the bar is due. It has to be taken off, the bar drawn and
    // the pointer put back, or the background it saved would lack the bar and mouse_hide would
    // wipe part of it.
    text_caret(CARET_TICK);
    ASSERT_TRUE(caret_shown());
    EXPECT_TRUE(mouse_cursor_drawn());
    mouse_hide();
    // What the pointer saved already holds the bar.
    EXPECT_TRUE(bar_drawn(10, 10, 14, 15));
}

// The pointer is where it was drawn until the next track: the mouse may have moved on since,
// and a caret change under the drawn pointer must still hide it first.
TEST(Caret, ThePointerIsHiddenWhereItIsDrawnNotWhereTheMouseHasGone) {
    // The first round draws the bar under the pointer, the second erases it there. Either change
    // goes wrong if the pointer's saved background is out of date.
    for (bool drawing : {true, false}) {
        start();
        cell_put(10, 10, ' ', 0x0F);
        host_mouse_set(400, 300, 0);
        place_caret(10, 10);
        if (!drawing) {
            at_ms(200);
            text_caret(CARET_TICK); // the bar is on before the pointer comes
            ASSERT_TRUE(caret_shown());
        }
        host_mouse_set(82, 170, 0); // over the bar's rows of cell (10, 10)
        mouse_show();
        host_mouse_set(400, 300, 0); // moved away; no track yet
        // In the first round the bar is due after 160 ms. In the second it has been shown since
        // 200 ms, so at 500 ms its 240 ms are over and the tick erases it.
        at_ms(drawing ? 200 : 500);
        text_caret(CARET_TICK);
        ASSERT_EQ(caret_shown(), drawing);
        // Tracking puts the saved background back at the old place and draws the pointer at the
        // new one, so anything stale in that background becomes visible now.
        mouse_cursor(MC_TRACK);
        if (drawing)
            EXPECT_TRUE(bar_drawn(10, 10, 14, 15)) << "the bar, whole, after the pointer left";
        else
            EXPECT_TRUE(bar_drawn(10, 10, 14, 0)) << "no piece of the bar left behind";
    }
}

// ---- screen, video and timing -------------------------------------------------------------

TEST(Screen, ErrorScreenClearBlanksEveryCell) {
    for (int mode : {VIDEO_MODE_VGA, VIDEO_MODE_EGA}) {
        start(mode);
        // Text in the first and the last cell, in other colours, gives the clear something to
        // remove at both ends of the screen.
        text_put(0, 0, "Counting", 0x1F);
        text_put(79, screen_rows - 1, "x", 0xF4);
        error_screen_clear();
        for (int r = 0; r < screen_rows; ++r)
            for (int c = 0; c < screen_cols; ++c) {
                ASSERT_EQ(cell_char(c, r), ' ') << c << "," << r;
                // Attribute 7 has background 0, so a screen of blanks must leave every pixel at 0,
                // as checked below.
                ASSERT_EQ(cell_attr(c, r), 7) << c << "," << r;
            }
        for (int y = 0; y < host_video_height(); ++y)
            for (int x = 0; x < VIDEO_W; ++x) ASSERT_EQ(px(x, y), 0) << x << "," << y;
    }
}

TEST(Screen, VideoModeSetAndGet) {
    start();
    EXPECT_EQ(video_mode_get(), 18);
    video_mode_set(16);
    EXPECT_EQ(video_mode_get(), 16);
    video_mode_set(3);
    EXPECT_EQ(video_mode_get(), 3);
}

TEST(Timing, WaitMsWaitsAtLeastTheTime) {
    start();
    const HostStamp a = host_ftime();
    wait_ms(100);
    const HostStamp b = host_ftime();
    // The millisecond part may be negative when a second ends during the wait: from 5.950 to 6.050
    // it is 1 * 1000 + (50 - 950) = 100.
    const int32_t passed = (b.time - a.time) * 1000 + (int32_t{b.millitm} - a.millitm);
    EXPECT_GE(passed, 100);
    EXPECT_LE(passed, 102);
}
