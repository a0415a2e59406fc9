// The acquisition cycle: keeps the screen in step with the counter on the timer's events and
// runs series of counts (reset, voltage ramp step, pause, count) without the operator.
#pragma once
#include <cstdint>

constexpr int16_t RAMP_STEP_V = 25;
constexpr int16_t RAMP_LAST_STEP = 48; // 1200 V

void acq_poll();         // once at the start of every turn of the main loop
void acq_refresh();      // reads count, elapsed time and both rates, and redraws
void end_of_count();     // the counter has stopped: record the run, start the next one
void next_run();         // reset, ramp step, pause, count
void pause_dialog();     // counts the pause between runs down; Esc shortens it
void show_time_of_day(); // at pixel (8, 20)

// What the cycle asks of the display area's views; the views module fills this in when it
// starts, so the cycle itself does not depend on how the views draw.
struct AcqViews {
    void (*show_value)();               // views 2 and 3: the big number and the elapsed time box
    void (*update_meter)(int32_t rate); // view 1
    void (*show_remaining_runs)();      // views 2 and 3
    void (*draw_run_table)();           // views 2 and 3: the table with its rows
    void (*show_analysis)();            // views 4 and 5: plot or statistics of all runs
};
extern AcqViews acq_views;
