// Counting statistics of repeated runs at one voltage, and the histogram of their counts.
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_statistics_double.h>
#include <gsl/gsl_statistics_long.h>
#include <type_traits>

namespace {

// Counting times alike to this fraction count as equal (a preset time stops every run alike).
constexpr double EQUAL_TIMES = 0.001;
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
    return nice_up(w * 1.5);
}

} // namespace

const char* an_verdict_text(AnVerdict verdict) {
    switch (verdict) {
    case AN_POISSON: return "consistent with Poisson statistics";
    case AN_MORE_SPREAD: return "more spread than Poisson";
    case AN_LESS_SPREAD: return "less spread than Poisson";
    }
    return "";
}

void an_statistics(std::span<const AnSeriesPoint> series, AnStatistics& st) {
    st = AnStatistics{};
    const int n = static_cast<int>(series.size());
    st.n = n;
    if (n == 0) return;
    double count_sum = 0, time_sum = 0;
    st.time_min = st.time_max = series[0].elapsed;
    for (const AnSeriesPoint& p : series) {
        count_sum += static_cast<double>(p.count);
        time_sum += p.elapsed;
        st.time_min = std::min(st.time_min, p.elapsed);
        st.time_max = std::max(st.time_max, p.elapsed);
    }
    st.equal_times = st.time_max - st.time_min <= EQUAL_TIMES * st.time_max;
    st.p_below = st.p_above = st.p_two_tailed = 1;
    if (st.equal_times) {
        st.mean = count_sum / n;
        st.poisson_sd = std::sqrt(st.mean);
    } else {
        st.mean = count_sum / time_sum;
        double inverse_times = 0;
        for (const AnSeriesPoint& p : series) inverse_times += 1.0 / p.elapsed;
        st.poisson_sd = std::sqrt(st.mean * inverse_times / n);
    }
    if (n < 2) return;

    // GSL reads the counts and rates in place: one field of each point, a point's size apart.
    constexpr size_t STRIDE = sizeof(AnSeriesPoint) / sizeof(double);
    static_assert(sizeof(AnSeriesPoint) % sizeof(double) == 0 && std::is_same_v<int64_t, long>);
    const size_t size = series.size();
    double chi2 = 0;
    if (st.equal_times) {
        const long* counts = &series[0].count;
        st.sd = gsl_stats_long_sd_m(counts, STRIDE, size, st.mean);
        chi2 = st.mean > 0 ? st.sd * st.sd * (n - 1) / st.mean : 0;
    } else {
        const double* rates = &series[0].rate;
        st.sd = gsl_stats_sd(rates, STRIDE, size);
        // Each run's count against what the mean rate gives in its own counting time.
        for (const AnSeriesPoint& p : series) {
            double expected = st.mean * p.elapsed;
            double d = static_cast<double>(p.count) - expected;
            if (expected > 0) chi2 += d * d / expected;
        }
    }
    st.sem = st.sd / std::sqrt(static_cast<double>(n));
    st.chi2 = chi2;
    st.dof = n - 1;
    if (st.mean > 0) {
        gsl_set_error_handler_off(); // a domain error is a value here, never an abort
        st.p_below = gsl_cdf_chisq_P(chi2, st.dof);
        st.p_above = gsl_cdf_chisq_Q(chi2, st.dof);
        st.p_two_tailed = std::min(1.0, 2 * std::min(st.p_below, st.p_above));
    }
    if (st.p_two_tailed < AN_VERDICT_LEVEL)
        st.verdict = st.p_above < st.p_below ? AN_MORE_SPREAD : AN_LESS_SPREAD;
}

void an_histogram(std::span<const AnSeriesPoint> series, const AnStatistics& st, AnHistogram& h) {
    h = AnHistogram{};
    if (series.empty()) return;
    h.rates = !st.equal_times;
    auto value = [&](const AnSeriesPoint& p) {
        return h.rates ? p.rate : static_cast<double>(p.count);
    };
    double vmin = value(series[0]), vmax = vmin;
    for (const AnSeriesPoint& p : series) {
        vmin = std::min(vmin, value(p));
        vmax = std::max(vmax, value(p));
    }
    // The bins cover the values and where Poisson statistics put most of them.
    vmin = std::min(vmin, st.mean - 3 * st.poisson_sd);
    vmax = std::max(vmax, st.mean + 3 * st.poisson_sd);
    vmin = std::max(0.0, vmin);
    if (h.rates) {
        h.width = nice_up((vmax - vmin) / AN_HISTOGRAM_BINS);
        if (!(h.width > 0)) h.width = 1;
        for (;;) {
            h.lo = std::floor(vmin / h.width) * h.width;
            h.bins = static_cast<int>(std::floor((vmax - h.lo) / h.width)) + 1;
            if (h.bins <= AN_HISTOGRAM_BINS) break;
            h.width = next_nice(h.width);
        }
    } else {
        vmin = std::floor(vmin);
        vmax = std::ceil(vmax);
        h.width = std::max(1.0, nice_up((vmax - vmin + 1) / AN_HISTOGRAM_BINS));
        for (;;) {
            h.lo = std::floor(vmin / h.width) * h.width;
            h.bins = static_cast<int>(std::floor((vmax - h.lo) / h.width)) + 1;
            if (h.bins <= AN_HISTOGRAM_BINS) break;
            h.width = next_nice(h.width);
        }
    }
    for (const AnSeriesPoint& p : series) {
        double b = std::floor((value(p) - h.lo) / h.width);
        h.count[static_cast<int>(std::clamp(b, 0.0, h.bins - 1.0))] += 1;
    }
    gsl_set_error_handler_off();
    const double n = static_cast<double>(series.size());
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
