// Wall time of pelkora --report on a run file of 32767 rows (the goal: under 0.2 s), alone and
// with each kind of figure, and on a million rows (under 1 s and 200 MB: the cost grows with the
// rows, the memory with the runs, never with the file read whole). Usage: bench_report PELKORA
// [benchmark options]
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "rundata/rundata.h"
#include "sim/detector.h"

namespace {

// Also the largest run number in the files: write_file numbers rows 1 to 32767 and then starts
// again at 1.
constexpr int ROWS = 32767;
constexpr double GOAL_S = 0.2;
constexpr int MILLION = 1000000;
constexpr double MILLION_GOAL_S = 1.0;
constexpr double MILLION_GOAL_MB = 200;
// main sets both before it writes the files or runs a benchmark; the commands are built from them.
std::string pelkora;
std::filesystem::path dir;
// The benchmarks raise or set these and main reads them after the run. A benchmark left out by a
// filter leaves its figure at 0, which cannot miss a goal.
double worst_report_s = 0, million_s = 0, million_mb = 0, rows_s = 0;

// "Sat Jan 01 2000" for days after 2000-01-01.
std::string date_after(int days) {
    static const char* WEEKDAYS[] = {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
    static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int y = 2000, left = days;
    for (;;) {
        int year_days = (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
        if (left < year_days) break;
        left -= year_days;
        ++y;
    }
    int m = 0;
    for (;; ++m) {
        static const int LENGTH[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // The comparison adds 1 to February in a leap year: 59 days less January's 31 leaves 28,
        // which is below 29, so the date is Feb 29.
        int length = LENGTH[m] + (m == 1 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0));
        if (left < length) break;
        left -= length;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %02d %d", WEEKDAYS[days % 7], MONTHS[m], left + 1, y);
    return text;
}

// A saved file as the program writes it: 10 s runs 12 s apart, a steady source at 950 V or
// ramps from 700 V to 1200 V on the simulated tube.
void write_file(const std::string& name, bool ramps, int rows = ROWS) {
    FILE* f = std::fopen((dir / name).c_str(), "wb");
    std::fprintf(f, RUN_FILE_HEADER_FORMAT, "Run", "Voltage", "Count", "Elapsed", "Time Of Day",
                 "Date");
    DetRandom rng;
    // The fixed seed gives the same counts on every run, so timings are compared on the same data.
    det_seed(rng, 1);
    for (int i = 0; i < rows; ++i) {
        // The ramp has 21 steps of 25 V, so row 20 is at 1200 V and row 21 is back at 700 V.
        int volts = ramps ? 700 + 25 * (i % 21) : 950;
        long count = static_cast<long>(det_poisson(rng, det_rate(500, volts) * 10));
        // Each row is stamped 10 s after its start: row 0 at 10 s, row 1 at 22 s.
        long t = 12L * i + 10;
        int h = static_cast<int>(t / 3600 % 24);
        char tod[32];
        // Row 3600 has t = 43210 and gives "12:00:10 pm"; row 3900 has t = 46810, hour 13, and
        // gives "1:00:10 pm". The hour after midnight is written as 0.
        std::snprintf(tod, sizeof tod, "%d:%02d:%02d %s", h > 12 ? h - 12 : h,
                      static_cast<int>(t / 60 % 60), static_cast<int>(t % 60),
                      h < 12 ? "am" : "pm");
        std::fprintf(f, RUN_FILE_ROW_FORMAT, i % 32767 + 1, volts, count, 10.0, tod,
                     date_after(static_cast<int>(t / 86400)).c_str());
    }
    std::fclose(f);
}

// An empty plot name means the text report alone. Only those runs count towards the goal; the
// figures are timed for display.
void BM_Report(benchmark::State& state, const char* file, const char* plot) {
    std::string cmd = "'" + pelkora + "' --report '" + (dir / file).string() + "'";
    if (plot[0]) cmd += std::string(" --plot '") + (dir / plot).string() + "'";
    cmd += " > /dev/null";
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pelkora --report failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    // The library may call this function several times while it settles the iteration count, so
    // this keeps the slowest mean of all the passes and both files.
    if (!plot[0]) worst_report_s = std::max(worst_report_s, mean);
    if (std::string(file) == "series.tsv" && !plot[0]) rows_s = mean;
}

// The million rows: wall time, and the largest resident size of the report's process.
void BM_MillionRows(benchmark::State& state, const char* format) {
    // exec puts the program in the shell's place, so the process measured is the report itself.
    std::string cmd = "exec '" + pelkora + "' --report '" + (dir / "million.tsv").string() +
                      "' --format " + format + " > /dev/null";
    double total = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("pelkora --report failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    rusage use{};
    getrusage(RUSAGE_CHILDREN, &use);
    // The children's ru_maxrss is the largest single process waited for so far, not a sum, and it
    // never falls. Linux gives it in KiB.
    million_mb = std::max(million_mb, use.ru_maxrss / 1024.0);
    double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    million_s = std::max(million_s, mean);
    state.counters["peak_MB"] = use.ru_maxrss / 1024.0;
    state.counters["us_per_row"] = 1e6 * mean / MILLION;
}
// Registered ahead of BM_Report so that the memory of the plotting runs is not in the peak. The
// work is done in a child process, hence real time rather than this process's own processor time.
BENCHMARK_CAPTURE(BM_MillionRows, text, "text")
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MillionRows, json, "json")
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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
    // Drops PELKORA from the arguments: the program name moves up one place, so the library sees
    // only its own options after it.
    argv[1] = argv[0];
    ++argv;
    --argc;
    // The process id keeps two benchmarks running at once out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("bench_report_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    write_file("series.tsv", false);
    write_file("ramps.tsv", true);
    // All three files must exist before RunSpecifiedBenchmarks, which is when the registered
    // benchmarks run.
    write_file("million.tsv", false, MILLION);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    // The row ratio is 1000000 / 32767, about 30.5; a time ratio near it means the cost grows in
    // step with the rows.
    std::printf("--report: %d rows %.3f s, %d rows %.3f s (%.1f times the time for %.1f times "
                "the rows), peak %.0f MB\n",
                ROWS, rows_s, MILLION, million_s, rows_s > 0 ? million_s / rows_s : 0,
                double(MILLION) / ROWS, million_mb);
    int status = 0;
    if (worst_report_s > GOAL_S) {
        std::fprintf(stderr, "pelkora --report on %d rows took %.3f s, over the %.1f s goal\n",
                     ROWS, worst_report_s, GOAL_S);
        status = 1;
    }
    // Time and memory are each the worst of the text and json reports, so both formats must meet
    // both goals.
    if (million_s > MILLION_GOAL_S || million_mb > MILLION_GOAL_MB) {
        std::fprintf(stderr,
                     "pelkora --report on %d rows took %.3f s and %.0f MB, over the %.1f s and "
                     "%.0f MB goals\n",
                     MILLION, million_s, million_mb, MILLION_GOAL_S, MILLION_GOAL_MB);
        status = 1;
    }
    return status;
}
