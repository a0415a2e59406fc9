// The analysis made one run at a time against the whole analysis of the same runs: seeded
// sequences of runs of every kind fed a run (or a few) at a time, every figure compared after
// each, and the whole analysis made afresh only where the running sums cannot carry a run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace {

// A 64-bit linear congruential generator with its state in the open, so one seed gives one stream
// of draws. Each draw advances the state, so an added or removed draw changes every later value in
// the sequence.
struct Rng {
    uint64_t state;
    double uniform() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the divisor is
        // 2^53. The added half keeps the result above 0, which gauss() needs because it takes the
        // logarithm of a draw.
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double gauss() {
        // Box-Muller: two uniform draws make one standard normal value, and the second value the
        // method could give is not kept.
        return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307 * uniform());
    }
    int64_t poisson(double mean) {
        // Large means use a normal value with the mean's own variance, rounded, and held at 0
        // because a count cannot be negative. A rate of 500 over 10 gives a mean of 5000 and comes
        // this way; 0.2 over 10 gives 2 and takes the loop below.
        if (mean > 40) return std::max<int64_t>(0, std::llround(mean + std::sqrt(mean) * gauss()));
        int64_t k = 0;
        // Multiplies uniform draws until the product falls to exp(-mean); the number of extra
        // factors is the Poisson count. For a mean of 0 the limit is 1, which the first draw
        // cannot exceed, so the count is 0.
        for (double p = uniform(), limit = std::exp(-mean); p > limit; p *= uniform()) ++k;
        return k;
    }
};

// Runs one after another from a start time, each with a voltage, a true rate and a time.
struct Sequence {
    explicit Sequence(uint64_t seed) : rng{seed} {}
    Rng rng;
    std::vector<AnRun> runs;
    double clock = 800000000;
    void add(int volts, double rate, double elapsed, bool known = true) {
        AnRun r;
        r.run = static_cast<int>(runs.size()) + 1;
        r.volts = volts;
        r.elapsed = elapsed;
        r.count = rng.poisson(rate * elapsed);
        // A run without a known time carries a start of 0 as well as the cleared flag, while the
        // clock moves on as usual, so the runs after it start where they would have anyway.
        r.start = known ? clock : 0;
        r.start_known = known;
        // The floor of 0.01 and the gap of 1 make starts increase strictly even after a run of
        // zero length. Runs of 10 therefore start 11 apart.
        clock += std::max(elapsed, 0.01) + 1;
        runs.push_back(r);
    }
};

// A counter's curve in steps: almost nothing below 800 V, a straight rise to 500 at 875 V, flat up
// to and including 1100 V, then ten times as much. At 825 V the rise gives 500 * 25 / 75, about
// 167.
double plateau_rate(int volts) {
    return volts < 800 ? 0.2 : volts < 875 ? 500.0 * (volts - 800) / 75 : volts > 1100 ? 5000 : 500;
}

// One kind of sequence and how to feed it. The trailing values in CASES are positional: dead time,
// batch, afresh. The default of 1 for afresh stands for the first call, which has nothing to build
// on; a higher number says how many calls in all must start over.
struct Case {
    const char* name;
    std::function<void(Sequence&)> make;
    double dead_time = 0;
    int batch = 1;  // runs fed at a time at most (a random number up to it)
    int afresh = 1; // calls that analyse all runs afresh
};

const Case CASES[] = {
    {"a steady series",
     [](Sequence& s) {
         for (int i = 0; i < 60; ++i) s.add(1000, 500, 10);
     }},
    {"a ramp, then a series at one voltage",
     [](Sequence& s) {
         // i % 21 steps the voltage from 700 to 1200 V, so 42 runs make two full ramps and each
         // voltage is measured twice before the series at 950 V begins.
         for (int i = 0; i < 42; ++i)
             s.add(700 + 25 * (i % 21), plateau_rate(700 + 25 * (i % 21)), 10);
         for (int i = 0; i < 12; ++i) s.add(950, 500, 10);
     }},
    {"two voltages by turns",
     [](Sequence& s) {
         for (int i = 0; i < 40; ++i) s.add(i % 2 ? 900 : 950, 300, 5);
     }},
    {"a decay into a background",
     [](Sequence& s) {
         for (int i = 0; i < 45; ++i)
             s.add(1000, 5 + 300 * std::exp(-std::log(2.0) * i * 11 / 60), 10);
     }},
    {"runs that count nothing, then a few counts",
     [](Sequence& s) {
         // A mean of 0 always draws 0, so the first eight calls see no counts at all; the later
         // runs average one count each.
         for (int i = 0; i < 8; ++i) s.add(1000, 0, 10);
         for (int i = 0; i < 25; ++i) s.add(1000, 0.1, 10);
     }},
    {"runs left out among them",
     [](Sequence& s) {
         s.add(1000, 200, 0);
         // The remainders by 5 and by 4 fall out of step, so very short runs turn up at both
         // voltages.
         for (int i = 0; i < 40; ++i) s.add(i % 5 == 2 ? 950 : 1000, 200, i % 4 == 1 ? 0.004 : 10);
     }},
    {"unequal counting times",
     [](Sequence& s) {
         const double times[] = {5, 10, 10.01, 20, 0.5};
         // The index comes from the same generator as the counts, so choosing a time also shifts
         // the draws behind them.
         for (int i = 0; i < 50; ++i)
             s.add(1000, 400, times[static_cast<int>(s.rng.uniform() * 5)]);
     }},
    {"runs without start times",
     [](Sequence& s) {
         for (int i = 0; i < 30; ++i) s.add(1000, 50, 10, false);
     }},
    {"a run without a start time among runs with one",
     [](Sequence& s) {
         for (int i = 0; i < 30; ++i) s.add(1000, 50, 10, i != 17);
     },
     0, 1, 2},
    {"a clock set back",
     [](Sequence& s) {
         for (int i = 0; i < 30; ++i) {
             // Twenty runs have moved the clock by 220, so stepping back 1000 puts run 21 before
             // the first run's start, not just before its neighbour.
             if (i == 20) s.clock -= 1000;
             s.add(1000, 50, 10);
         }
     },
     0, 1, 2},
    // Counts that fall almost in a line: a fall that no half-life fits.
    {"a fall without a half-life",
     [](Sequence& s) {
         for (int i = 0; i < 100; ++i) s.add(950, 53.5 - 0.06 * i, 10);
     }},
    {"large counts",
     [](Sequence& s) {
         for (int i = 0; i < 30; ++i) s.add(1000, 1e6, 10);
     }},
    {"a decay with dead time",
     [](Sequence& s) {
         for (int i = 0; i < 40; ++i) s.add(1000, 200 + 4000 * std::exp(-i * 0.08), 10);
     },
     1e-4},
    {"a ramp with dead time",
     [](Sequence& s) {
         for (int i = 0; i < 30; ++i)
             s.add(700 + 25 * (i % 21), plateau_rate(700 + 25 * (i % 21)), 10);
     },
     2e-5},
    {"a dead time too long for a run from the 31st on",
     [](Sequence& s) {
         // At 20000 the rate times the dead time of 1e-4 is about 2, where a dead-time correction
         // needs less than 1; at 500 it is 0.05. Runs 31 to 40 come one per call, so ten calls
         // start afresh, and with the first call that makes the 11 expected.
         for (int i = 0; i < 40; ++i) s.add(1000, i < 30 ? 500 : 20000, 10);
     },
     1e-4, 1, 11},
    // Longer than the decay fit's groups of runs: the groups grow and are formed again.
    {"a long steady series",
     [](Sequence& s) {
         for (int i = 0; i < 1300; ++i) s.add(1000, 50, 10);
     },
     0, 60},
    {"a long slow decay",
     [](Sequence& s) {
         // The excess of 100 falls by a factor e every 400 runs, so after 1100 runs about 6 of it
         // is left above the 20.
         for (int i = 0; i < 1100; ++i) s.add(1000, 20 + 100 * std::exp(-i * 10 / 4000.0), 10);
     },
     0, 80},
};

std::string at(const char* name, uint64_t seed, size_t runs) {
    return std::string(name) + ", seed " + std::to_string(seed) + ", after " +
           std::to_string(runs) + " runs";
}

// Sums whose order differs from the whole analysis' agree to far below their printed digits.
void expect_near(double a, double b, const std::string& what) {
    // The relative part scales with the larger value, 5e-7 for a figure of 500; the small absolute
    // part lets a rounding residue match an exact 0.
    EXPECT_NEAR(a, b, 1e-9 * std::max(std::fabs(a), std::fabs(b)) + 1e-12) << what;
}

// Compares with == wherever both analyses must reach the same bits, and with a tolerance only for
// the spreads, chi-squares and probabilities. A NaN in a field compared by == fails even if both
// sides have it.
void expect_same(const AnAnalysis& a, const AnAnalysis& b, const std::string& where) {
    EXPECT_EQ(a.runs, b.runs) << where;
    EXPECT_EQ(a.left_out, b.left_out) << where;
    EXPECT_EQ(a.voltages, b.voltages) << where;
    EXPECT_EQ(a.dead_time, b.dead_time) << where;
    EXPECT_EQ(a.plot, b.plot) << where;
    EXPECT_EQ(a.error, b.error) << where;
    EXPECT_EQ(a.notes, b.notes) << where;
    EXPECT_EQ(a.assumed_back_to_back, b.assumed_back_to_back) << where;
    for (auto [x, y] : {std::pair{a.plot_missing, b.plot_missing},
                        {a.plateau_missing, b.plateau_missing},
                        {a.stats_missing, b.stats_missing},
                        {a.decay_missing, b.decay_missing}})
        EXPECT_STREQ(x, y) << where;
    // A fatal check, because the loop indexes both vectors by the first one's size. It leaves only
    // this function, so the caller has to look for failures itself.
    ASSERT_EQ(a.points.size(), b.points.size()) << where;
    for (size_t i = 0; i < a.points.size(); ++i) {
        const AnPoint &p = a.points[i], &q = b.points[i];
        EXPECT_TRUE(p.volts == q.volts && p.runs == q.runs && p.count == q.count &&
                    p.elapsed == q.elapsed && p.rate == q.rate && p.error == q.error)
            << where << ", point " << i;
    }
    const AnPlateau &p = a.plateau, &q = b.plateau;
    EXPECT_TRUE(p.found == q.found && p.threshold_v == q.threshold_v && p.first_v == q.first_v &&
                p.last_v == q.last_v && p.outliers == q.outliers && p.slope_pct == q.slope_pct &&
                p.slope_error_pct == q.slope_error_pct && p.operating_v == q.operating_v &&
                p.operating_rate == q.operating_rate &&
                p.operating_rate_error == q.operating_rate_error && p.breakdown == q.breakdown &&
                p.breakdown_v == q.breakdown_v && p.end_reached == q.end_reached &&
                p.chi2 == q.chi2 && p.dof == q.dof)
        << where << ", plateau";
    EXPECT_EQ(a.series_volts, b.series_volts) << where;
    EXPECT_EQ(a.series_times_known, b.series_times_known) << where;
    ASSERT_EQ(a.series.size(), b.series.size()) << where;
    for (size_t i = 0; i < a.series.size(); ++i) {
        const AnSeriesPoint &s = a.series[i], &t = b.series[i];
        EXPECT_TRUE(s.run == t.run && s.count == t.count && s.elapsed == t.elapsed && s.t == t.t &&
                    s.mid == t.mid && s.rate == t.rate && s.error == t.error &&
                    s.dead_factor == t.dead_factor)
            << where << ", series run " << i;
    }
    EXPECT_EQ(a.series_rate, b.series_rate) << where;
    expect_near(a.series_rate_sd, b.series_rate_sd, where + ", series SD");
    const AnStatistics &s = a.stats, &t = b.stats;
    EXPECT_TRUE(s.n == t.n && s.equal_times == t.equal_times && s.time_min == t.time_min &&
                s.time_max == t.time_max && s.mean == t.mean && s.poisson_sd == t.poisson_sd &&
                s.dof == t.dof && s.verdict == t.verdict && s.about_decay == t.about_decay &&
                std::string(s.not_testable) == t.not_testable)
        << where << ", statistics";
    expect_near(s.sd, t.sd, where + ", SD");
    expect_near(s.sem, t.sem, where + ", error of the mean");
    expect_near(s.chi2, t.chi2, where + ", chi-square");
    // Probabilities lie between 0 and 1, so an absolute tolerance is enough here.
    for (auto [x, y] : {std::pair{s.p_below, t.p_below},
                        {s.p_above, t.p_above},
                        {s.p_two_tailed, t.p_two_tailed}})
        EXPECT_NEAR(x, y, 1e-9) << where << ", probability";
    const AnDecay &d = a.decay, &e = b.decay;
    EXPECT_TRUE(d.found == e.found && d.a == e.a && d.a_error == e.a_error &&
                d.lambda == e.lambda && d.lambda_error == e.lambda_error &&
                d.half_life == e.half_life && d.half_life_error == e.half_life_error &&
                d.background == e.background && d.background_error == e.background_error &&
                d.chi2 == e.chi2 && d.dof == e.dof && d.p_fit == e.p_fit &&
                d.likelihood_ratio == e.likelihood_ratio && d.dead_time == e.dead_time &&
                d.improbable == e.improbable && d.background_negative == e.background_negative &&
                d.components.size() == e.components.size())
        << where << ", decay";
    // A difference in the number of components has been reported above without stopping, so the
    // shorter length keeps the indexing in range.
    for (size_t i = 0; i < std::min(d.components.size(), e.components.size()); ++i)
        EXPECT_TRUE(d.components[i].a == e.components[i].a &&
                    d.components[i].half_life == e.components[i].half_life &&
                    d.components[i].half_life_error == e.components[i].half_life_error)
            << where << ", decay component " << i;
    // The bin arrays are compared over their full capacity, so entries beyond the bins in use must
    // agree too.
    const AnHistogram &h = a.histogram, &g = b.histogram;
    EXPECT_TRUE(h.bins == g.bins && h.rates == g.rates && h.lo == g.lo && h.width == g.width &&
                h.max_count == g.max_count && h.max_expected == g.max_expected &&
                std::equal(h.count, h.count + AN_HISTOGRAM_BINS, g.count) &&
                std::equal(h.expected, h.expected + AN_HISTOGRAM_BINS, g.expected))
        << where << ", histogram";
    // What the views print and draw from it.
    char x[200], y[200];
    // The text has to match exactly, so the small differences tolerated above must not reach a
    // printed digit.
    an_figures_line(a, "+-", x, sizeof x);
    an_figures_line(b, "+-", y, sizeof y);
    EXPECT_STREQ(x, y) << where;
    EXPECT_EQ(an_verdict_line(s), an_verdict_line(t)) << where;
    AnPlotAxes u, v;
    an_plot_axes(a, 10, 9, u);
    an_plot_axes(b, 10, 9, v);
    EXPECT_TRUE(u.x.lo == v.x.lo && u.x.hi == v.x.hi && u.y.lo == v.y.lo && u.y.hi == v.y.hi &&
                u.y.step == v.y.step && u.time_unit == v.time_unit)
        << where << ", axes";
}

TEST(AnalysisAppend, EveryFigureAsTheWholeAnalysisGivesItAfterEachRun) {
    for (const Case& c : CASES) {
        for (uint64_t seed : {1u, 2u, 3u}) {
            Sequence seq(seed * 7919 + 11);
            c.make(seq);
            // Batch sizes have a generator of their own, so changing a batch limit leaves the
            // runs' counts as they were.
            Rng batches{seed};
            AnAppendState state;
            // Both results are reused from call to call, so a figure left over from a shorter
            // prefix would show up as a difference.
            AnAnalysis whole, appended;
            for (size_t n = 0; n < seq.runs.size();) {
                // With a batch of 1 the product truncates to 0 and n grows by one; with 60 it
                // grows by 1 to 60. The minimum makes the last call end exactly at the full
                // sequence.
                n = std::min(seq.runs.size(),
                             n + 1 + static_cast<size_t>(batches.uniform() * c.batch));
                std::span<const AnRun> runs(seq.runs.data(), n);
                bool ok = an_analyse(runs, whole, c.dead_time);
                ASSERT_EQ(an_analyse_append(runs, state, appended, c.dead_time), ok)
                    << at(c.name, seed, n);
                expect_same(appended, whole, at(c.name, seed, n));
                // Stops at the first differing prefix, since later calls build on the same state
                // and would mostly repeat the failure.
                if (HasFailure()) return;
            }
            // Equal figures alone would also come from analysing everything each time; this count
            // shows that the running sums were really carried on.
            EXPECT_EQ(state.full_analyses, c.afresh) << c.name << ", seed " << seed;
        }
    }
}

// The analysis one run at a time starts afresh when it is not given the last call's runs
// extended: other runs, fewer runs, another dead time, or after reset.
TEST(AnalysisAppend, OtherRunsAreAnalysedAfresh) {
    Sequence a(5), b(6);
    // The two sequences share voltages, times and starts and differ only in their drawn counts, so
    // the switch from 20 runs of a to 20 of b can be noticed only from the counts.
    for (int i = 0; i < 20; ++i) a.add(1000, 100, 10), b.add(1000, 100, 10);
    AnAppendState state;
    AnAnalysis whole, appended;
    // One call and the running total expected after it. The 16 runs of b extend the 15 before
    // them, so only the new dead time forces the fourth fresh start. The total goes from 4 to 5
    // across the reset, so reset() must leave the counter standing.
    struct Step {
        const std::vector<AnRun>* runs;
        size_t n;
        double dead_time;
        bool reset;
        int afresh;
    } steps[] = {
        {&a.runs, 10, 0, false, 1},   {&a.runs, 20, 0, false, 1},    {&b.runs, 20, 0, false, 2},
        {&b.runs, 15, 0, false, 3},   {&b.runs, 16, 1e-5, false, 4}, {&b.runs, 18, 1e-5, false, 4},
        {&b.runs, 18, 1e-5, true, 5}, {&b.runs, 20, 1e-5, false, 5},
    };
    for (const Step& s : steps) {
        if (s.reset) state.reset();
        std::span<const AnRun> runs(s.runs->data(), s.n);
        ASSERT_TRUE(an_analyse(runs, whole, s.dead_time));
        ASSERT_TRUE(an_analyse_append(runs, state, appended, s.dead_time));
        expect_same(appended, whole, "after " + std::to_string(s.n) + " runs");
        EXPECT_EQ(state.full_analyses, s.afresh) << "after " << s.n << " runs";
    }
}

} // namespace
