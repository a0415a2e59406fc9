#include "link/acq.h"

#include <cstdio>

#include "input/input.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/series.h"
#include "link/tick.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

AcqViews acq_views = {};

namespace {

int32_t meter_rate() {
    return acq.rate_unit == 1 ? acq.counts_per_minute : acq.counts_per_second;
}

// The four changing values, each taken only when its query succeeded.
void refresh_read() {
    if (counter_query(QRY_ELAPSED_TIME)) reply_take(acq.elapsed_time);
    if (counter_query(QRY_GROSS_COUNT)) reply_take(acq.gross_count);
    if (counter_query(QRY_CPS)) reply_take(acq.counts_per_second);
    if (counter_query(QRY_CPM)) reply_take(acq.counts_per_minute);
}

void refresh_draw() {
    if (view_is_digital(acq.view_mode) && acq_views.show_value) acq_views.show_value();
    if (acq.view_mode == VIEW_METER && acq_views.update_meter) acq_views.update_meter(meter_rate());
    screen_hooks.draw_status_values();
}

// The queries of the cycle's own turn hold the wire for up to 30 ms: meanwhile the screen may
// answer a key that the command loop will read after them. The answer comes down before the
// cycle draws, so its drawing goes under nothing.
template <typename Queries> void answering(Queries queries) {
    serial_answering(true);
    queries();
    serial_answering(false);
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
    // A Stop since the last turn, or the stopped counter a session starts with.
    if (series_count_ended()) end_of_count();
    mouse_cursor(MC_TRACK);
    uint16_t event = tick_event;
    if (event == TICK_SECOND || event == TICK_FIVE || event == TICK_TEN) {
        show_time_of_day();
        if (acq.counter_status == 0) {
            answering(refresh_read);
            refresh_draw();
        }
    } else if (event != TICK_QUARTER) {
        return;
    }
    answering([] {
        if (counter_query(QRY_STATUS)) reply_take(acq.counter_status);
    });
    acq.counter_status &= STATUS_MASK;
    screen_hooks.update_status_lamps();
    tick_event = TICK_NONE;
    // A count the counter has just ended is recorded now, before this turn's key can reset
    // the counter or change a setting under it.
    if (series_count_ended()) end_of_count();
}

void acq_refresh() {
    refresh_read();
    refresh_draw();
}
