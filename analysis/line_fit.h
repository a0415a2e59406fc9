// The weighted straight-line fit the plateau and the decay's trend test share: sums that grow
// a point at a time, and the line with its covariance and chi-square.
#pragma once
#include <cmath>

// Weighted sums for a straight line y = a + b (x - x0).
struct AnLineSums {
    double x0 = 0;
    double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    void add(double xv, double y, double w) {
        double x = xv - x0;
        s += w;
        sx += w * x;
        sy += w * y;
        sxx += w * x * x;
        sxy += w * x * y;
        syy += w * y * y;
    }
};

struct AnLine {
    bool ok = false;
    double x0 = 0, a = 0, b = 0;
    double var_a = 0, var_b = 0, cov = 0;
    double chi2 = 0;
    double at(double volts) const { return a + b * (volts - x0); }
    double var_at(double volts) const {
        double x = volts - x0;
        return var_a + 2 * x * cov + x * x * var_b;
    }
    // Relative slope at volts in % per 100 V, and its standard error.
    double slope_pct(double volts) const { return 1e4 * b / at(volts); }
    double slope_error_pct(double volts) const { return 1e4 * std::sqrt(var_b) / at(volts); }
};

inline AnLine an_line_fit(const AnLineSums& l) {
    AnLine f;
    f.x0 = l.x0;
    double det = l.s * l.sxx - l.sx * l.sx;
    if (!(l.s > 0) || !(det > 1e-12 * l.s * l.sxx) || !std::isfinite(det)) return f;
    f.b = (l.s * l.sxy - l.sx * l.sy) / det;
    f.a = (l.sxx * l.sy - l.sx * l.sxy) / det;
    f.var_a = l.sxx / det;
    f.var_b = l.s / det;
    f.cov = -l.sx / det;
    f.chi2 = l.syy - 2 * f.a * l.sy - 2 * f.b * l.sxy + f.a * f.a * l.s + 2 * f.a * f.b * l.sx +
             f.b * f.b * l.sxx;
    f.ok = true;
    return f;
}
