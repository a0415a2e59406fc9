#include "input/input.h"

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/mouse.h"
#include "host/video.h"

int16_t mouse_present = 0;
int16_t mouse_col = 0, mouse_row = 0;
int16_t pointer_visible = 0;
int16_t click_state = CLICK_IDLE;
int16_t dblclick_state = -1;

namespace {

// Character cells are 8 pixels wide in every mode, and as high as the mode's BIOS font.
constexpr int CELL_W = 8;

// The double-click stamp and the board's pointer drawing. Written by mouse_click_update and
// mouse_pointer_drawing.
struct Input {
    HostStamp first_press{}; // when the first press of a possible double click went down
    void (*pointer_show)() = nullptr;
    void (*pointer_hide)() = nullptr;
};
Input in;

// Milliseconds from one stamp to a later one, whole seconds capped at 30 so that the result
// stays within a signed 16-bit value.
int16_t elapsed_capped(const HostStamp& from, const HostStamp& to) {
    // Subtracts seconds and milliseconds apart, then borrows a second when the milliseconds go
    // negative: 10.900 to 11.100 gives 1 s and -800 ms, which becomes 0 s and 200 ms.
    int32_t ds = to.time - from.time;
    int32_t dms = int32_t{to.millitm} - from.millitm;
    if (dms < 0) {
        dms += 1000;
        ds -= 1;
    }
    // The largest result is 30 * 1000 + 999 = 30999, below the 32767 limit.
    if (ds > 30) ds = 30;
    return static_cast<int16_t>(ds * 1000 + dms);
}

// Scan codes of the letters on the US keyboard, A to Z.
constexpr uint8_t letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

} // namespace

// ---- key codes ----------------------------------------------------------------------------

int16_t key_alt_code(char letter) {
    // The table is indexed by distance from A, so 'q' finds scan code 16 and gives 272, which is
    // KEY_ALT_Q.
    if (letter >= 'a' && letter <= 'z')
        return static_cast<int16_t>(256 + letter_scan[letter - 'a']);
    if (letter >= 'A' && letter <= 'Z')
        return static_cast<int16_t>(256 + letter_scan[letter - 'A']);
    return KEY_NONE;
}

// ---- keyboard -----------------------------------------------------------------------------

namespace {

// A keyboard word as one key code: the character, or 256 + the scan code without one.
int16_t key_code(uint16_t word) {
    const int ch = word & 0xFF;
    if (ch != 0) return static_cast<int16_t>(ch);
    return static_cast<int16_t>(256 + (word >> 8));
}

} // namespace

int16_t key_read() {
    if (!host_key_available()) return KEY_NONE;
    return key_code(host_key_read());
}

int16_t key_peek() {
    const uint16_t word = host_key_peek();
    return word == 0 ? KEY_NONE : key_code(word);
}

int16_t window_closed() {
    return host_close_taken() ? 1 : 0;
}

int16_t window_close_pending() {
    return host_close_pending() ? 1 : 0;
}

int16_t alt_held() {
    return (host_key_shift() & KBD_ALT) != 0 ? 1 : 0;
}

// ---- mouse --------------------------------------------------------------------------------

void mouse_init() {
    mouse_col = 0;
    mouse_row = 0;
    pointer_visible = 0;
    dblclick_state = -1;
    if (!host_mouse_installed()) {
        mouse_present = 0;
        click_state = CLICK_IDLE;
        return;
    }
    host_mouse_reset();
    mouse_present = 1;
    dblclick_state = -1;
    // mouse_present must already be 1 here, or the update would return at once. This first update
    // only takes a stamp and leaves CLICK_IDLE, so the next line sets the real button state; a
    // button held at start-up then still yields a release.
    mouse_click_update();
    click_state = mouse_left_down() == 1 ? CLICK_PRESSED : CLICK_IDLE;
}

void mouse_show() {
    if (!mouse_present) return;
    if (in.pointer_show) in.pointer_show();
    // A plain flag, not a nesting count: one show undoes any number of hides.
    pointer_visible = 1;
}

void mouse_hide() {
    if (!mouse_present) return;
    if (in.pointer_hide) in.pointer_hide();
    pointer_visible = 0;
}

void mouse_pointer_drawing(void (*show)(), void (*hide)()) {
    in.pointer_show = show;
    in.pointer_hide = hide;
}

void mouse_cell() {
    if (!mouse_present) return;
    const HostMouse m = host_mouse_read();
    mouse_col = static_cast<int16_t>(m.x / CELL_W);
    mouse_row = static_cast<int16_t>(m.y / host_char_height());
}

void mouse_pixel(int* x, int* y) {
    if (!mouse_present) return;
    const HostMouse m = host_mouse_read();
    *x = m.x;
    *y = m.y;
}

void mouse_pixel(int16_t* x, int16_t* y) {
    if (!mouse_present) return;
    const HostMouse m = host_mouse_read();
    *x = m.x;
    *y = m.y;
}

int16_t mouse_left_down() {
    if (!mouse_present) return 0;
    // Equality, not a bit test, so left and right held together count as not pressed.
    return host_mouse_read().buttons == MOUSE_LEFT ? 1 : 0;
}

void mouse_limits(int16_t col_min, int16_t row_min, int16_t col_max, int16_t row_max) {
    if (!mouse_present) return;
    const int cell_h = host_char_height();
    // Limits are the top left pixels of the cells: column 79 becomes x = 632, which mouse_cell
    // turns back into 79.
    host_mouse_hlimits(static_cast<int16_t>(col_min * CELL_W),
                       static_cast<int16_t>(col_max * CELL_W));
    host_mouse_vlimits(static_cast<int16_t>(row_min * cell_h),
                       static_cast<int16_t>(row_max * cell_h));
}

int16_t mouse_click_update() {
    if (!mouse_present) return click_state;
    if (dblclick_state == -1) {
        in.first_press = host_ftime();
        click_state = CLICK_IDLE;
        dblclick_state = DBL_IDLE;
        return -1;
    }
    const bool down = mouse_left_down() == 1;
    // CLICK_RELEASED stays until a consumer clears it or the button goes down again.
    if (down)
        click_state = CLICK_PRESSED;
    else if (click_state == CLICK_PRESSED)
        click_state = CLICK_RELEASED;

    const HostStamp now = host_ftime();
    // Both clicks are timed from the first press, not from its release: down at 0 ms, up at 100
    // and down at 250 gives DBL_DOUBLE, while a second press at 300 is too late.
    const int16_t elapsed = elapsed_capped(in.first_press, now);
    switch (dblclick_state) {
    case DBL_IDLE:
        if (down) {
            in.first_press = now;
            dblclick_state = DBL_HELD;
        }
        break;
    case DBL_HELD:
        if (!down) dblclick_state = elapsed < DOUBLE_CLICK_MS ? DBL_WAIT : DBL_IDLE;
        break;
    case DBL_WAIT:
        // A late second press is held without a new stamp, so it cannot begin a double click.
        if (down)
            dblclick_state = elapsed < DOUBLE_CLICK_MS ? DBL_DOUBLE : DBL_HELD;
        else if (elapsed > DOUBLE_CLICK_MS)
            dblclick_state = DBL_IDLE;
        break;
    default: dblclick_state = DBL_IDLE; break;
    }
    return click_state;
}

// ---- timing -------------------------------------------------------------------------------

void wait_ms(int16_t ms) {
    const HostStamp start = host_ftime();
    for (;;) {
        const HostStamp now = host_ftime();
        // The millisecond difference may be negative and needs no borrow, as the sum corrects it:
        // 1000 - 800 = 200.
        const auto passed = static_cast<int16_t>((now.time - start.time) * 1000 +
                                                 (int32_t{now.millitm} - start.millitm));
        if (passed >= ms) return;
    }
}
