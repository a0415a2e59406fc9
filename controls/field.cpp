// Text fields and option items.
#include "controls/field.h"

#include <cstring>
#include <iterator>

#include "controls/button.h"
#include "host/clock.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/caret.h"
#include "screen/vga.h"
#include "window/win.h"

namespace {

constexpr char NUMERIC_SET[] = "0123456789.Ee-+";
constexpr char GENERAL_SET[] = " *abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "-_.:\\,()[]{}?!@#$%^&<>+=|`~";
// The array size counts the terminating zero, so one is taken off to get the number of accepted
// characters; an edit to either set must change its number here too.
static_assert(std::size(NUMERIC_SET) - 1 == 15);
static_assert(std::size(GENERAL_SET) - 1 == 91);

constexpr uint8_t BLANK = ' ';

// The seconds are widened to 64 bits before the multiplication, so the product does not overflow a
// 32-bit integer.
int64_t now_ms() {
    const HostStamp t = host_ftime();
    return int64_t(t.time) * 1000 + t.millitm;
}

// Clamps the width to 1..79. field_draw and field_edit both put a terminator at index width of an
// 80-byte array, so every use of the width has to go through here.
int field_width(const TextField& f) {
    if (f.width < 1) return 1;
    return f.width > FIELD_MAX_WIDTH ? FIELD_MAX_WIDTH : f.width;
}

void field_draw(const TextField& f) {
    const int width = field_width(f);
    char text[FIELD_MAX_WIDTH + 1];
    std::strncpy(text, f.value, sizeof text - 1);
    text[width] = '\0'; // the value never spills past the field
    VisiblePointerOff off;
    // Blanks go down over the full width first, because a value shorter than the field would leave
    // old characters in the cells, and field_edit later reads those cells back as the text.
    for (int i = 0; i < width; ++i) cell_put(f.col + i, f.row, BLANK, f.value_attr & 0xFF);
    text_put(f.col, f.row, text, f.value_attr & 0xFF);
    if (f.label != nullptr && f.row > 0) text_put(f.col, f.row - 1, f.label, f.label_attr & 0xFF);
}

// Cell edits of a field. The caret is taken off first: it puts back the cell it remembered,
// which would undo the edit under it.
struct FieldCells {
    const TextField& f;
    // The member is built before the constructor's body and destroyed after the destructor's body,
    // so the caret is taken off and put back while this guard is in force.
    VisiblePointerOff off;
    explicit FieldCells(const TextField& field) : f(field) { text_caret(CARET_OFF); }
    ~FieldCells() { text_caret(CARET_ON); }
    uint8_t get(int col) const { return cell_char(col, f.row); }
    void put(int col, uint8_t ch) const { cell_put(col, f.row, ch, f.value_attr & 0xFF); }
};

// ---- option items -------------------------------------------------------------------------

// The blink of the focused item's ring, shared by all items.
struct OptionState {
    int16_t phase;   // 0 ring in its colour, 1 ring in the off colour
    int64_t changed; // ms of the last change
};
OptionState opt = {};

// Worked out anew on each call and not stored, so drawing and hit testing follow the window's
// current origin.
void option_origin(const OptionItem& item, int window, int& col, int& row) {
    col = item.col;
    row = item.row;
    if (window >= 0) {
        col += win_column(window);
        row += win_row(window);
    }
}

void ring(int x, int y, int colour) {
    int px = -1000, py = -1000;
    mouse_pixel(&px, &py);
    // Tests the pointer as a box 10 by 16 pixels against the ring's box, its centre (x+10, y+7)
    // plus and minus 6. With x = 80 the columns overlap for px from 74 to 96. The pointer is
    // hidden only on overlap, so a blink elsewhere leaves it alone.
    const bool overlap = !(px + 10 < x + 4 || px > x + 16 || py + 16 < y + 1 || py > y + 13);
    if (overlap) mouse_cursor(MC_HIDE);
    vga_ellipse(x + 10, y + 7, 6, 6, colour);
    if (overlap) mouse_cursor(MC_SHOW);
}

bool on_mark(const OptionItem& item, int window) {
    int col, row;
    option_origin(item, window, col, row);
    mouse_cell();
    return mouse_row == row && mouse_col >= col && mouse_col <= col + 2;
}

} // namespace

// ---- text field ---------------------------------------------------------------------------

int field_char_allowed(int key, int set) {
    // Zero has to be refused here because strchr would find it as the string's terminator, and
    // codes above 255 because strchr narrows them to a char: 321 would pass as 'A'.
    if (key <= 0 || key > 255) return 0;
    const char* chars = set == FIELD_GENERAL   ? GENERAL_SET
                        : set == FIELD_NUMERIC ? NUMERIC_SET
                                               : "";
    return std::strchr(chars, key) != nullptr ? 1 : 0;
}

namespace {

// One key in a field from first to last: a character goes in at c (the caret's column), the
// editing keys change the text or move c. True when the key leaves the field.
bool field_key(const TextField& f, int key, int& c, int first, int last) {
    if (field_char_allowed(key, f.charset)) {
        FieldCells cells(f);
        // A blank last cell means there is room to insert; otherwise the character replaces the
        // one at the caret. In five cells, X typed at offset 1 turns "abc  " into "aXbc ", but
        // "abcde" into "aXcde". The shift runs from the right so that each cell is read before it
        // is overwritten.
        if (cells.get(last) == BLANK) {
            for (int i = last; i > c; --i) cells.put(i, cells.get(i - 1));
        }
        cells.put(c, static_cast<uint8_t>(key));
        // At the last cell the caret stays, so further typing replaces that cell.
        if (c != last) ++c;
        return false;
    }
    switch (key) {
    case KEY_NONE: return false;
    case KEY_BACKSPACE:
        if (c == first) return false;
        {
            FieldCells cells(f);
            // The cells from the caret on move one to the left: "abcd" with the caret on c becomes
            // "acd ".
            for (int i = c - 1; i < last; ++i) cells.put(i, cells.get(i + 1));
            cells.put(last, BLANK);
        }
        --c;
        return false;
    case KEY_HOME: c = first; return false;
    case KEY_END: {
        int j = last;
        while (j >= first && cell_char(j, f.row) == BLANK) --j;
        // The caret goes just after the last non-blank: with first 10, last 14 and "ab   ", j
        // stops at 11 and c becomes 12. An all-blank field gives first, a filled last cell gives
        // last.
        c = j < first ? first : j == last ? last : j + 1;
        return false;
    }
    case KEY_LEFT:
        if (c == first) return true;
        --c;
        return false;
    case KEY_RIGHT:
        if (c == last) return true;
        ++c;
        return false;
    case KEY_DELETE: {
        FieldCells cells(f);
        if (c == last) {
            cells.put(last, BLANK);
            return true;
        }
        for (int i = c; i < last; ++i) cells.put(i, cells.get(i + 1));
        cells.put(last, BLANK);
        return false;
    }
    // A character outside the field's set also lands here and ends the editing.
    default: return true;
    }
}

} // namespace

// While editing, the screen cells hold the text and f.value is stale until the loop ends. The
// field must therefore have been drawn with FIELD_DRAW before it is edited.
int field_edit(TextField& f, int mode) {
    if (mode == FIELD_DRAW) {
        field_draw(f);
        // With more than one field registered, the focus machine hands Tab back to the dialog
        // until the buttons are given it.
        button_focus(FOCUS_ADD_FIELD, 0);
        return -1;
    }
    if (mode != FIELD_EDIT) return -1;

    const int width = field_width(f);
    const int first = f.col, last = f.col + width - 1, row = f.row;
    // A caret offset outside the field is pulled to the nearest end: 12 in a field of width 10
    // becomes 9.
    int c = first + (f.caret < 0 ? 0 : f.caret >= width ? width - 1 : f.caret);

    text_caret(CARET_ON);
    caret_col = static_cast<int16_t>(c);
    caret_row = static_cast<int16_t>(row);
    text_caret(CARET_MOVE);
    int caret_at = c;

    int key;
    for (;;) {
        key = key_read();
        text_caret(CARET_TICK);
        mouse_cursor(MC_TRACK);
        mouse_click_update();
        if (click_state == CLICK_PRESSED) {
            mouse_cell();
            if (mouse_row != row || mouse_col < first || mouse_col > last) {
                // The click state stays CLICK_PRESSED, so the caller can still act on this press.
                key = -1;
                break;
            }
            c = mouse_col;
        } else if (click_state == CLICK_RELEASED) {
            // The end of a click on the field, or of a press elsewhere that the dialog's
            // buttons have had: no later screen may act on it.
            click_state = CLICK_IDLE;
        }

        if (field_key(f, key, c, first, last)) break;
        // The caret is moved only on a turn without a key, so a run of waiting keys ends in one
        // move to the final column.
        if (key == KEY_NONE && c != caret_at) {
            caret_col = static_cast<int16_t>(c);
            caret_row = static_cast<int16_t>(row);
            text_caret(CARET_MOVE);
            caret_at = c;
        }
    }

    // Every way out of the loop passes here, Esc and an outside press included, so the edited text
    // is stored in each case; a caller that wants to cancel must keep its own copy.
    f.caret = static_cast<int16_t>(c - first);
    for (int i = 0; i < width; ++i) f.value[i] = static_cast<char>(cell_char(first + i, row));
    f.value[width] = '\0';
    text_caret(CARET_OFF);
    return key;
}

// ---- option item --------------------------------------------------------------------------

void option_draw(const OptionItem& item, int window, int what) {
    int col, row;
    option_origin(item, window, col, row);
    const int x = col * cell_w, y = row * cell_h;
    // For example, 0x74 gives colour 4 for the ring and the lit dot, and colour 7 for the unlit
    // dot.
    const int on_colour = item.mark_colours & 15, off_colour = (item.mark_colours >> 4) & 15;

    if (what == 0 || what == 1) {
        VisiblePointerOff off;
        vga_ellipse(x + 10, y + 7, 6, 6, on_colour);
        const int dot = what == 1 ? on_colour : off_colour;
        for (int r = 0; r <= 3; ++r) vga_ellipse(x + 10, y + 7, r, r, dot);
        vga_pixel(x + 9, y + 6, dot);
        vga_pixel(x + 11, y + 6, dot);
        vga_pixel(x + 9, y + 8, dot);
        vga_pixel(x + 11, y + 8, dot);
        // The ring has just been drawn in its normal colour, so the shared blink starts again with
        // a full normal phase.
        opt.phase = 0;
        opt.changed = now_ms();
    } else if (what == OPTION_BLINK) {
        host_poll_each_tick(); // the blink is timed by looking at the clock
        const int64_t now = now_ms();
        const int64_t elapsed = now - opt.changed;
        // The ring shows its own colour for at least 250 ms and the off colour for at least 120. A
        // call makes at most one change and times the next from now, so a late call does not
        // trigger a burst of catching up.
        if (opt.phase == 0 && elapsed >= 250) {
            ring(x, y, off_colour);
            opt.phase = 1;
            opt.changed = now;
        } else if (opt.phase == 1 && elapsed >= 120) {
            ring(x, y, on_colour);
            opt.phase = 0;
            opt.changed = now;
        }
    } else if (what == OPTION_BLINK_END) {
        // The blink state is shared, so it has to be ended before another item is polled;
        // otherwise this ring keeps the off colour and the next item inherits the phase.
        if (opt.phase == 1) {
            ring(x, y, on_colour);
            opt.phase = 0;
        }
    }
}

// Unlike field_edit, a poll does one turn and returns, so the caller repeats it while the item has
// the focus. A toggle and a press off the mark both return -1.
int option_poll(OptionItem& item, int mode, int window) {
    if (mode == OPTION_DRAW) {
        option_draw(item, window, item.on ? 1 : 0);
        if (item.label != nullptr)
            win_text_put(item.col + 4, item.row, item.label, item.label_attr & 0xFF, window);
        button_focus(FOCUS_ADD_FIELD, 0);
        return -1;
    }
    if (mode != OPTION_POLL) return -1;

    int key = key_read();
    option_draw(item, window, OPTION_BLINK);
    mouse_cursor(MC_TRACK);
    win_drag();
    mouse_click_update();
    if (click_state == CLICK_PRESSED && !on_mark(item, window)) {
        option_draw(item, window, OPTION_BLINK_END);
        return -1;
    }
    if (click_state == CLICK_RELEASED) {
        // The release is used up wherever it falls. On the mark it replaces the key read this turn
        // with Space, so mouse and keyboard share one toggle.
        click_state = CLICK_IDLE;
        if (on_mark(item, window)) key = KEY_SPACE;
    }
    switch (key) {
    case KEY_TAB:
    case KEY_ENTER:
    case KEY_ESC:
    case KEY_SHIFT_TAB:
    case KEY_UP:
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_DOWN: option_draw(item, window, OPTION_BLINK_END); return key;
    case KEY_SPACE:
        // The flip relies on the value being exactly 0 or 1.
        item.on = static_cast<int16_t>(1 - item.on);
        option_draw(item, window, item.on ? 1 : 0);
        return -1;
    // Other codes go back as read, with the blink left running.
    default: return key;
    }
}
