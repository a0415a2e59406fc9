// The program brought up to its main screen's layers on a headless machine on simulated time:
// graphics, the display board, the colour scheme and the layout.
#pragma once
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "app/mainscreen.h"
#include "app/settings.h"
#include "app/startup.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/ports.h"
#include "host/video.h"
#include "link/counter.h"
#include "link/serial.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/scheme.h"
#include "views/views.h"
#include "window/win.h"

// The script plays keys and the mouse on simulated time while the program polls.
inline void start_program_layers(const std::vector<std::string>& switches = {},
                                 HostConfig cfg = HostConfig{}, const std::string& keys = "") {
    static int n = 0;
    std::string script = "app_fixture_" + std::to_string(getpid()) + "_" + std::to_string(++n);
    std::ofstream(script) << keys;
    cfg.headless = true;
    cfg.script = script;
    host_start(cfg);
    std::remove(script.c_str());
    graphics_init();
    std::vector<std::string> args{"pelkora"};
    args.insert(args.end(), switches.begin(), switches.end());
    StartOptions opt = read_switches(args);
    graphics_start(opt);
    program_screen_init(opt.colour_scheme);
    acq = AcqState{};
}

inline int pixel(int x, int y) {
    return host_fb()[y * VIDEO_W + x];
}

// A hash of the whole picture, to tell whether anything was drawn.
inline uint64_t picture_hash() {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < VIDEO_W * host_video_height(); ++i)
        h = (h ^ host_fb()[i]) * 1099511628211ull;
    return h;
}

// The layers, the simulated counter on COM1 with its wire trace, and start-up's exchange.
inline std::string start_program_linked(const std::string& sim_set = "",
                                        const std::string& script = "") {
    static int n = 0;
    std::string trace = "app_trace_" + std::to_string(getpid()) + "_" + std::to_string(++n);
    HostConfig cfg;
    cfg.com[0] = "sim";
    cfg.com[1] = cfg.com[2] = cfg.com[3] = "none";
    cfg.sim.trace = trace;
    cfg.sim.set = sim_set;
    start_program_layers({}, cfg, script);
    serial_setup();
    reset_acquisition_state();
    reset_counter_values();
    counter_command(CMD_STARTUP, 0);
    read_counter_settings();
    return trace;
}

// The bytes the PC sent so far, as the trace file holds them.
inline std::vector<int> sent_bytes(const std::string& trace) {
    host_shutdown(); // closes the trace
    std::vector<int> out;
    std::ifstream in(trace);
    double ms;
    std::string dir, hex;
    while (in >> ms >> dir >> hex)
        if (dir == ">") out.push_back(std::stoi(hex, nullptr, 16));
    std::remove(trace.c_str());
    return out;
}

inline bool sent_pair(const std::vector<int>& out, int a, int b) {
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == a && out[i + 1] == b) return true;
    return false;
}

inline void push_keys(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) host_key_push(w);
}
