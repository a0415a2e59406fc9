#include "screen/caret.h"

#include "host/clock.h"
#include "screen/board.h"
#include "screen/vga.h"

int16_t caret_col = 0, caret_row = 0;

namespace {

// The caret's blink and cell. Written by text_caret.
struct Caret {
    int16_t caret_on = 0;                 // enabled: the caret blinks
    int16_t caret_drawn = 0;              // shown: the bar is on the screen (blink phase)
    int16_t pos_col = 0, pos_row = 0;     // the caret's cell, taken by CARET_MOVE
    uint8_t under_ch = 0, under_attr = 0; // that cell as it was before the bar was drawn
    HostStamp blink{};                    // the last phase change
};
Caret in;

int32_t elapsed_ms(const HostStamp& from, const HostStamp& to) {
    return (to.time - from.time) * 1000 + (int32_t{to.millitm} - from.millitm);
}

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
        host_poll_each_tick(); // the blink is timed by looking at the clock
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
