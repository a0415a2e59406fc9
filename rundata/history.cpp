// The run history: every run of the session in memory, in the order recorded.
#include <cstdio>
#include <cstring>
#include <vector>

#include "rundata/rundata.h"
#include "state/acq_state.h"

namespace {

// Written by history_add and history_clear only.
struct History {
    std::vector<HistoryRun> runs;
    uint32_t generation = 0;
} history;

} // namespace

void history_add(const char* time_of_day, const char* date) {
    if (history.runs.size() >= static_cast<size_t>(RUN_HISTORY_MAX)) {
        history.runs.erase(history.runs.begin(), history.runs.begin() + RUN_HISTORY_DROP);
        ++history.generation;
    }
    HistoryRun r{};
    r.run = acq.runs_done;
    r.volts = acq.high_voltage;
    r.count = acq.gross_count;
    r.elapsed = acq.elapsed_time;
    std::snprintf(r.time_of_day, sizeof r.time_of_day, "%s", time_of_day);
    std::snprintf(r.date, sizeof r.date, "%s", date);
    history.runs.push_back(r);
}

void history_clear() {
    if (!history.runs.empty()) ++history.generation;
    history.runs.clear();
}

int history_size() {
    return static_cast<int>(history.runs.size());
}

const HistoryRun& history_run(int i) {
    return history.runs.at(static_cast<size_t>(i));
}

void history_row_text(int i, char* out, int size) {
    const HistoryRun& r = history_run(i);
    std::snprintf(out, static_cast<size_t>(size), RUN_FILE_ROW_FORMAT, r.run, r.volts,
                  static_cast<long>(r.count), r.elapsed / 100.0, r.time_of_day, r.date);
    // The line end belongs to the file, not to the row.
    size_t n = std::strlen(out);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
}

uint32_t history_generation() {
    return history.generation;
}
