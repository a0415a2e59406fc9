#include "link/acq.h"

#include <cstdio>

#include "input/input.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/series.h"
#include "link/tick.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

AcqViews acq_views = {};

void acq_show_remaining_runs() {
    if (view_is_digital(acq.view_mode) && acq_views.show_remaining_runs)
        acq_views.show_remaining_runs();
}

namespace {

// One value of the counter, taken when its query succeeded.
bool read_value(uint8_t query, int32_t& value) {
    if (!counter_query(query)) return false;
    reply_take(value);
    return true;
}

int32_t meter_rate() {
    return acq.rate_unit == 1 ? acq.counts_per_minute : acq.counts_per_second;
}

// The queries of the cycle's own turn hold the wire for up to 30 ms: meanwhile the screen may
// answer a key that the command loop will read after them. The answer comes down before the
// cycle draws, so its drawing goes under nothing.
template <typename Queries> void answering(Queries queries) {
    serial_answering(true);
    queries();
    serial_answering(false);
}

// The four changing values, with a reading of the rates when `reading` and every query
// succeeded (a value whose query failed is the last one read: no reading is made of it), then
// the displays; true when every query succeeded. The cycle's own refresh answers keys
// meanwhile.
bool refresh(bool reading, bool answer_keys) {
    bool all = false;
    auto queries = [&all] {
        all = read_value(QRY_ELAPSED_TIME, acq.elapsed_time);
        all = read_value(QRY_GROSS_COUNT, acq.gross_count) && all;
        all = read_value(QRY_CPS, acq.counts_per_second) && all;
        all = read_value(QRY_CPM, acq.counts_per_minute) && all;
    };
    if (answer_keys)
        answering(queries);
    else
        queries();
    if (reading && all) rate_reading_take();
    if (view_is_digital(acq.view_mode) && acq_views.show_value) acq_views.show_value();
    if (acq.view_mode == VIEW_METER && acq_views.update_meter) acq_views.update_meter(meter_rate());
    if (acq.view_mode == VIEW_RATE && acq_views.show_rates) acq_views.show_rates();
    screen_hooks.draw_status_values();
    return all;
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
        if (acq.counter_status == 0) refresh(true, true);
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

bool acq_refresh(bool reading) {
    return refresh(reading, false);
}
