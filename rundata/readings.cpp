// The ring of readings of the count rate and their sliding window.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rundata/rates.h"
#include "rundata/rates_internal.h"
#include "state/acq_state.h"

namespace {

// Written by rate_reading_take and rate_readings_clear only. The ring is allocated once, at
// its full size, so nothing is allocated while the program counts.
struct Readings {
    std::vector<RateReading> ring = std::vector<RateReading>(RATE_READINGS_MAX);
    int first = 0; // the oldest held
    int size = 0;
} readings;

RateReading& at(int i) {
    return readings.ring[static_cast<size_t>((readings.first + i) % RATE_READINGS_MAX)];
}

} // namespace

// ---- readings -----------------------------------------------------------------------------

bool rate_reading_take() {
    RateReading r{};
    r.ms = host_now_us() / 1000;
    r.when = host_local_time();
    r.run = acq.runs_done + 1;
    r.volts = acq.high_voltage;
    r.elapsed = acq.elapsed_time;
    r.counts = acq.gross_count;
    r.cps = acq.counts_per_second;
    r.cpm = acq.counts_per_minute;
    if (readings.size > 0) {
        const RateReading& last = at(readings.size - 1);
        if (last.run == r.run && last.elapsed == r.elapsed && last.counts == r.counts) return false;
        // A count that starts again from its reset (or one recorded in between) is a new one;
        // a Stop and a Count without a Reset go on with the same count.
        r.count_start = last.run != r.run || r.elapsed < last.elapsed;
    } else {
        r.count_start = true;
    }
    if (readings.size == RATE_READINGS_MAX) {
        readings.first = (readings.first + 1) % RATE_READINGS_MAX;
        --readings.size;
    }
    at(readings.size++) = r;
    rate_log_add(r);
    return true;
}

void rate_readings_clear() {
    readings.first = readings.size = 0;
}

int rate_readings_count() {
    return readings.size;
}

const RateReading& rate_reading(int i) {
    return at(std::clamp(i, 0, std::max(readings.size - 1, 0)));
}

int rate_readings_since(int64_t ms) {
    int lo = 0, hi = readings.size;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (at(mid).ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int rate_readings_capacity() {
    return static_cast<int>(readings.ring.capacity());
}

// ---- sliding window -----------------------------------------------------------------------

double RateWindow::error() const {
    return seconds > 0 ? std::sqrt(counts) / seconds : 0;
}

RateWindow rate_window(int i) {
    RateWindow w;
    if (i < 0 || i >= readings.size) return w;
    const RateReading& r = at(i);
    // From the reading RATE_WINDOW before when it belongs to the same count, else from the
    // count's start (its counts and time from zero).
    const int j = i - RATE_WINDOW;
    bool within = j >= 0;
    for (int k = i; within && k > j; --k) within = !at(k).count_start;
    const double counts0 = within ? at(j).counts : 0, cs0 = within ? at(j).elapsed : 0;
    w.counts = std::max(0.0, r.counts - counts0);
    w.seconds = std::max(0.0, (r.elapsed - cs0) / 100.0);
    return w;
}
