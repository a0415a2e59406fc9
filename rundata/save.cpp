// Saving the runs (moving "raddata.tmp" to the operator's name, overlaying or appending),
// the questions around it, and printing. A save puts all the runs in place or changes no
// file; until it has, the runs stay the session's unsaved runs in the open run data file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "controls/button.h"
#include "controls/field.h"
#include "host/printer.h"
#include "input/input.h"
#include "rundata/rundata.h"
#include "rundata/rundata_internal.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "state/screen_hooks.h"

namespace {

// The buttons of a question box; the loop ends on one of the codes.
struct Choice {
    const char* label;
    int16_t col, row, key, alt;
};

int ask(const char* title, const Choice* choices, int n, const int* stop_codes, int n_stops) {
    screen_hooks.popup_box(23, 4, 35, 7, title, 1);
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    int handles[3];
    for (int i = 0; i < n; ++i)
        handles[i] = button_create(choices[i].label, choices[i].col, choices[i].row, 78,
                                   layout.button_h, choices[i].key, choices[i].alt);
    int code;
    for (;;) {
        mouse_cursor(MC_TRACK);
        code = button_poll(key_read());
        if (window_closed()) code = KEY_ESC; // closing the window cancels a question
        bool stop = false;
        for (int i = 0; i < n_stops; ++i) stop |= code == stop_codes[i];
        if (stop) break;
    }
    for (int i = 0; i < n; ++i) button_remove(handles[i]);
    buttons_resume();
    screen_hooks.popup_box(23, 4, 35, 7, "", 0);
    return code;
}

// Whether the path names "raddata.tmp" itself: saving it onto itself would lose its rows.
bool is_session_file(const char* path) {
    struct stat a, b;
    return stat(path, &a) == 0 && stat(RUN_FILE_NAME, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The operator's name as a path of this system: '\' separates directories, and a drive
// letter names no place here, so it is dropped.
std::string host_path(const char* name) {
    std::string path = name;
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// A file that can take runs: a regular file that is not read-only (for anyone: the program
// run by root could write it anyway) and that this user may write.
bool takes_runs(const char* path, const struct stat& st) {
    return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 && access(path, W_OK) == 0;
}

bool write_all(int fd, const std::string& text, off_t at) {
    ssize_t n;
    do {
        n = pwrite(fd, text.data(), text.size(), at);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
}

// Whether text stands at `at` in the file.
bool holds(int fd, const std::string& text, off_t at) {
    std::string there(text.size(), '\0');
    return pread(fd, there.data(), there.size(), at) == static_cast<ssize_t>(there.size()) &&
           there == text;
}

// What a new file of the runs holds: the run data file as it is, or, when it continues an
// earlier session's file, the header and this session's rows only.
bool saved_text(std::string& text) {
    if (!rd.continued) return run_file_read(0, text);
    text = run_file_header();
    return run_file_read(rd.rows_from, text);
}

// How a step of a save ended. TAKEN: the name, free when it was looked at, is taken now (the
// operator is asked about it as about any existing file).
enum Outcome { SAVED, FAILED, TAKEN };

// The file the operator was asked about is still the one there, and can take the runs.
bool same_file(const struct stat& st, const struct stat& asked) {
    return st.st_dev == asked.st_dev && st.st_ino == asked.st_ino;
}

// Puts text at target as a whole: a new file beside it, moved onto the name once complete
// (over the file asked about with Overlay, only to a free name otherwise). The run data file
// notes the temporary first, so that a start after an interruption removes it.
Outcome write_beside(const std::string& target, const std::string& text, const struct stat* asked) {
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0 && n < 100; ++n) {
        temp = target + ".saving" + (n ? std::to_string(n) : "");
        // Noted before it exists, so that no moment leaves it unaccounted for: without the
        // note an interruption would leave a temporary that no start removes.
        if (!run_file_note_save(target, static_cast<off_t>(run_file_header().size()), temp)) break;
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        run_file_drop_note();
        return FAILED;
    }
    bool ok = write_all(fd, text, 0);
    ok &= close(fd) == 0;
    Outcome out = FAILED;
    struct stat st;
    if (ok && asked) {
        if (stat(target.c_str(), &st) == 0 && same_file(st, *asked) &&
            std::rename(temp.c_str(), target.c_str()) == 0)
            return SAVED;
    } else if (ok) {
        if (rename_no_replace(temp.c_str(), target.c_str()) == 0) return SAVED;
        if (errno == EEXIST) out = TAKEN;
    }
    std::remove(temp.c_str());
    run_file_drop_note();
    return out;
}

// The runs under a new name (asked none), or over the existing file asked about (Overlay):
// all of them or nothing.
Outcome put_in_place(std::string target, const struct stat* asked) {
    // Overlay replaces the file a link names, not the link.
    char real[PATH_MAX];
    if (asked && realpath(target.c_str(), real)) target = real;
    // The run data file itself becomes the saved file, when it is still the plain file this
    // session writes (never what was put under its name); otherwise, and on another file
    // system, its rows are copied.
    if (!rd.continued && run_file_is_own(RUN_FILE_NAME)) {
        struct stat st;
        if (asked) {
            if (stat(target.c_str(), &st) != 0 || !same_file(st, *asked)) return FAILED;
            if (std::rename(RUN_FILE_NAME, target.c_str()) == 0) return SAVED;
        } else {
            if (rename_no_replace(RUN_FILE_NAME, target.c_str()) == 0) return SAVED;
            if (errno == EEXIST) return TAKEN;
        }
        if (errno != EXDEV) return FAILED;
    }
    std::string text;
    return saved_text(text) ? write_beside(target, text, asked) : FAILED;
}

// This session's rows at the end of the existing file asked about, on a line of their own:
// all of them or none. Once they are written and synced they count as saved, whatever the
// close says; a write that fails is cut back, so a second Append never adds them twice.
Outcome append_rows(const std::string& target, const struct stat& asked) {
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FAILED;
    struct stat st;
    std::string text;
    char last = '\n';
    // The descriptor written is the file asked about, still one that takes runs.
    bool ok = fstat(fd, &st) == 0 && same_file(st, asked) && takes_runs(target.c_str(), st);
    if (ok && st.st_size > 0) ok = pread(fd, &last, 1, st.st_size - 1) == 1;
    if (last != '\n') text = "\r\n";
    const size_t lead = text.size();
    ok = ok && run_file_read(rd.rows_from, text) && text.size() > lead;
    if (!ok) {
        close(fd);
        return FAILED;
    }
    // Without the note a start after an interruption could not tell these rows were saved.
    if (!run_file_note_save(target, st.st_size + static_cast<off_t>(lead), "")) {
        close(fd);
        return FAILED;
    }
    if (!write_all(fd, text, st.st_size)) {
        // Cut back to what the file was; should even that fail, rows that stand there whole
        // count as saved rather than be appended a second time.
        const bool cut = ftruncate(fd, st.st_size) == 0 && fsync(fd) == 0;
        ok = !cut && holds(fd, text, st.st_size);
    }
    close(fd);
    if (!ok) run_file_drop_note();
    return ok ? SAVED : FAILED;
}

// After a save: the runs are kept elsewhere, and the run data file goes (an earlier
// session's rows in it stay where they were). A file that cannot be removed is emptied;
// when even that fails the operator is told, and the note of the save in it tells the next
// start that its runs were saved.
void close_saved_run_file(const char* name) {
    const int fd = fileno(acq.run_file);
    bool gone = true;
    if (rd.continued) {
        gone = ftruncate(fd, rd.earlier) == 0 && fsync(fd) == 0;
        rd.tmp_is_ours = false;
    } else if (run_file_is_own(RUN_FILE_NAME) && unlink(RUN_FILE_NAME) != 0) {
        gone = ftruncate(fd, 0) == 0 && fsync(fd) == 0; // already gone when moved to the name
    }
    std::fclose(acq.run_file);
    acq.run_file = nullptr;
    rd.on_disk = rd.earlier = rd.rows_from = 0;
    rd.continued = rd.note_left = false;
    std::snprintf(rd.last_saved, sizeof rd.last_saved, "%s", name);
    if (!gone) {
        std::fprintf(stderr, "pelkora: runs saved as %s, but %s could not be removed\n", name,
                     RUN_FILE_NAME);
        screen_hooks.error_window(
            message_naming("Saved as ", name, "; raddata.tmp could not be removed.").c_str());
    }
}

// A message about the run that waits for ReLink: the number it is recorded under.
std::string waiting_run_text(const char* format) {
    char text[96];
    std::snprintf(text, sizeof text, format, acq.runs_done + 1);
    return text;
}

} // namespace

int ask_save_runs() {
    // Only No discards: Esc (and closing the window) cancels the question.
    const Choice choices[] = {{"^Yes", 28, 8, 'y', KEY_ENTER}, {"^No", 42, 8, 'n', 'n'}};
    const int stops[] = {KEY_ESC, KEY_ENTER, 'y', 'n'};
    int code = ask("Save Data to Disk?", choices, 2, stops, 4);
    if (code == 'y' || code == KEY_ENTER) return 1;
    if (code == KEY_ESC) return -1;
    discard_run_file();
    return 0;
}

int ask_file_exists() {
    const Choice choices[] = {{"^Overlay", 25, 7, 'o', KEY_ENTER},
                              {"^Append", 36, 7, 'a', 'a'},
                              {"^Cancel", 47, 7, 'c', KEY_ESC}};
    const int stops[] = {KEY_ESC, KEY_ENTER, 'a', 'o', 'c'};
    int code = ask("File already exists", choices, 3, stops, 5);
    if (code == 'o' || code == KEY_ENTER) return 1;
    if (code == 'a') return 2;
    return 0;
}

int save_name_dialog(char* name) {
    screen_hooks.popup_box(4, 7, 72, 7, "Save Data", 1);
    TextField field{FIELD_GENERAL, 8, 10, 64, "Enter File:", "", 0x70, 0xF0, 0};
    button_focus(FOCUS_RESET, 0);
    field_edit(field, FIELD_DRAW);
    buttons_suspend();
    int ok = button_create("OK", 25, 12, 78, layout.button_h, KEY_ENTER, KEY_ENTER);
    int cancel = button_create("Cancel", 45, 12, 78, layout.button_h, KEY_ESC, KEY_ESC);
    int code;
    do {
        code = button_poll(field_edit(field, FIELD_EDIT));
        if (window_closed()) code = KEY_ESC; // closing the window cancels the save
    } while (code != KEY_ENTER && code != KEY_ESC);
    button_remove(ok);
    button_remove(cancel);
    buttons_resume();
    screen_hooks.popup_box(4, 7, 72, 7, "", 0);
    if (code != KEY_ENTER) return 0;
    int n = 0;
    while (n < 64 && field.value[n] && field.value[n] != ' ') {
        name[n] = field.value[n];
        ++n;
    }
    name[n] = '\0';
    return 1;
}

int save_runs() {
    // The rows there are to save: a run that waits for ReLink has none yet.
    if (!acq.run_file && rd.pending.empty()) {
        screen_hooks.error_window(acq.run_waiting ? waiting_run_text(MSG_RUN_WAITS).c_str()
                                                  : "Error writing data file.");
        return 0;
    }
    if (acq.runs_done <= 0) {
        screen_hooks.error_window("No data has been saved.");
        return 0;
    }
    // Every run must be on the disk before any is saved: a save of part of them would pass
    // for all of them. Runs the disk refused get a second chance here, a run data file too.
    const bool ready = run_file_ready();
    if (!run_file_tell() && !ready) screen_hooks.error_window("Error writing data file.");
    if (!ready) return 0;
    if (fsync(fileno(acq.run_file)) != 0) {
        screen_hooks.error_window("Error closing data file.");
        return 0;
    }
    // From here on an abandoned save leaves the runs as they were: unsaved, in the open file.
    char name[72];
    if (!save_name_dialog(name)) return 0;
    int check = check_file_name(name);
    if (check != 1) {
        screen_hooks.error_window(file_name_message(check));
        return 0;
    }
    if (!std::strchr(name, '.')) std::strcat(name, ".tsv");
    std::string path = host_path(name);
    if (is_session_file(path.c_str())) {
        screen_hooks.error_window("Error writing data file.");
        return 0;
    }
    for (;;) {
        struct stat st;
        Outcome out;
        if (stat(path.c_str(), &st) != 0) {
            // Only a name that does not exist is a new file; any other error is no answer.
            if (errno != ENOENT) {
                screen_hooks.error_window("Error writing data file.");
                return 0;
            }
            out = put_in_place(path, nullptr);
        } else {
            // A directory, a device or a read-only file is no place for the runs.
            if (!takes_runs(path.c_str(), st)) {
                screen_hooks.error_window("Error writing data file.");
                return 0;
            }
            const int how = ask_file_exists();
            if (how == 0) return 0;
            out = how == 2 ? append_rows(path, st) : put_in_place(path, &st);
        }
        if (out == SAVED) break;
        if (out == FAILED) {
            screen_hooks.error_window("Error writing data file.");
            return 0;
        }
        // TAKEN: a file came under the name while the runs were on their way; ask about it.
    }
    close_saved_run_file(name);
    if (acq.run_waiting) screen_hooks.error_window(waiting_run_text(MSG_RUN_STILL_WAITS).c_str());
    return 1;
}

void print_runs() {
    run_file_write_pending(); // rows the disk refused before, should there be room now
    FILE* f = acq.run_file;
    bool opened = false;
    if (!f && rd.last_saved[0]) {
        f = std::fopen(host_path(rd.last_saved).c_str(), "rb");
        opened = f != nullptr;
    }
    if (!f) {
        screen_hooks.error_window("Cannot open this file.");
        return;
    }
    std::rewind(f);
    bool ok = host_printer_open();
    char piece[80];
    while (ok && std::fgets(piece, sizeof piece, f))
        ok = host_printer_write(piece, std::strlen(piece));
    if (!host_printer_close()) ok = false;
    if (opened)
        std::fclose(f);
    else
        std::fseek(f, 0, SEEK_END);
    if (!ok) screen_hooks.error_window("Error writing to the printer.");
}
