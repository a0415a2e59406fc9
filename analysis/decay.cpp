// The decay of a series at one voltage: rate(t) = A1 e^(-lambda1 t) [+ A2 e^(-lambda2 t)] + B.
//
// Whether the series decays at all is a Poisson likelihood-ratio test of one exponential over a
// background against a constant rate, each run weighed by its own counting time: long runs and
// weak sources are judged by what their counts say, not by a trend through their rates. The
// fit is Poisson maximum likelihood, found as weighted least squares (GSL's nonlinear solver)
// with the weights taken again from the fitted curve until they settle: at that fixed point the
// two are the same. Each run's count is compared with the curve's mean over that run's own
// counting time. A long series is fitted in groups of successive runs (their counts are
// Poisson too), so the solver works on a few hundred rows instead of thousands. Where one
// exponential does not fit and two fit significantly better (F test), both are given.
#include "analysis/analysis.h"
#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <gsl/gsl_blas.h>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>
#include <gsl/gsl_linalg.h>

namespace {

constexpr int PROFILE_STEPS = 24; // decay constants tried for the fit's starting point
constexpr int MAX_ITERATIONS = 200;
constexpr int MAX_PASSES = 8;    // weights taken again from the fitted curve at most so often
constexpr size_t FIT_ROWS = 512; // groups of runs the solver sees at most

// The mean of e^(-lambda s) over s in [0, e] for x = lambda e, and its derivative in x.
double interval_mean(double x) {
    return std::fabs(x) < 1e-8 ? 1 - x / 2 : -std::expm1(-x) / x;
}
double interval_mean_dx(double x) {
    if (std::fabs(x) < 1e-4) return -0.5 + x / 3;
    return (x * std::exp(-x) + std::expm1(-x)) / (x * x);
}

using Rows = an_parts::DecayRows;

} // namespace

void an_parts::DecayRows::clear() {
    for (std::vector<double>* v : {&y, &c, &e, &t, &e1, &mean, &var}) v->clear();
    single.clear();
    per = grouped = 0;
}

void an_parts::DecayRows::group(std::span<const AnSeriesPoint> s) {
    const size_t runs = (s.size() + FIT_ROWS - 1) / FIT_ROWS;
    size_t from = 0;
    if (runs == per && grouped <= s.size() && size() > 0) {
        // The last group may have grown: it is grouped again with what follows it.
        size_t last = size() - 1;
        from = last * per;
        for (std::vector<double>* v : {&y, &c, &e, &t, &e1, &mean, &var}) v->resize(last);
        single.resize(last);
    } else {
        clear();
    }
    per = runs;
    grouped = s.size();
    if (per == 0) return;
    for (size_t i = from; i < s.size(); i += per) {
        size_t end = std::min(s.size(), i + per);
        double yy = 0, cc = 0, ee = 0, m = 0;
        for (size_t k = i; k < end; ++k) {
            yy += static_cast<double>(s[k].count);
            cc += static_cast<double>(s[k].count) * s[k].dead_factor;
            ee += s[k].elapsed;
            m += s[k].elapsed * s[k].mid;
        }
        m /= ee;
        double v = 0;
        for (size_t k = i; k < end; ++k) {
            double d = s[k].mid - m;
            v += s[k].elapsed * (d * d + s[k].elapsed * s[k].elapsed / 12);
        }
        y.push_back(yy);
        c.push_back(cc);
        e.push_back(ee);
        t.push_back(s[i].t);
        e1.push_back(s[i].elapsed);
        mean.push_back(m);
        var.push_back(v / ee);
        single.push_back(end - i == 1);
    }
}

void an_parts::DecayRows::shape(size_t j, double lam, double& g, double& dg) const {
    if (single[j]) {
        double x = lam * e1[j], ex = std::exp(-lam * t[j]);
        double m = interval_mean(x);
        g = ex * m;
        dg = lam * ex * (-t[j] * m + e1[j] * interval_mean_dx(x));
    } else {
        double z = -lam * mean[j] + lam * lam * var[j] / 2;
        g = std::exp(z);
        dg = g * (-lam * mean[j] + lam * lam * var[j]);
    }
}

double an_parts::DecayRows::measured(size_t j, double rate) const {
    return e[j] * rate / (1 + std::max(0.0, rate) * dead_time);
}

double an_parts::DecayRows::weight(size_t j, double rate) const {
    double k = 1 + std::max(0.0, rate) * dead_time;
    double measured_rate = std::max(rate / k, 1.0 / e[j]);
    return e[j] / (measured_rate * k * k * k * k);
}

namespace {

// Parameters: A_k, ln lambda_k for each component, then B (the decay constants stay positive).
struct Model {
    const Rows* rows = nullptr;
    int components = 1;
    size_t params() const { return 2 * static_cast<size_t>(components) + 1; }
};

double model_rate(const Rows& rows, size_t j, const gsl_vector* x, int components) {
    double r = gsl_vector_get(x, 2 * components);
    for (int k = 0; k < components; ++k) {
        double g, dg;
        rows.shape(j, std::exp(gsl_vector_get(x, 2 * k + 1)), g, dg);
        r += gsl_vector_get(x, 2 * k) * g;
    }
    return r;
}

bool in_range(const gsl_vector* x, int components) {
    for (int k = 0; k < components; ++k) {
        double u = gsl_vector_get(x, 2 * k + 1);
        if (!(u < 50) || !(u > -50)) return false;
    }
    return true;
}

int residuals(const gsl_vector* x, void* data, gsl_vector* f) {
    const Model& m = *static_cast<Model*>(data);
    if (!in_range(x, m.components)) return GSL_EDOM;
    const Rows& rows = *m.rows;
    for (size_t j = 0; j < rows.size(); ++j)
        gsl_vector_set(f, j, model_rate(rows, j, x, m.components) - rows.c[j] / rows.e[j]);
    return GSL_SUCCESS;
}

int jacobian(const gsl_vector* x, void* data, gsl_matrix* jac) {
    const Model& m = *static_cast<Model*>(data);
    if (!in_range(x, m.components)) return GSL_EDOM;
    const Rows& rows = *m.rows;
    for (size_t j = 0; j < rows.size(); ++j) {
        for (int k = 0; k < m.components; ++k) {
            double g, dg;
            rows.shape(j, std::exp(gsl_vector_get(x, 2 * k + 1)), g, dg);
            gsl_matrix_set(jac, j, 2 * k, g);
            gsl_matrix_set(jac, j, 2 * k + 1, gsl_vector_get(x, 2 * k) * dg);
        }
        gsl_matrix_set(jac, j, 2 * m.components, 1.0);
    }
    return GSL_SUCCESS;
}

// The Poisson deviance of the measured counts about the expected ones.
double deviance(const Rows& rows, const std::vector<double>& expected) {
    double d = 0;
    for (size_t j = 0; j < rows.size(); ++j) {
        double mu = std::max(expected[j], 1e-300), y = rows.y[j];
        d += (y > 0 ? y * std::log(y / mu) : 0) - (y - mu);
    }
    return 2 * d;
}

struct FitResult {
    bool tried = false; // the solver was started: the profile found enough to look further
    bool ok = false;
    std::vector<double> x, var; // parameters and their variances (scaled by the scatter)
    double chi2 = INFINITY;     // Pearson, with the weights of the fitted curve
    double deviance = INFINITY;
    int dof = 0;
};

// Weights from the data, for the starting points.
std::vector<double> data_weights(const Rows& rows) {
    std::vector<double> w(rows.size());
    for (size_t j = 0; j < rows.size(); ++j) {
        double k = rows.y[j] > 0 ? rows.c[j] / rows.y[j] : 1.0;
        w[j] = rows.e[j] * rows.e[j] / (std::max(rows.y[j], 1.0) * k * k * k * k);
    }
    return w;
}

// The best amplitudes and background for fixed decay constants (weighted linear least
// squares) and their chi-square; false when they cannot be told apart.
bool linear_part(const Rows& rows, const std::vector<double>& w, std::span<const double> lambdas,
                 std::vector<double>& amp, double& chi2) {
    const size_t p = lambdas.size() + 1, n = rows.size();
    if (n < p + 1) return false;
    gsl_matrix* a = gsl_matrix_calloc(p, p);
    gsl_vector* b = gsl_vector_calloc(p);
    gsl_vector* sol = gsl_vector_alloc(p);
    std::vector<double> basis(p), g(n * p);
    for (size_t j = 0; j < n; ++j) {
        for (size_t k = 0; k < lambdas.size(); ++k) {
            double dg;
            rows.shape(j, lambdas[k], basis[k], dg);
        }
        basis[p - 1] = 1;
        double r = rows.c[j] / rows.e[j];
        for (size_t k = 0; k < p; ++k) {
            g[j * p + k] = basis[k];
            *gsl_vector_ptr(b, k) += w[j] * basis[k] * r;
            for (size_t l = 0; l < p; ++l) *gsl_matrix_ptr(a, k, l) += w[j] * basis[k] * basis[l];
        }
    }
    bool ok = gsl_linalg_cholesky_decomp1(a) == GSL_SUCCESS &&
              gsl_linalg_cholesky_solve(a, b, sol) == GSL_SUCCESS;
    amp.assign(p, 0);
    chi2 = 0;
    if (ok) {
        for (size_t k = 0; k < p; ++k) amp[k] = gsl_vector_get(sol, k);
        for (size_t j = 0; j < n; ++j) {
            double d = rows.c[j] / rows.e[j];
            for (size_t k = 0; k < p; ++k) d -= amp[k] * g[j * p + k];
            chi2 += w[j] * d * d;
        }
        ok = std::isfinite(chi2);
    }
    gsl_matrix_free(a);
    gsl_vector_free(b);
    gsl_vector_free(sol);
    return ok;
}

// The maximum-likelihood fit from a starting point.
FitResult fit(const Rows& rows, int components, const std::vector<double>& start) {
    FitResult res;
    Model model{&rows, components};
    const size_t n = rows.size(), p = model.params();
    if (n <= p) return res;
    res.dof = static_cast<int>(n - p);
    std::vector<double> w = data_weights(rows);
    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    gsl_multifit_nlinear_workspace* work =
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, n, p);
    gsl_vector* x = gsl_vector_alloc(p);
    gsl_matrix* covar = gsl_matrix_calloc(p, p);
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = residuals;
    fdf.df = jacobian;
    fdf.n = n;
    fdf.p = p;
    fdf.params = &model;
    for (size_t k = 0; k < p; ++k) gsl_vector_set(x, k, start[k]);

    bool ok = true;
    for (int pass = 0; pass < MAX_PASSES && ok; ++pass) {
        gsl_vector_view wv = gsl_vector_view_array(w.data(), n);
        int info = 0;
        ok = gsl_multifit_nlinear_winit(x, &wv.vector, &fdf, work) == GSL_SUCCESS;
        // No step that improves on the start (the weights settled there) is convergence too.
        int status = ok ? gsl_multifit_nlinear_driver(MAX_ITERATIONS, 1e-9, 1e-10, 0.0, nullptr,
                                                      nullptr, &info, work)
                        : GSL_FAILURE;
        ok = status == GSL_SUCCESS || info == GSL_ENOPROG;
        if (!ok) break;
        const gsl_vector* at = gsl_multifit_nlinear_position(work);
        double change = 0;
        for (size_t k = 0; k < p; ++k) {
            double before = gsl_vector_get(x, k), now = gsl_vector_get(at, k);
            change = std::max(change, std::fabs(now - before) / std::max(std::fabs(now), 1e-9));
        }
        gsl_vector_memcpy(x, at);
        for (size_t j = 0; j < n; ++j) w[j] = rows.weight(j, model_rate(rows, j, x, components));
        if (pass > 0 && change < 1e-7) break;
    }
    if (ok) {
        // The chi-square and the covariance with the weights of the final curve.
        gsl_vector_view wv = gsl_vector_view_array(w.data(), n);
        ok = gsl_multifit_nlinear_winit(x, &wv.vector, &fdf, work) == GSL_SUCCESS &&
             gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(work), 0.0, covar) == GSL_SUCCESS;
        if (ok)
            gsl_blas_ddot(gsl_multifit_nlinear_residual(work), gsl_multifit_nlinear_residual(work),
                          &res.chi2);
    }
    if (ok && std::isfinite(res.chi2)) {
        // Errors scaled up when the counts scatter about the curve more than counting explains.
        double scale = std::max(1.0, res.chi2 / res.dof);
        res.x.resize(p);
        res.var.resize(p);
        for (size_t k = 0; k < p; ++k) {
            res.x[k] = gsl_vector_get(x, k);
            res.var[k] = gsl_matrix_get(covar, k, k) * scale;
            ok &= std::isfinite(res.var[k]) && res.var[k] >= 0;
        }
        std::vector<double> expected(n);
        for (size_t j = 0; j < n; ++j)
            expected[j] = rows.measured(j, model_rate(rows, j, x, components));
        res.deviance = deviance(rows, expected);
        res.ok = ok;
    }
    gsl_matrix_free(covar);
    gsl_vector_free(x);
    gsl_multifit_nlinear_free(work);
    return res;
}

// The decay constants tried for starting points: half-lives from a small part of the series to
// many times its length.
std::vector<double> profile_lambdas(double span) {
    std::vector<double> lambdas;
    for (int k = 0; k < PROFILE_STEPS; ++k) {
        double half_life = span / 200 * std::pow(20000.0, k / double(PROFILE_STEPS - 1));
        lambdas.push_back(std::log(2.0) / half_life);
    }
    return lambdas;
}

// The chi-square of a constant rate with the data's weights.
double constant_chi2(const Rows& rows, const std::vector<double>& w) {
    double s = 0, sy = 0;
    for (size_t j = 0; j < rows.size(); ++j) {
        s += w[j];
        sy += w[j] * rows.c[j] / rows.e[j];
    }
    double mean = sy / s, chi2 = 0;
    for (size_t j = 0; j < rows.size(); ++j) {
        double d = rows.c[j] / rows.e[j] - mean;
        chi2 += w[j] * d * d;
    }
    return chi2;
}

// The single decay's fit from the best of the profile's decay constants; none when even the
// best of them explains far too little to be a decay (the fit could not make it one: the profile
// is fine-grained), which spares a steady series the solver.
FitResult fit_one(const Rows& rows, const std::vector<double>& lambdas, double needed) {
    std::vector<double> w = data_weights(rows), amp, best;
    double best_chi2 = INFINITY;
    for (double lam : lambdas) {
        double chi2 = 0;
        const double one[] = {lam};
        if (!linear_part(rows, w, one, amp, chi2) || !(amp[0] > 0) || !(chi2 < best_chi2)) continue;
        best_chi2 = chi2;
        best = {amp[0], std::log(lam), amp[1]};
    }
    if (best.empty()) return {};
    const int dof = static_cast<int>(rows.size()) - 3;
    double scatter = dof > 0 ? std::max(1.0, best_chi2 / dof) : 1.0;
    if ((constant_chi2(rows, w) - best_chi2) / scatter < needed) return {};
    FitResult res = fit(rows, 1, best);
    res.tried = true;
    return res;
}

// The likelihood ratio of the best decay on the profile's decay constants against the constant
// rate, each with its amplitude and background of most likelihood (reweighted from the curve),
// divided by the scatter beyond Poisson's. It tells a fall that no free fit settles on: counts
// that fall almost in a line, whose likelihood still grows towards a decay slower than any.
double profile_likelihood_ratio(const Rows& rows, const std::vector<double>& lambdas,
                                double constant_deviance) {
    const size_t n = rows.size();
    double best_deviance = INFINITY, best_chi2 = 0;
    std::vector<double> amp, expected(n);
    for (double lam : lambdas) {
        std::vector<double> w = data_weights(rows);
        const double one[] = {lam};
        double chi2 = 0;
        bool ok = true;
        for (int pass = 0; pass < MAX_PASSES && ok; ++pass) {
            ok = linear_part(rows, w, one, amp, chi2) && amp[0] > 0;
            for (size_t j = 0; j < n && ok; ++j) {
                double g, dg;
                rows.shape(j, lam, g, dg);
                double rate = amp[0] * g + amp[1];
                ok = rate > 0;
                w[j] = rows.weight(j, rate);
                expected[j] = rows.measured(j, rate);
            }
        }
        if (!ok) continue;
        double d = deviance(rows, expected);
        if (d < best_deviance) best_deviance = d, best_chi2 = chi2;
    }
    if (!std::isfinite(best_deviance)) return 0;
    const int dof = static_cast<int>(n) - 3;
    double scatter = dof > 0 ? std::max(1.0, best_chi2 / dof) : 1.0;
    return (constant_deviance - best_deviance) / scatter;
}

FitResult fit_two(const Rows& rows, const std::vector<double>& lambdas, const FitResult& one) {
    std::vector<double> w = data_weights(rows), amp, best;
    double best_chi2 = INFINITY;
    for (size_t i = 0; i < lambdas.size(); ++i)
        for (size_t k = i + 2; k < lambdas.size(); ++k) {
            double chi2 = 0;
            const double two[] = {lambdas[i], lambdas[k]};
            if (!linear_part(rows, w, two, amp, chi2) || !(amp[0] > 0) || !(amp[1] > 0) ||
                !(chi2 < best_chi2))
                continue;
            best_chi2 = chi2;
            best = {amp[0], std::log(two[0]), amp[1], std::log(two[1]), amp[2]};
        }
    if (best.empty()) {
        // Split the single decay into a faster and a slower part.
        best = {one.x[0] / 2, one.x[1] + 1, one.x[0] / 2, one.x[1] - 1, one.x[2]};
    }
    return fit(rows, 2, best);
}

AnDecayComponent component(const FitResult& r, int k) {
    AnDecayComponent c;
    double u = r.x[2 * k + 1];
    c.a = r.x[2 * k];
    c.a_error = std::sqrt(r.var[2 * k]);
    c.lambda = std::exp(u);
    c.lambda_error = c.lambda * std::sqrt(r.var[2 * k + 1]);
    c.half_life = std::log(2.0) / c.lambda;
    c.half_life_error = c.half_life * std::sqrt(r.var[2 * k + 1]);
    return c;
}

} // namespace

double an_decay_rate(const AnDecay& d, double t) {
    double r = d.background;
    for (const AnDecayComponent& c : d.components) r += c.a * std::exp(-c.lambda * t);
    return r;
}

double an_decay_mean_rate(const AnDecay& d, double t, double elapsed) {
    double r = d.background;
    for (const AnDecayComponent& c : d.components)
        r += c.a * std::exp(-c.lambda * t) * interval_mean(c.lambda * elapsed);
    return r;
}

void an_decay(std::span<const AnSeriesPoint> series, AnDecay& decay, double dead_time) {
    decay = AnDecay{};
    decay.dead_time = dead_time > 0 ? dead_time : 0;
    if (series.size() < static_cast<size_t>(AN_DECAY_MIN_RUNS)) return;
    double t_min = series[0].t, t_max = t_min;
    for (const AnSeriesPoint& p : series) {
        if (!(p.elapsed > 0)) return;
        t_min = std::min(t_min, p.t);
        t_max = std::max(t_max, p.t + p.elapsed);
    }
    Rows rows;
    rows.dead_time = decay.dead_time;
    rows.group(series);
    an_parts::decay_from_rows(rows, t_max - t_min, decay);
}

void an_parts::decay_from_rows(const DecayRows& rows, double span, AnDecay& decay) {
    decay = AnDecay{};
    decay.dead_time = rows.dead_time;
    if (!(span > 0)) return;
    gsl_set_error_handler_off(); // a failed fit is a value here, never an abort

    const size_t n = rows.size();
    double total_y = 0, total_e = 0;
    for (size_t j = 0; j < n; ++j) total_y += rows.y[j], total_e += rows.e[j];
    if (!(total_y > 0)) return;
    // The constant rate's maximum likelihood: the pooled measured rate.
    std::vector<double> flat(n);
    for (size_t j = 0; j < n; ++j) flat[j] = rows.e[j] * total_y / total_e;
    const double constant_deviance = deviance(rows, flat);

    const std::vector<double> lambdas = profile_lambdas(span);
    // The likelihood ratio a decay needs, and a quarter of it for the profile to look further.
    const double needed = gsl_cdf_chisq_Qinv(AN_DECAY_LEVEL, 2);
    FitResult one = fit_one(rows, lambdas, needed / 4);
    if (one.tried && !one.ok)
        decay.falls = profile_likelihood_ratio(rows, lambdas, constant_deviance) > needed;
    if (!one.ok || !(one.x[0] > 0) || one.dof < 1) return;
    // The likelihood ratio, divided by the scatter beyond Poisson's about the curve: a steady
    // source whose counts merely scatter more than Poisson is not a decay.
    double lr = constant_deviance - one.deviance;
    double scatter = std::max(1.0, one.chi2 / one.dof);
    if (!(lr / scatter > needed)) return;

    FitResult best = one;
    int components = 1;
    if (gsl_cdf_chisq_Q(one.chi2, one.dof) < AN_DECAY_LEVEL && n > 6) {
        FitResult two = fit_two(rows, lambdas, one);
        if (two.ok && two.x[0] > 0 && two.x[2] > 0 && two.chi2 < one.chi2 &&
            std::fabs(two.x[1] - two.x[3]) > 0.05) {
            double f = ((one.chi2 - two.chi2) / 2) / (two.chi2 / two.dof);
            if (gsl_cdf_fdist_Q(f, 2, two.dof) < AN_DECAY_LEVEL) {
                best = two;
                components = 2;
                lr = constant_deviance - two.deviance;
            }
        }
    }

    decay.found = true;
    for (int k = 0; k < components; ++k) decay.components.push_back(component(best, k));
    std::sort(decay.components.begin(), decay.components.end(),
              [](const AnDecayComponent& a, const AnDecayComponent& b) {
                  return a.half_life < b.half_life;
              });
    const AnDecayComponent& first = decay.components.front();
    decay.a = first.a;
    decay.a_error = first.a_error;
    decay.lambda = first.lambda;
    decay.lambda_error = first.lambda_error;
    decay.half_life = first.half_life;
    decay.half_life_error = first.half_life_error;
    decay.background = best.x[2 * components];
    decay.background_error = std::sqrt(best.var[2 * components]);
    decay.chi2 = best.chi2;
    decay.dof = best.dof;
    decay.p_fit = gsl_cdf_chisq_Q(best.chi2, best.dof);
    decay.likelihood_ratio = lr;
    decay.improbable = decay.p_fit < AN_DECAY_LEVEL;
    decay.background_negative = decay.background + 2 * decay.background_error < 0;
}
