#include "menu/input.h"

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/mouse.h"
#include "host/video.h"
#include "window/win.h"
#include "screen/board.h"
#include "screen/vga.h"

int16_t mouse_present = 0;
int16_t mouse_col = 0, mouse_row = 0;
int16_t pointer_visible = 0;
int16_t click_state = CLICK_IDLE;
int16_t dblclick_state = -1;
int16_t caret_col = 0, caret_row = 0;

namespace {

// The double-click stamp and the text caret. Written by mouse_click_update and text_caret.
struct Input {
    HostStamp first_press{};          // when the first press of a possible double click went down
    int16_t caret_on = 0;             // enabled: the caret blinks
    int16_t caret_drawn = 0;          // shown: the bar is on the screen (blink phase)
    int16_t pos_col = 0, pos_row = 0; // the caret's cell, taken by CARET_MOVE
    uint8_t under_ch = 0, under_attr = 0; // that cell as it was before the bar was drawn
    HostStamp blink{};                    // the last phase change
};
Input in;

// Milliseconds from one stamp to a later one, whole seconds capped at 30 so that the result
// stays within a signed 16-bit value.
int16_t elapsed_capped(const HostStamp& from, const HostStamp& to) {
    int32_t ds = to.time - from.time;
    int32_t dms = int32_t{to.millitm} - from.millitm;
    if (dms < 0) {
        dms += 1000;
        ds -= 1;
    }
    if (ds > 30) ds = 30;
    return static_cast<int16_t>(ds * 1000 + dms);
}

int32_t elapsed_ms(const HostStamp& from, const HostStamp& to) {
    return (to.time - from.time) * 1000 + (int32_t{to.millitm} - from.millitm);
}

// Scan codes of the letters on the US keyboard, A to Z.
constexpr uint8_t letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Hides the pointer while the caret changes its cell, when the two overlap, and shows it again.
// The pointer is where it was drawn, which the mouse may have left since the last track.
struct CaretPointer {
    bool hidden = false;
    explicit CaretPointer(int col, int row) {
        if (!mouse_cursor_drawn()) return;
        int16_t px = 0, py = 0;
        mouse_cursor_at(&px, &py);
        const bool apart = col * 8 > px + 10 || col * 8 + 7 < px || row * cell_h > py + cell_h ||
                           row * cell_h + 15 < py;
        if (apart) return;
        mouse_cursor(MC_HIDE);
        hidden = true;
    }
    ~CaretPointer() {
        if (hidden) mouse_cursor(MC_SHOW);
    }
    CaretPointer(const CaretPointer&) = delete;
    CaretPointer& operator=(const CaretPointer&) = delete;
};

void caret_restore() {
    CaretPointer pointer(in.pos_col, in.pos_row);
    cell_put(in.pos_col, in.pos_row, in.under_ch, in.under_attr);
    in.caret_drawn = 0;
}

// The bar: 7 pixels wide on rows 12 and 13 of the cell, and 14 in 16-pixel cells.
void caret_draw() {
    in.under_ch = cell_char(in.pos_col, in.pos_row);
    in.under_attr = cell_attr(in.pos_col, in.pos_row);
    CaretPointer pointer(in.pos_col, in.pos_row);
    const int x0 = in.pos_col * cell_w;
    const int y0 = in.pos_row * cell_h;
    const int last = cell_h == 16 ? 14 : 13;
    const uint8_t colour = in.under_attr & 0x0F;
    for (int dy = 12; dy <= last; ++dy)
        for (int x = x0; x <= x0 + 6; ++x)
            vga_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y0 + dy), colour);
    in.caret_drawn = 1;
}

} // namespace

// ---- key codes ----------------------------------------------------------------------------

int16_t key_alt_code(char letter) {
    if (letter >= 'a' && letter <= 'z')
        return static_cast<int16_t>(256 + letter_scan[letter - 'a']);
    if (letter >= 'A' && letter <= 'Z')
        return static_cast<int16_t>(256 + letter_scan[letter - 'A']);
    return KEY_NONE;
}

// ---- keyboard -----------------------------------------------------------------------------

int16_t key_read() {
    if (!host_key_available()) return KEY_NONE;
    const uint16_t word = host_key_read();
    const int ch = word & 0xFF;
    if (ch != 0) return static_cast<int16_t>(ch);
    return static_cast<int16_t>(256 + (word >> 8));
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
    mouse_click_update();
    click_state = mouse_left_down() == 1 ? CLICK_PRESSED : CLICK_IDLE;
}

void mouse_show() {
    if (!mouse_present) return;
    mouse_cursor(MC_SHOW);
    pointer_visible = 1;
}

void mouse_hide() {
    if (!mouse_present) return;
    mouse_cursor(MC_HIDE);
    pointer_visible = 0;
}

void mouse_cell() {
    if (!mouse_present) return;
    const HostMouse m = host_mouse_read();
    mouse_col = static_cast<int16_t>(m.x / cell_w);
    mouse_row = static_cast<int16_t>(m.y / cell_h);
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
    return host_mouse_read().buttons == MOUSE_LEFT ? 1 : 0;
}

void mouse_limits(int16_t col_min, int16_t row_min, int16_t col_max, int16_t row_max) {
    if (!mouse_present) return;
    host_mouse_hlimits(static_cast<int16_t>(col_min * cell_w),
                       static_cast<int16_t>(col_max * cell_w));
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
    if (down)
        click_state = CLICK_PRESSED;
    else if (click_state == CLICK_PRESSED)
        click_state = CLICK_RELEASED;

    const HostStamp now = host_ftime();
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

// ---- caret --------------------------------------------------------------------------------

void text_caret(int16_t action) {
    switch (action) {
    case CARET_INIT:
        in.blink = host_ftime();
        in.caret_on = 0;
        in.caret_drawn = 0;
        break;
    case CARET_ON:
        if (in.caret_on) break;
        in.caret_on = 1;
        in.caret_drawn = 0;
        break;
    case CARET_OFF:
        if (in.caret_drawn) caret_restore();
        in.caret_on = 0;
        break;
    case CARET_MOVE:
        if (!in.caret_on) break;
        text_caret(CARET_OFF);
        in.pos_col = caret_col;
        in.pos_row = caret_row;
        text_caret(CARET_ON);
        break;
    case CARET_ERASE:
        if (in.caret_on && in.caret_drawn) caret_restore();
        break;
    case CARET_TICK: {
        if (!in.caret_on) break;
        const HostStamp now = host_ftime();
        const int32_t elapsed = elapsed_ms(in.blink, now);
        // One phase change a tick: a bar just erased is not drawn again in the same call.
        if (in.caret_drawn) {
            if (elapsed >= CARET_SHOWN_MS) {
                in.blink = now;
                text_caret(CARET_ERASE);
            }
        } else if (elapsed >= CARET_HIDDEN_MS) {
            in.blink = now;
            caret_draw();
        }
        break;
    }
    default: break;
    }
}

bool caret_enabled() {
    return in.caret_on != 0;
}
bool caret_shown() {
    return in.caret_drawn != 0;
}

// ---- screen and video ---------------------------------------------------------------------

void error_screen_clear() {
    box_fill(0, 0, screen_cols - 1, screen_rows - 1, 7);
}

void video_mode_set(int16_t mode) {
    host_video_set_mode(mode);
}

int16_t video_mode_get() {
    return static_cast<int16_t>(host_video_mode());
}

// ---- timing -------------------------------------------------------------------------------

void wait_ms(int16_t ms) {
    const HostStamp start = host_ftime();
    for (;;) {
        const HostStamp now = host_ftime();
        const auto passed = static_cast<int16_t>((now.time - start.time) * 1000 +
                                                 (int32_t{now.millitm} - start.millitm));
        if (passed >= ms) return;
    }
}
