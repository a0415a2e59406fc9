// Display board: the character-cell view of the 16-colour graphics screen. Text is drawn as
// opaque glyphs in cells of cell_w x cell_h pixels, every cell written through cell_put is
// remembered in the character layer (so menus, windows and fields can read back what lies
// under them), and the software mouse pointer is drawn with the pixels under it saved.
//
// Sections: screen metrics · board state · set-up · cells · strings · software pointer
#pragma once
#include <cstddef>
#include <cstdint>

// ---- screen metrics -----------------------------------------------------------------------

// Set by display_board_init from the video mode: 8 x 16 cells, 640 x 480, 80 x 30 in mode
// 0x12; 8 x 14 cells, 640 x 350, 80 x 25 in any other graphics mode. Signed 16-bit.
extern int16_t cell_w, cell_h;
extern int16_t screen_w, screen_h;
extern int16_t screen_cols, screen_rows;

// ---- board state --------------------------------------------------------------------------

constexpr int LAYER_COLS = 80;
constexpr int LAYER_ROWS = 30; // the layer is sized for the 480-line mode in both modes
constexpr int LAYER_BYTES = LAYER_COLS * LAYER_ROWS * 2;

// 1: cell_put draws the glyph; 0: it only records the cell. The window manager clears it
// while it fills or puts back cells whose pixels it paints or restores itself.
extern int16_t paint_flag;
// The character the cell-box fill writes; a blank (32) after display_board_init.
extern uint8_t fill_char;

// ---- set-up -------------------------------------------------------------------------------

// Once, after the graphics mode is set: metrics, character layer, paint flag, caret, mouse,
// pointer buffer, fill character. Fatal (status 255) when the layer cannot be allocated.
// The window table and the buttons that live on the board are set up right after it by their
// own modules (win_init, button_init).
void display_board_init();

// ---- cells --------------------------------------------------------------------------------

// Records ch and attr at (col, row) and, while paint_flag is 1, draws the glyph there.
// No range check: 0 <= col < 80, 0 <= row < screen_rows.
void cell_put(int16_t col, int16_t row, uint8_t ch, uint8_t attr);
uint8_t cell_char(int16_t col, int16_t row); // the character recorded at the cell (0..255)
uint8_t cell_attr(int16_t col, int16_t row); // the attribute byte recorded at the cell

// ---- strings ------------------------------------------------------------------------------

// Strings are zero-terminated; attr is foreground in bits 0-3, background in bits 4-7.
// text_put and text_put_px hide a visible pointer around the drawing; gtext_at and
// gtext_at_cell do not (their callers hide it where it may lie). Text relative to a window is
// in window/win.h.
void text_put(int16_t col, int16_t row, const char* str, uint8_t attr);      // recorded cells
void text_put_px(int16_t x, int16_t y, const char* str, uint8_t attr);       // pixels, unrecorded
void gtext_at(int16_t x, int16_t y, const char* str, uint8_t attr);          // pixels, unrecorded
void gtext_at_cell(int16_t col, int16_t row, const char* str, uint8_t attr); // cells, unrecorded
// gtext_at for text rewritten where the pointer may rest (status values, the clock, run rows):
// a drawn pointer is taken off meanwhile, or its saved background would come back over it.
void gtext_off_pointer(int16_t x, int16_t y, const char* str, uint8_t attr);
// A number with more characters than the cells of its place is never cut to a part of it,
// which would read as another number: it shows as the overflow mark, every cell a '-'.
// Trailing blanks are no part of it. Returns text when it fits, else out (size bytes).
const char* text_fit_cells(const char* text, int cells, char* out, size_t size);

// ---- software pointer ---------------------------------------------------------------------

constexpr int16_t MC_HIDE = 0;   // put back the pixels under the pointer
constexpr int16_t MC_SHOW = 1;   // draw the pointer at the mouse position
constexpr int16_t MC_TRACK = 9;  // redraw it where the mouse has moved (once per loop turn)
constexpr int16_t MC_ALLOC = 10; // allocate the save buffer (once, at set-up)

constexpr int CURSOR_W = 10, CURSOR_H = 16;
constexpr int CURSOR_SAVE_BYTES = 220; // the save buffer; the 10 x 16 image takes 133

// Does nothing without a mouse driver; any other action is fatal (status 255).
void mouse_cursor(int16_t action);
bool mouse_cursor_drawn();                    // the pointer is on the screen now
void mouse_cursor_at(int16_t* x, int16_t* y); // its hot spot as last drawn (the saved corner)
