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

} // namespace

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
    acq_refresh();
    if (acq.stop_by_user) {
        acq.stop_by_user = false;
    } else {
        if (!acq.run_file) create_run_file();
        ++acq.runs_done;
        if (acq.remaining_runs > 0) --acq.remaining_runs;
        log_run();
        if (digital_view() && acq_views.show_remaining_runs) acq_views.show_remaining_runs();
        screen_hooks.show_runs();
        if ((acq.view_mode == 4 || acq.view_mode == 5) && acq_views.show_analysis)
            acq_views.show_analysis();
        if (acq.runs_done < acq.preset_runs || acq.ramp_on) next_run();
    }
    if (acq.view_mode == 1 && acq_views.update_meter) acq_views.update_meter(0);
}

void next_run() {
    if (acq.ramp_on && acq.hv_step == RAMP_LAST_STEP) {
        acq.ramp_on = false;
        acq.hv_step = 0;
        acq.high_voltage = 0;
        counter_command(CMD_SET_HIGH_VOLTAGE, 0);
        screen_hooks.show_voltage();
        return;
    }
    counter_command(CMD_RESET, 0);
    acq_refresh();
    if (acq.ramp_on) {
        ++acq.hv_step;
        if (!counter_command(CMD_SET_HIGH_VOLTAGE, static_cast<uint8_t>(acq.hv_step * 5)))
            --acq.hv_step;
        acq.high_voltage = static_cast<int16_t>(acq.hv_step * RAMP_STEP_V);
        screen_hooks.show_voltage();
    }
    if (acq.pause_enabled) pause_dialog();
    counter_command(CMD_COUNT, 0);
    acq.counter_status = 0;
    screen_hooks.update_status_lamps();
}

void pause_dialog() {
    screen_hooks.popup_box(28, 4, 24, 7, "Pause", 1);
    pause_countdown = acq.pause_time;
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    int cancel = button_create("^Cancel", 35, 8, 78, layout.button_h, 27, 27);
    gtext_at_cell(31, 6, "Pause Time: ", 0xF0);
    for (;;) {
        mouse_cursor(MC_TRACK);
        int code = button_poll(key_read());
        if (code == 27) break;
        char text[16];
        std::snprintf(text, sizeof text, "%-6u", static_cast<unsigned>(pause_countdown));
        gtext_off_pointer(static_cast<int16_t>(43 * cell_w), static_cast<int16_t>(6 * cell_h), text,
                          0xF4);
        if (pause_countdown == 0) break;
    }
    button_remove(cancel);
    buttons_resume();
    screen_hooks.popup_box(28, 4, 24, 7, "", 0);
}
