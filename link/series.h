// A series of counts, the one owner of its rules: what Count, Stop, Reset, New, the voltage
// ramp and the number of runs do to it, when a count has ended and becomes a run, and how the
// next run starts (reset, ramp step, pause, count) without the operator. The screen only
// draws what these leave in the acquisition state.
//
// Sections: ramp · the operator's commands · end of count and next run
#pragma once
#include <cstdint>

// ---- ramp ---------------------------------------------------------------------------------

constexpr int16_t RAMP_STEP_V = 25;
constexpr int16_t RAMP_LAST_STEP = 48; // 1200 V

constexpr const char* MSG_RAMP_STEP_FAILED = "Ramp stopped: the voltage could not be set.";
constexpr const char* MSG_RUNS_FULL = "The run count is full: save, then choose New.";
constexpr const char* MSG_AT_PRESET = "The counter is at its preset: press Reset, then Count.";
// With the number of the run the series stopped at, or of the run lost.
constexpr const char* MSG_SERIES_STOPPED =
    "The series stopped at run %d: the counter does not answer.";
constexpr const char* MSG_RUN_LOST = "Run %d was lost: the counter no longer holds its count.";

// The step of a voltage read back from the counter: rounded down to a 25 V step and held in
// 0..48, so the ramp sends only 0..240 (5 V units) and always reaches its top.
int16_t hv_step_of(int32_t volts);
// The runs of a ramp started at this voltage: one there and one at each step up to 1200 V.
int16_t ramp_runs(int32_t volts);
// The runs of a series started now: with the ramp on its runs up to 1200 V (where it ends the
// series), else the preset runs.
int16_t series_runs();

// ---- the operator's commands --------------------------------------------------------------

// Count: the counter counts. On a stopped counter that has made a run and not been reset since,
// it stands at its preset and no run can come of it: the operator is told so (with the link up,
// for only then is the counter's state known).
void series_count();
void series_stop(); // Stop: the counter stops; a count it ends records no run
// Reset: only a stopped counter is reset (false otherwise); the next count is a fresh one.
bool series_reset();
// Leaving while the counter counts ends the series. A count the counter finished meanwhile is
// recorded as any run; one still going is stopped, records no run and stays in the counter
// (Stop keeps its count and time, which the next session reads back and can count on from).
void series_leave();
void series_new();               // File New: no runs, the counter reset, the series' runs anew
void series_ramp(bool on);       // Voltage Ramp On / Off: the runs left to 1200 V, or none
void series_set_runs(int16_t n); // Number of Runs: the preset runs, and the series' runs anew
void series_voltage_changed();   // a new voltage: with the ramp on, its runs from there

// ---- end of count and next run ------------------------------------------------------------

// The counter's status has just become stopped since the cycle last looked at it (the status
// it last looked at is then the present one).
bool series_count_ended();
void end_of_count(); // the counter has stopped: record the run, start the next one
void next_run();     // reset, ramp step, pause, count
bool pause_dialog(); // the pause between runs: false when the operator ends the series
// Serial ReLink has brought the link back: a run that waits for its values is recorded with
// the stopped counter's, and a series a link fault stopped is made ready for Count.
void series_relinked();
