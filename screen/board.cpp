#include "screen/board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console.h"
#include "input/input.h"
#include "screen/caret.h"
#include "screen/fatal.h"
#include "screen/vga.h"

int16_t cell_w = 8, cell_h = 16;
int16_t screen_w = 640, screen_h = 480;
int16_t screen_cols = 80, screen_rows = 30;
int16_t paint_flag = 1;
uint8_t fill_char = 32;

namespace {

// Colour codes of the arrow: black, white, and not drawn.
constexpr uint8_t CB = 0, CW = 15, CT = 20;

// The arrow, 16 rows of 10 pixels, hot spot at the top-left pixel.
constexpr uint8_t cursor_image[CURSOR_H][CURSOR_W] = {
    {CB, CB, CT, CT, CT, CT, CT, CT, CT, CT}, {CB, CW, CB, CT, CT, CT, CT, CT, CT, CT},
    {CB, CW, CW, CB, CT, CT, CT, CT, CT, CT}, {CB, CW, CW, CW, CB, CT, CT, CT, CT, CT},
    {CB, CW, CW, CW, CW, CB, CT, CT, CT, CT}, {CB, CW, CW, CW, CW, CW, CB, CT, CT, CT},
    {CB, CW, CW, CW, CW, CW, CW, CB, CT, CT}, {CB, CW, CW, CW, CW, CW, CW, CW, CB, CT},
    {CB, CW, CW, CW, CW, CW, CW, CW, CW, CB}, {CB, CW, CW, CW, CW, CW, CB, CB, CB, CB},
    {CB, CW, CW, CB, CW, CW, CB, CT, CT, CT}, {CB, CW, CB, CT, CB, CW, CW, CB, CT, CT},
    {CB, CB, CB, CT, CB, CW, CW, CB, CT, CT}, {CT, CT, CT, CT, CT, CB, CW, CW, CB, CT},
    {CT, CT, CT, CT, CT, CB, CW, CW, CB, CT}, {CT, CT, CT, CT, CT, CT, CB, CB, CB, CT},
};
static_assert(image_size(CURSOR_W, CURSOR_H) <= CURSOR_SAVE_BYTES);

// The pointer is never drawn in this screen column or to its right.
constexpr int CURSOR_LAST_COLUMN = 639;

// The character layer and the software pointer. Written by display_board_init, cell_put and
// mouse_cursor; both buffers live until the program ends.
struct Board {
    uint8_t* layer = nullptr;       // LAYER_BYTES: character, attribute for each cell, row by row
    uint8_t* cursor_save = nullptr; // CURSOR_SAVE_BYTES: the image under the pointer
    int16_t drawn = 0;              // the pointer is on the screen
    int16_t x = 0, y = 0;           // the saved rectangle's top-left pixel, the hot spot
};
Board b;

bool in_layer(int col, int row) {
    return col >= 0 && col < LAYER_COLS && row >= 0 && row < LAYER_ROWS;
}

uint8_t* layer_cell(int col, int row) {
    return b.layer + row * LAYER_COLS * 2 + col * 2;
}

void glyph(uint8_t ch, int x, int y, uint8_t attr) {
    vga_glyph(ch, static_cast<int16_t>(x), static_cast<int16_t>(y), attr & 15, attr >> 4);
}

[[noreturn]] void pointer_fatal(const char* text) {
    error_screen_clear();
    host_console_write(text);
    fatal_exit(255);
}

// Saves the rectangle at the stored position and draws the arrow over it.
void cursor_draw() {
    vga_get_image(b.x, b.y, static_cast<int16_t>(b.x + CURSOR_W - 1),
                  static_cast<int16_t>(b.y + CURSOR_H - 1), b.cursor_save);
    for (int row = 0; row < CURSOR_H; ++row) {
        for (int col = 0; col < CURSOR_W; ++col) {
            const uint8_t colour = cursor_image[row][col];
            if (colour == CT || b.x + col >= CURSOR_LAST_COLUMN) continue;
            vga_pixel(static_cast<int16_t>(b.x + col), static_cast<int16_t>(b.y + row), colour);
        }
    }
    b.drawn = 1;
}

void cursor_hide() {
    if (!b.drawn) return;
    vga_put_image(b.cursor_save, b.x, b.y);
    b.drawn = 0;
}

} // namespace

// ---- set-up -------------------------------------------------------------------------------

void display_board_init() {
    // A fresh pointer: without a mouse MC_ALLOC below leaves it alone.
    b.drawn = 0;
    b.x = b.y = 0;
    if (video_mode_get() == 0x12) {
        cell_h = 16;
        screen_h = 480;
    } else {
        cell_h = 14;
        screen_h = 350;
    }
    cell_w = 8;
    screen_w = 640;
    screen_cols = static_cast<int16_t>(screen_w / cell_w);
    screen_rows = static_cast<int16_t>(screen_h / cell_h);

    // Allocated once; a second set-up (tests) reuses it.
    if (b.layer == nullptr) b.layer = static_cast<uint8_t*>(std::malloc(LAYER_BYTES));
    if (b.layer == nullptr) {
        host_console_write("\a not enough memory for character layer memory");
        fatal_exit(255);
    }
    std::memset(b.layer, 0, LAYER_BYTES);
    paint_flag = 1;
    text_caret(CARET_INIT);
    mouse_init();
    mouse_pointer_drawing([] { mouse_cursor(MC_SHOW); }, [] { mouse_cursor(MC_HIDE); });
    mouse_cursor(MC_ALLOC);
    fill_char = 32;
}

// ---- cells --------------------------------------------------------------------------------

// Cells outside the 80 x 30 layer are ignored rather than written past its end.
void cell_put(int16_t col, int16_t row, uint8_t ch, uint8_t attr) {
    if (b.layer == nullptr || !in_layer(col, row)) return;
    uint8_t* cell = layer_cell(col, row);
    cell[0] = ch;
    cell[1] = attr;
    if (paint_flag == 1) glyph(ch, col * cell_w, row * cell_h, attr);
}

uint8_t cell_char(int16_t col, int16_t row) {
    if (b.layer == nullptr || !in_layer(col, row)) return 0;
    return layer_cell(col, row)[0];
}

uint8_t cell_attr(int16_t col, int16_t row) {
    if (b.layer == nullptr || !in_layer(col, row)) return 0;
    return layer_cell(col, row)[1];
}

// ---- strings ------------------------------------------------------------------------------

void text_put(int16_t col, int16_t row, const char* str, uint8_t attr) {
    VisiblePointerOff drawing;
    for (int i = 0; str[i] != 0; ++i)
        cell_put(static_cast<int16_t>(col + i), row, static_cast<uint8_t>(str[i]), attr);
}

void text_put_px(int16_t x, int16_t y, const char* str, uint8_t attr) {
    VisiblePointerOff drawing;
    for (int i = 0; str[i] != 0; ++i) glyph(static_cast<uint8_t>(str[i]), x + i * cell_w, y, attr);
}

void gtext_at(int16_t x, int16_t y, const char* str, uint8_t attr) {
    for (int i = 0; str[i] != 0; ++i) glyph(static_cast<uint8_t>(str[i]), x + i * cell_w, y, attr);
}

void gtext_off_pointer(int16_t x, int16_t y, const char* str, uint8_t attr) {
    // Only a pointer drawn over the text's cells needs to come off.
    const int right = x + static_cast<int>(std::strlen(str)) * cell_w;
    const bool drawn =
        b.drawn != 0 && b.x < right && x < b.x + CURSOR_W && b.y < y + cell_h && y < b.y + CURSOR_H;
    if (drawn) mouse_cursor(MC_HIDE);
    gtext_at(x, y, str, attr);
    if (drawn) mouse_cursor(MC_SHOW);
}

const char* text_fit_cells(const char* text, int cells, char* out, size_t size) {
    size_t len = std::strlen(text);
    while (len > 0 && text[len - 1] == ' ') --len;
    if (cells < 0 || len <= static_cast<size_t>(cells) || size == 0) return text;
    const size_t n = std::min(static_cast<size_t>(cells), size - 1);
    std::memset(out, '-', n);
    out[n] = '\0';
    return out;
}

void gtext_at_cell(int16_t col, int16_t row, const char* str, uint8_t attr) {
    for (int i = 0; str[i] != 0; ++i)
        glyph(static_cast<uint8_t>(str[i]), (col + i) * cell_w, row * cell_h, attr);
}

// ---- software pointer ---------------------------------------------------------------------

void mouse_cursor(int16_t action) {
    if (!mouse_present) return;
    switch (action) {
    case MC_ALLOC:
        b.drawn = 0;
        if (b.cursor_save == nullptr)
            b.cursor_save = static_cast<uint8_t*>(std::malloc(CURSOR_SAVE_BYTES));
        if (b.cursor_save == nullptr) pointer_fatal("\n farmalloc failed for cursor memory");
        return;
    case MC_HIDE: cursor_hide(); return;
    case MC_SHOW: {
        // Before MC_ALLOC there is nowhere to save the pixels under it: nothing is drawn.
        if (b.drawn || b.cursor_save == nullptr) return;
        int16_t x = b.x, y = b.y;
        mouse_pixel(&x, &y);
        b.x = x;
        b.y = y;
        cursor_draw();
        return;
    }
    case MC_TRACK: {
        if (b.cursor_save == nullptr) return;
        int16_t x = b.x, y = b.y;
        mouse_pixel(&x, &y);
        if (x == b.x && y == b.y) return;
        cursor_hide();
        b.x = x;
        b.y = y;
        cursor_draw();
        return;
    }
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "error action=%d", action);
        pointer_fatal(text);
    }
    }
}

bool mouse_cursor_drawn() {
    return b.drawn != 0;
}

void mouse_cursor_at(int16_t* x, int16_t* y) {
    *x = b.x;
    *y = b.y;
}
