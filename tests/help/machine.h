// The virtual machine for the help viewer tests: headless, simulated time, the display board
// set up, small help files written by the tests, and an actor that plays input from the
// timer tick while the viewer's own loop runs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/scrbar.h"
#include "help/help.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/mouse.h"
#include "host/video.h"
#include "screen/board.h"
#include "window/win.h"

// Files the tests write; removed when the test program ends.
inline std::vector<std::string>& temp_files() {
    static std::vector<std::string> files;
    static const bool registered = [] {
        std::atexit([] {
            for (const std::string& path : temp_files()) std::remove(path.c_str());
        });
        return true;
    }();
    (void)registered;
    return files;
}

inline std::string temp_path(const std::string& stem) {
    static int serial = 0;
    std::string path = testing::TempDir() + "pelkora_help_" + std::to_string(getpid()) + "_" +
                       std::to_string(serial++) + "_" + stem;
    temp_files().push_back(path);
    return path;
}

// A headless machine on simulated time (an empty session script) in a graphics mode.
inline void start_machine(int mode = 0x12) {
    const std::string script = temp_path("script");
    std::ofstream(script) << "";
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script;
    host_start(cfg);
    std::remove(script.c_str()); // read at the start
    host_video_set_mode(mode);
    button_screen_init();
    scrbar_init();
    help_init();
}

// A help file with the given lines (LF line ends unless crlf); returns its path.
inline std::string write_help(const std::vector<std::string>& lines, bool crlf = false) {
    const std::string path = temp_path("PLKRHELP");
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : lines) out << line << (crlf ? "\r\n" : "\n");
    return path;
}

inline uint8_t px(int x, int y) {
    return host_fb()[y * VIDEO_W + x];
}

inline std::vector<uint8_t> frame() {
    return std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * host_video_height());
}

// The characters recorded in cells col .. col + n - 1 of a row.
inline std::string row_text(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(cell_char(col + i, row));
    return s;
}

// Reads back n glyphs drawn at pixel (x, y) in colour fg: each cell's set pixels are
// compared with a glyph table (by default the mode's). '?' where no glyph matches.
inline std::string glyphs_at(int x, int y, int n, uint8_t fg, const uint8_t* font = nullptr,
                             int h = 0) {
    if (!font) {
        h = host_char_height();
        font = host_font(h);
    }
    std::string s;
    for (int i = 0; i < n; ++i) {
        uint8_t rows[16] = {};
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < 8; ++c)
                if (px(x + 8 * i + c, y + r) == fg) rows[r] |= static_cast<uint8_t>(0x80 >> c);
        char found = '?';
        for (int ch = 32; ch < 256 && found == '?'; ++ch) {
            bool same = true;
            for (int r = 0; r < h && same; ++r) same = font[ch * h + r] == rows[r];
            if (same) found = static_cast<char>(ch);
        }
        s += found;
    }
    return s;
}

// Key words as the keyboard buffer holds them: scan code << 8 | character.
constexpr uint16_t W_TAB = 0x0F09, W_ENTER = 0x1C0D, W_ESC = 0x011B;
constexpr uint16_t W_UP = 0x4800, W_DOWN = 0x5000;
constexpr uint16_t W_ALT_D = 0x2000, W_D = 0x2064, W_ALT_C = 0x2E00, W_ALT_B = 0x3000;

// Plays steps from the timer tick, one step a tick, while a modal loop runs. A step returns
// false to be tried again at the next tick (waiting for something).
struct Actor {
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    TickVector previous = nullptr;
};
inline Actor*& current_actor() {
    static Actor* a = nullptr;
    return a;
}
inline void actor_tick() {
    Actor* a = current_actor();
    if (a && a->next < a->steps.size() && a->steps[a->next]()) ++a->next;
    if (a && a->previous) a->previous();
}
inline void actor_start(Actor& a) {
    current_actor() = &a;
    a.previous = host_tick_vector_get();
    host_tick_vector_set(actor_tick);
}
inline void actor_stop(Actor& a) {
    host_tick_vector_set(a.previous);
    current_actor() = nullptr;
}

// Step builders.
inline std::function<bool()> key(uint16_t word) {
    return [word] {
        host_key_push(word);
        return true;
    };
}
inline std::function<bool()> mouse(int x, int y, bool down) {
    return [x, y, down] {
        host_mouse_set(x, y, down ? MOUSE_LEFT : 0);
        return true;
    };
}
inline std::function<bool()> check(std::function<void()> f) {
    return [f] {
        f();
        return true;
    };
}
// Waits until the viewer's loop runs (its file is open), then one tick more.
inline std::vector<std::function<bool()>> viewer_running() {
    return {[] { return help_state().file != nullptr; }, [] { return true; }};
}
