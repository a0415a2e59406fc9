// The program brought up to its main screen's layers on a headless machine on simulated time:
// graphics, the display board, the colour scheme and the layout.
#pragma once
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "app/scheme.h"
#include "app/startup.h"
#include "app/state.h"
#include "app/views.h"
#include "graphics/graphics.h"
#include "host/machine.h"
#include "host/video.h"
#include "screen/board.h"

inline void start_program_layers(const std::vector<std::string>& switches = {})
{
    static int n = 0;
    std::string script = "app_fixture_" + std::to_string(getpid()) + "_" + std::to_string(++n);
    std::ofstream(script).close();
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script;
    host_start(cfg);
    std::remove(script.c_str());
    graphics_init();
    std::vector<std::string> args{"pelkora"};
    args.insert(args.end(), switches.begin(), switches.end());
    StartOptions opt = read_switches(args);
    graphics_start(opt);
    display_board_init();
    views_init();
    scheme_choose(opt.colour_scheme);
    layout_compute(video_mode, screen_max_x, screen_max_y);
    acq = AcqState{};
}

inline int pixel(int x, int y) { return host_fb()[y * VIDEO_W + x]; }

// A hash of the whole picture, to tell whether anything was drawn.
inline uint64_t picture_hash()
{
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < VIDEO_W * host_video_height(); ++i) h = (h ^ host_fb()[i]) * 1099511628211ull;
    return h;
}
