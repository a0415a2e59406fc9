// Keyboard and mouse input: the key read that folds the keyboard word into one key code, the
// Alt test, the mouse (presence, pointer show and hide, position in pixels and cells, left
// button, limits, the click and double-click state machine), the pointer guard and a busy
// wait. It stands on the machine alone; the display board draws the pointer it shows and
// hides. Nothing here waits for input.
//
// Sections: key codes · keyboard · mouse state · mouse · timing
#pragma once
#include <cstdint>

// ---- key codes ----------------------------------------------------------------------------

// A key code is signed 16-bit: -1 no key, 1..255 the character code, 256 + scan code for a
// key without a character code. Menu command numbers (4000 up, Exit 27) travel alike.
constexpr int16_t KEY_NONE = -1;
constexpr int16_t KEY_BACKSPACE = 8;
constexpr int16_t KEY_TAB = 9;
constexpr int16_t KEY_ENTER = 13;
constexpr int16_t KEY_ESC = 27;
constexpr int16_t KEY_SPACE = 32;
constexpr int16_t KEY_SHIFT_TAB = 271;
constexpr int16_t KEY_ALT_Q = 272, KEY_ALT_W = 273, KEY_ALT_E = 274, KEY_ALT_R = 275;
constexpr int16_t KEY_ALT_T = 276, KEY_ALT_Y = 277, KEY_ALT_U = 278, KEY_ALT_I = 279;
constexpr int16_t KEY_ALT_O = 280, KEY_ALT_P = 281;
constexpr int16_t KEY_ALT_A = 286, KEY_ALT_S = 287, KEY_ALT_D = 288, KEY_ALT_F = 289;
constexpr int16_t KEY_ALT_G = 290, KEY_ALT_H = 291, KEY_ALT_J = 292, KEY_ALT_K = 293;
constexpr int16_t KEY_ALT_L = 294;
constexpr int16_t KEY_ALT_Z = 300, KEY_ALT_X = 301, KEY_ALT_C = 302, KEY_ALT_V = 303;
constexpr int16_t KEY_ALT_B = 304, KEY_ALT_N = 305, KEY_ALT_M = 306;
constexpr int16_t KEY_F1 = 315, KEY_F2 = 316, KEY_F3 = 317, KEY_F4 = 318, KEY_F5 = 319;
constexpr int16_t KEY_F6 = 320, KEY_F7 = 321, KEY_F8 = 322, KEY_F9 = 323, KEY_F10 = 324;
constexpr int16_t KEY_HOME = 327;
constexpr int16_t KEY_UP = 328;
constexpr int16_t KEY_PGUP = 329;
constexpr int16_t KEY_LEFT = 331;
constexpr int16_t KEY_RIGHT = 333;
constexpr int16_t KEY_END = 335;
constexpr int16_t KEY_DOWN = 336;
constexpr int16_t KEY_PGDN = 337;
constexpr int16_t KEY_INSERT = 338;
constexpr int16_t KEY_DELETE = 339;

// The key code of Alt with a letter (either case), or KEY_NONE for anything else.
int16_t key_alt_code(char letter);

// ---- keyboard -----------------------------------------------------------------------------

int16_t key_read(); // the next key code, or KEY_NONE at once when no key is waiting
// The code of the next key waiting, left for key_read, or KEY_NONE: a look that moves no
// time, for a wait that looks on every turn.
int16_t key_peek();
int16_t alt_held(); // 1 while an Alt key is down
// 1 once for each press of the window's close button (or the desktop asking the program to
// end), which is no key: the command loop takes it as the way out, a question as its cancel.
int16_t window_closed();
// 1 while such a press waits to be taken, leaving it there: a box that only waits for its OK
// closes on it and leaves the way out to the command loop.
int16_t window_close_pending();

// ---- mouse state --------------------------------------------------------------------------

constexpr int16_t CLICK_PRESSED = 0;  // the left button is down
constexpr int16_t CLICK_IDLE = 1;     // nothing pending
constexpr int16_t CLICK_RELEASED = 2; // a press has ended and no screen has taken it yet

constexpr int16_t DBL_HELD = 0;   // first press down
constexpr int16_t DBL_IDLE = 1;   // idle
constexpr int16_t DBL_WAIT = 2;   // first click done, waiting for the second press
constexpr int16_t DBL_DOUBLE = 3; // a double click was just recognised (lasts one update)

constexpr int16_t DOUBLE_CLICK_MS = 300; // the second press must follow the first within this

// One instance for the program, written by mouse_init and the calls below. click_state is
// also written by its consumers: a screen that acts on CLICK_RELEASED sets CLICK_IDLE.
extern int16_t mouse_present; // 1 when a mouse driver was found at start-up
extern int16_t mouse_col;     // pointer cell as of the last mouse_cell()
extern int16_t mouse_row;
extern int16_t pointer_visible; // 1 while the pointer is shown
extern int16_t click_state;     // CLICK_*
extern int16_t dblclick_state;  // DBL_*, or -1 before the first update

// ---- mouse --------------------------------------------------------------------------------

void mouse_init(); // detects and resets the driver; fresh mouse state
void mouse_show(); // draws the pointer; pointer_visible = 1 (with a mouse)
void mouse_hide(); // removes the pointer; pointer_visible = 0 (with a mouse)
// The display board's drawing of the pointer, which mouse_show and mouse_hide call; the board
// installs it when it is set up. Until then showing and hiding draw nothing.
void mouse_pointer_drawing(void (*show)(), void (*hide)());
void mouse_cell();                // mouse_col, mouse_row from the position
void mouse_pixel(int* x, int* y); // the position in pixels; untouched without a mouse
void mouse_pixel(int16_t* x, int16_t* y);

// Hides a shown pointer for the guard's lifetime, around drawing that would go under it.
struct VisiblePointerOff {
    bool was_visible = pointer_visible != 0;
    VisiblePointerOff() {
        if (was_visible) mouse_hide();
    }
    ~VisiblePointerOff() {
        if (was_visible) mouse_show();
    }
    VisiblePointerOff(const VisiblePointerOff&) = delete;
    VisiblePointerOff& operator=(const VisiblePointerOff&) = delete;
};
int16_t mouse_left_down(); // 1 when the left button alone is down
void mouse_limits(int16_t col_min, int16_t row_min, int16_t col_max, int16_t row_max); // cells
int16_t mouse_click_update(); // the new click_state (-1 on the very first call)

// ---- timing -------------------------------------------------------------------------------

void wait_ms(int16_t ms); // busy-waits on the time stamp until ms milliseconds have passed
