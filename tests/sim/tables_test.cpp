// The simulated counter's tables, its option texts, the tube's plateau curve and the random
// source behind its counts.
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "sim/detector.h"
#include "sim/sim.h"

// Checks the parts of the simulated counter that need no serial line: the preset lookups, the two
// option parsers, the tube's rate curve, the Poisson source and the counting gate. Each test
// builds its own state, so none depends on another having run. The random tests seed their
// generator with a fixed number before drawing, which makes their statistical limits give the same
// verdict on every run. The gate is driven in the order reset, start, advance, with the generator
// passed in to supply its counts.
TEST(SimTables, PresetsAreFoundByTheirIndex) {
    // An index of -1 means the value is not in that table. The tables differ: 9 is a preset time
    // but no preset count, and 950 lies within both ranges yet is in neither.
    struct Case {
        int32_t value;
        int time_index, counts_index;
    } cases[] = {
        {0, 0, 0},    {1, 1, -1},    {9, 9, -1},        {10, 10, 1},    {60, 15, 6},
        {90, 18, 9},  {100, 19, 10}, {500, 23, 14},     {1000, 28, 19}, {900000, 54, 45},
        {15, -1, -1}, {-10, -1, -1}, {1000000, -1, -1}, {950, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim_time_index(c.value), c.time_index) << "time " << c.value;
        EXPECT_EQ(sim_counts_index(c.value), c.counts_index) << "counts " << c.value;
    }
}

TEST(SimOptions, SettingsAreEntriesTheCounterCanHold) {
    // The same settings go through both parses, so the counts of 1000 and alarm of 500 must be
    // back at 0 after the empty text: parsing has to write the defaults, not leave old values
    // standing.
    SimSettings s;
    std::string error;
    ASSERT_TRUE(sim_parse_settings("time=10,counts=1000,alarm=500,hv=900", s, error)) << error;
    EXPECT_EQ(s.time_s, 10);
    EXPECT_EQ(s.counts, 1000);
    EXPECT_EQ(s.alarm, 500);
    EXPECT_EQ(s.hv_volts, 900);
    // Nothing given: the counter as set up on the bench.
    ASSERT_TRUE(sim_parse_settings("", s, error));
    EXPECT_EQ(s.time_s, 10);
    EXPECT_EQ(s.counts, 0);
    EXPECT_EQ(s.alarm, 0);
    EXPECT_EQ(s.hv_volts, 900);

    const char* bad[] = {"time=15", "counts=5", "alarm=1000000", "hv=1201", "hv=903",
                         "speed=3", "time",     "time=ten",      "hv=-5",   "time=10,hv="};
    for (const char* text : bad) {
        // Emptied each time, so that a message left by an earlier text cannot pass for this one's.
        error.clear();
        EXPECT_FALSE(sim_parse_settings(text, s, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimOptions, FaultKindAndRange) {
    // A row without a fifth value expects 2 reply bytes, whatever the kind. An open range such as
    // "@3" ends at INT32_MAX, while "@7-7" covers one command.
    struct Case {
        const char* text;
        SimFaultKind kind;
        int32_t first, last;
        int reply_bytes = 2;
    } good[] = {
        {"", SIM_FAULT_NONE, 1, INT32_MAX},
        {"no-cts", SIM_FAULT_NO_CTS, 1, INT32_MAX},
        {"no-echo@3", SIM_FAULT_NO_ECHO, 3, INT32_MAX},
        {"wrong-echo@2-4", SIM_FAULT_WRONG_ECHO, 2, 4},
        {"short-reply@7-7", SIM_FAULT_SHORT_REPLY, 7, 7},
        {"short-reply:0@7-7", SIM_FAULT_SHORT_REPLY, 7, 7, 0},
        {"short-reply:3", SIM_FAULT_SHORT_REPLY, 1, INT32_MAX, 3},
        {"chatter", SIM_FAULT_CHATTER, 1, INT32_MAX},
        {"cts-after-echo@5", SIM_FAULT_CTS_AFTER_ECHO, 5, INT32_MAX},
    };
    for (const Case& c : good) {
        SimFault f;
        std::string error;
        ASSERT_TRUE(sim_parse_fault(c.text, f, error)) << c.text << ": " << error;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.first, c.first) << c.text;
        EXPECT_EQ(f.last, c.last) << c.text;
        EXPECT_EQ(f.reply_bytes, c.reply_bytes) << c.text;
    }
    // Commands number from 1, a range may not run backwards, and a byte count must be 0 to 3,
    // below the four bytes of a whole reply.
    const char* bad[] = {
        "noise",     "no-echo@",      "no-echo@0",    "no-echo@3-2", "chatter@x",
        "no-cts@2-", "short-reply:4", "short-reply:", "no-echo:1",   "short-reply:-1"};
    for (const char* text : bad) {
        SimFault f;
        std::string error;
        EXPECT_FALSE(sim_parse_fault(text, f, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimDetector, PlateauCurveOfTheTube) {
    const double source = 500;
    for (int v : {0, 400, 795}) EXPECT_EQ(det_rate(source, v), 0.0) << v << " V";
    // The onset: rising steeply from the starting voltage.
    EXPECT_LT(det_rate(source, 810), 0.2 * source);
    EXPECT_GT(det_rate(source, 850), 0.8 * source);
    // The plateau: a few percent per 100 V.
    double r900 = det_rate(source, 900), r1000 = det_rate(source, 1000),
           r1100 = det_rate(source, 1100);
    EXPECT_NEAR(r900, source, 0.01 * source);
    // Each slope is relative to the lower voltage's rate: 500 rising to 515 would give 0.03.
    for (double slope : {(r1000 - r900) / r900, (r1100 - r1000) / r1000}) {
        EXPECT_GT(slope, 0.01);
        EXPECT_LT(slope, 0.08);
    }
    // Continuous discharge at the top of the range.
    EXPECT_GT(det_rate(source, 1150), 2 * r1100);
    EXPECT_GT(det_rate(source, 1200), 10 * r1100);
    // Background alone still counts on the plateau.
    EXPECT_GT(det_rate(0, 900), 0.0);
    EXPECT_LT(det_rate(0, 900), 2.0);
}

TEST(SimDetector, PoissonDrawsHaveTheirMeanAndVariance) {
    for (double mean : {0.05, 0.7, 4.0, 12.0, 150.0, 20000.0}) {
        DetRandom rng;
        det_seed(rng, 42);
        const int n = 40000;
        double sum = 0, sum2 = 0;
        for (int i = 0; i < n; ++i) {
            double k = static_cast<double>(det_poisson(rng, mean));
            ASSERT_GE(k, 0);
            sum += k;
            sum2 += k * k;
        }
        double m = sum / n;
        double var = sum2 / n - m * m;
        // Mean within 5 standard errors; variance within 5 % plus the standard error.
        EXPECT_NEAR(m, mean, 5 * std::sqrt(mean / n)) << "mean " << mean;
        // A Poisson variance equals its mean, hence the ratio of 1. With 40000 draws the tolerance
        // is 0.05 + 5 * 0.0071, about 0.085.
        EXPECT_NEAR(var / mean, 1.0, 0.05 + 5 * std::sqrt(2.0 / n)) << "mean " << mean;
    }
}

TEST(SimDetector, SameSeedSameCountsOtherSeedOtherCounts) {
    auto draws = [](uint64_t seed) {
        DetRandom rng;
        det_seed(rng, seed);
        std::vector<int64_t> v;
        for (int i = 0; i < 200; ++i) v.push_back(det_poisson(rng, 5.0));
        return v;
    };
    EXPECT_EQ(draws(7), draws(7));
    EXPECT_NE(draws(7), draws(8));
}

TEST(SimDetector, GateStopsAtPresetTimeAndPresetCount) {
    DetRandom rng;
    det_seed(rng, 3);
    DetGate g;
    det_gate_reset(g);
    det_gate_start(g, 0);
    // Advancing to 12 s must still end the count at 10 s: 1000 hundredths, and about 100 * 10 =
    // 1000 counts, give or take 158.
    det_gate_advance(g, 12'000'000'000, 100.0, 10'000'000'000, 0, rng); // preset 10 s
    EXPECT_FALSE(g.running);
    EXPECT_EQ(det_gate_elapsed_cs(g), 1000);
    EXPECT_NEAR(static_cast<double>(g.count), 1000, 5 * std::sqrt(1000.0));

    // Without the reset the gate would keep the first count, already past the next preset of 500.
    det_gate_reset(g);
    det_gate_start(g, 20'000'000'000);
    det_gate_advance(g, 40'000'000'000, 100.0, 0, 500, rng); // preset 500 counts
    EXPECT_FALSE(g.running);
    EXPECT_EQ(g.count, 500);
    // At 100 counts a second, 500 counts take about 5 s after the start at 20 s. The spread is
    // sqrt(500) / 100 s, which is sqrt(500) in hundredths.
    EXPECT_NEAR(det_gate_elapsed_cs(g), 500, 5 * std::sqrt(500.0));
}
