// The whole analysis made one run at a time: each voltage's runs kept as running sums (the
// point's counts and times, the series' points and sums, the histogram's counts, the decay
// fit's groups of runs), from which the figures come as an_analyse gives them. The spreads
// about a mean (the standard deviations, the chi-square, the error of the mean), which the whole
// analysis sums about the final mean, are kept a value at a time and agree with it to about one
// part in 10^12; every other figure is the same to the last bit.
#include "analysis/analysis.h"
#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace an_parts;

namespace {

// Weighted values a value at a time: their summed weight, weighted mean, and weighted sum of
// squared deviations from that mean, accurate however many values there are.
struct Spread {
    double w = 0, mean = 0, s = 0;
    void add(double x, double weight) {
        w += weight;
        double d = x - mean;
        mean += d * weight / w;
        s += weight * d * (x - mean);
    }
    // The weighted sum of squared deviations from centre.
    double about(double centre) const { return s + w * (mean - centre) * (mean - centre); }
};

// One voltage's runs.
struct Voltage {
    // Its point of the plateau curve.
    int runs = 0;
    int64_t count = 0;
    double elapsed = 0, corrected = 0, variance = 0;
    // Its runs as a series, and the sums its statistics come from, in the order of the runs.
    std::vector<AnSeriesPoint> series;
    bool known = true;    // every run has a start time
    double t0 = INFINITY; // the first start
    double before = 0;    // counting time so far, the time axis without start times
    double counts = 0;    // corrected counts
    double time = 0;      // counting time
    double time_min = 0, time_max = 0, inverse_times = 0;
    int corrected_runs = 0; // runs whose dead-time factor is not 1
    Spread rates;           // the runs' rates alike
    Spread counts_seen;     // the counts alike
    Spread corrected_seen;  // the corrected counts alike
    Spread by_time;         // the rates weighed by counting time: the pooled mean's error
    Spread by_error;        // by their Poisson variance about a common rate: the chi-square
    double count_min = 0, count_max = 0, rate_min = 0, rate_max = 0;
    double t_min = INFINITY, t_max = -INFINITY;
    // The histogram's counts as the bins last stood, of the first binned runs.
    AnHistogram histogram;
    size_t binned = 0;
    bool bins_kept = false;
    // The decay fit's rows, and the decay found in the first decay_runs runs.
    DecayRows rows;
    AnDecay decay;
    size_t decay_runs = 0;

    void add(const AnRun& r, double dead_time);
    void statistics(AnStatistics& st) const;
    void bin(AnAnalysis& an);
};

void Voltage::add(const AnRun& r, double dead_time) {
    const double k = an_dead_factor(an_rate(r), dead_time);
    ++runs;
    count += r.count;
    elapsed += r.elapsed;
    if (dead_time > 0) {
        corrected += static_cast<double>(r.count) * k;
        variance += static_cast<double>(r.count) * k * k * k * k;
    }
    known &= r.start_known;
    if (r.start_known) t0 = std::min(t0, r.start);
    AnSeriesPoint p = series_point(r, known ? r.start - t0 : before, dead_time);
    before += r.elapsed;
    const double c = p.dead_factor == 1 ? static_cast<double>(p.count)
                                        : static_cast<double>(p.count) * p.dead_factor;
    counts += static_cast<double>(r.count) * k;
    time += r.elapsed;
    if (series.empty()) {
        time_min = time_max = r.elapsed;
        count_min = count_max = static_cast<double>(r.count);
        rate_min = rate_max = p.rate;
    }
    time_min = std::min(time_min, r.elapsed);
    time_max = std::max(time_max, r.elapsed);
    count_min = std::min(count_min, static_cast<double>(r.count));
    count_max = std::max(count_max, static_cast<double>(r.count));
    rate_min = std::min(rate_min, p.rate);
    rate_max = std::max(rate_max, p.rate);
    t_min = std::min(t_min, p.t);
    t_max = std::max(t_max, p.t + p.elapsed);
    inverse_times += 1.0 / r.elapsed;
    corrected_runs += p.dead_factor != 1;
    corrected_seen.add(c, 1);
    rates.add(p.rate, 1);
    counts_seen.add(static_cast<double>(p.count), 1);
    by_time.add(p.rate, p.elapsed);
    // A run's count c against the common rate r: (c - r e)^2 / (r e k^3), so its rate c / e
    // weighs e / k^3.
    by_error.add(c / p.elapsed, p.elapsed / (k * k * k));
    series.push_back(p);
}

// The counting statistics as an_statistics gives them for the series.
void Voltage::statistics(AnStatistics& st) const {
    st = AnStatistics{};
    const int n = static_cast<int>(series.size());
    st.n = n;
    if (n == 0) return;
    st.time_min = time_min;
    st.time_max = time_max;
    if (!statistics_mean(st, counts, time, inverse_times) || n < 2) return;
    const double rate = counts / time;
    st.sd = std::sqrt((st.equal_times ? corrected_seen : rates).s / (n - 1));
    if (st.equal_times) {
        if (corrected_runs == 0) st.sd = std::sqrt(counts_seen.s / (n - 1));
        st.sem = st.sd / std::sqrt(static_cast<double>(n));
    } else {
        st.sem = std::sqrt(by_time.about(rate) / ((n - 1) * time));
    }
    judge(st, by_error.about(rate) / rate, n - 1);
}

// The histogram as an_histogram gives it: only the runs not binned yet are binned while the
// bins stay as they were.
void Voltage::bin(AnAnalysis& an) {
    const AnStatistics& st = an.stats;
    const bool rates_binned = !st.equal_times;
    AnHistogram bins;
    histogram_bins(rates_binned, rates_binned ? rate_min : count_min,
                   rates_binned ? rate_max : count_max, series.size(), st, bins);
    if (!bins_kept || bins.rates != histogram.rates || bins.lo != histogram.lo ||
        bins.width != histogram.width || bins.bins != histogram.bins) {
        histogram = bins;
        binned = 0;
        bins_kept = true;
    }
    for (; binned < series.size(); ++binned) {
        const AnSeriesPoint& p = series[binned];
        histogram.count[histogram_bin(histogram,
                                      rates_binned ? p.rate : static_cast<double>(p.count))] += 1;
    }
    an.histogram = histogram;
    histogram_expect(series.size(), st, an.histogram);
}

bool same_run(const AnRun& a, const AnRun& b) {
    return a.run == b.run && a.volts == b.volts && a.count == b.count && a.elapsed == b.elapsed &&
           a.start == b.start && a.start_known == b.start_known;
}

} // namespace

// Written by an_analyse_append only.
struct AnAppendSums {
    bool valid = false; // the sums hold the first runs of the last call
    double dead_time = 0;
    size_t runs = 0; // runs taken in
    AnRun last;      // the last of them
    int usable = 0, left_out = 0;
    std::map<int, Voltage> voltages;
    int shown_volts = -1; // the voltage whose series the analysis holds, and its runs there
    size_t shown_runs = 0;

    // False when a run changes what the sums cannot carry.
    bool takes(const AnRun& r) const {
        if (!an_usable(r)) return true;
        if (!(an_dead_factor(an_rate(r), dead_time) > 0)) return false;
        auto at = voltages.find(r.volts);
        if (at == voltages.end() || at->second.series.empty() || !at->second.known) return true;
        return r.start_known && r.start >= at->second.t0;
    }
    void take(const AnRun& r) {
        ++runs;
        last = r;
        if (!an_usable(r)) {
            ++left_out;
            return;
        }
        ++usable;
        voltages[r.volts].add(r, dead_time);
    }
};

AnAppendState::AnAppendState() : sums(std::make_unique<AnAppendSums>()) {}
AnAppendState::~AnAppendState() = default;

void AnAppendState::reset() {
    *sums = AnAppendSums{};
}

namespace {

bool analyse_afresh(std::span<const AnRun> runs, AnAppendState& state, AnAnalysis& an,
                    double dead_time) {
    ++state.full_analyses;
    AnAppendSums& s = *state.sums;
    s = AnAppendSums{};
    s.dead_time = dead_time;
    if (!an_analyse(runs, an, dead_time)) return false;
    // Each voltage's first start and whether all have one, before its series' times are taken.
    for (const AnRun& r : runs) {
        if (!an_usable(r)) continue;
        Voltage& v = s.voltages[r.volts];
        v.known &= r.start_known;
        if (r.start_known) v.t0 = std::min(v.t0, r.start);
    }
    for (const AnRun& r : runs) s.take(r);
    s.valid = true;
    s.shown_volts = an.runs > 0 ? an.series_volts : -1;
    s.shown_runs = an.series.size();
    return true;
}

// The analysis from the sums, in the steps and order of an_analyse.
void analyse_sums(std::span<const AnRun> runs, AnAppendSums& s, AnAnalysis& an) {
    an.runs = s.usable;
    an.left_out = s.left_out;
    reset(an, s.dead_time);
    if (!runs_part(an)) {
        an.series.clear();
        s.shown_volts = -1;
        return;
    }
    for (const auto& [volts, v] : s.voltages) {
        AnPoint p;
        p.volts = volts;
        p.runs = v.runs;
        p.count = v.count;
        p.elapsed = v.elapsed;
        double e2 = p.elapsed * p.elapsed;
        if (s.dead_time > 0) {
            p.rate = v.corrected / p.elapsed;
            p.error = std::sqrt(v.variance / e2);
        } else {
            p.rate = static_cast<double>(p.count) / p.elapsed;
            p.error = std::sqrt(static_cast<double>(p.count) / e2);
        }
        an.points.push_back(p);
    }
    plateau_part(an);
    an.series_volts = series_voltage(runs, an.points, an.plateau);
    Voltage& v = s.voltages[an.series_volts];
    // The series the analysis holds grows by the new runs, or is the voltage's whole series.
    if (s.shown_volts == an.series_volts && s.shown_runs == an.series.size() &&
        s.shown_runs <= v.series.size())
        an.series.insert(an.series.end(),
                         v.series.begin() + static_cast<std::ptrdiff_t>(s.shown_runs),
                         v.series.end());
    else
        an.series.assign(v.series.begin(), v.series.end());
    s.shown_volts = an.series_volts;
    s.shown_runs = an.series.size();
    const size_t n = v.series.size();
    an.series_times_known = v.known;
    an.series_rate = v.time > 0 ? v.counts / v.time : 0;
    an.series_rate_sd = n >= 2 ? std::sqrt(v.rates.s / static_cast<double>(n - 1)) : 0;
    v.statistics(an.stats);
    if (n >= 2)
        v.bin(an);
    else
        an.stats_missing = STATS_RUNS;
    if (n >= static_cast<size_t>(AN_DECAY_MIN_RUNS)) {
        // The decay test and fit do not grow from sums: made again when the series grew.
        if (v.decay_runs != n) {
            v.rows.dead_time = s.dead_time;
            v.rows.group(v.series);
            decay_from_rows(v.rows, v.t_max - v.t_min, v.decay);
            v.decay_runs = n;
        }
        an.decay = v.decay;
        decay_missing(an);
    } else {
        an.decay_missing = DECAY_RUNS;
    }
    closing_part(an);
}

} // namespace

bool an_analyse_append(std::span<const AnRun> runs, AnAppendState& state, AnAnalysis& an,
                       double dead_time) {
    AnAppendSums& s = *state.sums;
    dead_time = dead_time > 0 ? dead_time : 0;
    bool afresh = !s.valid || s.dead_time != dead_time || runs.size() < s.runs ||
                  (s.runs > 0 && !same_run(runs[s.runs - 1], s.last));
    for (size_t i = s.runs; !afresh && i < runs.size(); ++i) {
        afresh = !s.takes(runs[i]);
        if (!afresh) s.take(runs[i]);
    }
    if (afresh) return analyse_afresh(runs, state, an, dead_time);
    analyse_sums(runs, s, an);
    return true;
}
