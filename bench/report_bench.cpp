// Wall time of pelkora --report on a run file of 32767 rows (the goal: under 0.2 s), alone and
// with each kind of figure. Usage: bench_report PELKORA [benchmark options]
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "rundata/rundata.h"
#include "sim/detector.h"

namespace {

constexpr int ROWS = 32767;
constexpr double GOAL_S = 0.2;
std::string pelkora;
std::filesystem::path dir;
// Largest mean seen over the text-only reports, in seconds. It stays 0 when a filter leaves those
// cases out, and the goal then counts as met.
double worst_report_s = 0;

// A saved file as the program writes it: 10 s runs 12 s apart, a steady source at 950 V or
// ramps from 700 V to 1200 V on the simulated tube.
void write_file(const std::string& name, bool ramps) {
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    std::fprintf(f, RUN_FILE_HEADER_FORMAT, "Run", "Voltage", "Count", "Elapsed", "Time Of Day",
                 "Date");
    DetRandom rng;
    // A fixed seed gives the same counts in each run of the benchmark, so timings compare like
    // with like.
    det_seed(rng, 1);
    for (int i = 0; i < ROWS; ++i) {
        int volts = ramps ? 700 + 25 * (i % 21) : 950;
        long count = static_cast<long>(det_poisson(rng, det_rate(500, volts) * 10));
        // Seconds from the first midnight to the end of run i. The last row gives 12 * 32766 + 10
        // = 393202, and 393202 / 86400 = 4, the last entry of dates. From 36000 rows on, the five
        // dates are just used up, so a larger ROWS needs more of them.
        int t = 12 * i + 10, h = (t / 3600) % 24;
        char tod[20];
        std::snprintf(tod, sizeof tod, "%d:%02d:%02d %s", h > 12 ? h - 12 : h, (t / 60) % 60,
                      t % 60, h < 12 ? "am" : "pm");
        const char* dates[] = {"Sat Jan 01 2000", "Sun Jan 02 2000", "Mon Jan 03 2000",
                               "Tue Jan 04 2000", "Wed Jan 05 2000"};
        std::fprintf(f, RUN_FILE_ROW_FORMAT, i % 32767 + 1, volts, count, 10.0, tod,
                     dates[t / 86400]);
    }
    std::fclose(f);
}

void BM_Report(benchmark::State& state, const char* file, const char* plot) {
    std::string cmd = "'" + pelkora + "' --report '" + (dir / file).string() + "'";
    if (plot[0]) cmd += std::string(" --plot '") + (dir / plot).string() + "'";
    cmd += " > /dev/null";
    // Timed by hand beside the library's own clock, because main needs the mean for its goal
    // check.
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pelkora --report failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    // The library may call this function several times while it settles on an iteration count, and
    // each call's mean competes here. Reports with a figure are left out of the goal.
    if (!plot[0]) worst_report_s = std::max(worst_report_s, mean);
}

// Real time is used because the work happens in a child process, which this process's own
// processor time would miss.
BENCHMARK_CAPTURE(BM_Report, series_text, "series.tsv", "")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, ramps_text, "ramps.tsv", "")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, series_png, "series.tsv", "series.png")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, series_svg, "series.tsv", "series.svg")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, ramps_pdf, "ramps.tsv", "ramps.pdf")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_report PELKORA [benchmark options]\n");
        return 2;
    }
    pelkora = argv[1];
    // Drops PELKORA from the arguments once it is saved: "bench_report PELKORA --x" reaches the
    // library as "bench_report --x".
    argv[1] = argv[0];
    ++argv;
    --argc;
    dir = std::filesystem::temp_directory_path() / ("bench_report_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Both files must exist before the benchmarks run, since the cases hold only their names.
    write_file("series.tsv", false);
    write_file("ramps.tsv", true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    if (worst_report_s > GOAL_S) {
        std::fprintf(stderr, "pelkora --report on %d rows took %.3f s, over the %.1f s goal\n",
                     ROWS, worst_report_s, GOAL_S);
        return 1;
    }
    return 0;
}
