// CPU cost of the display updates the acquisition cycle makes every second: one refresh of a
// digital view (four queries on the simulated wire, the big number, the elapsed time box, the
// status panel) and one needle move of the analog meter.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "app/mainscreen.h"
#include "app/meter.h"
#include "app/scheme.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/views.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "host/machine.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/serial.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "window/win.h"

namespace {

// The program up to its main screen on a headless machine with the simulated counter.
void start_program() {
    std::string script = "bench_views_" + std::to_string(getpid()) + ".txt";
    std::ofstream(script) << "wait 100000000\n";
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script;
    cfg.com[0] = "sim";
    cfg.com[1] = cfg.com[2] = cfg.com[3] = "none";
    cfg.sim.set = "time=0,hv=1000";
    host_start(cfg);
    std::remove(script.c_str());
    graphics_init();
    StartOptions opt = read_switches({"pelkora"});
    graphics_start(opt);
    display_board_init();
    win_init();
    button_init();
    views_init();
    screen_hooks_install();
    scheme_choose(1);
    layout_compute(video_mode, screen_max_x, screen_max_y);
    serial_setup();
    reset_acquisition_state();
    reset_counter_values();
    counter_command(CMD_STARTUP, 0);
    read_counter_settings();
    counter_command(CMD_COUNT, 0); // counting, so the values change
}

void BM_DigitalViewRefresh(benchmark::State& state) {
    start_program();
    acq.rate_unit = 0;
    show_digital_view(true, 2);
    for (auto _ : state) acq_refresh();
    host_shutdown();
}
BENCHMARK(BM_DigitalViewRefresh)->Unit(benchmark::kMicrosecond);

// The drawing alone: with the link disabled the four queries return at once.
void BM_DigitalViewRedraw(benchmark::State& state) {
    start_program();
    acq.rate_unit = 0;
    show_digital_view(true, 2);
    acq.link_disabled = true;
    int32_t n = 0;
    for (auto _ : state) {
        acq.counts_per_second = n++ % 10000000;
        acq_refresh();
    }
    host_shutdown();
}
BENCHMARK(BM_DigitalViewRedraw)->Unit(benchmark::kMicrosecond);

void BM_NeedleMove(benchmark::State& state) {
    start_program();
    acq.rate_unit = 0;
    draw_meter();
    int32_t rate = 0;
    for (auto _ : state) {
        update_meter(rate);
        rate = (rate + 37) % 10; // stays in range 0: a needle move, no relabelling
    }
    host_shutdown();
}
BENCHMARK(BM_NeedleMove)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
