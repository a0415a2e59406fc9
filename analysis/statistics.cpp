// Counting statistics of repeated runs at one voltage, and the histogram of their counts.
#include "analysis/analysis.h"
#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_statistics_double.h>
#include <gsl/gsl_statistics_long.h>
#include <type_traits>

namespace {

// Above this mean the histogram's Poisson expectation is taken from the normal curve.
constexpr double NORMAL_MEAN = 1e6;

// The smallest of 1, 2, 5 times a power of ten that is at least x.
double nice_up(double x) {
    if (!(x > 0)) return 1;
    double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= x * (1 - 1e-12)) return m * p;
    return 10 * p;
}

double next_nice(double w) {
    return nice_up(w * 1.01); // 1, 2, 5, 10 ...
}

} // namespace

const char* const an_parts::NOTHING_COUNTED = "no run counted anything";

const char* an_verdict_text(AnVerdict verdict) {
    switch (verdict) {
    case AN_POISSON: return "consistent with Poisson statistics";
    case AN_MORE_SPREAD: return "more spread than Poisson";
    case AN_LESS_SPREAD: return "less spread than Poisson";
    case AN_NOT_TESTABLE: return "not testable";
    }
    return "";
}

std::string an_verdict_line(const AnStatistics& st) {
    std::string text = an_verdict_text(st.verdict);
    if (st.verdict == AN_NOT_TESTABLE) {
        if (st.not_testable[0]) text += std::string(": ") + st.not_testable;
    } else if (st.about_decay) {
        text += " about the fitted decay";
    }
    return text;
}

void an_statistics(std::span<const AnSeriesPoint> series, AnStatistics& st) {
    st = AnStatistics{};
    const int n = static_cast<int>(series.size());
    st.n = n;
    if (n == 0) return;
    // Counts corrected for the dead time (the counts themselves without one).
    auto corrected = [](const AnSeriesPoint& p) {
        return p.dead_factor == 1 ? static_cast<double>(p.count)
                                  : static_cast<double>(p.count) * p.dead_factor;
    };
    double count_sum = 0, time_sum = 0;
    st.time_min = st.time_max = series[0].elapsed;
    for (const AnSeriesPoint& p : series) {
        count_sum += corrected(p);
        time_sum += p.elapsed;
        st.time_min = std::min(st.time_min, p.elapsed);
        st.time_max = std::max(st.time_max, p.elapsed);
    }
    const double rate = count_sum / time_sum; // the pooled mean rate
    double inverse_times = 0;
    for (const AnSeriesPoint& p : series) inverse_times += 1.0 / p.elapsed;
    if (!an_parts::statistics_mean(st, count_sum, time_sum, inverse_times) || n < 2) return;

    // Each run's count against what the pooled mean rate gives in its own counting time, with
    // the variance Poisson statistics give it (times the dead-time factor to the fourth).
    auto value = [&](const AnSeriesPoint& p) { return st.equal_times ? corrected(p) : p.rate; };
    double chi2 = 0, weighed = 0, sum = 0;
    for (const AnSeriesPoint& p : series) {
        sum += value(p);
        double k2 = p.dead_factor * p.dead_factor;
        double expected = rate * p.elapsed;
        double d = corrected(p) - expected;
        // The measured count's mean, over which its Poisson variance is taken.
        double measured = expected / p.dead_factor;
        chi2 += d * d / (measured * k2 * k2);
        weighed += p.elapsed * (p.rate - rate) * (p.rate - rate);
    }
    // About the mean in a second pass: a sum of squares less the mean's square loses the digits
    // of a spread that is small beside the values.
    const double mean_x = sum / n;
    double squares = 0;
    for (const AnSeriesPoint& p : series) squares += (value(p) - mean_x) * (value(p) - mean_x);
    st.sd = std::sqrt(squares / (n - 1));
    if (st.equal_times) {
        // Exactly, from the counts: the shortcut above loses digits for large counts.
        bool corrected_none = true;
        for (const AnSeriesPoint& p : series) corrected_none &= p.dead_factor == 1;
        if (corrected_none) {
            constexpr size_t STRIDE = sizeof(AnSeriesPoint) / sizeof(double);
            static_assert(sizeof(AnSeriesPoint) % sizeof(double) == 0 &&
                          std::is_same_v<int64_t, long>);
            st.sd = gsl_stats_long_sd_m(&series[0].count, STRIDE, series.size(), st.mean);
        }
        st.sem = st.sd / std::sqrt(static_cast<double>(n));
    } else {
        // The pooled mean weighs each run by its counting time; its standard error so too.
        st.sem = std::sqrt(weighed / ((n - 1) * time_sum));
    }
    an_parts::judge(st, chi2, n - 1);
}

bool an_parts::statistics_mean(AnStatistics& st, double count_sum, double time_sum,
                               double inverse_times) {
    // A preset time stops every run alike; any difference at all makes the figures rates.
    st.equal_times = st.time_max == st.time_min;
    st.p_below = st.p_above = st.p_two_tailed = 1;
    if (st.equal_times) {
        st.mean = count_sum / st.n;
        st.poisson_sd = std::sqrt(st.mean);
    } else {
        st.mean = count_sum / time_sum;
        st.poisson_sd = std::sqrt(st.mean * inverse_times / st.n);
    }
    if (!(count_sum > 0)) {
        st.verdict = AN_NOT_TESTABLE;
        st.not_testable = NOTHING_COUNTED;
        st.dof = st.n - 1;
        return false;
    }
    return true;
}

void an_parts::judge(AnStatistics& st, double chi2, int dof) {
    st.chi2 = chi2;
    st.dof = dof;
    gsl_set_error_handler_off(); // a domain error is a value here, never an abort
    st.p_below = gsl_cdf_chisq_P(chi2, st.dof);
    st.p_above = gsl_cdf_chisq_Q(chi2, st.dof);
    st.p_two_tailed = std::min(1.0, 2 * std::min(st.p_below, st.p_above));
    st.verdict = AN_POISSON;
    if (st.p_two_tailed < AN_VERDICT_LEVEL)
        st.verdict = st.p_above < st.p_below ? AN_MORE_SPREAD : AN_LESS_SPREAD;
}

void an_histogram(std::span<const AnSeriesPoint> series, const AnStatistics& st, AnHistogram& h) {
    h = AnHistogram{};
    if (series.empty()) return;
    const bool rates = !st.equal_times;
    auto value = [&](const AnSeriesPoint& p) {
        return rates ? p.rate : static_cast<double>(p.count);
    };
    double vmin = value(series[0]), vmax = vmin;
    for (const AnSeriesPoint& p : series) {
        vmin = std::min(vmin, value(p));
        vmax = std::max(vmax, value(p));
    }
    an_parts::histogram_bins(rates, vmin, vmax, series.size(), st, h);
    for (const AnSeriesPoint& p : series) h.count[an_parts::histogram_bin(h, value(p))] += 1;
    an_parts::histogram_expect(series.size(), st, h);
}

void an_parts::histogram_bins(bool rates, double vmin, double vmax, size_t runs,
                              const AnStatistics& st, AnHistogram& h) {
    h = AnHistogram{};
    h.rates = rates;
    // The bin width: of the nice widths (whole counts when counting counts), the one that cuts
    // the values' own range into the number of bins Sturges' rule gives for the runs,
    // ceil(log2 n) + 1, or nearest to it.
    const int want = std::min(
        AN_HISTOGRAM_BINS, static_cast<int>(std::ceil(std::log2(static_cast<double>(runs)))) + 1);
    auto bins_over = [&](double lo, double hi, double w) {
        return static_cast<int>(std::floor((hi - std::floor(lo / w) * w) / w)) + 1;
    };
    double w = h.rates ? nice_up((vmax - vmin) / (4.0 * want)) : 1;
    if (!(w > 0)) w = 1;
    h.width = w;
    for (int best = INT32_MAX; bins_over(vmin, vmax, w) >= want / 2; w = next_nice(w)) {
        int miss = std::abs(bins_over(vmin, vmax, w) - want);
        if (miss < best) best = miss, h.width = w;
        if (bins_over(vmin, vmax, w) <= 1) break;
    }
    // The bins go on over where Poisson statistics put most of the values.
    vmin = std::max(0.0, std::min(vmin, st.mean - 3 * st.poisson_sd));
    vmax = std::max(vmax, st.mean + 3 * st.poisson_sd);
    if (!h.rates) vmin = std::floor(vmin), vmax = std::ceil(vmax);
    for (;;) {
        h.lo = std::floor(vmin / h.width) * h.width;
        h.bins = bins_over(vmin, vmax, h.width);
        if (h.bins <= AN_HISTOGRAM_BINS) break;
        h.width = next_nice(h.width);
    }
}

int an_parts::histogram_bin(const AnHistogram& h, double value) {
    double b = std::floor((value - h.lo) / h.width);
    return static_cast<int>(std::clamp(b, 0.0, h.bins - 1.0));
}

void an_parts::histogram_expect(size_t runs, const AnStatistics& st, AnHistogram& h) {
    gsl_set_error_handler_off();
    const double n = static_cast<double>(runs);
    for (int b = 0; b < h.bins; ++b) {
        double lo = h.lo + b * h.width, hi = lo + h.width;
        double p = 0;
        if (h.rates) {
            if (st.poisson_sd > 0)
                p = gsl_cdf_gaussian_P(hi - st.mean, st.poisson_sd) -
                    gsl_cdf_gaussian_P(lo - st.mean, st.poisson_sd);
            else
                p = st.mean >= lo && st.mean < hi;
        } else {
            // Whole counts lo .. hi - 1. P(count <= k) as gsl_cdf_poisson_P gives it, for counts
            // beyond the unsigned k it takes too (a row's count reaches 2^32 - 1); for large
            // means, where GSL's incomplete gamma function loses its accuracy (from about 10^7),
            // the normal curve with the continuity correction, as close as 10^-4 there.
            auto cdf = [&](double k) {
                if (k < 0) return 0.0;
                if (!(st.mean > 0)) return 1.0;
                if (st.mean > NORMAL_MEAN)
                    return gsl_cdf_gaussian_P(k + 0.5 - st.mean, std::sqrt(st.mean));
                return gsl_cdf_gamma_Q(st.mean, k + 1, 1.0);
            };
            p = cdf(hi - 1) - cdf(lo - 1);
        }
        h.expected[b] = n * p;
        h.max_count = std::max(h.max_count, h.count[b]);
        h.max_expected = std::max(h.max_expected, h.expected[b]);
    }
}
