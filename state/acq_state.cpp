/*
 * Defines the program's one acquisition state and puts parts of it back to start values. The two
 * resets overlap only in counter_status, and fields neither of them sets, such as preset_time,
 * keep their values.
 */
#include "state/acq_state.h"

AcqState acq;

void reset_acquisition_state() {
    acq.runs_done = 0;
    acq.preset_runs = 0;
    acq.rate_unit = 1;
    acq.view_mode = VIEW_NONE;
    acq.counter_status = 1;
    acq.last_status = 0;
    acq.stop_by_user = true;
    acq.count_started = false;
    acq.reset_since_run = true; // the session's start counts as a reset
    acq.run_waiting = false;
    acq.next_run_due = false;
    acq.link_disabled = false;
    // Only the pointer is cleared here; nothing closes the file.
    acq.run_file = nullptr;
    acq.ramp_on = false;
    acq.pause_enabled = false;
    acq.pause_time = 0;
}

void reset_counter_values() {
    acq.counter_status = 1;
    acq.counts_per_minute = 0;
    acq.counts_per_second = 0;
    acq.hv_step = 0;
    acq.alarm_rate_index = 0;
    acq.alarm_rate = 0; // entry 0 of the counts table
}
