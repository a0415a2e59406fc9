// The histogram's bins follow the number of runs (Sturges' rule, ceil(log2 n) + 1, at most 24)
// rather than filling 24 bins with a run or two each, and hold whole counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/analysis.h"

namespace {

// n runs of 10 s with Poisson-like counts about mean (a fixed sequence of normal deviates).
std::vector<AnSeriesPoint> series_of(int n, double mean) {
    std::vector<AnSeriesPoint> s;
    uint64_t seed = 99;
    auto uniform = [&seed]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (static_cast<double>(seed >> 11) + 0.5) / 9007199254740992.0;
    };
    for (int i = 0; i < n; ++i) {
        double g = std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307 * uniform());
        AnSeriesPoint p;
        p.run = i + 1;
        p.count = std::max<int64_t>(0, std::llround(mean + std::sqrt(mean) * g));
        p.elapsed = 10;
        p.t = 10.0 * i;
        p.mid = p.t + 5;
        p.rate = static_cast<double>(p.count) / p.elapsed;
        p.error = std::sqrt(static_cast<double>(p.count)) / p.elapsed;
        s.push_back(p);
    }
    return s;
}

} // namespace

TEST(HistogramBins, FollowTheNumberOfRuns) {
    struct Case {
        int runs;
        double mean;
    } cases[] = {{10, 1000}, {30, 1000}, {100, 1000},  {1000, 1000},
                 {30, 3},    {200, 50},  {32767, 5000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.runs) + " runs about " + std::to_string(k.mean));
        std::vector<AnSeriesPoint> s = series_of(k.runs, k.mean);
        AnStatistics st;
        an_statistics(s, st);
        ASSERT_TRUE(st.equal_times);
        AnHistogram h;
        an_histogram(s, st, h);
        ASSERT_GT(h.bins, 0);
        EXPECT_LE(h.bins, AN_HISTOGRAM_BINS);
        EXPECT_EQ(h.width, std::round(h.width)) << "whole counts";
        EXPECT_EQ(h.lo, std::round(h.lo));
        // The bins that hold the runs' own range: Sturges' number, give or take what a nice
        // width (1, 2 or 5 times a power of ten) allows.
        double lo = 1e300, hi = -1e300;
        for (const AnSeriesPoint& p : s) {
            lo = std::min(lo, static_cast<double>(p.count));
            hi = std::max(hi, static_cast<double>(p.count));
        }
        int sturges = std::min(24, static_cast<int>(std::ceil(std::log2(k.runs))) + 1);
        int over_runs = static_cast<int>(std::floor((hi - h.lo) / h.width) -
                                         std::floor((lo - h.lo) / h.width)) +
                        1;
        EXPECT_GE(over_runs, sturges * 0.6 - 1) << h.width;
        EXPECT_LE(over_runs, sturges * 1.6 + 1) << h.width;
        // Every run in a bin, and the bins where Poisson statistics expect most of them.
        int total = 0;
        for (int b = 0; b < h.bins; ++b) total += h.count[b];
        EXPECT_EQ(total, k.runs);
        EXPECT_LE(h.lo, std::max(0.0, st.mean - 3 * st.poisson_sd));
        EXPECT_GE(h.lo + h.bins * h.width, st.mean + 3 * st.poisson_sd);
        // Not a row of ones: the fullest bin holds a good share of the runs.
        int most = 0;
        for (int b = 0; b < h.bins; ++b) most = std::max(most, h.count[b]);
        EXPECT_GE(most, k.runs / sturges) << "the fullest of " << h.bins << " bins";
    }
}
