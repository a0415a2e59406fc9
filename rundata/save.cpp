// Saving the runs (moving "raddata.tmp" to the operator's name, overlaying or appending),
// the questions around it, and printing.
#include <cerrno>
#include <cstdio>
#include <cstring>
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
        bool stop = false;
        for (int i = 0; i < n_stops; ++i) stop |= code == stop_codes[i];
        if (stop) break;
    }
    for (int i = 0; i < n; ++i) button_remove(handles[i]);
    buttons_resume();
    screen_hooks.popup_box(23, 4, 35, 7, "", 0);
    return code;
}

bool file_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Whether the path names "raddata.tmp" itself: saving it onto itself would lose its rows.
bool is_run_file(const char* path) {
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

// Copies the lines of "raddata.tmp" after skipping `skip_lines` to the named file (appending)
// and makes sure they reached the disk; false when anything failed.
bool copy_rows(const char* target, int skip_lines) {
    FILE* in = std::fopen(RUN_FILE_NAME, "rb");
    if (!in) return false;
    FILE* out = std::fopen(target, "ab");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char piece[128];
    bool ok = true;
    while (std::fgets(piece, sizeof piece, in)) {
        size_t len = std::strlen(piece);
        bool line_end = len > 0 && piece[len - 1] == '\n';
        if (skip_lines > 0) {
            if (line_end) --skip_lines;
            continue;
        }
        ok &= std::fwrite(piece, 1, len, out) == len;
    }
    ok &= !std::ferror(in);
    std::fclose(in);
    ok &= std::fflush(out) == 0;
    ok &= fsync(fileno(out)) == 0;
    ok &= std::fclose(out) == 0;
    return ok;
}

void remember_saved(const char* name) {
    std::snprintf(rd.last_saved, sizeof rd.last_saved, "%s", name);
    rd.rows_left_in_tmp = false;
}

} // namespace

int ask_save_runs() {
    const Choice choices[] = {{"^Yes", 28, 8, 121, 13}, {"^No", 42, 8, 110, 27}};
    const int stops[] = {27, 13, 121, 110};
    int code = ask("Save Data to Disk?", choices, 2, stops, 4);
    if (code == 121 || code == 13) return 1;
    discard_run_file();
    return 0;
}

int ask_file_exists() {
    const Choice choices[] = {
        {"^Overlay", 25, 7, 111, 13}, {"^Append", 36, 7, 97, 97}, {"^Cancel", 47, 7, 99, 27}};
    const int stops[] = {27, 13, 97, 111, 99};
    int code = ask("File already exists", choices, 3, stops, 5);
    if (code == 111 || code == 13) return 1;
    if (code == 97) return 2;
    return 0;
}

int save_name_dialog(char* name) {
    screen_hooks.popup_box(4, 7, 72, 7, "Save Data", 1);
    TextField field{FIELD_GENERAL, 8, 10, 64, "Enter File:", "", 0x70, 0xF0, 0};
    button_focus(FOCUS_RESET, 0);
    field_edit(field, FIELD_DRAW);
    buttons_suspend();
    int ok = button_create("OK", 25, 12, 78, layout.button_h, 13, 13);
    int cancel = button_create("Cancel", 45, 12, 78, layout.button_h, 27, 27);
    int code;
    do {
        code = button_poll(field_edit(field, FIELD_EDIT));
    } while (code != 13 && code != 27);
    button_remove(ok);
    button_remove(cancel);
    buttons_resume();
    screen_hooks.popup_box(4, 7, 72, 7, "", 0);
    if (code != 13) return 0;
    int n = 0;
    while (n < 64 && field.value[n] && field.value[n] != ' ') {
        name[n] = field.value[n];
        ++n;
    }
    name[n] = '\0';
    return 1;
}

int save_runs() {
    if (!acq.run_file) {
        screen_hooks.error_window("Error writing data file.");
        return 0;
    }
    if (acq.runs_done <= 0) {
        screen_hooks.error_window("No data has been saved.");
        return 0;
    }
    int closed = std::fclose(acq.run_file);
    acq.run_file = nullptr;
    if (closed != 0) {
        rd.rows_left_in_tmp = true;
        screen_hooks.error_window("Error closing data file.");
        return 0;
    }
    // From here on an abandoned save leaves the rows in "raddata.tmp" for the next run end.
    rd.rows_left_in_tmp = true;
    char name[72];
    if (!save_name_dialog(name)) return 0;
    int check = check_file_name(name);
    if (check != 1) {
        screen_hooks.error_window(file_name_message(check));
        return 0;
    }
    if (!std::strchr(name, '.')) std::strcat(name, ".tsv");
    std::string path = host_path(name);
    if (is_run_file(path.c_str())) {
        screen_hooks.error_window("Error writing data file.");
        return 0;
    }
    if (file_exists(path.c_str())) {
        switch (ask_file_exists()) {
        case 1: break; // overlay: the rename below replaces it
        case 2:
            if (!copy_rows(path.c_str(), 1)) {
                screen_hooks.error_window("Error writing data file.");
                return 0;
            }
            std::remove(RUN_FILE_NAME);
            remember_saved(name);
            return 1;
        default: return 0;
        }
    }
    if (std::rename(RUN_FILE_NAME, path.c_str()) != 0) {
        // Another file system, say: the rows are copied, and the run data file goes only once
        // they are all on the disk under the new name.
        std::remove(path.c_str());
        if (!copy_rows(path.c_str(), 0)) {
            std::remove(path.c_str());
            screen_hooks.error_window("Error writing data file.");
            return 0;
        }
        std::remove(RUN_FILE_NAME);
    }
    remember_saved(name);
    return 1;
}

void print_runs() {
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
