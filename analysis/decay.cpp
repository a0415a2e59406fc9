// The decay of a series at one voltage: rate(t) = A e^(-lambda t) + B, fitted by weighted least
// squares (GSL's nonlinear least-squares solver) to the runs' rates.
//
// Each run's rate is compared with the curve's mean over that run's own counting time, which is
// exact for runs of any length. The series is taken as decaying when its rates are not constant
// within their errors and the fitted decay explains the difference beyond chance (the
// extra-sum-of-squares F test of the decay against a constant rate, at 0.1 %): a steady source
// with rates that merely scatter more than Poisson statistics is not called a decay.
#include "analysis/analysis.h"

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
// A decay explains the rates beyond chance at this level.
constexpr double DECAY_LEVEL = 0.001;
constexpr int PROFILE_STEPS = 16; // decay constants tried for the fit's starting point
constexpr int MAX_ITERATIONS = 100;

// The mean of e^(-lambda s) over s in [0, e] for x = lambda e, and its derivative in x.
double interval_mean(double x) {
    return std::fabs(x) < 1e-8 ? 1 - x / 2 : -std::expm1(-x) / x;
}
double interval_mean_dx(double x) {
    if (std::fabs(x) < 1e-4) return -0.5 + x / 3;
    return (x * std::exp(-x) + std::expm1(-x)) / (x * x);
}

// The series and the curve's shape at the decay constant last asked for: g_i is the mean of
// e^(-lambda t) over run i, dg_i its derivative in ln lambda.
struct Fit {
    std::span<const AnSeriesPoint> series;
    std::vector<double> g, dg;
    double lambda = -1;
    void shape(double lam) {
        if (lam == lambda) return;
        lambda = lam;
        g.resize(series.size());
        dg.resize(series.size());
        double last_e = -1, h = 1, dh = 0;
        for (size_t i = 0; i < series.size(); ++i) {
            const AnSeriesPoint& p = series[i];
            if (p.elapsed != last_e) {
                // Runs of one preset time share the interval factor.
                last_e = p.elapsed;
                h = interval_mean(lam * p.elapsed);
                dh = interval_mean_dx(lam * p.elapsed) * lam * p.elapsed;
            }
            double e = std::exp(-lam * p.t);
            g[i] = e * h;
            dg[i] = e * (dh - lam * p.t * h);
        }
    }
};

// Parameters: A, ln lambda, B (lambda stays positive).
int residuals(const gsl_vector* x, void* data, gsl_vector* f) {
    Fit& fit = *static_cast<Fit*>(data);
    double a = gsl_vector_get(x, 0), u = gsl_vector_get(x, 1), b = gsl_vector_get(x, 2);
    if (!(u < 50) || !(u > -50)) return GSL_EDOM;
    fit.shape(std::exp(u));
    for (size_t i = 0; i < fit.series.size(); ++i)
        gsl_vector_set(f, i, a * fit.g[i] + b - fit.series[i].rate);
    return GSL_SUCCESS;
}

int jacobian(const gsl_vector* x, void* data, gsl_matrix* j) {
    Fit& fit = *static_cast<Fit*>(data);
    double a = gsl_vector_get(x, 0), u = gsl_vector_get(x, 1);
    if (!(u < 50) || !(u > -50)) return GSL_EDOM;
    fit.shape(std::exp(u));
    for (size_t i = 0; i < fit.series.size(); ++i) {
        gsl_matrix_set(j, i, 0, fit.g[i]);
        gsl_matrix_set(j, i, 1, a * fit.dg[i]);
        gsl_matrix_set(j, i, 2, 1.0);
    }
    return GSL_SUCCESS;
}

// The best A and B for the shape g, and the chi-square, with weights w.
double linear_part(const Fit& fit, const std::vector<double>& w, double& a, double& b) {
    double s = 0, sg = 0, sgg = 0, sy = 0, sgy = 0;
    for (size_t i = 0; i < fit.g.size(); ++i) {
        double y = fit.series[i].rate, g = fit.g[i];
        s += w[i];
        sg += w[i] * g;
        sgg += w[i] * g * g;
        sy += w[i] * y;
        sgy += w[i] * g * y;
    }
    double det = s * sgg - sg * sg;
    if (!(det > 0)) return INFINITY;
    a = (s * sgy - sg * sy) / det;
    b = (sgg * sy - sg * sgy) / det;
    double chi2 = 0;
    for (size_t i = 0; i < fit.g.size(); ++i) {
        double d = fit.series[i].rate - a * fit.g[i] - b;
        chi2 += w[i] * d * d;
    }
    return chi2;
}

double constant_chi2(std::span<const AnSeriesPoint> series, const std::vector<double>& w) {
    double s = 0, sy = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        s += w[i];
        sy += w[i] * series[i].rate;
    }
    double mean = sy / s, chi2 = 0;
    for (size_t i = 0; i < series.size(); ++i)
        chi2 += w[i] * (series[i].rate - mean) * (series[i].rate - mean);
    return chi2;
}

} // namespace

double an_decay_rate(const AnDecay& d, double t) {
    return d.a * std::exp(-d.lambda * t) + d.background;
}

void an_decay(std::span<const AnSeriesPoint> series, AnDecay& decay) {
    decay = AnDecay{};
    const size_t n = series.size();
    if (n < static_cast<size_t>(AN_DECAY_MIN_RUNS)) return;
    double t_min = series[0].t, t_max = t_min;
    for (const AnSeriesPoint& p : series) {
        if (!(p.elapsed > 0)) return;
        t_min = std::min(t_min, p.t);
        t_max = std::max(t_max, p.t + p.elapsed);
    }
    double span = t_max - t_min;
    if (!(span > 0)) return;
    gsl_set_error_handler_off(); // a failed fit is a value here, never an abort

    // Weights from the counts first (a zero count weighs as one count).
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = series[i].elapsed * series[i].elapsed /
               static_cast<double>(std::max<int64_t>(series[i].count, 1));
    double dof_constant = static_cast<double>(n - 1);
    if (gsl_cdf_chisq_Q(constant_chi2(series, w), dof_constant) >= CONSTANT_LEVEL) return;

    // Starting point: the decay constant with the best A and B over a range of half-lives
    // from a small part of the series to many times its length.
    Fit fit;
    fit.series = series;
    double best_chi2 = INFINITY, a0 = 0, b0 = 0, lambda0 = 0;
    for (int k = 0; k < PROFILE_STEPS; ++k) {
        double half_life = span / 100 * std::pow(2000.0, k / double(PROFILE_STEPS - 1));
        double lam = std::log(2.0) / half_life;
        fit.shape(lam);
        double a = 0, b = 0;
        double chi2 = linear_part(fit, w, a, b);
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
    gsl_vector_view wv = gsl_vector_view_array(w.data(), n);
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
             gsl_multifit_nlinear_driver(MAX_ITERATIONS, 1e-10, 1e-10, 0.0, nullptr, nullptr, &info,
                                         work) == GSL_SUCCESS;
        if (!ok) break;
        gsl_vector_memcpy(x, gsl_multifit_nlinear_position(work));
        double a = gsl_vector_get(x, 0), b = gsl_vector_get(x, 2);
        fit.shape(std::exp(gsl_vector_get(x, 1)));
        if (pass == 0)
            for (size_t i = 0; i < n; ++i) {
                double expected = (a * fit.g[i] + b) * series[i].elapsed;
                w[i] = series[i].elapsed * series[i].elapsed / std::max(expected, 1.0);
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
    double chi2_constant = constant_chi2(series, w);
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
