// The acquisition cycle: keeps the screen in step with the counter on the timer's events and
// runs series of counts (reset, voltage ramp step, pause, count) without the operator.
#pragma once
#include <cstdint>

constexpr int16_t RAMP_STEP_V = 25;
constexpr int16_t RAMP_LAST_STEP = 48; // 1200 V

constexpr const char* MSG_RAMP_STEP_FAILED = "Ramp stopped: the voltage could not be set.";
constexpr const char* MSG_RUNS_FULL = "The run count is full: save, then choose New.";

// The step of a voltage read back from the counter: rounded down to a 25 V step and held in
// 0..48, so the ramp sends only 0..240 (5 V units) and always reaches its top.
int16_t hv_step_of(int32_t volts);
// The runs of a ramp started at this voltage: one there and one at each step up to 1200 V.
int16_t ramp_runs(int32_t volts);
// The runs of a series started now: with the ramp on its runs up to 1200 V (where it ends the
// series), else the preset runs.
int16_t series_runs();

void acq_poll();         // once at the start of every turn of the main loop
void acq_refresh();      // reads count, elapsed time and both rates, and redraws
void end_of_count();     // the counter has stopped: record the run, start the next one
void next_run();         // reset, ramp step, pause, count
bool pause_dialog();     // the pause between runs: false when the operator ends the series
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
