// The acquisition cycle: keeps the screen in step with the counter on the timer's events, and
// hands each end of a count to the series (link/series.h).
#pragma once
#include <cstdint>

void acq_poll(); // once at the start of every turn of the main loop
// Reads count, elapsed time and both rates, and redraws; true when all four were read. With
// `reading`, values that all came are first kept as a reading of the count rate
// (rundata/rates.h).
bool acq_refresh(bool reading = false);
void show_time_of_day();        // at pixel (8, 20)
void acq_show_remaining_runs(); // in a digital view, the Remaining Runs box

// What the cycle asks of the display area's views; the views module fills this in when it
// starts, so the cycle itself does not depend on how the views draw.
struct AcqViews {
    void (*show_value)();               // digital views: the big number and the elapsed time box
    void (*update_meter)(int32_t rate); // the analog meter
    void (*show_remaining_runs)();      // digital views
    void (*draw_run_table)();           // digital views: the table with its rows
    void (*show_analysis)();            // Plot and Statistics: all runs again
    void (*show_rates)();               // Rate: the rate against time, from the readings
};
extern AcqViews acq_views;
