// The digital views: a panel of large solid digits under a title, the run table, and the
// Elapsed Time and Remaining Runs boxes in smaller digits. The digits are drawn once in the
// outline font, flood-filled solid and kept as images; numbers are put together from those.
//
// Sections: views · numbers · digit images · analog view action
#pragma once
#include <cstdint>

// ---- views --------------------------------------------------------------------------------

void views_init(); // registers the views with the acquisition cycle; images not yet built
void show_digital_view(bool build, int mode); // VIEW_DIGITAL_RATE or VIEW_DIGITAL_COUNT
void draw_run_table();
void show_elapsed_box_value();
void show_remaining_runs();

// ---- numbers ------------------------------------------------------------------------------

// A number of more characters than the large number's seven positions shows the overflow
// mark in all of them (a bar, like a minus sign), never a part of itself.
void show_big_number(int16_t x, int16_t y, const char* text);
void show_small_number(int16_t x, int16_t y, const char* text, int cells); // digits . - blank

// ---- digit images -------------------------------------------------------------------------

void build_digit_images();
int digit_images_built(); // how many times the images were built (once per run)

// ---- analog view action -------------------------------------------------------------------

extern int scale_up_button, scale_down_button; // -1 while the meter is not shown
void analog_view();                            // the meter with exactly one pair of Scale buttons
void remove_scale_buttons();
