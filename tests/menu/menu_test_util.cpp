/*
 * Builds the machine and menu state the tests start from, then feeds it input. A start runs in a
 * fixed order: host, video mode, buttons, menu_init, then the descriptor and colours, and last
 * MENU_LOAD. Because an open menu holds control inside menu_poll, later input comes from an
 * IdleDriver, whose steps the host calls while the program waits.
 */
#include "menu_test_util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "controls/button.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/mouse.h"
#include "host/video.h"
#include "screen/board.h"
#include "state/events.h"
#include "window/win.h"

// ptrs points into the strings of lines, so changing a line or copying the object leaves pointers
// that do not belong to the new text; build a new Descriptor instead.
Descriptor::Descriptor(std::vector<std::string> text) : lines(std::move(text)) {
    for (const std::string& s : lines) ptrs.push_back(s.c_str());
}

void Descriptor::use() {
    menu_use_table(1, ptrs.data(), int(ptrs.size()));
}

std::vector<std::string> builtin_lines() {
    return std::vector<std::string>(menu_builtin, menu_builtin + menu_builtin_lines);
}

std::string write_file(const std::string& stem, const std::string& text) {
    // Every file written is removed when the test program ends, also after a failed test.
    static std::vector<std::string> written;
    // The process that wrote the first file owns them all. A forked death-test child also runs the
    // exit handler, and without this check it would delete files the parent still needs.
    static const pid_t owner = getpid();
    if (written.empty())
        std::atexit([] {
            if (getpid() == owner)
                for (const std::string& p : written) std::remove(p.c_str());
        });
    static int n = 0;
    std::string path =
        "menu_test_" + std::to_string(getpid()) + "_" + std::to_string(++n) + "_" + stem;
    std::ofstream(path, std::ios::binary) << text;
    written.push_back(path);
    return path;
}

HostConfig virtual_config() {
    HostConfig cfg;
    cfg.headless = true;
    // Simulated time with no input from the script and no end of it in sight.
    cfg.script = write_file("script.txt", "wait 100000000\nmove 0 0\n");
    return cfg;
}

void start_screen(int video_mode) {
    host_start(virtual_config());
    host_video_set_mode(video_mode);
    button_screen_init();
    menu_init();
}

void set_program_colours() {
    menu_set_normal_bg(0xF0);
    menu_set_normal_fg(0);
    menu_set_hot_bg(0xF0);
    menu_set_hot_fg(4);
    menu_set_highlight_bg(0);
    menu_set_highlight_fg(15);
    menu_set_margin(1);
}

void start_menu(Descriptor* descriptor) {
    start_screen();
    if (descriptor != nullptr)
        descriptor->use();
    else
        menu_use_table(1, menu_builtin, menu_builtin_lines);
    set_program_colours();
    menu_poll(MENU_LOAD);
}

uint16_t key_word(int code) {
    // Codes from 256 up go into the high byte with a zero low byte: 315 gives 59 << 8 = 0x3B00.
    return code < 256 ? uint16_t(code) : uint16_t((code - 256) << 8);
}

void push_keys(const std::vector<int>& codes) {
    for (int c : codes) host_key_push(key_word(c));
}

IdleDriver::IdleDriver() {
    source_ = host_add_due_source([this]() -> int64_t {
        // At most one step runs per call, so the menu can react between two steps. next_ moves on
        // before the action runs.
        if (next_ < steps_.size() && steps_[next_].cond()) steps_[next_++].act();
        return INT64_MAX;
    });
}

IdleDriver::~IdleDriver() {
    // The registered callback holds this, so it must not outlive the driver.
    host_remove_due_source(source_);
}

IdleDriver& IdleDriver::then(Act act) {
    steps_.push_back({[] { return true; }, std::move(act)});
    return *this;
}

IdleDriver& IdleDriver::when(Cond cond, Act act) {
    steps_.push_back({std::move(cond), std::move(act)});
    return *this;
}

int cell_x(int col) {
    return col * cell_w + cell_w / 2;
}
int cell_y(int row) {
    return row * cell_h + cell_h / 2;
}

void mouse_at(int col, int row, bool down) {
    host_mouse_set(cell_x(col), cell_y(row), down ? MOUSE_LEFT : 0);
}

int poll_until_event(int turns) {
    for (int i = 0; i < turns; i++) {
        int r = menu_poll(MENU_POLL);
        if (r != -1) return r;
    }
    return -1;
}

std::string cells_text(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char(cell_char(int16_t(col + i), int16_t(row)));
    return s;
}

int top_window() {
    int n = win_stack_count();
    return n > 0 ? win_stack_handle(n - 1) : -1;
}
