// The run data file and the run table's rows. Every recorded row is on disk (written in one
// piece and synced) before the run shows on the screen, so neither a crash nor a signal loses
// it; a row the disk refuses leaves nothing of itself behind and is written with the next.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/machine.h"
#include "rundata/rates.h"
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
constexpr const char* RUN_FILE_LINK =
    "raddata.tmp is a symbolic link: left alone, no run recorded.";
constexpr const char* RUN_FILE_ODD =
    "raddata.tmp is not a plain file: left alone, no run recorded.";

// "raddata.tmp" opened for reading and writing with the given open flags, or none. A link
// planted under the name is never followed, nor anything but a plain file used.
FILE* open_run_file(int flags) {
    int fd = open(RUN_FILE_NAME, flags | O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r+b") : nullptr;
    if (!f) close(fd);
    return f;
}

// Unsaved runs left in a run data file (by an earlier session, or before New) are kept under
// the first free name "raddata-N.tmp"; the name, or "" when the file cannot be moved.
std::string move_earlier_run_file() {
    for (int n = 1; n < 10000; ++n) {
        std::string kept = "raddata-" + std::to_string(n) + ".tmp";
        if (rename_no_replace(RUN_FILE_NAME, kept.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return "";
        }
        std::fprintf(stderr, "pelkora: unsaved runs left in %s were kept as %s\n", RUN_FILE_NAME,
                     kept.c_str());
        return kept;
    }
    return "";
}

// A run data file that cannot be used: said at the next run end (instead of "Error writing
// data file.") and on standard error; the rows wait.
void tell_not_recorded(const char* why) {
    std::fprintf(stderr, "pelkora: %s\n", why);
    rd.notices.push_back(why);
    rd.notice_blocks = true;
}

// The runs a run data file holds: its lines but the header and the notes of a save.
int runs_in(const std::string& text) {
    int runs = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const bool header = at == 0 && line.rfind("Run\tVoltage", 0) == 0;
        if (!header && !line.empty() && line != "\r" && line[0] != '#') ++runs;
        at = end + 1;
    }
    return runs;
}

// The whole of a file opened without following a link; false when it cannot be read.
bool read_no_follow(const char* path, std::string& text) {
    text.clear();
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char piece[65536];
    for (ssize_t n;
         ok && (n = pread(fd, piece, sizeof piece, static_cast<off_t>(text.size()))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) text.append(piece, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

// An earlier session's file that cannot be moved aside is continued: this session's rows
// follow its rows (on a line of their own), which are never changed.
void continue_earlier_run_file() {
    FILE* f = open_run_file(0);
    struct stat st;
    if (!f || fstat(fileno(f), &st) != 0) {
        if (f) std::fclose(f);
        tell_not_recorded(EARLIER_BLOCKS);
        return;
    }
    acq.run_file = f;
    rd.tmp_is_ours = rd.continued = true;
    rd.own_dev = st.st_dev;
    rd.own_ino = st.st_ino;
    rd.on_disk = rd.earlier = st.st_size;
    char last = '\n';
    if (st.st_size > 0 && pread(fileno(f), &last, 1, st.st_size - 1) == 1 && last != '\n')
        rd.pending.insert(0, "\r\n");
    if (st.st_size == 0) rd.pending.insert(0, run_file_header()); // nothing earlier in it
    rd.rows_from = st.st_size == 0 ? static_cast<off_t>(run_file_header().size())
                                   : rd.earlier + (last != '\n' ? 2 : 0);
    std::fprintf(stderr, "pelkora: %s\n", EARLIER_KEPT_HERE);
    rd.notices.push_back(EARLIER_KEPT_HERE);
    run_file_write_pending();
}

} // namespace

namespace {

void format_time_of_day(const HostDateTime& t, char* out, int size) {
    // The clock's fields are in range; the bounds keep the text within its buffers anyway.
    const unsigned hour = static_cast<unsigned>(t.hour) % 24, h = hour > 12 ? hour - 12 : hour;
    std::snprintf(out, static_cast<size_t>(size), "%u:%02u:%02u %s", h,
                  static_cast<unsigned>(t.minute) % 60, static_cast<unsigned>(t.second) % 60,
                  hour < 12 ? "am" : "pm");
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
    rate_readings_clear();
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
        // What is left of a failed save's note after the rows is no part of the file.
        if (rd.note_left && ftruncate(fd, rd.on_disk) == 0 && fsync(fd) == 0) rd.note_left = false;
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
        host_signal_check();                // a long read still answers SIGINT, SIGTERM and SIGHUP
        const off_t left = rd.on_disk - at; // the rows on the disk, not a save's note after them
        if (left <= 0) return true;
        ssize_t n =
            pread(fd, piece, left < static_cast<off_t>(sizeof piece) ? left : sizeof piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(piece, static_cast<size_t>(n));
        at += n;
    }
}

void create_run_file() {
    if (acq.run_file) return;
    struct stat st;
    const bool there = lstat(RUN_FILE_NAME, &st) == 0;
    if (!there && errno != ENOENT) return; // whether it is there cannot even be told: it waits
    if (there && !S_ISREG(st.st_mode)) {
        tell_not_recorded(S_ISLNK(st.st_mode) ? RUN_FILE_LINK : RUN_FILE_ODD);
        return;
    }
    const bool ours = there && rd.tmp_is_ours && st.st_dev == rd.own_dev && st.st_ino == rd.own_ino;
    if (there && !ours) {
        std::string text;
        const int runs = read_no_follow(RUN_FILE_NAME, text) ? runs_in(text) : -1;
        // A file without a run (emptied after a save, or only a header) is no earlier run.
        if (runs != 0 || unlink(RUN_FILE_NAME) != 0) {
            std::string kept = move_earlier_run_file();
            if (kept.empty()) {
                continue_earlier_run_file();
                return;
            }
            rd.notices.push_back(runs == 1
                                     ? "1 earlier unsaved run was kept in " + kept + "."
                                     : (runs > 1 ? std::to_string(runs) + " earlier unsaved runs"
                                                 : std::string("Earlier unsaved runs")) +
                                           " were kept in " + kept + ".");
        }
    }
    // A name taken meanwhile is not this session's to truncate: the next run end looks again.
    acq.run_file = open_run_file(ours ? O_TRUNC : O_CREAT | O_EXCL);
    if (!acq.run_file) return;
    fstat(fileno(acq.run_file), &st);
    rd.own_dev = st.st_dev;
    rd.own_ino = st.st_ino;
    rd.tmp_is_ours = true;
    rd.on_disk = rd.earlier = 0;
    const std::string header = run_file_header();
    rd.rows_from = static_cast<off_t>(header.size());
    // Rows that found no file are written after the header, in their order.
    rd.pending.insert(0, header);
    run_file_write_pending();
}

std::string message_naming(const char* before, const std::string& path, const char* after) {
    std::string text = std::string(before) + path + after;
    const size_t slash = path.find_last_of("/\\");
    if (text.size() > 74 && slash != std::string::npos)
        text = std::string(before) + path.substr(slash + 1) + after;
    return text;
}

int rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: the name is looked at just before.
    struct stat st;
    if (lstat(to, &st) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from, to);
}

bool runs_unsaved() {
    return acq.run_file || !rd.pending.empty() || acq.run_waiting;
}

bool run_file_ready() {
    if (!acq.run_file) create_run_file();
    return run_file_write_pending();
}

bool run_file_tell() {
    const bool blocks = rd.notice_blocks;
    rd.notice_blocks = false;
    std::vector<std::string> notices;
    notices.swap(rd.notices);
    for (const std::string& notice : notices) screen_hooks.error_window(notice.c_str());
    return blocks;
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
    const bool told_not_recorded = run_file_tell();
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
        // Only the file this session made goes; whatever was put under its name stays.
        if (run_file_is_own(RUN_FILE_NAME)) unlink(RUN_FILE_NAME);
        std::fclose(acq.run_file);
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
            if (c < 4)
                text = text_fit_cells(text, (layout.run_table_lines[c] - (left[c] + 4)) / cell_w,
                                      mark, sizeof mark);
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

namespace {

// A lock file an earlier version of the program left: removed when it is a plain empty file no
// session holds; false when an earlier version's session is recording with it now.
bool clear_old_lock_file() {
    int fd = open(RUN_OLD_LOCK_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true; // none, or not this user's to look at: left alone
    struct stat st, named;
    bool free = true;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
        free = flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
        if (free && lstat(RUN_OLD_LOCK_NAME, &named) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino)
            unlink(RUN_OLD_LOCK_NAME);
    }
    close(fd);
    return free;
}

// A save interrupted after it noted where the runs go (see run_file_note_save): a temporary
// it left beside the target goes; when the runs did reach the target, raddata.tmp gives them
// up and the next run end says where they are; otherwise the note goes and they stay unsaved.
void finish_interrupted_save() {
    std::string text;
    if (!read_no_follow(RUN_FILE_NAME, text) || text.size() < 2 ||
        text.compare(text.size() - 2, 2, "\r\n") != 0)
        return;
    const size_t note = text.rfind('\n', text.size() - 3) + 1; // 0 when it is the only line
    if (text.compare(note, std::strlen(SAVE_NOTE), SAVE_NOTE) != 0) return;
    std::vector<std::string> f;
    for (size_t at = note + std::strlen(SAVE_NOTE);;) {
        const size_t tab = text.find_first_of("\t\r", at);
        f.push_back(text.substr(at, tab - at));
        if (text[tab] == '\r') break;
        at = tab + 1;
    }
    if (f.size() != 6) return;
    const off_t earlier = std::atoll(f[0].c_str()), rows_from = std::atoll(f[1].c_str()),
                rows_end = std::atoll(f[2].c_str()), target_at = std::atoll(f[3].c_str());
    const std::string &target = f[4], &temp = f[5];
    if (earlier < 0 || rows_from < earlier || rows_end < rows_from ||
        rows_end > static_cast<off_t>(note))
        return;
    const std::string rows = text.substr(rows_from, rows_end - rows_from);
    // The temporary goes only when it holds nothing but the start of these very runs.
    const std::string whole = run_file_header() + rows;
    std::string part;
    if (!temp.empty() && read_no_follow(temp.c_str(), part) &&
        whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size()) {
        unlink(temp.c_str());
        std::fprintf(stderr, "pelkora: removed %s, left by an interrupted save\n", temp.c_str());
    }
    std::string there(rows.size(), '\0');
    int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool saved =
        fd >= 0 && !rows.empty() &&
        pread(fd, there.data(), there.size(), target_at) == static_cast<ssize_t>(there.size()) &&
        there == rows;
    if (fd >= 0) close(fd);
    fd = open(RUN_FILE_NAME, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (saved) {
        if (earlier > 0 || unlink(RUN_FILE_NAME) != 0)
            if (ftruncate(fd, earlier) == 0) fsync(fd);
        rd.notices.push_back(
            message_naming("The runs left in raddata.tmp were already saved as ", target, "."));
        std::fprintf(stderr, "pelkora: %s\n", rd.notices.back().c_str());
    } else if (ftruncate(fd, static_cast<off_t>(note)) == 0) {
        fsync(fd);
    }
    close(fd);
}

} // namespace

bool run_file_note_save(const std::string& target, off_t target_at, const std::string& temp) {
    if (!acq.run_file) return false;
    const std::string note = std::string(SAVE_NOTE) + std::to_string(rd.earlier) + "\t" +
                             std::to_string(rd.rows_from) + "\t" + std::to_string(rd.on_disk) +
                             "\t" + std::to_string(target_at) + "\t" + target + "\t" + temp +
                             "\r\n";
    const int fd = fileno(acq.run_file);
    rd.note_left = true;
    return pwrite(fd, note.data(), note.size(), rd.on_disk) == static_cast<ssize_t>(note.size()) &&
           fsync(fd) == 0;
}

void run_file_drop_note() {
    if (!acq.run_file || !rd.note_left) return;
    const int fd = fileno(acq.run_file);
    if (ftruncate(fd, rd.on_disk) == 0 && fsync(fd) == 0) rd.note_left = false;
}

bool run_file_is_own(const char* path) {
    struct stat st;
    return acq.run_file && lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == rd.own_dev && st.st_ino == rd.own_ino;
}

int run_dir_lock() {
    if (rd.lock_fd >= 0) return 1;
    // The directory itself: every session, whoever runs it, contends for the same lock, and
    // no file is left behind.
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (!clear_old_lock_file()) {
            close(fd);
            rd.lock_message = RUN_DIR_LOCKED;
            return 0;
        }
        rd.lock_fd = fd;
        finish_interrupted_save();
        return 1;
    }
    rd.lock_message =
        fd >= 0 && errno == EWOULDBLOCK
            ? RUN_DIR_LOCKED
            : std::string("Cannot lock this directory: ") + std::strerror(errno) + ".";
    if (fd >= 0) close(fd);
    return 0;
}

const char* run_dir_lock_message() {
    return rd.lock_message.c_str();
}
