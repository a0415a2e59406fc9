// Window manager: stacked pop-up windows of character cells that save what lies under them
// (cells and pixels) and put it back when they close, dragging of the top window by its
// first row, and the cell-box and XOR helpers that windows, menus, buttons and the help
// viewer draw with.
//
// Sections: window table · windows · window text · cell boxes · XOR drawing · pixel save size
#pragma once
#include <cstdint>

// ---- window table -------------------------------------------------------------------------

constexpr int WIN_SLOTS = 20;

// One slot of the window table. A null cell buffer marks a free slot.
struct WinSlot {
    int16_t col, row;      // top-left cell; changed by a drag
    int16_t width, height; // size in cells
    int16_t attr;          // attribute byte of the blank box; -1: save and restore only
    uint8_t* cells;        // width x height x 2 bytes (character, attribute) under the window
    uint8_t* pixels;       // the screen pixels under the window, in the image format
};

const WinSlot& win_slot(int handle); // read-only view of a slot (handle 0..19)
int16_t win_column(int handle);      // the window's top-left cell (0 for a free slot)
int16_t win_row(int handle);
int16_t win_width(int handle); // its size in cells (0 for a free slot)
int16_t win_height(int handle);

int win_stack_count();         // open windows on the stack, 0..20
int win_stack_handle(int pos); // the handle at stack position pos (0 = bottom)

// Set by the menu bar: while win_menu_active is 1 no window is raised; while win_drag_lock
// is 1 a press starts no drag.
extern int16_t win_menu_active;
extern int16_t win_drag_lock;

void win_handles_free(); // every slot free
void win_stack_reset();  // the window stack empty, no drag armed
void win_init();         // both of the above: set-up, right after the display board

// ---- windows ------------------------------------------------------------------------------

int win_open(int col, int row, int width, int height, int attr); // -> handle; fatal when full
void win_close(int handle); // puts back what was under it and frees the slot
void win_show(int handle);  // saves the area, draws the window, pushes it on the stack
void win_hide(int handle);  // restores the area and takes the window off the stack
void win_raise(int handle); // brings an open window to the top (not while a menu is active)
int win_drag();             // -1 nothing, -2 the top window was moved, else a raised position

// ---- window text --------------------------------------------------------------------------

// cell_put relative to the top-left cell of text window win; nothing outside the window.
void win_cell_put(int16_t col, int16_t row, uint8_t ch, uint8_t attr, int16_t win);
// Text inside window win only, with a visible pointer hidden meanwhile; with win -1 the cells
// are the screen's (text_put).
void win_text_put(int16_t col, int16_t row, const char* str, uint8_t attr, int16_t win);

// ---- cell boxes ---------------------------------------------------------------------------

void box_fill(int x1, int y1, int x2, int y2, int attr); // cells x1..x2, y1..y2: fill character
void fill_char_set(int c);                               // the character box_fill writes
void box_recolour(int x, int y, int w, int h, int attr); // keeps the characters
void bar_paint(int x, int y, int w, int h, int attr);    // recolour plus 7-pixel ends on row y
void win_bar_paint(int x, int y, int w, int h, int attr, int handle); // relative to a window

// ---- XOR drawing --------------------------------------------------------------------------

// n nested outlines, the i-th from (x1 + i, y1 + i) to (x2 - i, y2 - i); twice restores.
void xor_frames(int n, int x1, int y1, int x2, int y2, int colour);
void xor_box(int x1, int y1, int x2, int y2, int colour); // a filled rectangle

// ---- pixel save size ----------------------------------------------------------------------

// Bytes that the image of the pixel rectangle (x1, y1)-(x2, y2) is given (an upper bound of
// what the image save writes for it).
int32_t save_size(int x1, int y1, int x2, int y2);
