// The rate log: one tab-separated line per reading of the count rate, in a file the operator
// names. Each line goes to the disk in one write after the lines already there and is synced;
// lines the disk refuses (full, or a size limit) wait, whole, and go with the next one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "rundata/rates.h"
#include "rundata/rates_internal.h"
#include "state/screen_hooks.h"

namespace {

// Written by the rate log's functions only.
struct RateLog {
    int fd = -1;
    off_t on_disk = 0;               // bytes of the file that are on the disk, whole lines only
    std::deque<std::string> pending; // lines not yet on the disk, oldest first
    bool told = false;               // the operator knows that lines wait; cleared once written
    bool lead_in = false;            // pending starts with the header or an earlier line's end
} ratelog;

// Lines waiting for room: at most an hour's readings, the oldest giving way.
constexpr size_t PENDING_MAX = RATE_READINGS_MAX;

// The pending lines after those on the disk in one write, synced; on failure the file is cut
// back to its whole lines.
bool write_pending() {
    std::string text;
    for (const std::string& line : ratelog.pending) text += line;
    ssize_t n;
    do {
        n = pwrite(ratelog.fd, text.data(), text.size(), ratelog.on_disk);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(text.size()) && fdatasync(ratelog.fd) == 0) {
        ratelog.on_disk += n;
        ratelog.pending.clear();
        ratelog.lead_in = false;
        return true;
    }
    if (n > 0 && ftruncate(ratelog.fd, ratelog.on_disk) == 0) fdatasync(ratelog.fd);
    return false;
}

void refuse(const char* path, const char* why) {
    std::fprintf(stderr, "pelkora: cannot open the rate log %s: %s\n", path, why);
    // The window's one line names the file where it fits beside the reason.
    const char* slash = std::strrchr(path, '/');
    const char* name = slash && slash[1] ? slash + 1 : path;
    char text[160];
    int n = std::snprintf(text, sizeof text, "Cannot open the rate log %s: %s.", name, why);
    if (n < 0 || n > 70) std::snprintf(text, sizeof text, "Cannot open the rate log: %s.", why);
    if (screen_hooks.error_window) screen_hooks.error_window(text);
}

} // namespace

bool rate_log_open(const char* path) {
    rate_log_close();
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        refuse(path, std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refuse(path, "not a regular file");
        return false;
    }
    ratelog.fd = fd;
    ratelog.on_disk = st.st_size;
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    // An earlier log goes on; a last line without its end (not written by this program) is
    // ended, so every line of ours is whole.
    if (st.st_size == 0)
        ratelog.pending.push_back(RATE_LOG_HEADER);
    else if (last != '\n')
        ratelog.pending.push_back("\n");
    ratelog.lead_in = !ratelog.pending.empty();
    if (!write_pending() && screen_hooks.error_window) {
        ratelog.told = true;
        screen_hooks.error_window(MSG_RATE_LOG_WRITE);
    }
    return true;
}

void rate_log_close() {
    if (ratelog.fd >= 0) close(ratelog.fd);
    ratelog = RateLog{};
}

bool rate_log_is_open() {
    return ratelog.fd >= 0;
}

void rate_log_line(const RateReading& r, char* out, int size) {
    const HostDateTime& t = r.when;
    const int offset_min = t.utc_offset_s / 60;
    const int east = offset_min < 0 ? -offset_min : offset_min;
    std::snprintf(out, static_cast<size_t>(size),
                  "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d\t%d\t%.2f\t%ld\t%ld\n", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  offset_min < 0 ? '-' : '+', east / 60, east % 60, r.run, r.elapsed / 100.0,
                  static_cast<long>(r.counts), static_cast<long>(r.cps));
}

void rate_log_add(const RateReading& r) {
    if (ratelog.fd < 0) return;
    char line[128];
    rate_log_line(r, line, sizeof line);
    if (ratelog.pending.size() >= PENDING_MAX) {
        // The oldest reading gives way; a header or line end not yet written stays first.
        ratelog.pending.erase(ratelog.pending.begin() + (ratelog.lead_in ? 1 : 0));
    }
    ratelog.pending.push_back(line);
    if (write_pending()) {
        ratelog.told = false;
    } else if (!ratelog.told) {
        // Once until a line is written again: a box every second would stop the readings.
        ratelog.told = true;
        if (screen_hooks.error_window) screen_hooks.error_window(MSG_RATE_LOG_WRITE);
    }
}
