// The main screen outside the display area: the Count, Stop and Reset buttons with their
// status lamps, the status panel of eight values, and the pop-up box every dialog, question
// and error window is built on.
//
// Sections: main controls · status values · lamps · pop-up boxes · hooks
#pragma once
#include <cstdint>

// ---- main controls ------------------------------------------------------------------------

extern int16_t count_button, stop_button, reset_button; // button handles

void draw_main_controls(); // once at start-up: buttons, lamps, labels and values
void remove_main_controls();

// ---- status values ------------------------------------------------------------------------

void draw_status_values(); // all eight
void show_preset_time();
void show_preset_count();
void show_elapsed_time();
void show_count();
void show_cpm();
void show_cps();
void show_voltage(); // in the alert attribute while the ramp is on
void show_runs();

// ---- lamps --------------------------------------------------------------------------------

void show_status_lamps(uint32_t lamp); // 0 Count, 1 Stop, 2 Reset lit
void update_status_lamps();            // redraws on a change of counter_status
void status_lamps_reset();             // forgets the remembered state (start of a session)

// ---- pop-up boxes -------------------------------------------------------------------------

constexpr int POPUP_LEVELS = 10;
extern int popup_depth; // innermost open level, -1 when none

// Mode 1 opens a box of text cells with a title bar; mode 0 closes the innermost one (same
// geometry, empty title). 1 when a box was shown or restored, 0 otherwise.
int popup_box(int16_t column, int16_t row, int16_t width, int16_t height, const char* title,
              int mode);
// One button at (column, row); returns when it reports its key code.
void popup_wait_button(const char* label, int16_t column, int16_t row, int16_t key,
                       int16_t alt_key);
void popup_centre_text(int16_t row, const char* text, uint8_t attr); // centred on x = 320
void popup_reset(); // no box open (start of a session)

// ---- hooks --------------------------------------------------------------------------------

// Gives the acquisition cycle and the run recording the error window, the pop-up box and the
// status panel (state/screen_hooks.h); start-up calls it before the first of them can draw.
void screen_hooks_install();
// A session's main screen: the hooks installed, no box open and no lamp state seen, so the
// counter's first state is drawn.
void main_screen_init();
