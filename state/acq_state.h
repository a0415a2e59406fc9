// The acquisition state: one set of values owned by start-up and the command loop, changed by
// the dialogs, the acquisition cycle and the run recording, shown by the displays.
// Widths follow the counter's data: 16-bit values stay 16-bit where wrap-around matters.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/clock.h"

// What the display area shows (AcqState::view_mode).
constexpr int16_t VIEW_NONE = 0;
constexpr int16_t VIEW_METER = 1;         // the analog meter
constexpr int16_t VIEW_DIGITAL_RATE = 2;  // large digits: the rate, with the run table
constexpr int16_t VIEW_DIGITAL_COUNT = 3; // large digits: the gross count, with the run table
constexpr int16_t VIEW_PLOT = 4;          // every run of the session analysed and drawn
constexpr int16_t VIEW_STATISTICS = 5;
constexpr int16_t VIEW_RATE = 6; // the count rate against time, from the readings of each second

// The views with the run table and the Remaining Runs box.
inline bool view_is_digital(int mode) {
    return mode == VIEW_DIGITAL_RATE || mode == VIEW_DIGITAL_COUNT;
}
// The views drawn from all the runs of the session, again at each end of count.
inline bool view_is_analysis(int mode) {
    return mode == VIEW_PLOT || mode == VIEW_STATISTICS;
}

// runs_done is signed 16-bit: the last run number there is. The run count stops there.
constexpr int16_t RUNS_MAX = INT16_MAX;

struct AcqState {
    int32_t preset_time = 0;         // preset counting time, seconds
    int16_t preset_time_index = 0;   // index in the preset time table (0..54)
    int32_t preset_counts = 0;       // preset number of counts
    int16_t preset_counts_index = 0; // index in the counts table (0..45)
    int32_t gross_count = 0;         // counts accumulated by the counter
    int32_t elapsed_time = 0;        // hundredths of a second
    int32_t counts_per_second = 0;
    int32_t counts_per_minute = 0;
    int16_t high_voltage = 0;      // volts, 0..1200, a multiple of 25
    int16_t hv_step = 0;           // high_voltage / 25; the counter is sent hv_step * 5
    int32_t alarm_rate = 0;        // alarm point, counts per second
    int16_t alarm_rate_index = 0;  // index of alarm_rate in the counts table
    int16_t runs_done = 0;         // runs recorded since start-up or New
    int16_t preset_runs = 0;       // runs asked for
    int16_t remaining_runs = 0;    // runs still to do
    int16_t view_mode = VIEW_NONE; // what the display area shows
    int16_t rate_unit = 1;         // 0 counts per second, 1 counts per minute
    uint32_t counter_status = 1;   // low 4 bits: 0 counting, 1 stopped
    // The series' fields (runs_done, preset_runs, remaining_runs and counter_status to ramp_on)
    // are written in link/ only, and by the session reset. A count has ended when counter_status
    // becomes 1 from last_status, which is 0 at a session's start: the stopped counter found then
    // ends a count that stop_by_user keeps from becoming a run.
    uint32_t last_status = 0; // the status the cycle last looked at
    bool stop_by_user = true; // the next end of count records no run
    // Only a count the counter made becomes a run: it was told to count (the Count command was
    // echoed) since the last end of count, and it was reset since the last recorded run.
    bool count_started = false;  // set by an echoed Count, cleared at every end of count
    bool reset_since_run = true; // set by an echoed Reset (and at start), cleared by a run
    // When the count began and the elapsed time it began from (a count goes on after a Stop):
    // an end that fell inside a link outage is stamped from them, as the counter stopped then.
    HostDateTime count_start = {};
    int32_t count_start_elapsed = 0; // hundredths of a second
    // A count that ended while its values could not be read is recorded at Serial ReLink with
    // the stopped counter's values, never with a reading from before it stopped; a series a link
    // fault stopped keeps its runs, and ReLink makes its next run ready for Count.
    bool run_waiting = false;  // an ended count waits for its values
    bool next_run_due = false; // the next run's Reset (and ramp step) is still to be made
    bool ramp_on = false;
    uint16_t pause_time = 0; // seconds between runs, 0 = off
    bool pause_enabled = false;
    bool link_disabled = false; // set after a communication error until Serial ReLink
    FILE* run_file = nullptr;   // "raddata.tmp" while unsaved runs exist
};

extern AcqState acq;

void reset_acquisition_state(); // the start values of a session
void reset_counter_values();    // the counter's values before the read-back
