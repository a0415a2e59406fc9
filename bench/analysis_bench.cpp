// Cost of a full analysis of a session's whole run history (32767 runs), of the analysis one run
// at a time as the Plot and Statistics views make it at each end of count (one run added to
// 1000 or 32767), and of reading the rows back.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "rundata/rundata.h"
#include "sim/detector.h"

namespace {

constexpr int RUNS = 32767;

enum Session { RAMPS, STEADY, OVERDISPERSED, DECAY, TWO_DECAYS, DEAD_TIME };

constexpr double DEAD_TIME_S = 50e-6;

// 10 s runs, 12 s apart, on the simulated tube: ramps from 700 V to 1200 V again and again, a
// steady source at 950 V, the same with twice the Poisson variance, a decaying source, two
// decaying together, or a strong decaying source through a counter's dead time (corrected).
std::vector<AnRun> session(Session kind, int count = RUNS) {
    DetRandom rng;
    det_seed(rng, 1);
    std::vector<AnRun> runs;
    double lambda = std::log(2.0) / (RUNS * 12.0 / 4);
    for (int i = 0; i < count; ++i) {
        AnRun r;
        r.run = i + 1;
        r.volts = kind == RAMPS ? 700 + 25 * (i % 21) : 950;
        r.elapsed = 10;
        r.start = 1e9 + 12.0 * i;
        r.start_known = true;
        double mean = det_rate(500, r.volts) * r.elapsed;
        double t = 12.0 * i;
        if (kind == DECAY) mean = (2000 * std::exp(-lambda * t) + 20) * r.elapsed;
        if (kind == TWO_DECAYS)
            mean =
                (2000 * std::exp(-lambda * t) + 500 * std::exp(-lambda * t / 8) + 20) * r.elapsed;
        if (kind == DEAD_TIME) {
            double n = 5000 * std::exp(-lambda * t) + 20;
            mean = n / (1 + n * DEAD_TIME_S) * r.elapsed;
        }
        r.count = det_poisson(rng, mean);
        if (kind == OVERDISPERSED) r.count += det_poisson(rng, mean) - std::llround(mean);
        runs.push_back(r);
    }
    return runs;
}

void BM_Analyse(benchmark::State& state) {
    std::vector<AnRun> runs = session(static_cast<Session>(state.range(0)));
    AnAnalysis an;
    const double dead_time = state.range(0) == DEAD_TIME ? DEAD_TIME_S : 0;
    for (auto _ : state) {
        an_analyse(runs, an, dead_time);
        benchmark::DoNotOptimize(an.plateau.slope_pct);
    }
    std::string label = an.plateau.found ? "plateau" : an.decay.found ? "decay" : "series";
    if (an.decay.found) label += " x" + std::to_string(an.decay.components.size());
    state.SetLabel(label);
}
BENCHMARK(BM_Analyse)
    ->ArgName("ramps_steady_overdispersed_decay_two_deadtime")
    ->DenseRange(RAMPS, DEAD_TIME)
    ->Unit(benchmark::kMillisecond);

constexpr int ADDED = 300; // runs added in the one-run-at-a-time benchmark

void BM_AnalyseOneMoreRun(benchmark::State& state) {
    const int before = static_cast<int>(state.range(1));
    std::vector<AnRun> runs = session(static_cast<Session>(state.range(0)), before + ADDED);
    AnAppendState sums;
    AnAnalysis an;
    const double dead_time = state.range(0) == DEAD_TIME ? DEAD_TIME_S : 0;
    size_t n = static_cast<size_t>(before);
    an_analyse_append(std::span(runs.data(), n), sums, an, dead_time);
    for (auto _ : state) {
        an_analyse_append(std::span(runs.data(), ++n), sums, an, dead_time);
        benchmark::DoNotOptimize(an.stats.chi2);
    }
    state.counters["afresh"] = sums.full_analyses;
}
BENCHMARK(BM_AnalyseOneMoreRun)
    ->ArgNames({"ramps_steady_overdispersed_decay_two_deadtime", "runs"})
    ->ArgsProduct({benchmark::CreateDenseRange(RAMPS, DEAD_TIME, 1), {1000, RUNS}})
    ->Iterations(ADDED)
    ->Unit(benchmark::kMillisecond);

void BM_ParseRows(benchmark::State& state) {
    std::vector<std::string> rows;
    for (int i = 0; i < RUNS; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, RUN_FILE_ROW_FORMAT, i + 1, 950, 5000L + i % 100, 10.0,
                      "2:05:09 pm", "Thu Jan 05 1995");
        rows.push_back(line);
    }
    std::vector<AnRun> runs(rows.size());
    for (auto _ : state) {
        for (size_t i = 0; i < rows.size(); ++i) an_parse_row(rows[i], runs[i]);
        benchmark::DoNotOptimize(runs.back().start);
    }
}
BENCHMARK(BM_ParseRows)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
