// A headless machine on simulated time with the display board set up, for the screen tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/machine.h"
#include "host/mouse.h"
#include "host/video.h"
#include "menu/input.h"
#include "screen/board.h"

// Starts a fresh machine in a graphics mode, with or without a mouse, and sets up the board.
inline void start_board(int mode = VIDEO_MODE_VGA, bool mouse = true) {
    // The script is read whole when the machine starts, so its file goes at once.
    const std::string script = "screen_test_" + std::to_string(getpid()) + ".txt";
    std::ofstream(script) << "wait 3600000\n"; // keeps the session alive while a test runs
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script;
    cfg.no_mouse = !mouse;
    host_start(cfg);
    std::remove(script.c_str());
    host_video_set_mode(mode);
    display_board_init();
}

inline uint8_t px(int x, int y) {
    return host_fb()[y * VIDEO_W + x];
}
inline void set_px(int x, int y, uint8_t c) {
    host_fb()[y * VIDEO_W + x] = c;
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
