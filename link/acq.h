// The acquisition cycle: keeps the screen in step with the counter on the timer's events, and
// hands each end of a count to the series (link/series.h).
#pragma once
#include <cstdint>

void acq_poll(); // once at the start of every turn of the main loop
// Reads count, elapsed time and both rates, and redraws. With `reading`, values that all came
// are first kept as a reading of the count rate (rundata/rates.h).
void acq_refresh(bool reading = false);
void show_time_of_day(); // at pixel (8, 20)

// What the cycle asks of the display area's views; the views module fills this in when it
// starts, so the cycle itself does not depend on how the views draw.
struct AcqViews {
    void (*show_value)();               // views 2 and 3: the big number and the elapsed time box
    void (*update_meter)(int32_t rate); // view 1
    void (*show_remaining_runs)();      // views 2 and 3
    void (*draw_run_table)();           // views 2 and 3: the table with its rows
    void (*show_analysis)();            // views 4 and 5: plot or statistics of all runs
    void (*show_rates)();               // view 6: the rate against time, from the readings
};
extern AcqViews acq_views;
