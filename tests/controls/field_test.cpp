// Text fields: drawing, the editing keys, the character sets, mouse placement; option items:
// drawing, Space and clicks on the mark, the blinking ring.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "controls/button.h"
#include "controls/field.h"
#include "host/keyboard.h"
#include "host/keymap.h"
#include "host/mouse.h"
#include "input/input.h"
#include "screen/caret.h"
#include "tests/common/machine.h"

namespace {

// A key by name ("Home", "Enter") or a single printable character.
uint16_t word_of(const std::string& key) {
    // A one-character string is taken as the character itself and a longer one as a key's name,
    // without modifiers. The cast keeps a character above 127 from turning negative where char is
    // signed.
    if (key.size() == 1) return keymap_char(static_cast<uint8_t>(key[0]));
    return keymap_named(key.c_str(), 0);
}

// Places the field at column 10, row 10, which is pixel (80, 160) with 8 x 16 cells. The value is
// stored without padding; the blanks up to width come from field_edit.
TextField make_field(const char* value, int caret, int width = 5, int set = FIELD_GENERAL) {
    TextField f{};
    f.charset = static_cast<int16_t>(set);
    f.col = 10;
    f.row = 10;
    f.width = static_cast<int16_t>(width);
    f.label = "Label:";
    // Copying one byte less than the array holds leaves the last zero from the initialisation in
    // place, so even an overlong value stays terminated.
    std::strncpy(f.value, value, sizeof f.value - 1);
    f.value_attr = 0x70;
    f.label_attr = 0xF0;
    f.caret = static_cast<int16_t>(caret);
    return f;
}

// Reads the characters back from the screen, not from f.value, so that a test can tell a wrong
// value from a wrong redraw.
std::string field_cells(const TextField& f) {
    std::string s;
    for (int i = 0; i < f.width; ++i) s += static_cast<char>(cell_char(f.col + i, f.row));
    return s;
}

// One editing run: the field before, the keys pressed, and the field after. Carets count from 0 at
// the field's first cell, and result is the code of the key that ended the editing. The set is a
// plain int so that a number without a named constant can be tried too.
struct EditCase {
    const char* name;
    const char* before;
    int caret;
    std::vector<std::string> keys;
    int set;
    const char* after;
    int caret_after;
    int result;
};

// The expected values are five characters long, trailing blanks included. A typed character is
// inserted while the last cell is blank: "123  " with Home and 9 becomes "9123 " with the caret on
// 1. In a full field it overwrites: 7 on cell 1 of "12345" gives "17345". End goes just behind the
// last non-blank but no further than cell 4. Left, Right and Delete leave the field only at its
// edge, so those cases need no Enter.
const EditCase EDIT_CASES[] = {
    {"type after the text", "12   ", 2, {"3", "Enter"}, FIELD_NUMERIC, "123  ", 3, 13},
    {"Home then insert", "123  ", 3, {"Home", "9", "Enter"}, FIELD_NUMERIC, "9123 ", 1, 13},
    {"full field overwrites", "12345", 1, {"7", "Enter"}, FIELD_NUMERIC, "17345", 2, 13},
    {"insert pushes right", "ab   ", 0, {"x", "Enter"}, FIELD_GENERAL, "xab  ", 1, 13},
    {"typing in the last cell", "abcd ", 4, {"x", "Enter"}, FIELD_GENERAL, "abcdx", 4, 13},
    {"Backspace at the first cell",
     "ab   ",
     0,
     {"Backspace", "Enter"},
     FIELD_GENERAL,
     "ab   ",
     0,
     13},
    {"Backspace inside", "abc  ", 2, {"Backspace", "Enter"}, FIELD_GENERAL, "ac   ", 1, 13},
    {"Backspace at the last cell",
     "abcde",
     4,
     {"Backspace", "Enter"},
     FIELD_GENERAL,
     "abce ",
     3,
     13},
    {"Delete inside", "abcde", 1, {"Delete", "Enter"}, FIELD_GENERAL, "acde ", 1, 13},
    {"Delete at the last cell", "abcde", 4, {"Delete"}, FIELD_GENERAL, "abcd ", 4, 339},
    {"End after two letters", "ab   ", 0, {"End", "Enter"}, FIELD_GENERAL, "ab   ", 2, 13},
    {"End after four letters", "abcd ", 0, {"End", "Enter"}, FIELD_GENERAL, "abcd ", 4, 13},
    {"End on a full field", "abcde", 0, {"End", "Enter"}, FIELD_GENERAL, "abcde", 4, 13},
    {"End on an empty field", "     ", 3, {"End", "Enter"}, FIELD_GENERAL, "     ", 0, 13},
    {"End after an inner blank", "a b  ", 0, {"End", "Enter"}, FIELD_GENERAL, "a b  ", 3, 13},
    {"Right at the last cell", "abc  ", 4, {"Right"}, FIELD_GENERAL, "abc  ", 4, 333},
    {"Right inside", "abc  ", 1, {"Right", "Enter"}, FIELD_GENERAL, "abc  ", 2, 13},
    {"Left at the first cell", "abc  ", 0, {"Left"}, FIELD_GENERAL, "abc  ", 0, 331},
    {"Left inside", "abc  ", 2, {"Left", "z", "Enter"}, FIELD_GENERAL, "azbc ", 2, 13},
    {"letter outside the numeric set", "12   ", 2, {"a"}, FIELD_NUMERIC, "12   ", 2, 'a'},
    {"slash outside the general set", "ab   ", 2, {"/"}, FIELD_GENERAL, "ab   ", 2, '/'},
    {"Esc leaves", "ab   ", 2, {"Esc"}, FIELD_GENERAL, "ab   ", 2, 27},
    {"Tab leaves", "ab   ", 2, {"Tab"}, FIELD_GENERAL, "ab   ", 2, 9},
    {"Up leaves", "ab   ", 2, {"Up"}, FIELD_GENERAL, "ab   ", 2, 328},
    {"F1 leaves", "ab   ", 2, {"F1"}, FIELD_GENERAL, "ab   ", 2, 315},
    {"set 2 accepts nothing", "ab   ", 2, {"c"}, 2, "ab   ", 2, 'c'},
};

// Runs each case on a newly started machine, so that keys or cells left by one case cannot affect
// the next.
TEST(FieldEdit, Table) {
    for (const EditCase& c : EDIT_CASES) {
        start_machine("", 0x12, false);
        TextField f = make_field(c.before, c.caret, 5, c.set);
        EXPECT_EQ(field_edit(f, FIELD_DRAW), -1);
        // The keys are queued before the editing starts, and the last one must be a key that
        // leaves the field, since field_edit returns only then.
        for (const std::string& k : c.keys) host_key_push(word_of(k));
        EXPECT_EQ(field_edit(f, FIELD_EDIT), c.result) << c.name;
        EXPECT_STREQ(f.value, c.after) << c.name;
        EXPECT_EQ(f.caret, c.caret_after) << c.name;
        EXPECT_EQ(field_cells(f), c.after) << c.name << ": the character layer";
        // The caret must be off again however the editing ended: by Enter, by a refused character
        // or by a key at the field's edge.
        EXPECT_FALSE(caret_enabled()) << c.name;
    }
}

// Keys that come while the caret bar stands on the cell being edited (the script's first key
// arrives 250 ms into the editing, when the bar is shown).
TEST(FieldEdit, EditsUnderTheShownCaret) {
    const struct {
        const char* script;
        const char* before;
        int caret;
        const char* after;
    } cases[] = {
        {"key Backspace\nkey Enter\n", "abc  ", 2, "ac   "},
        {"key Delete\nkey Enter\n", "abcde", 1, "acde "},
        {"key Delete\nkey Enter\n", "abcde", 4, "abcd "},
        {"type x\nkey Enter\n", "abc  ", 1, "axbc "},
        {"type x\nkey Enter\n", "abcde", 1, "axcde"},
    };
    for (const auto& c : cases) {
        start_machine(c.script, 0x12, false);
        TextField f = make_field(c.before, c.caret);
        field_edit(f, FIELD_DRAW);
        int r = field_edit(f, FIELD_EDIT);
        // Delete on the last cell blanks it and returns 339 at once, so the script's Enter is
        // still to come and needs a second call. The other cases get their 13 from the first.
        if (r == 339) r = field_edit(f, FIELD_EDIT);
        EXPECT_EQ(r, 13) << c.script << c.before;
        EXPECT_STREQ(f.value, c.after) << c.script << c.before;
        EXPECT_EQ(field_cells(f), c.after) << c.script << c.before;
    }
}

TEST(FieldEdit, DrawRegistersAndShowsValueAndLabel) {
    start_machine("", 0x12, false);
    // The field count checked below is exact, so the focus state is reset before the field
    // registers itself.
    button_focus(FOCUS_RESET, 0);
    TextField f = make_field("ab", 2);
    EXPECT_EQ(field_edit(f, FIELD_DRAW), -1);
    EXPECT_EQ(button_field_count(), 1);
    EXPECT_EQ(field_cells(f), "ab   ");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cell_attr(10 + i, 10), 0x70);
    // The field covers columns 10 to 14; column 15 must keep its attribute, which shows that
    // drawing stops at the width.
    EXPECT_EQ(cell_attr(15, 10), 0);
    EXPECT_EQ(cell_char(10, 9), 'L');
    // The label stands one row above the field. "Label:" has six characters, so its colon is at
    // column 15, beyond the five cells of the value.
    EXPECT_EQ(cell_attr(15, 9), 0xF0);
}

// Right on the last cell returns 333 without moving the caret. The second call must go on from
// there: x fills cell 4, which is column 10 + 4 = 14, and the caret stays on it.
TEST(FieldEdit, NextCallKeepsTheCaretOnTheLastCell) {
    start_machine("", 0x12, false);
    TextField f = make_field("abc  ", 4);
    field_edit(f, FIELD_DRAW);
    host_key_push(word_of("Right"));
    EXPECT_EQ(field_edit(f, FIELD_EDIT), 333);
    host_key_push(word_of("x"));
    host_key_push(word_of("Enter"));
    EXPECT_EQ(field_edit(f, FIELD_EDIT), 13);
    EXPECT_EQ(caret_col, 14);
    EXPECT_STREQ(f.value, "abc x");
}

TEST(FieldEdit, WideFieldReturnsItsBlanks) {
    start_machine("", 0x12, false);
    // Five characters in a 64-cell field leave 59 blanks, which the returned value must contain.
    // From column 8 the field reaches to column 71.
    TextField f = make_field("run01", 5, 64);
    f.col = 8;
    field_edit(f, FIELD_DRAW);
    host_key_push(word_of("Enter"));
    EXPECT_EQ(field_edit(f, FIELD_EDIT), 13);
    EXPECT_EQ(std::strlen(f.value), 64u);
    EXPECT_EQ(std::string(f.value), "run01" + std::string(59, ' '));
}

TEST(FieldEdit, CaretLeavesItsCellAsItWas) {
    // Enter arrives after 250 ms of editing: the caret bar has been drawn on the b by then.
    start_machine("key Enter\n", 0x12, false);
    TextField f = make_field("ab   ", 1);
    field_edit(f, FIELD_DRAW);
    EXPECT_EQ(field_edit(f, FIELD_EDIT), 13);
    EXPECT_EQ(cell_char(11, 10), 'b');
    EXPECT_EQ(cell_attr(11, 10), 0x70);
    // A glyph is 16 bytes, one per pixel row, with the top bit leftmost. Cell (11, 10) starts at
    // pixel (88, 160); set bits must be black and clear bits light grey, so a leftover of the
    // caret bar would show.
    const uint8_t* glyph = host_font(16) + 16 * 'b';
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(px(88 + col, 160 + row), (glyph[row] & (0x80 >> col)) ? 0 : 7) << row;
    }
}

TEST(FieldMouse, ClickPlacesTheCaret) {
    // The field's third cell is column 12: pixels 96..103, row 10: 160..175.
    start_machine("click 99 165\nwait 50\ntype 7\nkey Enter\n", 0x12, true);
    TextField f = make_field("abcd ", 0);
    field_edit(f, FIELD_DRAW);
    // The click at x = 99 falls in column 99 / 8 = 12, which is cell 2. The 7 inserted there
    // pushes "cd" right into the blank, and the caret moves on to 3.
    EXPECT_EQ(field_edit(f, FIELD_EDIT), 13);
    EXPECT_STREQ(f.value, "ab7cd");
    EXPECT_EQ(f.caret, 3);
    EXPECT_EQ(click_state, CLICK_IDLE) << "the field has used up its click";
}

TEST(FieldMouse, PressOutsideLeavesWithMinusOne) {
    start_machine("click 400 300\n", 0x12, true);
    TextField f = make_field("abcd ", 1);
    field_edit(f, FIELD_DRAW);
    // The press ends the editing without a key, hence -1, and neither the value nor the caret may
    // follow the mouse.
    EXPECT_EQ(field_edit(f, FIELD_EDIT), -1);
    EXPECT_EQ(mouse_left_down(), 1); // left while the button is still down, for button_poll
    EXPECT_STREQ(f.value, "abcd ");
    EXPECT_EQ(f.caret, 1);
}

TEST(FieldSets, Characters) {
    const char* general = " *azAZ09-_.:\\,()[]{}?!@#$%^&<>+=|`~";
    for (const char* p = general; *p; ++p)
        EXPECT_EQ(field_char_allowed(*p, FIELD_GENERAL), 1) << *p;
    for (int k : {int('"'), int('\''), int('/'), int(';'), 0, 7, 127, 200, 331, -1})
        EXPECT_EQ(field_char_allowed(k, FIELD_GENERAL), 0) << k;
    for (const char* p = "0123456789.Ee-+"; *p; ++p)
        EXPECT_EQ(field_char_allowed(*p, FIELD_NUMERIC), 1) << *p;
    // 256 + '1' has the same low byte as the digit: a key code above 255 must not be cut down to a
    // byte and accepted as a character.
    for (int k : {int('a'), int('f'), int(' '), int('/'), 256 + '1'})
        EXPECT_EQ(field_char_allowed(k, FIELD_NUMERIC), 0) << k;
    EXPECT_EQ(field_char_allowed('1', 2), 0);
    int general_count = 0;
    for (int k = 0; k < 256; ++k) general_count += field_char_allowed(k, FIELD_GENERAL);
    // Codes 32 to 126 are 95 characters; without the two quotes, the slash and the semicolon 91
    // remain. The count catches an extra character that the lists above do not name.
    EXPECT_EQ(general_count, 91);
}

// ---- option items -------------------------------------------------------------------------

// "COM1 " at column 25, row 10: the mark at pixels (200, 160), its ring centred at (210, 167).
OptionItem com1(int on) {
    // The mark takes columns 25 to 27, column 28 is a gap, and the label starts at column 29.
    return OptionItem{25, 10, "COM1 ", 0xF7, 0xF0, static_cast<int16_t>(on)};
}

// The ring is probed 6 pixels right of its centre and the dot at the centre itself. From the
// mark's left edge these are 16 and 10 pixels, the offsets used for the second item at column 45.
constexpr int RING_X = 216, RING_Y = 167, DOT_X = 210, DOT_Y = 167;

TEST(Option, DrawShowsMarkAndLabel) {
    start_machine("", 0x12, false);
    button_focus(FOCUS_RESET, 0);
    OptionItem on = com1(1);
    OptionItem off{45, 10, "COM2 ", 0xF7, 0xF0, 0};
    EXPECT_EQ(option_poll(on, OPTION_DRAW, -1), -1);
    EXPECT_EQ(option_poll(off, OPTION_DRAW, -1), -1);
    // Drawing an item registers it as a field, just as drawing a text field does. With two fields
    // registered, button_poll hands Tab back to the screen instead of moving to a button.
    EXPECT_EQ(button_field_count(), 2);
    EXPECT_EQ(px(RING_X, RING_Y), 7);
    EXPECT_EQ(px(DOT_X, DOT_Y), 7);
    EXPECT_EQ(px(DOT_X + 1, DOT_Y + 1), 7);
    EXPECT_EQ(px(45 * 8 + 10, DOT_Y), 15); // off: a white dot
    EXPECT_EQ(px(45 * 8 + 16, DOT_Y), 7);
    EXPECT_EQ(cell_char(29, 10), 'C');
    EXPECT_EQ(cell_attr(29, 10), 0xF0);
}

TEST(Option, SpaceSwitchesAndOtherKeysReturn) {
    start_machine("", 0x12, false);
    OptionItem it = com1(0);
    option_poll(it, OPTION_DRAW, -1);
    host_key_push(word_of("Space"));
    // Space is used up by the item, so the poll reports no key; the change shows only in it.on and
    // in the redrawn dot.
    EXPECT_EQ(option_poll(it, OPTION_POLL, -1), -1);
    EXPECT_EQ(it.on, 1);
    EXPECT_EQ(px(DOT_X, DOT_Y), 7);
    host_key_push(word_of("Space"));
    EXPECT_EQ(option_poll(it, OPTION_POLL, -1), -1);
    EXPECT_EQ(it.on, 0);
    EXPECT_EQ(px(DOT_X, DOT_Y), 15);
    const std::pair<const char*, int> leaving[] = {{"Tab", 9},     {"Enter", 13}, {"Esc", 27},
                                                   {"Up", 328},    {"Down", 336}, {"Left", 331},
                                                   {"Right", 333}, {"x", 'x'}};
    for (const auto& [name, code] : leaving) {
        host_key_push(word_of(name));
        EXPECT_EQ(option_poll(it, OPTION_POLL, -1), code) << name;
    }
    // word_of passes no modifiers, so Shift+Tab is built here directly.
    host_key_push(keymap_named("Tab", KEYMOD_SHIFT));
    EXPECT_EQ(option_poll(it, OPTION_POLL, -1), 271);
    // With the key queue empty the poll returns -1, and none of the keys handed back has switched
    // the item.
    EXPECT_EQ(option_poll(it, OPTION_POLL, -1), -1);
    EXPECT_EQ(it.on, 0);
}

// One press and release at a pixel, each seen by one poll: the button is held for a moment,
// as a hand holds it, so that the release is not held back behind the press.
int click_poll(OptionItem& it, int x, int y) {
    host_mouse_set(x, y, MOUSE_LEFT);
    const int first = option_poll(it, OPTION_POLL, -1);
    host_advance_to(host_now_us() + 50000);
    host_mouse_set(x, y, 0);
    const int second = option_poll(it, OPTION_POLL, -1);
    // A key returned by either poll reaches the caller; the first one wins. A click with no key
    // gives -1.
    return first == -1 ? second : first;
}

TEST(Option, ClickOnTheMarkSwitches) {
    start_machine("", 0x12, true);
    OptionItem it = com1(0);
    option_poll(it, OPTION_DRAW, -1);
    EXPECT_EQ(click_poll(it, 27 * 8 + 4, 165), -1); // the mark's third cell
    EXPECT_EQ(it.on, 1);
    // The state must be idle again, or the next click would not start as a new one.
    EXPECT_EQ(click_state, CLICK_IDLE);
    EXPECT_EQ(click_poll(it, 25 * 8 + 1, 161), -1); // its first cell
    EXPECT_EQ(it.on, 0);
}

TEST(Option, ClickOnTheLabelDoesNot) {
    start_machine("", 0x12, true);
    OptionItem it = com1(0);
    option_poll(it, OPTION_DRAW, -1);
    EXPECT_EQ(click_poll(it, 29 * 8 + 4, 165), -1);
    EXPECT_EQ(it.on, 0);
    // Pixel 228 lies in column 28, the gap before the label. Together with the test above, which
    // clicks columns 25 and 27, this fixes the right edge of the area that switches.
    EXPECT_EQ(click_poll(it, 28 * 8 + 4, 165), -1); // just right of the mark
    EXPECT_EQ(it.on, 0);
}

TEST(Option, BlinkShowsTheRing250AndHides120) {
    start_machine("", 0x12, false);
    OptionItem it = com1(1);
    option_poll(it, OPTION_DRAW, -1);
    // Taken right after the drawing, so the times below count from the moment the ring was first
    // shown.
    const int64_t t0 = host_now_us();
    // A waiting key keeps the poll from idling, so the clock stays where the test put it.
    auto at = [&](int ms) {
        // The time is absolute from t0, so successive samples do not add up.
        host_advance_to(t0 + int64_t(ms) * 1000);
        host_key_push(word_of("x"));
        EXPECT_EQ(option_poll(it, OPTION_POLL, -1), 'x');
        return px(RING_X, RING_Y);
    };
    // The samples lie on both sides of each change: the ring goes between 240 and 255 ms, returns
    // between 365 and 380 after its 120 ms, and goes again between 620 and 640.
    EXPECT_EQ(at(240), 7);
    EXPECT_EQ(at(255), 15); // hidden: drawn in the off colour
    EXPECT_EQ(at(365), 15);
    EXPECT_EQ(at(380), 7);
    EXPECT_EQ(at(620), 7);
    EXPECT_EQ(at(640), 15);
    EXPECT_EQ(px(DOT_X, DOT_Y), 7); // the dot does not blink
}

TEST(Option, PressElsewhereEndsTheBlink) {
    start_machine("", 0x12, true);
    OptionItem it = com1(1);
    option_poll(it, OPTION_DRAW, -1);
    // 260 ms is past the 250 ms for which the ring is shown, so the next poll hides it. Without
    // that the check after the press would prove nothing, hence the ASSERT.
    host_advance_to(host_now_us() + 260000);
    option_poll(it, OPTION_POLL, -1);
    ASSERT_EQ(px(RING_X, RING_Y), 15);
    host_mouse_set(400, 300, MOUSE_LEFT);
    EXPECT_EQ(option_poll(it, OPTION_POLL, -1), -1);
    EXPECT_EQ(px(RING_X, RING_Y), 7);
    // The press brings the ring back but is no click on the mark, so the item stays on.
    EXPECT_EQ(it.on, 1);
}

} // namespace
