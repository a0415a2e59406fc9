// The virtual machine for the tests of the screen, input, window and control layers:
// headless, on simulated time, with the display board set up; an optional session script
// moves the mouse while a loop of the program runs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "controls/button.h"
#include "host/clock.h"
#include "host/machine.h"
#include "host/mouse.h"
#include "host/video.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/caret.h"
#include "screen/fatal.h"
#include "screen/vga.h"
#include "window/win.h"

inline void start_machine(const std::string& script = "", int mode = 0x12, bool mouse = true) {
    static int serial = 0;
    const std::string path = testing::TempDir() + "pelkora_test_" + std::to_string(getpid()) + "_" +
                             std::to_string(serial++) + ".script";
    std::ofstream(path) << script << "\nwait 100000\n";
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = path;
    cfg.no_mouse = !mouse;
    host_start(cfg);
    std::remove(path.c_str()); // the machine has read the whole script
    host_video_set_mode(mode);
    button_screen_init();
}

inline uint8_t px(int x, int y) {
    return host_fb()[y * VIDEO_W + x];
}

inline std::vector<uint8_t> frame() {
    return std::vector<uint8_t>(host_fb(), host_fb() + VIDEO_W * host_video_height());
}

inline std::vector<uint8_t> cells() {
    std::vector<uint8_t> v;
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_cols; ++c) {
            v.push_back(cell_char(c, r));
            v.push_back(cell_attr(c, r));
        }
    }
    return v;
}

// Something to restore: text in every cell and diagonal lines of every colour.
inline void busy_screen() {
    for (int r = 0; r < screen_rows; ++r) {
        for (int c = 0; c < screen_cols; ++c) {
            cell_put(c, r, static_cast<uint8_t>('A' + (c + r) % 26),
                     static_cast<uint8_t>(((c + r) % 16) << 4 | (15 - (c % 16))));
        }
    }
    uint8_t* fb = host_fb_rows(0, host_video_height());
    for (int y = 0; y < host_video_height(); y += 3) {
        for (int x = 0; x < VIDEO_W; x += 5)
            fb[y * VIDEO_W + x] = static_cast<uint8_t>((x + y) % 16);
    }
}

// Turns of a polling loop, letting simulated time jump to the next due event in between,
// until the loop reports something other than -1 or ms of session time have passed.
template <typename Turn> int turns_until(Turn turn, int ms = 5000) {
    const int64_t end = host_now_us() + int64_t(ms) * 1000;
    while (host_now_us() < end) {
        const int r = turn();
        if (r != -1) return r;
        host_idle();
    }
    return -1;
}

// Starts a fresh machine in a graphics mode, with or without a mouse, and sets up the board.
inline void start_board(int mode = VIDEO_MODE_VGA, bool mouse = true) {
    // The script is read whole when the machine starts, so its file goes at once.
    const std::string script = "pelkora_board_" + std::to_string(getpid()) + ".txt";
    std::ofstream(script) << "wait 3600000\n"; // keeps the session alive while a test runs
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script;
    cfg.no_mouse = !mouse;
    host_start(cfg);
    std::remove(script.c_str());
    host_video_set_mode(mode);
    button_screen_init();
}

inline void set_px(int x, int y, uint8_t c) {
    host_fb_rows(y, y + 1)[x] = c;
}

// Fills the whole picture with a pattern in which neighbouring pixels differ.
inline void fill_pattern() {
    for (int y = 0; y < host_video_height(); ++y)
        for (int x = 0; x < VIDEO_W; ++x) set_px(x, y, static_cast<uint8_t>((x * 7 + y * 3) % 16));
}

inline uint8_t pattern_at(int x, int y) {
    return static_cast<uint8_t>((x * 7 + y * 3) % 16);
}

// Glyph bit of character ch at (col, row) in the current font.
inline bool glyph_bit(uint8_t ch, int col, int row) {
    const int h = host_char_height();
    return (host_font(h)[ch * h + row] & (0x80 >> col)) != 0;
}

// Checks that the glyph of ch is drawn opaque at (x, y) in the colours of attr.
inline void expect_glyph(uint8_t ch, int x, int y, uint8_t attr) {
    const int h = host_char_height();
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < 8; ++col) {
            const uint8_t want = glyph_bit(ch, col, row) ? attr & 15 : attr >> 4;
            ASSERT_EQ(px(x + col, y + row), want)
                << "char " << int(ch) << " pixel " << col << "," << row;
        }
}
