// The run data file and the run table's rows. Every recorded row is on disk (flushed and
// synced) before the run shows on the screen, so neither a crash nor a signal loses it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/clock.h"
#include "rundata/rundata.h"
#include "rundata/rundata_internal.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

RundataState rd;

namespace {

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Unsaved runs left in a run data file (by an earlier session, or before New) are kept under
// a new name.
void keep_stale_run_file() {
    if (!file_exists(RUN_FILE_NAME)) return;
    for (int n = 1; n < 10000; ++n) {
        std::string kept = "raddata-" + std::to_string(n) + ".tmp";
        if (file_exists(kept.c_str())) continue;
        if (std::rename(RUN_FILE_NAME, kept.c_str()) == 0)
            std::fprintf(stderr, "pelkora: unsaved runs left in %s were kept as %s\n",
                         RUN_FILE_NAME, kept.c_str());
        return;
    }
}

} // namespace

void time_of_day_text(char* out, int size) {
    HostDateTime t = host_local_time();
    int h = t.hour > 12 ? t.hour - 12 : t.hour;
    std::snprintf(out, static_cast<size_t>(size), "%d:%02d:%02d %s", h, t.minute, t.second,
                  t.hour < 12 ? "am" : "pm");
}

void date_text(char* out, int size) {
    HostDateTime t = host_local_time();
    std::snprintf(out, static_cast<size_t>(size), "%s %s %02d %04d", WEEKDAYS[t.weekday % 7],
                  MONTHS[(t.month + 11) % 12], t.day, t.year);
}

void rundata_init() {
    rd = RundataState{};
    history_clear();
}

bool run_file_sync() {
    if (!acq.run_file) return false;
    bool ok = std::fflush(acq.run_file) == 0;
    return fsync(fileno(acq.run_file)) == 0 && ok;
}

void create_run_file() {
    if (rd.rows_left_in_tmp && file_exists(RUN_FILE_NAME)) {
        // The rows of an abandoned save are still in the file: the series goes on in it.
        acq.run_file = std::fopen(RUN_FILE_NAME, "a+b");
        if (acq.run_file) return;
    }
    if (!rd.tmp_is_ours) keep_stale_run_file();
    acq.run_file = std::fopen(RUN_FILE_NAME, "w+b");
    if (!acq.run_file) return;
    rd.tmp_is_ours = true;
    rd.rows_left_in_tmp = false;
    std::fprintf(acq.run_file, RUN_FILE_HEADER_FORMAT, "Run", "Voltage", "Count", "Elapsed",
                 "Time Of Day", "Date");
    run_file_sync();
}

void log_run() {
    char tod[20], date[20];
    time_of_day_text(tod, sizeof tod);
    date_text(date, sizeof date);
    if (acq.run_file) {
        // A row that did not reach the disk (a full disk, a vanished drive) is reported: the
        // operator must not take the file for complete.
        bool written = std::fprintf(acq.run_file, RUN_FILE_ROW_FORMAT, acq.runs_done,
                                    acq.high_voltage, static_cast<long>(acq.gross_count),
                                    acq.elapsed_time / 100.0, tod, date) > 0;
        if (!run_file_sync() || !written) screen_hooks.error_window("Error writing data file.");
    } else {
        screen_hooks.error_window("Error writing data file.");
    }
    history_add(tod, date);
    int row;
    if (acq.runs_done <= RUN_ROWS) {
        row = acq.runs_done - 1;
    } else {
        std::memmove(&rd.rows[0], &rd.rows[1], sizeof(RunRow) * (RUN_ROWS - 1));
        row = RUN_ROWS - 1;
    }
    if (row < 0) row = 0;
    RunRow& r = rd.rows[row];
    std::snprintf(r.run, sizeof r.run, "%-4d", acq.runs_done);
    std::snprintf(r.voltage, sizeof r.voltage, "%-4d", acq.high_voltage);
    std::snprintf(r.count, sizeof r.count, "%-7ld", static_cast<long>(acq.gross_count));
    std::snprintf(r.elapsed, sizeof r.elapsed, "%-8.2f", acq.elapsed_time / 100.0);
    std::snprintf(r.time_of_day, sizeof r.time_of_day, "%s", tod);
    draw_run_rows();
}

void discard_run_file() {
    if (acq.run_file) std::fclose(acq.run_file);
    acq.run_file = nullptr;
    std::remove(RUN_FILE_NAME);
    rd.rows_left_in_tmp = false;
}

const RunRow& run_row(int i) {
    return rd.rows[i];
}

void draw_run_rows() {
    if (acq.runs_done <= 0 || (acq.view_mode != 2 && acq.view_mode != 3)) return;
    int rows = acq.runs_done < RUN_ROWS ? acq.runs_done : RUN_ROWS;
    const int16_t left[5] = {layout.run_table.left, layout.run_table_lines[0],
                             layout.run_table_lines[1], layout.run_table_lines[2],
                             layout.run_table_lines[3]};
    for (int i = 0; i < rows; ++i) {
        const RunRow& r = rd.rows[i];
        // The rows move up under runs with times of another length ("12:59:58 pm" is one
        // longer than "1:00:00 pm"): the time is drawn at the longest length.
        char time[24];
        std::snprintf(time, sizeof time, "%-11s", r.time_of_day);
        const char* texts[5] = {r.run, r.voltage, r.count, r.elapsed, time};
        int16_t y = static_cast<int16_t>(layout.run_table.top + 1 + i * cell_h);
        for (int c = 0; c < 5; ++c)
            gtext_off_pointer(static_cast<int16_t>(left[c] + 4), y, texts[c], scheme.title_attr);
    }
}

// New clears the runs: rows an abandoned save left in "raddata.tmp" are not continued with
// numbers from 1 again but kept aside by the next run end, as a stale file is.
void clear_run_rows() {
    std::memset(rd.rows, 0, sizeof rd.rows);
    history_clear();
    if (!acq.run_file) {
        rd.rows_left_in_tmp = false;
        rd.tmp_is_ours = false;
    }
}

const char* last_saved_file() {
    return rd.last_saved;
}
