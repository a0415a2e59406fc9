/*
 * Brings the shared acquisition state into line with the counter, one query at a time, taking each
 * reply only after its own query succeeds. Preset time, preset counts and alarm point also get
 * their table index.
 */
#include "app/settings.h"

#include <cstdint>

#include "app/preset_tables.h"
#include "link/series.h"
#include "link/counter.h"
#include "state/acq_state.h"

namespace {

// The last index whose entry equals value; the index stays as it was when none does.
template <size_t N>
void find_index(const std::array<int32_t, N>& table, int32_t value, int16_t& index) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) index = static_cast<int16_t>(i);
}

} // namespace

void read_counter_settings() {
    if (counter_query(QRY_HIGH_VOLTAGE)) {
        reply_take(acq.high_voltage);
        // Derived from the voltage just taken, so it must follow the reply.
        acq.hv_step = hv_step_of(acq.high_voltage);
    }
    if (counter_query(QRY_PRESET_TIME)) {
        int32_t hundredths;
        reply_take(hundredths);
        // Whole seconds only, as the table holds: 6000 hundredths give 60, found at index 15.
        acq.preset_time = hundredths / 100;
        find_index(PRESET_TIME_TABLE, acq.preset_time, acq.preset_time_index);
    }
    if (counter_query(QRY_ELAPSED_TIME)) reply_take(acq.elapsed_time);
    if (counter_query(QRY_PRESET_COUNTS)) {
        reply_take(acq.preset_counts);
        find_index(COUNTS_TABLE, acq.preset_counts, acq.preset_counts_index);
    }
    if (counter_query(QRY_ALARM)) {
        reply_take(acq.alarm_rate);
        // Alarm points share the preset counts' table: 500 gives index 14.
        find_index(COUNTS_TABLE, acq.alarm_rate, acq.alarm_rate_index);
    }
    if (counter_query(QRY_GROSS_COUNT)) reply_take(acq.gross_count);
    if (counter_query(QRY_CPS)) reply_take(acq.counts_per_second);
    if (counter_query(QRY_CPM)) reply_take(acq.counts_per_minute);
}
