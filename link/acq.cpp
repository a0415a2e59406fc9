#include "link/acq.h"

#include <cstdio>

#include "controls/button.h"
#include "input/input.h"
#include "link/counter.h"
#include "link/tick.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

AcqViews acq_views = {};

namespace {

bool digital_view() {
    return acq.view_mode == 2 || acq.view_mode == 3;
}

int32_t meter_rate() {
    return acq.rate_unit == 1 ? acq.counts_per_minute : acq.counts_per_second;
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
    if (acq.ramp_on) {
        acq.ramp_on = false;
        screen_hooks.show_voltage();
    }
    if (digital_view() && acq_views.show_remaining_runs) acq_views.show_remaining_runs();
}

} // namespace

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

void show_time_of_day() {
    char time[20], text[24];
    time_of_day_text(time, sizeof time);
    // Padded to the longest time ("12:00:00 pm"), so a shorter one leaves no letter behind.
    std::snprintf(text, sizeof text, "%-11s", time);
    gtext_off_pointer(8, 20, text, scheme.label_attr);
}

void acq_poll() {
    if (acq.count_ended) end_of_count();
    mouse_cursor(MC_TRACK);
    uint16_t event = tick_event;
    if (event == TICK_SECOND || event == TICK_FIVE || event == TICK_TEN) {
        show_time_of_day();
        if (acq.counter_status == 0) acq_refresh();
    } else if (event != TICK_QUARTER) {
        return;
    }
    if (counter_query(QRY_STATUS)) reply_take(acq.counter_status);
    acq.counter_status &= STATUS_MASK;
    screen_hooks.update_status_lamps();
    tick_event = TICK_NONE;
    // A count the counter has just ended is recorded now, before this turn's key can reset
    // the counter or change a setting under it.
    if (acq.count_ended) end_of_count();
}

void acq_refresh() {
    if (counter_query(QRY_ELAPSED_TIME)) reply_take(acq.elapsed_time);
    if (counter_query(QRY_GROSS_COUNT)) reply_take(acq.gross_count);
    if (counter_query(QRY_CPS)) reply_take(acq.counts_per_second);
    if (counter_query(QRY_CPM)) reply_take(acq.counts_per_minute);
    if (digital_view() && acq_views.show_value) acq_views.show_value();
    if (acq.view_mode == 1 && acq_views.update_meter) acq_views.update_meter(meter_rate());
    screen_hooks.draw_status_values();
}

void end_of_count() {
    acq.count_ended = false;
    // A count is a run only when the counter made it (see AcqState::count_started): a Count
    // that never reached it, or one on a counter already at its preset, records nothing.
    const bool counted = acq.count_started && acq.reset_since_run;
    acq.count_started = false;
    acq_refresh();
    if (acq.stop_by_user) {
        acq.stop_by_user = false;
    } else if (counted && acq.runs_done >= RUNS_MAX) {
        // No run number is left for it.
        end_series();
        screen_hooks.error_window(MSG_RUNS_FULL);
    } else if (counted) {
        if (!acq.run_file) create_run_file();
        ++acq.runs_done;
        acq.reset_since_run = false;
        if (acq.remaining_runs > 0) --acq.remaining_runs;
        log_run();
        if (digital_view() && acq_views.show_remaining_runs) acq_views.show_remaining_runs();
        screen_hooks.show_runs();
        if ((acq.view_mode == 4 || acq.view_mode == 5) && acq_views.show_analysis)
            acq_views.show_analysis();
        if (acq.runs_done >= RUNS_MAX) {
            end_series();
            screen_hooks.error_window(MSG_RUNS_FULL);
        } else if (acq.remaining_runs > 0 || acq.ramp_on) {
            // The series goes on while runs remain: Remaining Runs is what is still to come.
            next_run();
        }
    }
    if (acq.view_mode == 1 && acq_views.update_meter) acq_views.update_meter(0);
}

void next_run() {
    if (acq.ramp_on && acq.hv_step >= RAMP_LAST_STEP) {
        ramp_end();
        end_series(); // the ramp's top ends the series: no run remains
        return;
    }
    counter_command(CMD_RESET, 0);
    acq_refresh();
    if (acq.ramp_on) {
        const int16_t step = static_cast<int16_t>(acq.hv_step + 1);
        if (!counter_command(CMD_SET_HIGH_VOLTAGE, static_cast<uint8_t>(step * 5))) {
            // Counting again at the same voltage would repeat the run, and its step, forever.
            ramp_end();
            end_series();
            screen_hooks.error_window(MSG_RAMP_STEP_FAILED);
            return;
        }
        acq.hv_step = step;
        acq.high_voltage = static_cast<int16_t>(step * RAMP_STEP_V);
        screen_hooks.show_voltage();
    }
    if (acq.pause_enabled && !pause_dialog()) {
        end_series(); // the counter stays reset
        return;
    }
    counter_command(CMD_COUNT, 0);
    acq.counter_status = 0;
    screen_hooks.update_status_lamps();
}

bool pause_dialog() {
    screen_hooks.popup_box(28, 4, 24, 7, "Pause", 1);
    pause_countdown = acq.pause_time;
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    int cancel = button_create("^Cancel", 30, 8, 78, layout.button_h, 27, 27);
    int stop = button_create("^Stop", 41, 8, 78, layout.button_h, 115, 115);
    gtext_at_cell(31, 6, "Pause Time: ", 0xF0);
    bool go_on = true;
    for (;;) {
        mouse_cursor(MC_TRACK);
        int code = button_poll(key_read());
        if (code == 27) break;            // Cancel only shortens the pause
        if (code == 115 || code == 287) { // s, Alt+S or Stop, as on the main screen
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
