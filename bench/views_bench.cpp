// CPU cost of the display updates the acquisition cycle makes every second: one refresh of a
// digital view (four queries on the simulated wire, the big number, the elapsed time box, the
// status panel) and one needle move of the analog meter; of the Plot and Statistics views
// with a short (1000 runs) and a long (32767 runs) session: a redraw from what the views keep,
// and an end of count (one new run analysed and drawn); and of the Rate view's redraw at each
// reading with an hour of readings held.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/mainscreen.h"
#include "app/settings.h"
#include "app/startup.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "host/machine.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/serial.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/scheme.h"
#include "views/meter.h"
#include "views/plotviews.h"
#include "views/rateview.h"
#include "views/views.h"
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
    program_screen_init(1);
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

// A session of runs straight into the history: 10 s counts back to back from 00:00 on
// Thu Jan 05 1995, Poisson-like counts about each voltage's rate.
struct SessionFill {
    uint64_t seed = 12345;
    int added = 0;
    bool ramp = false;

    double uniform() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
    }
    void add(int runs) {
        const char* const weekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
        for (int k = 0; k < runs; ++k, ++added) {
            int i = added;
            int volts = ramp ? 700 + 25 * (i % 21) : 1000;
            double rate = volts < 800 ? 0.2 : volts < 875 ? 500.0 * (volts - 800) / 75 : 500;
            if (volts > 1100) rate = 5000;
            double mean = rate * 10;
            double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307 * uniform());
            int end = 10 * (i + 1), day = end / 86400, s = end % 86400, h = s / 3600;
            char tod[16], date[20];
            std::snprintf(tod, sizeof tod, "%d:%02d:%02d %s", h > 12 ? h - 12 : h, s / 60 % 60,
                          s % 60, h < 12 ? "am" : "pm");
            std::snprintf(date, sizeof date, "%s Jan %02d 1995", weekdays[day % 7], 5 + day);
            ++acq.runs_done;
            acq.high_voltage = static_cast<int16_t>(volts);
            acq.gross_count =
                static_cast<int32_t>(std::max(0.0, std::round(mean + std::sqrt(mean) * gauss)));
            acq.elapsed_time = 1000;
            history_add(tod, date);
        }
    }
};

void fill_history(int runs, bool ramp) {
    rundata_init();
    SessionFill fill;
    fill.ramp = ramp;
    fill.add(runs);
}

constexpr int SESSION_RUNS = 32767;
constexpr int SHORT_SESSION = 1000;
constexpr int NEW_RUNS = 300; // ends of count timed in the per-run benchmarks

void show(int view) {
    if (view == VIEW_PLOT)
        show_plot_view();
    else
        show_statistics_view();
}

// A redraw that brings no new run (the view chosen again, a box closed over it): the picture
// from what is kept, with no analysis.
void redraw_view(benchmark::State& state, int view, bool ramp) {
    start_program();
    fill_history(static_cast<int>(state.range(0)), ramp);
    show(view);
    for (auto _ : state) redraw_analysis_view();
    state.counters["runs"] = static_cast<double>(session_runs().size());
    host_shutdown();
}

// An end of count: one new run recorded, analysed and drawn, as the acquisition cycle does it.
void end_of_count(benchmark::State& state, int view, bool ramp) {
    start_program();
    rundata_init();
    SessionFill fill;
    fill.ramp = ramp;
    fill.add(static_cast<int>(state.range(0)));
    show(view);
    for (auto _ : state) {
        fill.add(1);
        acq_views.show_analysis();
    }
    state.counters["runs"] = static_cast<double>(session_runs().size());
    host_shutdown();
}

// Each view on a ramp and on a series, at both session lengths; the names say which.
#define VIEW_BENCH(kind, name, view, ramp, iterations)                                             \
    BENCHMARK_CAPTURE(kind, name, view, ramp)                                                      \
        ->Arg(SHORT_SESSION)                                                                       \
        ->Arg(SESSION_RUNS)                                                                        \
        ->Iterations(iterations)                                                                   \
        ->Unit(benchmark::kMillisecond)

constexpr int REDRAWS = 2000;
VIEW_BENCH(redraw_view, PlotViewRamp, VIEW_PLOT, true, REDRAWS);
VIEW_BENCH(redraw_view, PlotViewSeries, VIEW_PLOT, false, REDRAWS);
VIEW_BENCH(redraw_view, StatisticsViewSeries, VIEW_STATISTICS, false, REDRAWS);
VIEW_BENCH(redraw_view, StatisticsViewRamp, VIEW_STATISTICS, true, REDRAWS);
VIEW_BENCH(end_of_count, PlotViewSeries, VIEW_PLOT, false, NEW_RUNS);
VIEW_BENCH(end_of_count, PlotViewRamp, VIEW_PLOT, true, NEW_RUNS);
VIEW_BENCH(end_of_count, StatisticsViewSeries, VIEW_STATISTICS, false, NEW_RUNS);

// The first look at a long session: every row of the history parsed as the report reads a file.
void BM_SessionRunsFromTheWholeHistory(benchmark::State& state) {
    start_program();
    fill_history(SESSION_RUNS, false);
    for (auto _ : state) {
        plot_views_init();
        benchmark::DoNotOptimize(session_runs().data());
    }
    host_shutdown();
}
BENCHMARK(BM_SessionRunsFromTheWholeHistory)->Unit(benchmark::kMillisecond);

// The redraw at each reading with the ring full: an hour of readings a second apart, in runs
// of a minute (ten boundaries in the ten minutes shown), Poisson-like about 500 cps.
void BM_RateViewRedrawHour(benchmark::State& state) {
    start_program();
    acq.link_disabled = true; // the readings are made here, not by the counter
    rundata_init();
    uint64_t seed = 12345;
    auto uniform = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int i = 0; i < RATE_READINGS_MAX; ++i) {
        host_advance_to(host_now_us() + 1000000);
        const int second = i % 60 + 1;
        if (second == 1) acq.gross_count = 0;
        acq.runs_done = static_cast<int16_t>(i / 60);
        double gauss = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307 * uniform());
        acq.counts_per_second = static_cast<int32_t>(std::lround(500 + std::sqrt(500.0) * gauss));
        acq.counts_per_minute = acq.counts_per_second * 60;
        acq.gross_count += acq.counts_per_second;
        acq.elapsed_time = second * 100;
        rate_reading_take();
    }
    acq.rate_unit = 0;
    show_rate_view();
    for (auto _ : state) redraw_rate_view();
    state.counters["readings"] = rate_readings_count();
    host_shutdown();
}
BENCHMARK(BM_RateViewRedrawHour)->Unit(benchmark::kMillisecond);

// The views' goals, checked on the figures of this run: every redraw and end of count of the
// Plot and Statistics views under 5 ms at 32767 runs; a redraw from what the views keep, and an
// end of count (one run added to the analysis' running sums), at 32767 runs no dearer than at
// 1000 runs plus a millisecond.
class GoalReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms; // real time per iteration, by benchmark name

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            ms[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                     benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                                     benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
};

int check_goals(const GoalReporter& r) {
    int failed = 0;
    const std::string long_session = "/" + std::to_string(SESSION_RUNS);
    const std::string short_session = "/" + std::to_string(SHORT_SESSION);
    for (const auto& [name, ms] : r.ms) {
        if (name.find("RateViewRedrawHour") != std::string::npos) {
            bool ok = ms < 2.0;
            std::printf("goal %s: %.3f ms with an hour of readings (under 2 ms) %s\n", name.c_str(),
                        ms, ok ? "met" : "MISSED");
            failed += !ok;
            continue;
        }
        if (name.find("View") == std::string::npos || name.find(long_session) == std::string::npos)
            continue;
        bool ok = ms < 5.0;
        std::printf("goal %s: %.3f ms at %d runs (under 5 ms) %s\n", name.c_str(), ms, SESSION_RUNS,
                    ok ? "met" : "MISSED");
        failed += !ok;
        std::string base = name.substr(0, name.find(long_session)), short_name = name;
        short_name.replace(name.find(long_session), long_session.size(), short_session);
        auto at_short = r.ms.find(short_name);
        if (at_short == r.ms.end()) continue;
        bool flat = ms <= at_short->second + 1.0;
        std::printf("goal %s: %.3f ms at %d runs against %.3f ms at %d (ratio %.2f) %s\n",
                    base.c_str(), ms, SESSION_RUNS, at_short->second, SHORT_SESSION,
                    ms / at_short->second, flat ? "met" : "MISSED");
        failed += !flat;
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return check_goals(reporter);
}
