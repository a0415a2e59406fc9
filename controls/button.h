// Button layer: a table of 40 push buttons drawn as raised boxes with a centred label and an
// underlined hot letter, and the turn of every screen loop that makes one event code out of
// a key, a click on a button, a button's alternate key and the Tab/Shift+Tab/Enter focus.
//
// Sections: table · buttons · event turn · keyboard focus
#pragma once
#include <cstdint>

// ---- table --------------------------------------------------------------------------------

constexpr int BUTTON_SLOTS = 40;
constexpr int BUTTON_PIXELS = 1000; // a position above this is a pixel position plus 1000

// One slot; all values in screen pixels except the codes.
struct Button {
    int16_t x, y, width, height;
    int16_t key;       // the event code the button produces
    int16_t alt_key;   // a key code that, from the keyboard, fires the button
    int16_t active;    // 1 while it takes part in event handling, 0 while suspended
    int16_t in_use;    // -1 free, 0 holds a button
    int16_t suspended; // suspensions in force over it: it is active at 0
};

const Button& button_slot(int handle); // read-only view of a slot (handle 0..39)
int button_active_count();             // slots in use and active
int button_field_count();              // input fields registered since the last reset
int button_focus_index();              // ordinal of the focused button, -1 when none

void button_init(); // every slot free; called by the display board's set-up
// The screen the controls stand on, in its order: the display board, the window table and the
// buttons (after the machine's video mode is set).
void button_screen_init();

// ---- buttons ------------------------------------------------------------------------------

// Creates and draws a button: x, y up to 1000 are cells, above 1000 pixels + 1000; width and
// height in pixels. Returns the handle, or -1 when the table is full.
int button_create(const char* label, int x, int y, int width, int height, int key, int alt_key);
void button_remove(int handle); // frees the slot (its pixels stay on the screen)
// Suspensions nest: a resume undoes the latest suspend only, so a window opened inside a
// dialog gives back the dialog's buttons, never those of the screen beneath the dialog. A
// resume also ends the keyboard focus of the screen that is closing.
void buttons_suspend(); // every button in the table out of event handling, one level more
void buttons_resume();  // the buttons of the latest suspend back

// ---- event turn ---------------------------------------------------------------------------

constexpr int KEY_GIVE_TAB = -5;   // the screen hands Tab over to the buttons
constexpr int KEY_DROP_FOCUS = -2; // a mouse press ends the keyboard focus

// One turn: the event passes unchanged, or becomes a button's key code (a click released
// over it, its alternate key, Enter on the focused button), 0 when the focus has just cycled
// off the buttons, -1 when nothing happened.
int button_poll(int event);

// ---- keyboard focus -----------------------------------------------------------------------

constexpr int FOCUS_RESET = 10;     // focus off, no fields registered
constexpr int FOCUS_ADD_FIELD = 20; // one more input field on the screen
constexpr int FOCUS_KEY = 21;       // offers an event to the focus machine

int button_focus(int operation, int value);
void button_mark_focus(int n); // XOR focus rectangle of the n-th active button; twice removes
