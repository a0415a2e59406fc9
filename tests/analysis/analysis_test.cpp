// The analysis of runs on known data: run rows read back, plateaus of known curves (with and
// without counting noise), Poisson and non-Poisson series, decays with background, and what
// the views draw from (histogram, axes, the line of figures).
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "rundata/rundata.h"
#include "sim/detector.h"

namespace {

// The start is marked as known even when it is left at 0, so a test that needs runs without times
// clears start_known itself.
AnRun run_at(int volts, int64_t count, double elapsed, double start = 0, int number = 0) {
    AnRun r;
    r.run = number;
    r.volts = volts;
    r.count = count;
    r.elapsed = elapsed;
    r.start = start;
    r.start_known = true;
    return r;
}

// ---- runs ---------------------------------------------------------------------------------

std::string written_row(int run, int volts, long count, double elapsed, const char* tod,
                        const char* date) {
    // The row goes through the program's own RUN_FILE_ROW_FORMAT, so a change of the format
    // reaches the reader's tests too. snprintf cuts text beyond 199 characters.
    char line[200];
    std::snprintf(line, sizeof line, RUN_FILE_ROW_FORMAT, run, volts, count, elapsed, tod, date);
    return line;
}

TEST(Rows, ARowAsTheProgramWritesItIsRead) {
    // The row ends in CR LF, which is why the LF variant below drops two characters before it adds
    // its own line end.
    std::string row = written_row(3, 950, 5012, 10.0, "2:05:09 pm", "Thu Jan 05 1995");
    AnRun r;
    ASSERT_EQ(an_parse_row(row, r), AN_ROW_RUN);
    EXPECT_EQ(r.run, 3);
    EXPECT_EQ(r.volts, 950);
    EXPECT_EQ(r.count, 5012);
    EXPECT_DOUBLE_EQ(r.elapsed, 10.0);
    ASSERT_TRUE(r.start_known);
    // 1995-01-05 is day 9135 after 1970-01-01; counting ended at 14:05:09.
    EXPECT_DOUBLE_EQ(r.start, 9135.0 * 86400 + 14 * 3600 + 5 * 60 + 9 - 10.0);
    // The same row with LF alone, and a 32-bit count.
    std::string lf = row.substr(0, row.size() - 2) + "\n";
    ASSERT_EQ(an_parse_row(lf, r), AN_ROW_RUN);
    EXPECT_EQ(r.count, 5012);
    // 2147483647 is the largest value a 32-bit long holds, so the row is the same on platforms
    // where long is 32 bits wide and where it is 64.
    ASSERT_EQ(
        an_parse_row(written_row(1, 1200, 2147483647L, 0.05, "0:00:01 am", "Sat Jan 01 2000"), r),
        AN_ROW_RUN);
    EXPECT_EQ(r.count, 2147483647);
}

TEST(Rows, HeaderBlankAndRunsWithoutTimes) {
    AnRun r;
    EXPECT_EQ(an_parse_row("Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\n", r),
              AN_ROW_HEADER);
    EXPECT_EQ(an_parse_row("Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate", r), AN_ROW_HEADER);
    EXPECT_EQ(an_parse_row("\r\n", r), AN_ROW_BLANK);
    EXPECT_EQ(an_parse_row("", r), AN_ROW_BLANK);
    // Blanks that pad a field before its tab are ignored. Time and date may both be empty, or both
    // be absent as in the next row: the run counts, but its start stays unknown.
    ASSERT_EQ(an_parse_row("7   \t900   \t4990   \t10.00 \t\t\r\n", r), AN_ROW_RUN);
    EXPECT_FALSE(r.start_known);
    EXPECT_EQ(r.count, 4990);
    ASSERT_EQ(an_parse_row("7\t900\t4990\t10.00", r), AN_ROW_RUN);
    EXPECT_FALSE(r.start_known);
}

// The first two rows have five and seven fields: in the second, the escape is a tab and "extra" is
// a field of its own. An empty time beside a filled date is refused, although both may be empty
// together.
TEST(Rows, WhatIsNotARunIsRejectedWithTheReason) {
    struct Case {
        const char* line;
        const char* reason; // a word of the reason
    } cases[] = {
        {"1\t900\t5000\t10.00\t2:05:09 pm", "fields"},
        {"1\t900\t5000\t10.00\t2:05:09 pm\tThu Jan 05 1995\textra", "fields"},
        {"one\t900\t5000\t10.00\t2:05:09 pm\tThu Jan 05 1995", "run number"},
        {"1\t-900\t5000\t10.00\t2:05:09 pm\tThu Jan 05 1995", "voltage"},
        {"1\t900\t5e3\t10.00\t2:05:09 pm\tThu Jan 05 1995", "count"},
        {"1\t900\t-5\t10.00\t2:05:09 pm\tThu Jan 05 1995", "count"},
        {"1\t900\t5000\tten\t2:05:09 pm\tThu Jan 05 1995", "elapsed"},
        {"1\t900\t5000\tnan\t2:05:09 pm\tThu Jan 05 1995", "elapsed"},
        {"1\t900\t5000\t10.00\t14:05:09\tThu Jan 05 1995", "time of day"},
        {"1\t900\t5000\t10.00\t2:65:09 pm\tThu Jan 05 1995", "time of day"},
        {"1\t900\t5000\t10.00\t2:05:09 pm\tThu Feb 29 1995", "date"},
        {"1\t900\t5000\t10.00\t2:05:09 pm\tThu Jam 05 1995", "date"},
        {"1\t900\t5000\t10.00\t\tThu Jan 05 1995", "time of day"},
        {"Run\tVoltage\tCount", "fields"},
    };
    for (const Case& c : cases) {
        AnRun r;
        // Starting from null shows that the parser set a reason. The reason is searched for one
        // word, so messages can be reworded as long as they still name the field.
        const char* why = nullptr;
        EXPECT_EQ(an_parse_row(c.line, r, &why), AN_ROW_BAD) << c.line;
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.line << ": " << why;
    }
}

// Hour 0 is taken as midnight with am but refused with pm, and 12 am is midnight as well. 2:05:09
// pm is 14 x 3600 + 5 x 60 + 9 = 50709 seconds.
TEST(Rows, TimesOfDayAndDates) {
    struct Tod {
        const char* text;
        int seconds; // -1: not a time of day
    } tods[] = {{"2:05:09 pm", 50709},  {"0:00:00 am", 0},      {"12:00:00 am", 0},
                {"12:00:00 pm", 43200}, {"12:59:59 pm", 46799}, {"11:59:59 pm", 86399},
                {"1:00:00 am", 3600},   {"0:30:00 pm", -1},     {"13:00:00 pm", -1},
                {"2:5:09 pm", -1},      {"2:05:09", -1},        {"2:05:09 xm", -1}};
    for (const Tod& t : tods) {
        // The parsed value is compared only for valid texts; what the parser leaves in it after a
        // refusal is not part of the test.
        int s = -1;
        EXPECT_EQ(an_parse_time_of_day(t.text, s), t.seconds >= 0) << t.text;
        if (t.seconds >= 0) {
            EXPECT_EQ(s, t.seconds) << t.text;
        }
    }
    struct Date {
        const char* text;
        int64_t days; // -1: not a date
    } dates[] = {{"Thu Jan 01 1970", 0},     {"Thu Jan 05 1995", 9135},  {"Thu Feb 29 1996", 9555},
                 {"Fri Dec 31 1999", 10956}, {"Tue Feb 29 2000", 11016}, {"Mon Feb 29 1900", -1},
                 {"Sat Apr 31 2000", -1},    {"Xyz Jan 05 1995", -1},    {"Thu Jan 05 95", -1}};
    // The day numbers can be worked by hand: 1995 begins after 25 x 365 + 6 leap days = 9131 days,
    // so January 5 is day 9135. February 29 must fail in 1900 and pass in 2000, which covers both
    // century rules.
    for (const Date& d : dates) {
        int64_t days = -1;
        EXPECT_EQ(an_parse_date(d.text, days), d.days >= 0) << d.text;
        if (d.days >= 0) {
            EXPECT_EQ(days, d.days) << d.text;
        }
    }
}

// A row holds the time counting ended, so the start is that time less the elapsed time. The second
// run ends 8 s after midnight and starts at 11:59:58 pm on January 2, 18 s after the first one's
// start at 11:59:40 pm.
TEST(Rows, ARunAcrossMidnightStartsOnTheDayBefore) {
    AnRun before, after;
    ASSERT_EQ(an_parse_row(written_row(1, 900, 5000, 10, "11:59:50 pm", "Mon Jan 02 2006"), before),
              AN_ROW_RUN);
    ASSERT_EQ(an_parse_row(written_row(2, 900, 5000, 10, "0:00:08 am", "Tue Jan 03 2006"), after),
              AN_ROW_RUN);
    EXPECT_DOUBLE_EQ(after.start - before.start, 18.0);
}

TEST(Rates, RateAndItsCountingError) {
    // The error is the square root of the count over the time: sqrt(2500) / 10 = 5. A run without
    // counting time must give rate 0 and not a division by zero.
    AnRun r = run_at(900, 2500, 10);
    EXPECT_DOUBLE_EQ(an_rate(r), 250.0);
    EXPECT_DOUBLE_EQ(an_rate_error(r), 5.0);
    AnRun none = run_at(900, 0, 0);
    EXPECT_FALSE(an_usable(none));
    EXPECT_EQ(an_rate(none), 0.0);
}

// ---- plateau ------------------------------------------------------------------------------

// A tube with a plateau from 875 V to 1100 V rising exactly 4 %/100 V from 500 cps, its rise
// from 825 V and a discharge from 1125 V; 10 s runs, 25 V apart from 700 V to 1200 V.
std::vector<AnRun> known_ramp() {
    std::vector<AnRun> runs;
    // This makes 21 runs, a number the whole-analysis test relies on. The discharge triples with
    // each step: 650 cps in all at 1125 V, 855 at 1150, 1460 at 1175 and 3265 at 1200.
    for (int v = 700; v <= 1200; v += 25) {
        double rate;
        if (v <= 800)
            rate = 0;
        else if (v == 825)
            rate = 250;
        else if (v == 850)
            rate = 470;
        else if (v <= 1100)
            rate = 500 * (1 + 0.04 * (v - 875) / 100.0);
        else
            rate = 500 * (1 + 0.04 * (v - 875) / 100.0) + 100 * std::pow(3.0, (v - 1125) / 25);
        // The size is read before the run is added, so the first run starts at 0 and the others
        // follow 20 s apart.
        runs.push_back(run_at(v, std::lround(rate * 10), 10, 20.0 * runs.size()));
    }
    return runs;
}

// This calls the two plateau steps directly, without an_analyse: runs are first gathered into one
// point per voltage, then the plateau is sought among the points.
void plateau_of(const std::vector<AnRun>& runs, AnPlateau& p) {
    std::vector<AnPoint> points;
    an_voltage_points(runs, points);
    an_plateau(points, p);
}

// The operating voltage lies a third of the way up the plateau: 875 + (1100 - 875) / 3 = 950 V,
// where the curve gives 500 x 1.03 = 515 cps. The threshold counts as seen because silent voltages
// lie below it.
TEST(Plateau, AKnownCurveGivesItsFigures) {
    AnPlateau p;
    plateau_of(known_ramp(), p);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.threshold_v, 825);
    EXPECT_TRUE(p.threshold_seen);
    EXPECT_EQ(p.first_v, 875);
    EXPECT_EQ(p.last_v, 1100);
    EXPECT_NEAR(p.slope_pct, 4.0, 0.02);
    EXPECT_GT(p.slope_error_pct, 0.1);
    EXPECT_LT(p.slope_error_pct, 2.0);
    EXPECT_EQ(p.operating_v, 950);
    EXPECT_NEAR(p.operating_rate, 515, 0.5);
    EXPECT_TRUE(p.breakdown);
    EXPECT_EQ(p.breakdown_v, 1125);
    EXPECT_EQ(p.outliers, 0);
}

// Without a silent voltage below the plateau, the threshold falls back to the lowest voltage
// measured and threshold_seen tells that it is no real threshold. A third of the way from 900 to
// 1050 V is again 950 V.
TEST(Plateau, ARampThatStartsOnThePlateauAndStopsBeforeTheDischarge) {
    std::vector<AnRun> runs;
    for (const AnRun& r : known_ramp())
        if (r.volts >= 900 && r.volts <= 1050) runs.push_back(r);
    AnPlateau p;
    plateau_of(runs, p);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.first_v, 900);
    EXPECT_EQ(p.last_v, 1050);
    EXPECT_FALSE(p.threshold_seen);
    EXPECT_EQ(p.threshold_v, 900);
    EXPECT_FALSE(p.breakdown);
    EXPECT_EQ(p.operating_v, 950);
}

// A tube as its data sheet gives it: the rate rises from 820 V to a plateau from 900 V that
// climbs slope_pct %/100 V for length volts, then a discharge; 20 s runs 20 V apart.
std::vector<AnRun> data_sheet_ramp(double slope_pct, int length, uint64_t seed) {
    DetRandom rng;
    det_seed(rng, seed);
    std::vector<AnRun> runs;
    const int end = 900 + length;
    for (int v = 780; v <= end + 100; v += 20) {
        double plateau = 1000 * (1 + slope_pct / 100 * (v - 900) / 100.0);
        double rate = v < 820    ? 0
                      : v < 900  ? 1000 * (v - 800) / 100.0 * 0.95
                      : v <= end ? plateau
                                 : plateau + 400 * std::pow(2.5, (v - end) / 20.0);
        runs.push_back(run_at(v, det_poisson(rng, rate * 20), 20, 30.0 * runs.size()));
    }
    return runs;
}

TEST(Plateau, ATubeWithinItsDataSheetGetsItsWholePlateau) {
    struct Case {
        double slope_pct;
        int length;
    } cases[] = {{4, 200}, {15, 200}, {25, 200}, {25, 80}};
    for (const Case& c : cases) {
        int right = 0;
        const int seeds = 50;
        for (int seed = 1; seed <= seeds; ++seed) {
            AnPlateau p;
            plateau_of(data_sheet_ramp(c.slope_pct, c.length, seed), p);
            right += p.found && std::fabs(p.first_v - 900) <= 20 &&
                     std::fabs(p.last_v - (900 + c.length)) <= 20 && p.end_reached;
        }
        EXPECT_GE(right, seeds * 9 / 10) << c.slope_pct << " %/100 V, " << c.length << " V";
    }
    // Steeper than any data sheet allows is no plateau.
    AnPlateau p;
    plateau_of(data_sheet_ramp(60, 200, 1), p);
    EXPECT_FALSE(p.found && p.last_v - p.first_v >= 100) << p.first_v << "-" << p.last_v;
}

TEST(Plateau, ARampStillOnThePlateauHasNotReachedItsEnd) {
    std::vector<AnRun> runs;
    for (const AnRun& r : known_ramp())
        if (r.volts <= 1000) runs.push_back(r);
    AnPlateau p;
    plateau_of(runs, p);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.last_v, 1000);
    EXPECT_FALSE(p.end_reached);
    plateau_of(known_ramp(), p);
    EXPECT_TRUE(p.end_reached);
}

TEST(Plateau, NoPlateauOnTheRiseAloneOrWithTooFewVoltages) {
    // From 850 to 900 V the rate still climbs from 470 to 900 cps, far more than a plateau's
    // slope.
    std::vector<AnRun> rise = {run_at(800, 0, 10), run_at(825, 2500, 10), run_at(850, 4700, 10),
                               run_at(875, 7000, 10), run_at(900, 9000, 10)};
    AnPlateau p;
    plateau_of(rise, p);
    EXPECT_FALSE(p.found);
    // These two rates agree within their counting errors, so it is the number of voltages alone
    // that rules out a plateau here.
    std::vector<AnRun> two = {run_at(900, 5000, 10), run_at(925, 5050, 10)};
    plateau_of(two, p);
    EXPECT_FALSE(p.found);
}

TEST(Plateau, OneNoisyPointDoesNotCutThePlateauInTwo) {
    // One rate six standard errors off anywhere inside the plateau, either way: also next to
    // its start, where the three voltages the plateau grows from may hold it.
    for (int volts : {900, 925, 950, 1000, 1050, 1075}) {
        for (int sign : {-1, 1}) {
            std::vector<AnRun> runs = known_ramp();
            // At 950 V the count is 5150 and its error about 72, so the point moves by 6 x 72 =
            // 432 counts, or 43.2 cps on a rate of 515.
            for (AnRun& r : runs)
                if (r.volts == volts) r.count += sign * 6 * std::lround(std::sqrt(r.count));
            AnPlateau p;
            plateau_of(runs, p);
            ASSERT_TRUE(p.found) << volts << " " << sign;
            EXPECT_EQ(p.first_v, 875) << volts << " " << sign;
            EXPECT_EQ(p.last_v, 1100) << volts << " " << sign;
            EXPECT_EQ(p.outliers, 1) << volts << " " << sign;
            // The outlier is not in the fit.
            EXPECT_NEAR(p.slope_pct, 4.0, 0.05) << volts << " " << sign;
            EXPECT_EQ(p.operating_v, 950) << volts << " " << sign;
        }
    }
}

// A ramp on the simulated tube: Poisson counts of det_rate for 10 s at each voltage.
std::vector<AnRun> simulated_ramp(uint64_t seed, double source_cps, double seconds) {
    // The fixed seed makes each ramp repeatable. One generator serves the voltages in turn, so
    // another range or step of voltages can change the counts a seed gives, and with them the
    // limits the tests hold.
    DetRandom rng;
    det_seed(rng, seed);
    std::vector<AnRun> runs;
    for (int v = 700; v <= 1200; v += 25)
        runs.push_back(run_at(v, det_poisson(rng, det_rate(source_cps, v) * seconds), seconds,
                              runs.size() * (seconds + 1)));
    return runs;
}

TEST(Plateau, CountingNoiseOnTheSimulatedTube) {
    // 20 s at each voltage, every seed: the plateau holds 900-1050 V, its slope is the tube's
    // 4 %/100 V within 2 %/100 V, the breakdown is where the discharge sets in, and the
    // operating voltage is a third of the way up. (With 10 s counts the slope's own counting
    // error is 0.7 %/100 V and the knee at 850 V, 7 % below the plateau, is told apart less
    // surely: the session test holds these figures for a 10 s ramp on the simulated counter.)
    for (uint64_t seed = 1; seed <= 150; ++seed) {
        AnPlateau p;
        plateau_of(simulated_ramp(seed, 500, 20), p);
        // ASSERT ends the whole test at the first seed without a plateau, since the figures below
        // would mean nothing; the EXPECT lines report and go on to the next seed.
        ASSERT_TRUE(p.found) << "seed " << seed;
        EXPECT_LE(p.first_v, 900) << "seed " << seed;
        EXPECT_GE(p.last_v, 1050) << "seed " << seed;
        // DET_PLATEAU_SLOPE is a fraction per 100 V and slope_pct a percentage, hence the factor
        // of 100.
        EXPECT_NEAR(p.slope_pct, 100 * DET_PLATEAU_SLOPE, 2.0) << "seed " << seed;
        EXPECT_TRUE(p.breakdown) << "seed " << seed;
        EXPECT_GE(p.breakdown_v, 1100) << "seed " << seed;
        EXPECT_LE(p.breakdown_v, 1150) << "seed " << seed;
        EXPECT_EQ(p.threshold_v, 825) << "seed " << seed;
        EXPECT_GE(p.operating_v, 925) << "seed " << seed;
        EXPECT_LE(p.operating_v, 975) << "seed " << seed;
    }
}

TEST(Plateau, AWeakSourceAndShortCountsStillGiveOnePlateau) {
    // 50 cps for 2 s: 100 counts a point, a tenth in counting error. The plateau is not cut
    // up by the noise (the knee is then hard to tell, so the slope is only bounded).
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        // The limits on both ends are one 25 V step looser than in the test above, because a noisy
        // end point can fall on either side of the plateau's edge.
        AnPlateau p;
        plateau_of(simulated_ramp(seed, 50, 2), p);
        ASSERT_TRUE(p.found) << "seed " << seed;
        EXPECT_LE(p.first_v, 925) << "seed " << seed;
        EXPECT_GE(p.last_v, 1025) << "seed " << seed;
        EXPECT_LT(p.slope_pct, 25) << "seed " << seed;
        EXPECT_TRUE(p.breakdown) << "seed " << seed;
    }
}

// ---- counting statistics ------------------------------------------------------------------

std::vector<AnRun> series_of(const std::vector<int64_t>& counts, double elapsed = 10) {
    // The runs share one voltage, so they form a single series. They are numbered from 1 and start
    // 2 s after the one before ends: at 0, 12, 24 s and so on for 10 s runs.
    std::vector<AnRun> runs;
    for (int64_t c : counts)
        runs.push_back(run_at(950, c, elapsed, runs.size() * (elapsed + 2), int(runs.size()) + 1));
    return runs;
}

TEST(Statistics, AHandWorkedSeries) {
    // The deviations from the mean of 100 are -2, 2, 0, -5 and 5, whose squares add up to 58. That
    // gives the variance 58 / 4 and chi-square 58 / 100 = 0.58.
    AnAnalysis an;
    an_analyse(series_of({98, 102, 100, 95, 105}), an);
    const AnStatistics& s = an.stats;
    ASSERT_EQ(s.n, 5);
    EXPECT_TRUE(s.equal_times);
    EXPECT_DOUBLE_EQ(s.mean, 100);
    EXPECT_NEAR(s.sd, std::sqrt(58.0 / 4), 1e-12);
    EXPECT_NEAR(s.poisson_sd, 10, 1e-12);
    EXPECT_NEAR(s.sem, std::sqrt(58.0 / 4) / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(s.chi2, 0.58, 1e-12);
    EXPECT_EQ(s.dof, 4);
    // The chi-square distribution with 4 degrees of freedom: P(x) = 1 - e^(-x/2) (1 + x/2).
    double p = 1 - std::exp(-0.29) * 1.29;
    // P(0.58) is about 0.035, the smaller of the two tails, so the two-tailed probability is twice
    // the lower one. Too little spread counts against Poisson just as too much does.
    EXPECT_NEAR(s.p_below, p, 1e-9);
    EXPECT_NEAR(s.p_above, 1 - p, 1e-9);
    EXPECT_NEAR(s.p_two_tailed, 2 * p, 1e-9);
    EXPECT_EQ(s.verdict, AN_POISSON); // 0.069: not below 5 %
    EXPECT_STREQ(an_verdict_text(s.verdict), "consistent with Poisson statistics");
    EXPECT_STREQ(an.stats_missing, "");
}

// Variances of independent draws add, and taking the mean off the second draw leaves the mean as
// it was: 1000 + 1000 = 2000 for a mean of 1000. The mean must be large enough to keep the sums
// above zero.
std::vector<int64_t> poisson_counts(uint64_t seed, double mean, int n, bool twice_variance) {
    DetRandom rng;
    det_seed(rng, seed);
    std::vector<int64_t> counts;
    for (int i = 0; i < n; ++i) {
        int64_t c = det_poisson(rng, mean);
        // A second, independent Poisson spread on top: twice the variance, the same mean.
        if (twice_variance) c += det_poisson(rng, mean) - std::llround(mean);
        counts.push_back(c);
    }
    return counts;
}

TEST(Statistics, PoissonAndNonPoissonSeries) {
    struct Case {
        const char* name;
        std::vector<int64_t> counts;
        AnVerdict verdict;
        double chi2_per_dof; // expected, within 25 %
    } cases[] = {
        {"poisson", poisson_counts(7, 1000, 200, false), AN_POISSON, 1.0},
        {"constant", std::vector<int64_t>(50, 1000), AN_LESS_SPREAD, 0.0},
        {"twice the variance", poisson_counts(7, 1000, 200, true), AN_MORE_SPREAD, 2.0},
    };
    for (const Case& c : cases) {
        AnAnalysis an;
        an_analyse(series_of(c.counts), an);
        const AnStatistics& s = an.stats;
        EXPECT_EQ(s.verdict, c.verdict) << c.name << ": chi2 " << s.chi2 << " p " << s.p_two_tailed;
        EXPECT_NEAR(s.chi2 / s.dof, c.chi2_per_dof, 0.25 * std::max(c.chi2_per_dof, 0.04))
            << c.name;
        EXPECT_NEAR(s.mean, 1000, 4 * std::max(s.sem, 1e-9) + 1e-9) << c.name;
        EXPECT_FALSE(an.decay.found) << c.name;
        EXPECT_STREQ(an.decay_missing, "No decay found at the 0.1 % level") << c.name;
    }
    EXPECT_STREQ(an_verdict_text(AN_MORE_SPREAD), "more spread than Poisson");
    EXPECT_STREQ(an_verdict_text(AN_LESS_SPREAD), "less spread than Poisson");
}

TEST(Statistics, UnequalCountingTimesCompareRatesWithTheirOwnErrors) {
    // Exactly 100 cps in runs of 10 and 20 s: no spread at all, however different the counts.
    std::vector<AnRun> runs;
    // The counts alternate between 1000 and 2000. Compared as counts they would look wildly
    // scattered; as rates they are all 100 cps, so the mean and the histogram are in counts per
    // second once the times differ.
    for (int i = 0; i < 8; ++i) {
        double t = i % 2 ? 20 : 10;
        runs.push_back(run_at(950, std::lround(100 * t), t, 30.0 * i));
    }
    AnAnalysis an;
    an_analyse(runs, an);
    EXPECT_FALSE(an.stats.equal_times);
    EXPECT_DOUBLE_EQ(an.stats.mean, 100);
    EXPECT_NEAR(an.stats.chi2, 0, 1e-9);
    EXPECT_EQ(an.stats.verdict, AN_LESS_SPREAD);
    EXPECT_TRUE(an.histogram.rates);

    // Poisson counts in runs of 5, 10 and 30 s: consistent.
    DetRandom rng;
    det_seed(rng, 3);
    runs.clear();
    for (int i = 0; i < 150; ++i) {
        double t = i % 3 == 0 ? 5 : i % 3 == 1 ? 10 : 30;
        runs.push_back(run_at(950, det_poisson(rng, 100 * t), t, 40.0 * i));
    }
    an_analyse(runs, an);
    EXPECT_EQ(an.stats.verdict, AN_POISSON) << an.stats.chi2;
    // The 150 runs hold about 225000 counts in 2250 s, which fixes the overall rate to about 0.21
    // cps.
    EXPECT_NEAR(an.stats.mean, 100, 0.5);
    // Their expected spread: sqrt(100 x mean of 1/t) counts per second.
    EXPECT_NEAR(an.stats.poisson_sd, std::sqrt(100 * (1 / 5.0 + 1 / 10.0 + 1 / 30.0) / 3), 0.05);
}

TEST(Statistics, EachRunsOwnCountingTime) {
    struct Case {
        const char* name;
        std::vector<AnRun> runs;
        bool equal_times;
        double mean, sem, chi2; // by hand
    } cases[] = {
        // 101.25 cps pooled; sem^2 = sum t (r - mean)^2 / ((n - 1) sum t) = 687.5 / 80.
        {"10, 20 and 10 s",
         {run_at(950, 1000, 10), run_at(950, 2100, 20, 10), run_at(950, 950, 10, 30)},
         false,
         101.25,
         std::sqrt(687.5 / 80),
         156.25 / 1012.5 + 5625.0 / 2025 + 3906.25 / 1012.5},
        // 10.00 and 10.01 s at exactly 10^6 cps: no spread at all, and rates, not counts.
        {"10.00 and 10.01 s",
         {run_at(950, 10000000, 10), run_at(950, 10010000, 10.01, 10),
          run_at(950, 10000000, 10, 21), run_at(950, 10010000, 10.01, 31)},
         false,
         1e6,
         0,
         0},
        {"equal",
         {run_at(950, 98, 10), run_at(950, 102, 10, 10), run_at(950, 100, 10, 20)},
         true,
         100,
         std::sqrt(4.0 / 3),
         0.08},
    };
    for (const Case& c : cases) {
        AnAnalysis an;
        an_analyse(c.runs, an);
        const AnStatistics& st = an.stats;
        EXPECT_EQ(st.equal_times, c.equal_times) << c.name;
        EXPECT_NEAR(st.mean, c.mean, 1e-9 * c.mean) << c.name;
        EXPECT_NEAR(st.sem, c.sem, 1e-9 * c.mean) << c.name;
        EXPECT_NEAR(st.chi2, c.chi2, 1e-6) << c.name;
    }
}

// The spread of rates far above their differences: a sum of squares less the mean's square
// would lose every digit of it.
TEST(Statistics, TheSpreadOfHighRatesKeepsItsDigits) {
    struct Case {
        const char* name;
        std::vector<AnRun> runs;
        double dead_time;
    } cases[] = {
        // 10^8 + 1, 2 and 3 cps in runs of 1, 2 and 1 s.
        {"unequal times",
         {run_at(950, 100000001, 1), run_at(950, 200000004, 2, 2), run_at(950, 100000003, 1, 5)},
         0},
        {"equal times, dead time",
         {run_at(950, 4000000000, 10), run_at(950, 4000000300, 10, 11),
          run_at(950, 4000000700, 10, 22), run_at(950, 4000000200, 10, 33)},
         1e-12},
    };
    for (const Case& c : cases) {
        AnAnalysis an;
        ASSERT_TRUE(an_analyse(c.runs, an, c.dead_time)) << c.name;
        // The sample deviation of what the statistics count, in long double and two passes.
        std::vector<long double> x;
        for (const AnRun& r : c.runs) {
            long double m = static_cast<long double>(r.count) / r.elapsed;
            long double n = m / (1 - m * c.dead_time);
            x.push_back(an.stats.equal_times ? n * r.elapsed : n);
        }
        long double mean = 0, squares = 0;
        for (long double v : x) mean += v / x.size();
        for (long double v : x) squares += (v - mean) * (v - mean);
        double sd = static_cast<double>(std::sqrt(squares / (x.size() - 1)));
        EXPECT_NEAR(an.stats.sd, sd, 1e-9 * sd) << c.name;
    }
}

TEST(Statistics, RunsThatCountedNothingAreNotTestable) {
    AnAnalysis an;
    an_analyse(series_of({0, 0, 0, 0, 0, 0}), an);
    EXPECT_EQ(an.stats.verdict, AN_NOT_TESTABLE);
    EXPECT_EQ(an_verdict_line(an.stats), "not testable: no run counted anything");
    EXPECT_FALSE(an.decay.found);
    AnPlotAxes axes;
    an_plot_axes(an, 6, 5, axes);
    EXPECT_EQ(axes.y.lo, 0);
    EXPECT_GT(axes.y.hi, 0);
    // One count is something to test.
    an_analyse(series_of({0, 1, 0, 0, 0, 0}), an);
    EXPECT_NE(an.stats.verdict, AN_NOT_TESTABLE);
}

// ---- decay --------------------------------------------------------------------------------

// A source decaying with a half-life of 150 s over a background of 20 cps: 10 s counts every
// 15 s (a 5 s pause), A = 1000 cps at the first start.
std::vector<AnRun> decay_series(uint64_t seed, int runs_n = 40, bool noise = true,
                                bool unequal = false, double background = 20) {
    // The generator is seeded even when noise is off; the counts are then the expected values
    // rounded to whole numbers and the seed has no effect.
    DetRandom rng;
    det_seed(rng, seed);
    double lambda = std::log(2.0) / 150;
    std::vector<AnRun> runs;
    double t = 0;
    for (int i = 0; i < runs_n; ++i) {
        // With unequal times the odd runs last 6 s and the even ones 10 s. The expected count
        // below is the decay integrated over the run, not the starting rate times the time: the
        // first 10 s run gets about 9772 counts instead of 10000, plus 200 of background.
        double e = unequal && i % 2 ? 6 : 10;
        double mean =
            1000 / lambda * std::exp(-lambda * t) * -std::expm1(-lambda * e) + background * e;
        int64_t count = noise ? det_poisson(rng, mean) : std::llround(mean);
        // The series starts at 5000 s, so the fitted amplitude comes out at 1000 only if the
        // analysis measures time from the first run's start.
        runs.push_back(run_at(950, count, e, 5000 + t, i + 1));
        t += e + 5;
    }
    return runs;
}

TEST(Decay, AnExactDecayWithBackground) {
    // Unequal times show that the fit allows for the decay during each run, whatever the run's
    // length.
    for (bool unequal : {false, true}) {
        AnAnalysis an;
        an_analyse(decay_series(1, 40, false, unequal), an);
        ASSERT_TRUE(an.decay.found) << unequal;
        EXPECT_NEAR(an.decay.half_life, 150, 0.5) << unequal; // counts rounded to whole ones
        EXPECT_NEAR(an.decay.background, 20, 0.3) << unequal;
        EXPECT_NEAR(an.decay.a, 1000, 3) << unequal;
        EXPECT_NEAR(an.decay.lambda, std::log(2.0) / 150, 1e-5) << unequal;
        EXPECT_GT(an.decay.half_life_error, 0) << unequal;
        EXPECT_LT(an.decay.half_life_error, 5) << unequal;
        // 40 runs less the three fitted values: amplitude, decay constant and background.
        EXPECT_EQ(an.decay.dof, 37) << unequal;
        EXPECT_STREQ(an.decay_missing, "") << unequal;
        // One half-life after the start, half of the 1000 cps is left over the background: 500 +
        // 20 = 520.
        EXPECT_NEAR(an_decay_rate(an.decay, 150), 520, 2) << unequal;
    }
}

TEST(Decay, CountingNoiseGivesTheHalfLifeWithinItsError) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        AnAnalysis an;
        an_analyse(decay_series(seed), an);
        ASSERT_TRUE(an.decay.found) << "seed " << seed;
        const AnDecay& d = an.decay;
        // The two limits work as a pair: an error reported too small makes the deviation exceed
        // 3.5 errors, and one reported too large breaks the limit of 6 s.
        EXPECT_LT(std::fabs(d.half_life - 150), 3.5 * d.half_life_error) << "seed " << seed;
        EXPECT_LT(d.half_life_error, 6) << "seed " << seed;
        EXPECT_LT(std::fabs(d.background - 20), 3.5 * d.background_error) << "seed " << seed;
        EXPECT_LT(std::fabs(d.a - 1000), 3.5 * d.a_error) << "seed " << seed;
    }
}

TEST(Decay, ADecayCountedDownIntoALowBackground) {
    // 50 minutes, 20 half-lives, over 0.5 cps: the last half of the runs count a few counts
    // each, the first ones thousands.
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        // At 0.5 cps the background gives about 5 counts a run. Weights taken from such small
        // observed counts would pull the fit low, and the background check below would show it.
        AnAnalysis an;
        an_analyse(decay_series(seed, 200, true, false, 0.5), an);
        ASSERT_TRUE(an.decay.found) << "seed " << seed << ": " << an.decay_missing;
        EXPECT_LT(std::fabs(an.decay.half_life - 150), 3.5 * an.decay.half_life_error)
            << "seed " << seed;
        EXPECT_LT(std::fabs(an.decay.background - 0.5), 3.5 * an.decay.background_error)
            << "seed " << seed;
    }
}

TEST(Decay, ALongSeriesIsFittedInGroupsOfRuns) {
    // 3000 runs of 10 s every 12 s, half-life 4 hours over 10 cps of background.
    DetRandom rng;
    // The series spans 36000 s, or 2.5 half-lives, so the background has to be told apart from a
    // decay that has not died away. The 100 added to each mean is 10 cps over 10 s.
    det_seed(rng, 9);
    double lambda = std::log(2.0) / 14400;
    std::vector<AnRun> runs;
    for (int i = 0; i < 3000; ++i) {
        double t = 12.0 * i;
        double mean = 200 / lambda * std::exp(-lambda * t) * -std::expm1(-lambda * 10) + 100;
        runs.push_back(run_at(950, det_poisson(rng, mean), 10, 7000 + t, i + 1));
    }
    AnAnalysis an;
    an_analyse(runs, an);
    ASSERT_TRUE(an.decay.found);
    EXPECT_LT(std::fabs(an.decay.half_life - 14400), 3.5 * an.decay.half_life_error);
    EXPECT_LT(an.decay.half_life_error, 1000);
    EXPECT_LT(std::fabs(an.decay.background - 10), 3.5 * an.decay.background_error);
    EXPECT_LT(an.decay.dof, 3000 - 3); // the solver saw groups of runs
}

// A weak decay (5 cps of half-life 153 s over 50 cps, 10 s runs) whose counts fall almost in a
// straight line: its likelihood grows towards ever slower decays, so no fit settles on a
// half-life. The fall is clear all the same (a likelihood ratio of 28 at 153 s, of 33 in the
// limit, where 13.8 is needed): it is said, not called "no decay".
TEST(Decay, AFallThatNoHalfLifeFitsIsSaid) {
    const int64_t counts[] = {
        524, 539, 537, 560, 537, 504, 528, 557, 570, 519, 545, 540, 529, 568, 511, 533, 492,
        540, 509, 567, 478, 495, 549, 542, 514, 509, 547, 505, 523, 543, 493, 503, 496, 505,
        520, 530, 515, 518, 529, 483, 503, 507, 491, 510, 558, 494, 475, 503, 529, 495, 526,
        507, 506, 502, 530, 538, 521, 523, 479, 476, 489, 521, 521, 525, 520, 504, 498, 515,
        538, 533, 523, 543, 531, 500, 525, 499, 485, 496, 508, 518, 564, 464, 455, 507, 494,
        505, 517, 512, 464, 462, 543, 486, 444, 523, 456, 478, 502, 495, 494, 446,
    };
    std::vector<AnRun> runs;
    for (int64_t c : counts)
        runs.push_back(run_at(950, c, 10, 1000 + 10.0 * runs.size(), int(runs.size()) + 1));
    AnAnalysis an;
    an_analyse(runs, an);
    EXPECT_FALSE(an.decay.found);
    EXPECT_TRUE(an.decay.falls);
    EXPECT_STREQ(an.decay_missing, "The rate falls at the 0.1 % level, but no half-life fits");
    ASSERT_EQ(an.notes.size(), 1u);
    EXPECT_EQ(an.notes[0], "The rate falls at the 0.1 % level, but the runs do not tell a decay "
                           "from a straight line: no half-life can be fitted; count for longer");
}

TEST(Decay, ConstantRatesAreNoDecay) {
    // The series with twice the variance are the harder half: judged by Poisson errors alone,
    // their scatter could look like a significant trend.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        for (bool twice : {false, true}) {
            AnAnalysis an;
            an_analyse(series_of(poisson_counts(seed, 2000, 40, twice)), an);
            EXPECT_FALSE(an.decay.found) << "seed " << seed << (twice ? " twice" : "");
        }
    }
    // Four runs are one short of the minimum, so the text names the missing runs and not a rate
    // that fails to fall.
    AnAnalysis an;
    an_analyse(series_of({100, 100, 100, 100}), an);
    EXPECT_STREQ(an.decay_missing, "A decay fit needs five or more runs at one voltage");
}

// A series as a student counts it: runs of run_s seconds pause_s apart, a source of half-life
// half_life starting at a cps over a background of b cps (a = 0: a steady source).
struct Design {
    const char* name;
    double half_life, a, b;
    int runs;
    double run_s, pause_s;
};

std::vector<AnRun> designed(const Design& d, uint64_t seed, double dead_time = 0) {
    DetRandom rng;
    det_seed(rng, seed);
    std::vector<AnRun> runs;
    double lambda = d.a > 0 ? std::log(2.0) / d.half_life : 0, t = 0;
    for (int i = 0; i < d.runs; ++i) {
        double mean = d.b * d.run_s;
        if (d.a > 0) mean += d.a / lambda * std::exp(-lambda * t) * -std::expm1(-lambda * d.run_s);
        // A non-paralysable dead time loses counts: m = n / (1 + n tau).
        mean /= 1 + mean / d.run_s * dead_time;
        runs.push_back(run_at(950, det_poisson(rng, mean), d.run_s, 1000 + t, i + 1));
        t += d.run_s + d.pause_s;
    }
    return runs;
}

TEST(Decay, FoundWhereItIsLongRunsAndWeakSources) {
    struct Case {
        Design d;
        double found_at_least; // of the seeds
    } cases[] = {
        // Runs 1.5 half-lives long: 18900, 6700, 2500 ... counts.
        {{"20 s in 30 s runs", 20, 1000, 5, 10, 30, 0}, 0.99},
        {{"5 over 50 cps, 1000 s", 153, 5, 50, 100, 10, 0}, 0.85},
        {{"5 over 50 cps, 600 s", 153, 5, 50, 60, 10, 0}, 0.5},
        {{"2 over 2 cps", 153, 2, 2, 60, 10, 0}, 0.9},
        {{"5000 s, 5 over 50 cps, an hour", 5000, 5, 50, 360, 10, 0}, 0.35},
    };
    const int seeds = 200;
    for (const Case& c : cases) {
        int found = 0, covered = 0;
        for (int seed = 1; seed <= seeds; ++seed) {
            AnAnalysis an;
            an_analyse(designed(c.d, seed), an);
            if (!an.decay.found) continue;
            ++found;
            // A half-life beyond the series' length is said to be poorly told.
            bool rough = false;
            for (const std::string& n : an.notes) rough |= n.find("only a rough guide") != n.npos;
            EXPECT_EQ(rough, an.decay.half_life > c.d.runs * (c.d.run_s + c.d.pause_s))
                << c.d.name << " seed " << seed;
            covered += std::fabs(an.decay.half_life - c.d.half_life) < an.decay.half_life_error;
        }
        EXPECT_GE(found, c.found_at_least * seeds) << c.d.name;
        // The half-life's error covers the truth about as often as a standard error should
        // (where the series is long enough to tell it).
        if (c.d.half_life < 1000) {
            EXPECT_GT(covered, 0.58 * found) << c.d.name;
            EXPECT_LT(covered, 0.88 * found) << c.d.name;
        }
    }
}

TEST(Decay, SteadySeriesAreAlmostNeverCalledADecay) {
    const Design designs[] = {
        {"50 cps, 10 s x 60", 0, 0, 50, 60, 10, 0},
        {"2 cps, 10 s x 20", 0, 0, 2, 20, 10, 2},
        {"1000 cps, 1 s x 200", 0, 0, 1000, 200, 1, 0},
        {"0.3 cps, 10 s x 30", 0, 0, 0.3, 30, 10, 0},
        {"5000 cps, 30 s x 8", 0, 0, 5000, 8, 30, 5},
    };
    int series = 0, alarms = 0;
    for (const Design& d : designs)
        for (int seed = 1; seed <= 250; ++seed) {
            AnAnalysis an;
            an_analyse(designed(d, 1000 + seed), an);
            ++series;
            // A fall without a half-life is an alarm too.
            alarms += an.decay.found || an.decay.falls;
            if (!an.decay.found && !an.decay.falls) {
                EXPECT_STREQ(an.decay_missing, "No decay found at the 0.1 % level");
            }
        }
    EXPECT_EQ(series, 1250);
    EXPECT_LE(alarms, series / 200) << alarms << " of " << series;
}

TEST(Decay, TwoHalfLivesOfActivatedSilver) {
    // 110Ag 24.6 s and 108Ag 142.9 s, ten minutes of 5 s runs.
    const double t1 = 24.6, t2 = 142.9;
    const int seeds = 100;
    int two = 0, covered = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        DetRandom rng;
        det_seed(rng, seed);
        std::vector<AnRun> runs;
        double l1 = std::log(2.0) / t1, l2 = std::log(2.0) / t2;
        for (int i = 0; i < 120; ++i) {
            double t = 5.0 * i;
            double mean = 100 / l1 * std::exp(-l1 * t) * -std::expm1(-l1 * 5) +
                          10 / l2 * std::exp(-l2 * t) * -std::expm1(-l2 * 5) + 0.5 * 5;
            runs.push_back(run_at(950, det_poisson(rng, mean), 5, 1000 + t, i + 1));
        }
        AnAnalysis an;
        an_analyse(runs, an);
        ASSERT_TRUE(an.decay.found) << seed;
        if (an.decay.components.size() != 2) continue;
        ++two;
        const AnDecayComponent& fast = an.decay.components[0];
        const AnDecayComponent& slow = an.decay.components[1];
        EXPECT_LT(fast.half_life, slow.half_life);
        EXPECT_EQ(an.decay.half_life, fast.half_life);
        covered += std::fabs(fast.half_life - t1) < 2 * fast.half_life_error &&
                   std::fabs(slow.half_life - t2) < 2 * slow.half_life_error;
        EXPECT_EQ(an.decay.dof, 120 - 5);
    }
    EXPECT_GE(two, seeds * 95 / 100);
    EXPECT_GE(covered, two * 80 / 100);
    // One half-life stays one.
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        AnAnalysis an;
        an_analyse(decay_series(seed), an);
        EXPECT_EQ(an.decay.components.size(), 1u) << seed;
    }
}

TEST(Decay, DeadTimeCorrected) {
    // 20000 cps at the start through a counter dead for 100 us: the top rates lose two thirds.
    const Design d{"dead", 153, 20000, 2, 60, 10, 0};
    const double tau = 100e-6;
    int noted = 0, right = 0;
    const int seeds = 20;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::vector<AnRun> runs = designed(d, seed, tau);
        AnAnalysis raw, fixed;
        ASSERT_TRUE(an_analyse(runs, raw));
        ASSERT_TRUE(an_analyse(runs, fixed, tau));
        ASSERT_TRUE(raw.decay.found && fixed.decay.found);
        bool note = false;
        for (const std::string& n : raw.notes) note |= n.find("dead time") != std::string::npos;
        noted += note && (raw.decay.improbable || raw.decay.background_negative);
        right += std::fabs(fixed.decay.half_life - 153) < 3 * fixed.decay.half_life_error &&
                 !fixed.decay.improbable;
        EXPECT_EQ(fixed.dead_time, tau);
        EXPECT_EQ(fixed.notes.back(),
                  "Rates corrected for a dead time of 0.0001 s (non-paralysable)");
    }
    EXPECT_EQ(noted, seeds);
    EXPECT_GE(right, seeds * 9 / 10);
    // A dead time no counter could have for a run: nothing is analysed.
    AnAnalysis an;
    EXPECT_FALSE(an_analyse(designed(d, 1, tau), an, 1e-3));
    EXPECT_NE(an.error.find("run 1 "), std::string::npos) << an.error;
    EXPECT_EQ(an.runs, 0);
    EXPECT_EQ(an.plot, AN_PLOT_NONE);
}

TEST(Decay, ADecayingSeriesIsJudgedAboutItsCurve) {
    int poisson = 0;
    const int seeds = 100;
    for (int seed = 1; seed <= seeds; ++seed) {
        AnAnalysis an;
        an_analyse(decay_series(seed), an);
        ASSERT_TRUE(an.decay.found);
        EXPECT_TRUE(an.stats.about_decay);
        EXPECT_EQ(an.stats.dof, 40 - 3);
        poisson += an.stats.verdict == AN_POISSON;
        if (an.stats.verdict == AN_POISSON) {
            EXPECT_EQ(an_verdict_line(an.stats),
                      "consistent with Poisson statistics about the fitted decay");
        }
    }
    EXPECT_GE(poisson, seeds * 88 / 100); // 95 % at the 5 % level
    // Twice Poisson's spread about the curve is more spread.
    AnAnalysis an;
    std::vector<AnRun> runs = decay_series(1);
    DetRandom rng;
    det_seed(rng, 77);
    for (AnRun& r : runs) r.count += det_poisson(rng, 1.5 * r.count) - std::llround(1.5 * r.count);
    an_analyse(runs, an);
    ASSERT_TRUE(an.decay.found);
    EXPECT_EQ(an_verdict_line(an.stats), "more spread than Poisson about the fitted decay");
}

// ---- the whole analysis -------------------------------------------------------------------

TEST(Analysis, WhatAppliesToASetOfRuns) {
    // The same record is used for every case, so each call must replace what the last one left:
    // plot_missing, for one, goes from a message back to an empty text.
    AnAnalysis an;
    an_analyse({}, an);
    EXPECT_EQ(an.plot, AN_PLOT_NONE);
    EXPECT_STREQ(an.plot_missing, "No runs yet");
    EXPECT_STREQ(an.stats_missing, "No runs yet");

    an_analyse(series_of({1000}), an);
    EXPECT_EQ(an.plot, AN_PLOT_SERIES);
    EXPECT_STREQ(an.plot_missing, "");
    EXPECT_STREQ(an.stats_missing, "Counting statistics need two or more runs at one voltage");
    EXPECT_STREQ(an.plateau_missing, "A plateau needs runs at three or more voltages");

    // Two voltages are enough to choose the plateau plot but not to find a plateau, so the plot
    // and the message appear together.
    std::vector<AnRun> two = {run_at(900, 5000, 10), run_at(925, 5050, 10)};
    an_analyse(two, an);
    EXPECT_EQ(an.plot, AN_PLOT_PLATEAU);
    EXPECT_STREQ(an.plateau_missing, "A plateau needs runs at three or more voltages");

    // A ramp, then a series at the operating voltage appended: the plateau of all, the
    // statistics of the series (with the ramp's run at that voltage).
    std::vector<AnRun> runs = known_ramp();
    // The nine runs have the mean the curve gives at 950 V, 515 cps x 10 s = 5150 counts, so
    // adding them leaves the plateau in place. With the ramp's own run the series has 10 runs, and
    // 21 + 9 make 30 in all.
    for (int64_t c : poisson_counts(5, 5150, 9, false))
        runs.push_back(run_at(950, c, 10, 1000 + 12.0 * runs.size()));
    an_analyse(runs, an);
    EXPECT_EQ(an.plot, AN_PLOT_PLATEAU);
    EXPECT_TRUE(an.plateau.found);
    EXPECT_EQ(an.plateau.operating_v, 950);
    EXPECT_EQ(an.series_volts, 950);
    EXPECT_EQ(an.stats.n, 10);
    EXPECT_EQ(an.voltages, 21);
    EXPECT_EQ(an.runs, 30);
}

TEST(Analysis, RunsWithoutStartTimesAreTakenAsBackToBack) {
    std::vector<AnRun> runs = series_of({100, 110, 90});
    for (AnRun& r : runs) r.start_known = false;
    AnAnalysis an;
    an_analyse(runs, an);
    EXPECT_FALSE(an.series_times_known);
    ASSERT_EQ(an.series.size(), 3u);
    EXPECT_EQ(an.series[2].t, 20);
    EXPECT_EQ(an.series[2].mid, 25);
    EXPECT_FALSE(an.assumed_back_to_back); // nothing rests on it without a decay

    std::vector<AnRun> decaying = decay_series(3);
    for (AnRun& r : decaying) r.start_known = false;
    an_analyse(decaying, an);
    ASSERT_TRUE(an.decay.found);
    EXPECT_TRUE(an.assumed_back_to_back);
    ASSERT_FALSE(an.notes.empty());
    EXPECT_EQ(an.notes[0], "The runs have no start times: they were assumed back to back");
}

TEST(Analysis, RunsLeftOutAreCounted) {
    std::vector<AnRun> runs = {run_at(950, 0, 0), run_at(950, 3, 0.004, 1)};
    AnAnalysis an;
    an_analyse(runs, an);
    EXPECT_EQ(an.runs, 0);
    EXPECT_EQ(an.left_out, 2);
    EXPECT_STREQ(an.plot_missing, "No runs to analyse: every counting time is under 0.005 s");
    ASSERT_EQ(an.notes.size(), 1u);
    EXPECT_EQ(an.notes[0], "2 runs left out: counting time under 0.005 s");
    runs.push_back(run_at(950, 500, 10, 2));
    an_analyse(runs, an);
    EXPECT_EQ(an.runs, 1);
    EXPECT_STREQ(an.plot_missing, "");
}

TEST(Analysis, StatisticsAreNotTakenFromTheBreakdown) {
    // A ramp with two runs at every voltage and a third at each voltage of the discharge.
    std::vector<AnRun> runs = known_ramp(), more = known_ramp();
    runs.insert(runs.end(), more.begin(), more.end());
    for (const AnRun& r : known_ramp())
        if (r.volts >= 1125) runs.push_back(r);
    AnAnalysis an;
    an_analyse(runs, an);
    ASSERT_TRUE(an.plateau.breakdown);
    EXPECT_LT(an.series_volts, an.plateau.breakdown_v);
}

TEST(Analysis, ALongSeriesIsDrawnInGroupsOfRuns) {
    std::vector<int64_t> counts;
    // Rising counts make each group's sum different, so a run put in the wrong group shows.
    for (int i = 0; i < 1000; ++i) counts.push_back(1000 + i);
    AnAnalysis an;
    an_analyse(series_of(counts), an);
    std::vector<AnSeriesPoint> points;
    an_series_for_plot(an.series, 100, points);
    ASSERT_EQ(points.size(), 100u);
    // The first point: runs 1 to 10, 10 s each, 12 s apart, counts 1000 to 1009.
    EXPECT_EQ(points[0].count, 10045);
    // The time is what was spent counting, 10 x 10 s, although the group spans 118 s with its
    // pauses. The rate would be too low if the pauses were included.
    EXPECT_DOUBLE_EQ(points[0].elapsed, 100);
    EXPECT_DOUBLE_EQ(points[0].rate, 100.45);
    EXPECT_DOUBLE_EQ(points[0].error, std::sqrt(10045.0) / 100);
    EXPECT_DOUBLE_EQ(points[0].mid, 4.5 * 12 + 5);
    // The sum over the points proves that grouping neither loses a run nor takes one twice. With a
    // limit equal to the number of runs, the points are the runs themselves.
    int64_t total = 0;
    for (const AnSeriesPoint& p : points) total += p.count;
    EXPECT_EQ(total, 1000 * 1000 + 999 * 1000 / 2);
    an_series_for_plot(an.series, 1000, points);
    ASSERT_EQ(points.size(), 1000u);
    EXPECT_EQ(points[999].count, 1999);
}

TEST(Histogram, BarsAndThePoissonExpectation) {
    AnAnalysis an;
    an_analyse(series_of(poisson_counts(11, 400, 500, false)), an);
    const AnHistogram& h = an.histogram;
    ASSERT_GT(h.bins, 5);
    ASSERT_LE(h.bins, AN_HISTOGRAM_BINS);
    EXPECT_FALSE(h.rates);
    int total = 0;
    double expected = 0;
    for (int b = 0; b < h.bins; ++b) {
        total += h.count[b];
        expected += h.expected[b];
    }
    EXPECT_EQ(total, 500);
    // Beyond 3 standard deviations lie 0.27 % of a normal curve, about 1.35 of 500 runs, so a
    // tolerance of 2 allows for the cut-off tails.
    EXPECT_NEAR(expected, 500, 2); // the bins cover mean +- 3 sd and more
    // The bar at the mean is about as tall as Poisson statistics say.
    int at_mean = static_cast<int>((400 - h.lo) / h.width);
    EXPECT_NEAR(h.count[at_mean], h.expected[at_mean], 4 * std::sqrt(h.expected[at_mean]));

    // Constant counts: one bar holding every run under a wide Poisson curve.
    an_analyse(series_of(std::vector<int64_t>(30, 400)), an);
    int bars = 0;
    // Bars are counted by their content, since the histogram also keeps empty bins. Bins sized by
    // the observed spread would have no width here, so the Poisson spread has to set the range.
    for (int b = 0; b < an.histogram.bins; ++b) bars += an.histogram.count[b] > 0;
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(an.histogram.max_count, 30);
    EXPECT_GT(an.histogram.bins, 5);
}

TEST(Histogram, LargeCounts) {
    // Counts of 10^7 and more, up to 2^32 - 1: the Poisson expectation is then the normal curve
    // of the same mean and variance, bin by bin.
    for (int64_t top : {int64_t{10000000}, int64_t{300000000}, AN_COUNT_MAX}) {
        // A mean this large rules out the plain Poisson formula: e to the power of -10000000 is
        // zero in a double. The five counts are 1000 apart, so their mean is top - 2000.
        std::vector<int64_t> counts;
        for (int i = 0; i < 5; ++i) counts.push_back(top - 1000 * i);
        AnAnalysis an;
        an_analyse(series_of(counts), an);
        const AnHistogram& h = an.histogram;
        ASSERT_GT(h.bins, 5) << top;
        const double mean = an.stats.mean, sd = std::sqrt(mean);
        auto normal = [&](double x) {
            return 0.5 * std::erfc(-(x - mean) / (sd * std::sqrt(2.0)));
        };
        double expected = 0;
        for (int b = 0; b < h.bins; ++b) {
            double lo = h.lo + b * h.width;
            // Counts are whole numbers, so a bin from 100 with width 10 holds 100 to 109 and
            // matches the normal curve from 99.5 to 109.5. The factor 5 is the number of runs.
            EXPECT_NEAR(h.expected[b], 5 * (normal(lo + h.width - 0.5) - normal(lo - 0.5)), 0.01)
                << top << " bin " << b;
            expected += h.expected[b];
        }
        EXPECT_NEAR(expected, 5, 0.05) << top;
    }
}

// ---- axes and texts -----------------------------------------------------------------------

TEST(Axes, NiceTicks) {
    // Steps are 1, 2, 2.5 or 5 times a power of ten, the smallest that keeps within max_ticks. For
    // 0 to 10437, a step of 2000 would need 7 ticks up to 12000, so with 6 allowed it becomes 2500
    // and the axis ends at 12500.
    struct Case {
        double lo, hi;
        int max_ticks;
        double axis_lo, axis_hi, step;
        int decimals;
    } cases[] = {
        {0, 10, 6, 0, 10, 2, 0},
        {875, 1100, 8, 850, 1100, 50, 0},
        {0, 0.73, 5, 0, 0.8, 0.2, 1},
        {700, 1200, 11, 700, 1200, 50, 0},
        {0, 10437, 6, 0, 12500, 2500, 0},
        {498.2, 531.7, 6, 490, 540, 10, 0},
        {0.012, 0.0371, 6, 0.01, 0.04, 0.01, 2},
        {0, 1.1, 6, 0, 1.25, 0.25, 2},
    };
    for (const Case& c : cases) {
        AnAxis a = an_axis(c.lo, c.hi, c.max_ticks);
        EXPECT_NEAR(a.lo, c.axis_lo, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(a.hi, c.axis_hi, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(a.step, c.step, 1e-12) << c.lo << ".." << c.hi;
        EXPECT_EQ(a.decimals, c.decimals) << c.lo << ".." << c.hi;
        EXPECT_LE(a.ticks, c.max_ticks) << c.lo << ".." << c.hi;
        // The ticks include both ends, so the last one has index ticks - 1 and must land on the
        // upper end.
        EXPECT_NEAR(an_axis_tick(a, a.ticks - 1), a.hi, 1e-9) << c.lo << ".." << c.hi;
    }
    // A range of zero width has to be widened on both sides, or the axis would have no length to
    // scale by.
    AnAxis one = an_axis(5, 5, 5);
    EXPECT_LT(one.lo, 5);
    EXPECT_GT(one.hi, 5);
    char label[16];
    // Ticks count from 0: on the axis 0 to 0.8 with step 0.2, tick 2 is 0.4, written with the
    // axis's one decimal.
    an_axis_label(an_axis(0, 0.73, 5), 2, label, sizeof label);
    EXPECT_STREQ(label, "0.4");
}

TEST(Axes, ADischargeDoesNotFlattenThePlateau) {
    AnAnalysis an;
    an_analyse(known_ramp(), an);
    AnPlotAxes axes;
    an_plot_axes(an, 11, 6, axes);
    EXPECT_STREQ(axes.x_title, "Voltage (V)");
    EXPECT_EQ(axes.x.lo, 700);
    EXPECT_EQ(axes.x.hi, 1200);
    EXPECT_EQ(axes.y.lo, 0);
    EXPECT_GE(axes.y.hi, 2 * 509); // twice the plateau's top
    // The discharge reaches 1460 cps at 1175 V and 3265 at 1200 V. The axis stops below both, and
    // y_clip holds the limit above which points are cut.
    EXPECT_LE(axes.y.hi, 1400);
    EXPECT_EQ(axes.y_clip, axes.y.hi);

    an_analyse(decay_series(2, 60), an); // 15 minutes
    an_plot_axes(an, 8, 6, axes);
    EXPECT_STREQ(axes.x_title, "Time (min)");
    // time_unit is the number of seconds in one unit of the axis, here a minute. A y_clip of 0
    // means that nothing is cut off.
    EXPECT_EQ(axes.time_unit, 60);
    EXPECT_EQ(axes.y_clip, 0);
}

TEST(Texts, TheLineOfFigures) {
    AnAnalysis an;
    char line[160];
    an_analyse(known_ramp(), an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_STREQ(line, "Threshold 825 V  Plateau 875-1100 V  Slope 4.0 %/100 V  Operating 950 V");

    an_analyse(series_of({98, 102, 100, 95, 105}), an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_STREQ(line, "Mean 10.0 cps  SD 0.381 cps");

    // Means of a few counts keep three digits.
    an_analyse(series_of({13, 12, 14, 12, 13}), an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_STREQ(line, "Mean 1.28 cps  SD 0.0837 cps");

    // Over a decay: its half-lives and background, no mean.
    an_analyse(decay_series(1, 40, false), an);
    an_figures_line(an, "\xF1", line, sizeof line);
    EXPECT_STREQ(line, "Half-life 150.0 \xF1 1.7 s  Background 20.0 \xF1 3.0 cps") << line;
    std::vector<AnRun> no_times = decay_series(1, 40, false);
    for (AnRun& r : no_times) r.start_known = false;
    an_analyse(no_times, an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_NE(std::string(line).find("  (runs back to back)"), std::string::npos) << line;

    std::vector<AnRun> unfinished;
    for (const AnRun& r : known_ramp())
        if (r.volts <= 1000) unfinished.push_back(r);
    an_analyse(unfinished, an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_STREQ(line, "Threshold 825 V  Plateau 875-1000+ V  Slope 4.0 %/100 V  Operating 917 V "
                       "(provisional)");

    an_analyse({}, an);
    an_figures_line(an, "+-", line, sizeof line);
    EXPECT_STREQ(line, "No runs yet");

    struct Value {
        double value, error;
        const char* text;
    } values[] = {{152.83, 4.12, "152.8 ± 4.1"},
                  {3012, 123, "3012 ± 123"},
                  {0.5, 0.0123, "0.500 ± 0.012"},
                  {950, 0, "950.0 ± 0.0"}};
    for (const Value& v : values) {
        char text[40];
        an_format_value(v.value, v.error, "±", text, sizeof text);
        EXPECT_STREQ(text, v.text);
    }
}

} // namespace
