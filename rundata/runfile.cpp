// The run data file and the run table's rows. Every recorded row is on disk (written in one
// piece and synced) before the run shows on the screen, so neither a crash nor a signal loses
// it; a row the disk refuses leaves nothing of itself behind and is written with the next.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/machine.h"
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

// What the operator is told when a file of an earlier session is in the way.
constexpr const char* EARLIER_KEPT_HERE = "Earlier runs stay in raddata.tmp; new runs follow them.";
constexpr const char* EARLIER_BLOCKS =
    "Cannot move or write raddata.tmp (earlier runs): no run is recorded.";

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// "raddata.tmp" opened for reading and writing with the given open flags, or none.
FILE* open_run_file(int flags) {
    int fd = open(RUN_FILE_NAME, flags | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "r+b");
    if (!f) close(fd);
    return f;
}

// Unsaved runs left in a run data file (by an earlier session, or before New) are kept under
// the first free name "raddata-N.tmp"; the name, or "" when the file cannot be moved.
std::string move_earlier_run_file() {
    for (int n = 1; n < 10000; ++n) {
        std::string kept = "raddata-" + std::to_string(n) + ".tmp";
        if (file_exists(kept.c_str())) continue;
        if (std::rename(RUN_FILE_NAME, kept.c_str()) != 0) return "";
        std::fprintf(stderr, "pelkora: unsaved runs left in %s were kept as %s\n", RUN_FILE_NAME,
                     kept.c_str());
        return kept;
    }
    return "";
}

// An earlier session's file that cannot be moved aside is continued: this session's rows
// follow its rows (on a line of their own), which are never changed.
void continue_earlier_run_file() {
    FILE* f = open_run_file(0);
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) {
        if (f) std::fclose(f);
        std::fprintf(stderr, "pelkora: %s\n", EARLIER_BLOCKS);
        rd.notice = EARLIER_BLOCKS;
        return;
    }
    acq.run_file = f;
    rd.tmp_is_ours = rd.continued = true;
    rd.on_disk = rd.earlier = st.st_size;
    char last = '\n';
    if (st.st_size > 0 && pread(fileno(f), &last, 1, st.st_size - 1) == 1 && last != '\n')
        rd.pending.insert(0, "\r\n");
    if (st.st_size == 0) rd.pending.insert(0, run_file_header()); // nothing earlier in it
    rd.rows_from = st.st_size == 0 ? static_cast<off_t>(run_file_header().size())
                                   : rd.earlier + (last != '\n' ? 2 : 0);
    std::fprintf(stderr, "pelkora: %s\n", EARLIER_KEPT_HERE);
    rd.notice = EARLIER_KEPT_HERE;
    run_file_write_pending();
}

} // namespace

namespace {

void format_time_of_day(const HostDateTime& t, char* out, int size) {
    int h = t.hour > 12 ? t.hour - 12 : t.hour;
    std::snprintf(out, static_cast<size_t>(size), "%d:%02d:%02d %s", h, t.minute, t.second,
                  t.hour < 12 ? "am" : "pm");
}

void format_date(const HostDateTime& t, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s %s %02d %04d", WEEKDAYS[t.weekday % 7],
                  MONTHS[(t.month + 11) % 12], t.day, t.year);
}

} // namespace

void time_of_day_text(char* out, int size) {
    format_time_of_day(host_local_time(), out, size);
}

void date_text(char* out, int size) {
    format_date(host_local_time(), out, size);
}

std::string run_file_header() {
    char header[64];
    std::snprintf(header, sizeof header, RUN_FILE_HEADER_FORMAT, "Run", "Voltage", "Count",
                  "Elapsed", "Time Of Day", "Date");
    return header;
}

void rundata_init() {
    if (rd.lock_fd >= 0) close(rd.lock_fd);
    rd = RundataState{};
    history_clear();
}

bool run_file_write_pending() {
    if (!acq.run_file) return false;
    if (rd.pending.empty()) return true;
    const int fd = fileno(acq.run_file);
    ssize_t n;
    do {
        n = pwrite(fd, rd.pending.data(), rd.pending.size(), rd.on_disk);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(rd.pending.size()) && fsync(fd) == 0) {
        rd.on_disk += n;
        rd.pending.clear();
        return true;
    }
    // A full disk or the file-size limit: no part of a row stays in the file.
    if (ftruncate(fd, rd.on_disk) == 0) fsync(fd);
    return false;
}

bool run_file_read(off_t from, std::string& text) {
    if (!acq.run_file) return false;
    const int fd = fileno(acq.run_file);
    char piece[65536];
    for (off_t at = from;;) {
        host_signal_check(); // a long read still answers SIGINT, SIGTERM and SIGHUP
        ssize_t n = pread(fd, piece, sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(piece, static_cast<size_t>(n));
        at += n;
    }
}

void create_run_file() {
    if (acq.run_file) return;
    if (!rd.tmp_is_ours && file_exists(RUN_FILE_NAME)) {
        std::string kept = move_earlier_run_file();
        if (kept.empty()) {
            continue_earlier_run_file();
            return;
        }
        rd.notice = "Earlier unsaved runs were kept in " + kept + ".";
    }
    acq.run_file = open_run_file(O_CREAT | O_TRUNC);
    if (!acq.run_file) return;
    rd.tmp_is_ours = true;
    rd.on_disk = rd.earlier = 0;
    const std::string header = run_file_header();
    rd.rows_from = static_cast<off_t>(header.size());
    // Rows that found no file are written after the header, in their order.
    rd.pending.insert(0, header);
    run_file_write_pending();
}

void log_run() {
    // One reading of the clock for both, so a run ending at midnight is not a day out.
    log_run(host_local_time());
}

void log_run(const HostDateTime& ended) {
    char tod[20], date[20];
    format_time_of_day(ended, tod, sizeof tod);
    format_date(ended, date, sizeof date);
    char line[128];
    std::snprintf(line, sizeof line, RUN_FILE_ROW_FORMAT, acq.runs_done, acq.high_voltage,
                  static_cast<long>(acq.gross_count), acq.elapsed_time / 100.0, tod, date);
    // The row joins any the disk refused before: once there is room they are all written.
    rd.pending += line;
    const bool written = run_file_write_pending();
    const bool told_not_recorded = rd.notice == EARLIER_BLOCKS;
    if (!rd.notice.empty()) {
        std::string notice;
        notice.swap(rd.notice);
        screen_hooks.error_window(notice.c_str());
    }
    if (!written && !told_not_recorded) screen_hooks.error_window("Error writing data file.");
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
    rd.pending.clear();
    if (!acq.run_file) return;
    if (rd.continued) {
        // Only this session's rows go: the earlier session's file stays as it was found.
        const int fd = fileno(acq.run_file);
        if (ftruncate(fd, rd.earlier) == 0) fsync(fd);
        std::fclose(acq.run_file);
        rd.tmp_is_ours = false;
    } else {
        std::fclose(acq.run_file);
        std::remove(RUN_FILE_NAME);
    }
    acq.run_file = nullptr;
    rd.on_disk = rd.earlier = rd.rows_from = 0;
    rd.continued = false;
}

const RunRow& run_row(int i) {
    return rd.rows[i];
}

void draw_run_rows() {
    constexpr int RUN_COLUMN_CELLS_MAX = 16; // wider than any column of the table
    if (acq.runs_done <= 0 || !view_is_digital(acq.view_mode)) return;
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
        for (int c = 0; c < 5; ++c) {
            // A number wider than its column would run into the next one and read as another
            // number there: it shows as the overflow mark, its column filled with '-'.
            char mark[RUN_COLUMN_CELLS_MAX + 1];
            const char* text = texts[c];
            if (c < 4) {
                int cells = (layout.run_table_lines[c] - (left[c] + 4)) / cell_w;
                if (cells > RUN_COLUMN_CELLS_MAX) cells = RUN_COLUMN_CELLS_MAX;
                size_t len = std::strlen(text);
                while (len > 0 && text[len - 1] == ' ') --len;
                if (static_cast<int>(len) > cells) {
                    std::memset(mark, '-', static_cast<size_t>(cells));
                    mark[cells] = '\0';
                    text = mark;
                }
            }
            gtext_off_pointer(static_cast<int16_t>(left[c] + 4), y, text, scheme.title_attr);
        }
    }
}

// New clears the runs; rows that never found a file go with them.
void clear_run_rows() {
    std::memset(rd.rows, 0, sizeof rd.rows);
    history_clear();
    if (!acq.run_file) rd.pending.clear();
}

const char* last_saved_file() {
    return rd.last_saved;
}

int run_dir_lock() {
    if (rd.lock_fd >= 0) return 1;
    int fd = open(RUN_LOCK_NAME, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1; // a directory that cannot even be read holds no run data file
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? 0 : 1;
    }
    rd.lock_fd = fd;
    return 1;
}
