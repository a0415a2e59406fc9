// The decay of a series at one voltage: rate(t) = A e^(-lambda t) + B, fitted by weighted least
// squares (GSL's nonlinear least-squares solver) to the runs' rates.
//
// Each run's rate is compared with the curve's mean over that run's own counting time, which is
// exact for runs of any length. A long series is fitted in groups of successive runs: a group's
// counts are Poisson too, with the summed mean of its runs, so the fit stays exact while the
// solver works on a few hundred rows instead of thousands. The series is taken as decaying when
// its rates are not constant within their errors, fall with time, and the fitted decay explains
// the difference beyond chance (the extra-sum-of-squares F test of the decay against a constant
// rate, at 0.1 %): a steady source whose rates merely scatter more than Poisson statistics is
// not a decay.
#include "analysis/analysis.h"
#include "analysis/line_fit.h"

#include <algorithm>
#include <cmath>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

namespace {

// Rates that could be constant at this level are not looked at further.
constexpr double CONSTANT_LEVEL = 0.01;
// The rates fall when a straight line through them falls by this many standard errors.
constexpr double TREND_Z = 3.0;
// A decay explains the rates beyond chance at this level.
constexpr double DECAY_LEVEL = 0.001;
constexpr int PROFILE_STEPS = 12; // decay constants tried for the fit's starting point
constexpr int MAX_ITERATIONS = 100;
constexpr size_t FIT_ROWS = 512; // groups of runs the solver sees at most

// The mean of e^(-lambda s) over s in [0, e] for x = lambda e, and its derivative in x.
double interval_mean(double x) {
    return std::fabs(x) < 1e-8 ? 1 - x / 2 : -std::expm1(-x) / x;
}
double interval_mean_dx(double x) {
    if (std::fabs(x) < 1e-4) return -0.5 + x / 3;
    return (x * std::exp(-x) + std::expm1(-x)) / (x * x);
}

// The rows of the fit: groups of successive runs with their summed counts and counting times,
// and the curve's shape at the decay constant last asked for: g_j is the mean of e^(-lambda t)
// over the counting times of group j, dg_j its derivative in ln lambda.
struct Fit {
    std::span<const AnSeriesPoint> series;
    std::vector<size_t> first;               // each group's first run; one past the last at the end
    std::vector<double> rate, w;             // group rate and weight
    std::vector<double> count, elapsed, mid; // mid: the counting time's mean
    std::vector<double> g, dg;
    double lambda = -1;
    // The shape before, kept: the solver goes back to its last point after a rejected step.
    std::vector<double> g_before, dg_before;
    double lambda_before = -1;

    size_t rows() const { return rate.size(); }

    void group(std::span<const AnSeriesPoint> s) {
        series = s;
        size_t per = (s.size() + FIT_ROWS - 1) / FIT_ROWS;
        for (size_t i = 0; i < s.size(); i += per) first.push_back(i);
        first.push_back(s.size());
        size_t k = first.size() - 1;
        rate.assign(k, 0);
        w.assign(k, 0);
        count.assign(k, 0);
        elapsed.assign(k, 0);
        mid.assign(k, 0);
        for (size_t j = 0; j < k; ++j) {
            for (size_t i = first[j]; i < first[j + 1]; ++i) {
                count[j] += static_cast<double>(s[i].count);
                elapsed[j] += s[i].elapsed;
                mid[j] += s[i].elapsed * s[i].mid;
            }
            mid[j] /= elapsed[j];
            rate[j] = count[j] / elapsed[j];
            // Weights from the counts first (a zero count weighs as one count).
            w[j] = elapsed[j] * elapsed[j] / std::max(count[j], 1.0);
        }
    }

    void shape(double lam) {
        if (lam == lambda) return;
        std::swap(g, g_before);
        std::swap(dg, dg_before);
        std::swap(lambda, lambda_before);
        if (lam == lambda) return;
        lambda = lam;
        g.assign(rows(), 0);
        dg.assign(rows(), 0);
        // A series keeps its pause, so the factor from one start to the next repeats: the
        // exponentials are carried from run to run, taken afresh every so often and whenever
        // the step or the counting time changes.
        double last_e = -1, h = 1, dh = 0, last_gap = NAN, step = 1, e = 1;
        for (size_t j = 0; j < rows(); ++j) {
            for (size_t i = first[j]; i < first[j + 1]; ++i) {
                const AnSeriesPoint& p = series[i];
                if (p.elapsed != last_e) {
                    last_e = p.elapsed;
                    h = interval_mean(lam * p.elapsed);
                    dh = interval_mean_dx(lam * p.elapsed) * lam * p.elapsed;
                }
                if (i % 1024 == 0) {
                    e = std::exp(-lam * p.t);
                } else {
                    double gap = p.t - series[i - 1].t;
                    if (gap != last_gap) {
                        last_gap = gap;
                        step = std::exp(-lam * gap);
                    }
                    e *= step;
                }
                g[j] += p.elapsed * e * h;
                dg[j] += p.elapsed * e * (dh - lam * p.t * h);
            }
            g[j] /= elapsed[j];
            dg[j] /= elapsed[j];
        }
    }

    // A rough shape for the starting point: each group taken at its mean time.
    void rough_shape(double lam) {
        lambda = -1;
        g.resize(rows());
        for (size_t j = 0; j < rows(); ++j) g[j] = std::exp(-lam * mid[j]);
    }

    // The best A and B for the current shape, and the chi-square.
    double linear_part(double& a, double& b) const {
        double s = 0, sg = 0, sgg = 0, sy = 0, sgy = 0;
        for (size_t j = 0; j < rows(); ++j) {
            s += w[j];
            sg += w[j] * g[j];
            sgg += w[j] * g[j] * g[j];
            sy += w[j] * rate[j];
            sgy += w[j] * g[j] * rate[j];
        }
        double det = s * sgg - sg * sg;
        if (!(det > 0)) return INFINITY;
        a = (s * sgy - sg * sy) / det;
        b = (sgg * sy - sg * sgy) / det;
        double chi2 = 0;
        for (size_t j = 0; j < rows(); ++j) {
            double d = rate[j] - a * g[j] - b;
            chi2 += w[j] * d * d;
        }
        return chi2;
    }

    double constant_chi2() const {
        double s = 0, sy = 0;
        for (size_t j = 0; j < rows(); ++j) {
            s += w[j];
            sy += w[j] * rate[j];
        }
        double mean = sy / s, chi2 = 0;
        for (size_t j = 0; j < rows(); ++j) chi2 += w[j] * (rate[j] - mean) * (rate[j] - mean);
        return chi2;
    }
};

// Parameters: A, ln lambda, B (lambda stays positive).
int residuals(const gsl_vector* x, void* data, gsl_vector* f) {
    Fit& fit = *static_cast<Fit*>(data);
    double a = gsl_vector_get(x, 0), u = gsl_vector_get(x, 1), b = gsl_vector_get(x, 2);
    if (!(u < 50) || !(u > -50)) return GSL_EDOM;
    fit.shape(std::exp(u));
    for (size_t j = 0; j < fit.rows(); ++j) gsl_vector_set(f, j, a * fit.g[j] + b - fit.rate[j]);
    return GSL_SUCCESS;
}

int jacobian(const gsl_vector* x, void* data, gsl_matrix* jac) {
    Fit& fit = *static_cast<Fit*>(data);
    double a = gsl_vector_get(x, 0), u = gsl_vector_get(x, 1);
    if (!(u < 50) || !(u > -50)) return GSL_EDOM;
    fit.shape(std::exp(u));
    for (size_t j = 0; j < fit.rows(); ++j) {
        gsl_matrix_set(jac, j, 0, fit.g[j]);
        gsl_matrix_set(jac, j, 1, a * fit.dg[j]);
        gsl_matrix_set(jac, j, 2, 1.0);
    }
    return GSL_SUCCESS;
}

// Whether the rates fall with time beyond chance: the slope of a straight line through them lies
// more than TREND_Z standard errors below zero, its error taken from the rates' scatter about the
// line and at least what counting gives. The rows weigh alike: with counting weights a long tail
// near a low background, a few counts a run, would hold the line flat however steeply the rate
// fell before it. Cheap, so a steady series whose rates scatter never reaches the fit.
bool falls(const Fit& fit) {
    const size_t n = fit.rows();
    if (n < 3) return false;
    AnLineSums sums;
    sums.x0 = fit.mid[0];
    for (size_t j = 0; j < n; ++j) sums.add(fit.mid[j], fit.rate[j], 1.0);
    AnLine line = an_line_fit(sums);
    if (!line.ok) return false;
    const double x_mean = sums.sx / sums.s, sxx = sums.sxx - sums.sx * x_mean;
    double counting = 0; // the slope's variance from the rates' counting errors alone
    for (size_t j = 0; j < n; ++j) {
        double dx = fit.mid[j] - sums.x0 - x_mean;
        counting += dx * dx / fit.w[j];
    }
    double var_b =
        std::max(line.chi2 / static_cast<double>(n - 2) * line.var_b, counting / (sxx * sxx));
    return line.b < 0 && line.b * line.b > TREND_Z * TREND_Z * var_b;
}

} // namespace

double an_decay_rate(const AnDecay& d, double t) {
    return d.a * std::exp(-d.lambda * t) + d.background;
}

void an_decay(std::span<const AnSeriesPoint> series, AnDecay& decay) {
    decay = AnDecay{};
    if (series.size() < static_cast<size_t>(AN_DECAY_MIN_RUNS)) return;
    double t_min = series[0].t, t_max = t_min;
    for (const AnSeriesPoint& p : series) {
        if (!(p.elapsed > 0)) return;
        t_min = std::min(t_min, p.t);
        t_max = std::max(t_max, p.t + p.elapsed);
    }
    double span = t_max - t_min;
    if (!(span > 0)) return;
    gsl_set_error_handler_off(); // a failed fit is a value here, never an abort

    Fit fit;
    fit.group(series);
    const size_t n = fit.rows();
    if (gsl_cdf_chisq_Q(fit.constant_chi2(), static_cast<double>(n - 1)) >= CONSTANT_LEVEL) return;
    if (!falls(fit)) return;

    // Starting point: the decay constant with the best A and B over a range of half-lives
    // from a small part of the series to many times its length.
    double best_chi2 = INFINITY, a0 = 0, b0 = 0, lambda0 = 0;
    for (int k = 0; k < PROFILE_STEPS; ++k) {
        double half_life = span / 100 * std::pow(2000.0, k / double(PROFILE_STEPS - 1));
        double lam = std::log(2.0) / half_life;
        fit.rough_shape(lam);
        double a = 0, b = 0;
        double chi2 = fit.linear_part(a, b);
        if (a > 0 && chi2 < best_chi2) {
            best_chi2 = chi2;
            a0 = a;
            b0 = b;
            lambda0 = lam;
        }
    }
    if (!(lambda0 > 0)) return;

    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    gsl_multifit_nlinear_workspace* work =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, 3);
    gsl_vector* x = gsl_vector_alloc(3);
    gsl_vector_view wv = gsl_vector_view_array(fit.w.data(), n);
    gsl_matrix* covar = gsl_matrix_calloc(3, 3);
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = residuals;
    fdf.df = jacobian;
    fdf.n = n;
    fdf.p = 3;
    fdf.params = &fit;
    gsl_vector_set(x, 0, a0);
    gsl_vector_set(x, 1, std::log(lambda0));
    gsl_vector_set(x, 2, b0);

    bool ok = true;
    // Fitted once with weights from the counts, then again with weights from the fitted
    // curve, which a count of a few does not bias.
    for (int pass = 0; pass < 2 && ok; ++pass) {
        int info = 0;
        ok = gsl_multifit_nlinear_winit(x, &wv.vector, &fdf, work) == GSL_SUCCESS &&
             gsl_multifit_nlinear_driver(MAX_ITERATIONS, 1e-7, 1e-9, 0.0, nullptr, nullptr, &info,
                                         work) == GSL_SUCCESS;
        if (!ok) break;
        gsl_vector_memcpy(x, gsl_multifit_nlinear_position(work));
        double a = gsl_vector_get(x, 0), b = gsl_vector_get(x, 2);
        fit.shape(std::exp(gsl_vector_get(x, 1)));
        if (pass == 0)
            for (size_t j = 0; j < n; ++j) {
                double expected = (a * fit.g[j] + b) * fit.elapsed[j];
                fit.w[j] = fit.elapsed[j] * fit.elapsed[j] / std::max(expected, 1.0);
            }
    }
    double chi2 = INFINITY;
    if (ok) {
        gsl_blas_ddot(gsl_multifit_nlinear_residual(work), gsl_multifit_nlinear_residual(work),
                      &chi2);
        ok = gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(work), 0.0, covar) == GSL_SUCCESS;
    }
    double a = gsl_vector_get(x, 0), u = gsl_vector_get(x, 1), b = gsl_vector_get(x, 2);
    int dof = static_cast<int>(n) - 3;
    // Errors scaled up when the rates scatter about the curve more than counting explains.
    double scale = dof > 0 ? std::max(1.0, chi2 / dof) : 1.0;
    double var_a = gsl_matrix_get(covar, 0, 0) * scale;
    double var_u = gsl_matrix_get(covar, 1, 1) * scale;
    double var_b = gsl_matrix_get(covar, 2, 2) * scale;
    gsl_matrix_free(covar);
    gsl_vector_free(x);
    gsl_multifit_nlinear_free(work);
    if (!ok || !std::isfinite(chi2) || !(a > 0) || !std::isfinite(var_u) || dof < 1) return;

    // The decay against a constant rate, with the same weights.
    double chi2_constant = fit.constant_chi2();
    double p = 0;
    if (chi2 > 0) {
        double f = ((chi2_constant - chi2) / 2) / (chi2 / dof);
        p = f > 0 ? gsl_cdf_fdist_Q(f, 2, dof) : 1;
    }
    if (!(p < DECAY_LEVEL)) return;

    decay.found = true;
    decay.a = a;
    decay.a_error = std::sqrt(std::max(0.0, var_a));
    decay.lambda = std::exp(u);
    decay.lambda_error = decay.lambda * std::sqrt(std::max(0.0, var_u));
    decay.half_life = std::log(2.0) / decay.lambda;
    decay.half_life_error = decay.half_life * std::sqrt(std::max(0.0, var_u));
    decay.background = b;
    decay.background_error = std::sqrt(std::max(0.0, var_b));
    decay.chi2 = chi2;
    decay.dof = dof;
}
