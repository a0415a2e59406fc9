#include "link/series.h"

#include <cstdio>

#include "controls/button.h"
#include "host/clock.h"
#include "input/input.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/tick.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/events.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

namespace {

// Count; a count it begins is stamped with when, and the elapsed time it goes on from.
bool count_command() {
    const bool begins = !acq.count_started;
    if (!counter_command(CMD_COUNT, 0)) return false;
    if (begins) {
        acq.count_start = host_local_time();
        acq.count_start_elapsed = acq.elapsed_time;
    }
    return true;
}

// When a count whose end the link did not see ended: its start and the time it counted.
HostDateTime count_end_time() {
    const int32_t counted = acq.elapsed_time - acq.count_start_elapsed;
    return host_time_after(acq.count_start, counted > 0 ? int64_t{counted} * 10 : 0);
}

// The counter was told to count: that is its status now, and the status the cycle knows, so a
// Stop after it ends a count.
void status_counting() {
    acq.counter_status = acq.last_status = 0;
    screen_hooks.update_status_lamps();
}

// The ramp is over, after its run at the top or when a step could not be set: the detector
// voltage goes to 0 and no further run starts.
void ramp_end() {
    acq.ramp_on = false;
    acq.hv_step = 0;
    acq.high_voltage = 0;
    counter_command(CMD_SET_HIGH_VOLTAGE, 0);
    screen_hooks.show_voltage();
}

// A series ended before its runs were done: none remains, and a ramp is off.
void end_series() {
    acq.remaining_runs = 0;
    acq.next_run_due = false;
    if (acq.ramp_on) {
        acq.ramp_on = false;
        screen_hooks.show_voltage();
    }
    acq_show_remaining_runs();
}

// A run waiting for its values: when it ended, and the last reading before that. Written by
// hold_run, read only while acq.run_waiting is set (which every fresh session clears). An end
// the link did not see (it fell inside an outage) is known only from the final values.
struct WaitingRun {
    HostDateTime ended;
    int32_t elapsed, count;
    bool end_seen;
};
WaitingRun waiting;

// A link fault stopped the series before its next run: the runs stay set, and the operator
// is told which run it stopped at. ReLink and Count go on from there.
void series_link_stopped() {
    char text[96];
    std::snprintf(text, sizeof text, MSG_SERIES_STOPPED, acq.runs_done + 1);
    screen_hooks.error_window(text);
}

bool series_goes_on_after_this_run() {
    return acq.remaining_runs > 1 || (acq.ramp_on && acq.hv_step < RAMP_LAST_STEP);
}

// The counter has stopped but its final values could not be read: what is on hand is a
// reading from before it stopped. The run waits for ReLink to read the stopped counter.
void hold_run(const WaitingRun& run) {
    acq.run_waiting = true;
    waiting = run;
    // What the end of this run owes the series (the next run, or the ramp's end) waits too.
    acq.next_run_due = acq.remaining_runs > 1 || acq.ramp_on;
    if (series_goes_on_after_this_run()) series_link_stopped();
}

// The next run made ready: the counter reset, the ramp a step up. False when the series does
// not go on now: a link fault (the series waits for ReLink) or a voltage step refused.
bool ready_next_run() {
    if (!counter_command(CMD_RESET, 0)) {
        acq.next_run_due = true;
        series_link_stopped();
        return false;
    }
    acq_refresh();
    if (acq.ramp_on) {
        const int16_t step = static_cast<int16_t>(acq.hv_step + 1);
        if (!counter_command(CMD_SET_HIGH_VOLTAGE, static_cast<uint8_t>(step * 5))) {
            if (acq.link_disabled) {
                acq.next_run_due = true;
                series_link_stopped();
                return false;
            }
            // Counting again at the same voltage would repeat the run, and its step, forever.
            ramp_end();
            end_series();
            screen_hooks.error_window(MSG_RAMP_STEP_FAILED);
            return false;
        }
        acq.hv_step = step;
        acq.high_voltage = static_cast<int16_t>(step * RAMP_STEP_V);
        screen_hooks.show_voltage();
    }
    return true;
}

// A run recorded: its row, the series' counts, the views. It ended at `ended`; true when the
// series goes on after it.
bool record_run(const HostDateTime& ended) {
    if (!acq.run_file) create_run_file();
    ++acq.runs_done;
    acq.reset_since_run = false;
    if (acq.remaining_runs > 0) --acq.remaining_runs;
    log_run(ended);
    acq_show_remaining_runs();
    screen_hooks.show_runs();
    if (view_is_analysis(acq.view_mode) && acq_views.show_analysis) acq_views.show_analysis();
    if (acq.runs_done >= RUNS_MAX) {
        end_series();
        screen_hooks.error_window(MSG_RUNS_FULL);
        return false;
    }
    // The series goes on while runs remain: Remaining Runs is what is still to come.
    return acq.remaining_runs > 0 || acq.ramp_on;
}

// ReLink: the stopped counter's values are read, and the waiting run is recorded with them.
// False while they cannot be read (the link failed again: the run still waits). A counter
// that no longer holds the count (reset or switched off meanwhile) has lost the run: it says so.
bool record_waiting_run() {
    uint32_t status = 0;
    if (!counter_query(QRY_STATUS)) return false;
    reply_take(status);
    if (!acq_refresh()) return false;
    acq.run_waiting = false;
    const bool holds = (status & STATUS_MASK) == 1 && acq.elapsed_time > 0 &&
                       acq.elapsed_time >= waiting.elapsed && acq.gross_count >= waiting.count;
    if (holds) {
        record_run(waiting.end_seen ? waiting.ended : count_end_time());
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, MSG_RUN_LOST, acq.runs_done + 1);
    screen_hooks.error_window(text);
    return true;
}

} // namespace

// ---- ramp ---------------------------------------------------------------------------------

int16_t hv_step_of(int32_t volts) {
    if (volts <= 0) return 0;
    return static_cast<int16_t>(volts / RAMP_STEP_V < RAMP_LAST_STEP ? volts / RAMP_STEP_V
                                                                     : RAMP_LAST_STEP);
}

int16_t ramp_runs(int32_t volts) {
    return static_cast<int16_t>(RAMP_LAST_STEP - hv_step_of(volts) + 1);
}

int16_t series_runs() {
    return acq.ramp_on ? ramp_runs(acq.high_voltage) : acq.preset_runs;
}

// ---- the operator's commands --------------------------------------------------------------

void series_count() {
    if (acq.counter_status == 1 && !acq.reset_since_run && !acq.link_disabled)
        screen_hooks.error_window(MSG_AT_PRESET);
    count_command();
    status_counting();
}

void series_stop() {
    counter_command(CMD_STOP, 0);
    // The count this ends is seen at the cycle's next look; a Stop on a stopped counter ends
    // none, and marking it would swallow the next run.
    acq.stop_by_user = acq.counter_status != 1;
    acq.counter_status = 1;
    screen_hooks.update_status_lamps();
}

bool series_reset() {
    if (acq.counter_status != 1) return false;
    counter_command(CMD_RESET, 0);
    return true;
}

void series_leave() {
    // The operator may have been asked for a while: the counter says whether it still counts.
    if (counter_query(QRY_STATUS)) reply_take(acq.counter_status);
    acq.counter_status &= STATUS_MASK;
    end_series(); // before the end of count, so that no next run starts
    if (acq.counter_status == 0)
        series_stop();
    else
        screen_hooks.update_status_lamps();
    if (series_count_ended()) end_of_count();
}

void series_new() {
    clear_run_rows();
    rate_readings_clear();
    acq.run_waiting = false; // asked about as an unsaved run
    acq.next_run_due = false;
    counter_command(CMD_RESET, 0);
    acq_refresh();
    acq.remaining_runs = series_runs();
    acq.runs_done = 0;
}

void series_ramp(bool on) {
    if (on) {
        acq.ramp_on = true;
        acq.remaining_runs = ramp_runs(acq.high_voltage);
    } else if (acq.ramp_on) {
        acq.ramp_on = false;
        acq.remaining_runs = 0;
    } else {
        screen_hooks.show_voltage();
        return;
    }
    acq_show_remaining_runs();
    screen_hooks.show_voltage();
}

// The new series goes on numbering after the runs already recorded (New starts from 1 again):
// a run number never appears twice in the table or the run data file.
void series_set_runs(int16_t n) {
    acq.preset_runs = n;
    acq.remaining_runs = series_runs();
}

void series_voltage_changed() {
    if (!acq.ramp_on) return;
    acq.remaining_runs = ramp_runs(acq.high_voltage);
    acq_show_remaining_runs();
}

// ---- end of count and next run ------------------------------------------------------------

bool series_count_ended() {
    const bool ended = acq.counter_status == 1 && acq.last_status != 1;
    acq.last_status = acq.counter_status;
    return ended;
}

namespace {

// The end of a count, seen as it came (end_seen), or found after a link outage it fell in.
void end_count(bool end_seen) {
    // A count is a run only when the counter made it (see AcqState::count_started): a Count
    // that never reached it, or one on a counter already at its preset, records nothing.
    const bool counted = acq.count_started && acq.reset_since_run;
    // The count's final values are its last reading, whether it becomes a run or not.
    const bool started = acq.count_started;
    acq.count_started = false;
    // The run ended now, even when its values can only be read later; the values read before
    // are what a counter still holding the count cannot have gone below.
    HostDateTime ended = host_local_time();
    const int32_t seen_elapsed = acq.elapsed_time, seen_count = acq.gross_count;
    const bool read = acq_refresh(started);
    if (!end_seen && read) ended = count_end_time();
    if (acq.stop_by_user) {
        acq.stop_by_user = false;
    } else if (counted && acq.runs_done >= RUNS_MAX) {
        // No run number is left for it.
        end_series();
        screen_hooks.error_window(MSG_RUNS_FULL);
    } else if (counted && !read) {
        hold_run({ended, seen_elapsed, seen_count, end_seen});
    } else if (counted && record_run(ended)) {
        next_run();
    }
    if (acq.view_mode == VIEW_METER && acq_views.update_meter) acq_views.update_meter(0);
}

} // namespace

void end_of_count() {
    end_count(true);
}

void next_run() {
    if (acq.ramp_on && acq.hv_step >= RAMP_LAST_STEP) {
        ramp_end();
        end_series(); // the ramp's top ends the series: no run remains
        return;
    }
    if (!ready_next_run()) return;
    if (acq.pause_enabled && !pause_dialog()) {
        end_series(); // the counter stays reset
        return;
    }
    if (!count_command()) {
        // The counter is reset and at its voltage: Count, after ReLink, starts the run.
        series_link_stopped();
        return;
    }
    status_counting();
}

void series_relinked() {
    if (acq.link_disabled) return;
    if (acq.run_waiting && !record_waiting_run()) return;
    // A count that was on when the link failed may have ended in the outage.
    if (acq.count_started && acq.counter_status == 0) {
        if (!counter_query(QRY_STATUS)) return;
        reply_take(acq.counter_status);
        acq.counter_status &= STATUS_MASK;
        screen_hooks.update_status_lamps();
        if (series_count_ended()) end_count(false);
    }
    if (!acq.next_run_due) return;
    if (acq.remaining_runs <= 0 && !acq.ramp_on) {
        acq.next_run_due = false;
    } else if (acq.ramp_on && acq.hv_step >= RAMP_LAST_STEP) {
        ramp_end();
        end_series();
    } else if (ready_next_run()) {
        acq.next_run_due = false;
    }
}

bool pause_dialog() {
    screen_hooks.popup_box(28, 4, 24, 7, "Pause", 1);
    pause_countdown = acq.pause_time;
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    int cancel = button_create("^Cancel", 30, 8, 78, layout.button_h, KEY_ESC, 'c');
    int stop = button_create("^Stop", 41, 8, 78, layout.button_h, EVENT_STOP, EVENT_STOP);
    gtext_at_cell(31, 6, "Pause Time: ", 0xF0);
    bool go_on = true;
    for (;;) {
        mouse_cursor(MC_TRACK);
        int code = button_poll(key_read());
        if (code == KEY_ESC || code == KEY_ALT_C) break; // Cancel only shortens the pause
        if (code == EVENT_STOP || code == KEY_ALT_S) {   // as on the main screen
            go_on = false;
            break;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%-6u", static_cast<unsigned>(pause_countdown));
        gtext_off_pointer(static_cast<int16_t>(43 * cell_w), static_cast<int16_t>(6 * cell_h), text,
                          0xF4);
        if (pause_countdown == 0) break;
    }
    button_remove(cancel);
    button_remove(stop);
    buttons_resume();
    screen_hooks.popup_box(28, 4, 24, 7, "", 0);
    return go_on;
}
