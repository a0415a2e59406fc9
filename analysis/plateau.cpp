// The Geiger plateau of a voltage ramp.
//
// Method, as counting-lab manuals describe the plateau measurement: the rate is plotted against
// the voltage; the plateau is the stretch between the knee, where the rise from the starting
// (threshold) voltage levels off, and the voltage where the rate starts to climb again into
// continuous discharge; a straight line fitted over the plateau by weighted least squares gives
// its slope, quoted as the rise in percent of the rate at the plateau's start per 100 V
// (100 (R2 - R1) / R1 per 100 V); the operating voltage is taken one third of the way up the
// plateau. The ends are decided with the counting errors, not by eye: starting from the flattest
// three successive voltages, the plateau grows one voltage at a time while the next rate agrees
// with the line through the plateau so far (within three standard errors of their difference).
// A rate that departs ends the plateau only when the one after it departs too, so a single noisy
// point cannot cut the plateau in two; such a point stays inside but is left out of the fit, and
// so is one the plateau grew from, found once it has grown (four standard errors off the rest).
// The two ends, where the knee and the discharge begin, must then agree with the line through
// all the rest within two standard errors. Of all the stretches found so, the widest is the
// plateau; the breakdown is the first voltage above it from which every rate lies more than
// three standard errors above the plateau line.
#include "analysis/analysis.h"
#include "analysis/line_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// A departure is a rate more than this many standard errors off the plateau line.
constexpr double DEPART_Z = 3.0;
// A point inside, looked at again once the plateau has grown, is left out of the line when it
// departs this clearly: at DEPART_Z the second look would prune ordinary counting scatter.
constexpr double NOISY_Z = 4.0;
// The plateau's first and last voltage must agree with the rest this well.
constexpr double END_Z = 2.0;
// Steeper than this is not a plateau: tubes' data sheets allow a plateau slope of up to about
// 25 % per 100 V, the knee and the discharge rise by far more.
constexpr double MAX_SLOPE_PCT = 30.0;
// Rates that differ by under about half a percent are not told apart: the source, the dead time
// and the tube's drift change the rate that much anyway, and with long counts a test on the
// counting errors alone would cut a real, slightly curved plateau into pieces.
constexpr double RATE_FLOOR = 0.005;
// A voltage counts clearly when its count is at least this (its rate three errors above zero).
constexpr int64_t CLEAR_COUNT = 10;
// Below the plateau the tube counts while its rate is above this fraction of the plateau's.
constexpr double COUNTING_FRACTION = 0.01;

// A point's variance for the plateau tests: counting error (a zero count weighs as one count)
// and the rate floor.
double counting_variance(const AnPoint& p);
double test_variance(const AnPoint& p) {
    double floor = RATE_FLOOR * p.rate;
    return counting_variance(p) + floor * floor;
}

// The point's counting variance (with the dead-time correction its error carries); a zero
// count weighs as one count.
double counting_variance(const AnPoint& p) {
    return p.count > 0 ? p.error * p.error : 1.0 / (p.elapsed * p.elapsed);
}

// How far point p is off the line, in standard errors of the difference.
double departure(const AnLine& line, const AnPoint& p) {
    double v = test_variance(p) + std::max(0.0, line.var_at(p.volts));
    return (p.rate - line.at(p.volts)) / std::sqrt(v);
}

bool flat_enough(const AnLine& line, double first_v) {
    if (!line.ok || !(line.at(first_v) > 0)) return false;
    return std::fabs(line.slope_pct(first_v)) <= MAX_SLOPE_PCT + 2 * line.slope_error_pct(first_v);
}

struct Stretch {
    int lo = 0, hi = -1;
    AnLineSums sums;
    AnLine line;
};

// Grows a stretch from its seed while the neighbouring voltages agree with its line.
void grow(std::span<const AnPoint> pts, Stretch& st, std::vector<char>& outlier) {
    const int m = static_cast<int>(pts.size());
    for (;;) {
        // Candidates: the next voltage on either side, or the one after it with the next taken
        // as a single noisy point.
        int best_side = 0, best_skip = 0;
        double best_score = 1e300;
        for (int side = -1; side <= 1; side += 2) {
            for (int skip = 0; skip <= 1; ++skip) {
                int k = side < 0 ? st.lo - 1 - skip : st.hi + 1 + skip;
                if (k < 0 || k >= m) continue;
                double z = departure(st.line, pts[k]);
                if (std::fabs(z) > DEPART_Z) continue;
                if (skip &&
                    std::fabs(departure(st.line, pts[side < 0 ? k + 1 : k - 1])) <= DEPART_Z)
                    continue; // not an outlier: it is taken on its own
                AnLineSums sums = st.sums;
                sums.add(pts[k].volts, pts[k].rate, 1.0 / test_variance(pts[k]));
                AnLine line = an_line_fit(sums);
                double first_v = pts[side < 0 ? k : st.lo].volts;
                if (!flat_enough(line, first_v)) continue;
                double score = std::fabs(z) + skip * DEPART_Z;
                if (score < best_score) {
                    best_score = score;
                    best_side = side;
                    best_skip = skip;
                }
            }
        }
        if (best_side == 0) return;
        int k = best_side < 0 ? st.lo - 1 - best_skip : st.hi + 1 + best_skip;
        if (best_skip) outlier[best_side < 0 ? k + 1 : k - 1] = 1;
        st.sums.add(pts[k].volts, pts[k].rate, 1.0 / test_variance(pts[k]));
        st.line = an_line_fit(st.sums);
        if (best_side < 0)
            st.lo = k;
        else
            st.hi = k;
    }
}

// Points taken in before the line was known (the three voltages a stretch grows from, and those
// next to them) were never held to the whole line: a single one that departs clearly from the
// line through all the rest once the stretch has grown is left out of it, as one met while
// growing is. True when one was left out.
bool leave_out_noisy(std::span<const AnPoint> pts, Stretch& st, std::vector<char>& outlier) {
    for (bool left_out = false;; left_out = true) {
        int worst = -1;
        double worst_z = NOISY_Z;
        for (int k = st.lo + 1; k < st.hi; ++k) {
            if (outlier[k] || outlier[k - 1] || outlier[k + 1]) continue;
            AnLineSums rest = st.sums;
            rest.add(pts[k].volts, pts[k].rate, -1.0 / test_variance(pts[k]));
            AnLine line = an_line_fit(rest);
            if (!line.ok) continue;
            double z = std::fabs(departure(line, pts[k]));
            if (z > worst_z) {
                worst_z = z;
                worst = k;
            }
        }
        if (worst < 0) return left_out;
        outlier[worst] = 1;
        st.sums.add(pts[worst].volts, pts[worst].rate, -1.0 / test_variance(pts[worst]));
        st.line = an_line_fit(st.sums);
    }
}

// The ends are where the knee and the discharge begin, so they are held to a stricter test: an
// end that does not agree with the line through all the rest within END_Z standard errors (the
// top of the knee, taken on while the line was still a short one) is taken off again.
void trim(std::span<const AnPoint> pts, Stretch& st, std::vector<char>& outlier) {
    for (bool changed = true; changed && st.hi - st.lo >= AN_PLATEAU_MIN_VOLTAGES;) {
        changed = false;
        for (int end : {st.lo, st.hi}) {
            const AnPoint& p = pts[end];
            AnLineSums rest = st.sums;
            rest.add(p.volts, p.rate, -1.0 / test_variance(p));
            AnLine line = an_line_fit(rest);
            if (!line.ok || std::fabs(departure(line, p)) <= END_Z) continue;
            st.sums = rest;
            // A noisy point next to the end taken off is the new end's neighbour, not inside.
            if (end == st.lo) {
                for (++st.lo; outlier[st.lo]; ++st.lo) outlier[st.lo] = 0;
            } else {
                for (--st.hi; outlier[st.hi]; --st.hi) outlier[st.hi] = 0;
            }
            st.line = an_line_fit(st.sums);
            changed = true;
            break;
        }
    }
}

} // namespace

void an_voltage_points(std::span<const AnRun> runs, std::vector<AnPoint>& points,
                       double dead_time) {
    points.clear();
    int lo = 0, hi = -1;
    for (const AnRun& r : runs) {
        if (!an_usable(r)) continue;
        if (hi < lo) {
            lo = hi = r.volts;
        } else {
            lo = std::min(lo, r.volts);
            hi = std::max(hi, r.volts);
        }
    }
    if (hi < lo) return;
    // Each run is corrected on its own (its own rate decides its loss); a point's error is
    // that of its summed corrected counts.
    std::vector<double> corrected, variance;
    auto finish = [&]() {
        for (size_t i = 0; i < points.size(); ++i) {
            AnPoint& p = points[i];
            double e2 = p.elapsed * p.elapsed;
            if (dead_time > 0) {
                p.rate = corrected[i] / p.elapsed;
                p.error = std::sqrt(variance[i] / e2);
            } else {
                p.rate = static_cast<double>(p.count) / p.elapsed;
                p.error = std::sqrt(static_cast<double>(p.count) / e2);
            }
        }
    };
    auto add = [&](size_t i, const AnRun& r) {
        AnPoint& p = points[i];
        ++p.runs;
        p.count += r.count;
        p.elapsed += r.elapsed;
        if (dead_time > 0) {
            if (corrected.size() <= i) corrected.resize(i + 1, 0), variance.resize(i + 1, 0);
            double k = an_dead_factor(an_rate(r), dead_time);
            corrected[i] += static_cast<double>(r.count) * k;
            variance[i] += static_cast<double>(r.count) * k * k * k * k;
        }
    };
    // The counter's voltages are a few hundred steps at most: one slot per volt.
    if (static_cast<int64_t>(hi) - lo <= 65536) {
        std::vector<int> slot(static_cast<size_t>(hi - lo) + 1, -1);
        for (const AnRun& r : runs) {
            if (!an_usable(r)) continue;
            slot[static_cast<size_t>(r.volts - lo)] = 0;
        }
        for (size_t v = 0; v < slot.size(); ++v) {
            if (slot[v] < 0) continue;
            slot[v] = static_cast<int>(points.size());
            AnPoint p;
            p.volts = lo + static_cast<int>(v);
            points.push_back(p);
        }
        for (const AnRun& r : runs) {
            if (!an_usable(r)) continue;
            add(static_cast<size_t>(slot[static_cast<size_t>(r.volts - lo)]), r);
        }
    } else {
        std::vector<const AnRun*> sorted;
        for (const AnRun& r : runs)
            if (an_usable(r)) sorted.push_back(&r);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const AnRun* a, const AnRun* b) { return a->volts < b->volts; });
        for (const AnRun* r : sorted) {
            if (points.empty() || points.back().volts != r->volts) {
                AnPoint p;
                p.volts = r->volts;
                points.push_back(p);
            }
            add(points.size() - 1, *r);
        }
    }
    finish();
}

void an_plateau(std::span<const AnPoint> pts, AnPlateau& plateau) {
    plateau = AnPlateau{};
    const int m = static_cast<int>(pts.size());
    if (m < AN_PLATEAU_MIN_VOLTAGES) return;

    Stretch best;
    std::vector<char> outlier(static_cast<size_t>(m), 0), best_outlier;
    for (int i = 0; i + 2 < m; ++i) {
        // A seed inside the widest stretch so far would grow into that stretch again.
        if (best.hi >= best.lo && i >= best.lo && i + 2 <= best.hi) continue;
        bool clear = true;
        for (int k = i; k < i + 3; ++k) clear &= pts[k].count >= CLEAR_COUNT;
        if (!clear) continue;
        Stretch st;
        st.lo = i;
        st.hi = i + 2;
        st.sums.x0 = pts[i].volts;
        for (int k = i; k < i + 3; ++k)
            st.sums.add(pts[k].volts, pts[k].rate, 1.0 / test_variance(pts[k]));
        st.line = an_line_fit(st.sums);
        if (!flat_enough(st.line, pts[i].volts) || st.line.chi2 > DEPART_Z * DEPART_Z) continue;
        std::fill(outlier.begin(), outlier.end(), 0);
        grow(pts, st, outlier);
        trim(pts, st, outlier);
        if (leave_out_noisy(pts, st, outlier)) trim(pts, st, outlier);
        double width = pts[st.hi].volts - pts[st.lo].volts;
        double best_width = best.hi >= best.lo ? pts[best.hi].volts - pts[best.lo].volts : -1;
        if (width > best_width || (width == best_width && st.hi - st.lo > best.hi - best.lo)) {
            best = st;
            best_outlier = outlier;
        }
    }
    if (best.hi < best.lo) return;

    // The reported line: the plateau's points with their counting errors alone, the errors
    // scaled up when the points scatter more than counting explains.
    AnLineSums sums;
    sums.x0 = pts[best.lo].volts;
    int used = 0;
    for (int k = best.lo; k <= best.hi; ++k) {
        if (best_outlier[static_cast<size_t>(k)]) {
            ++plateau.outliers;
            continue;
        }
        sums.add(pts[k].volts, pts[k].rate, 1.0 / counting_variance(pts[k]));
        ++used;
    }
    AnLine line = an_line_fit(sums);
    if (!line.ok || !(line.at(pts[best.lo].volts) > 0)) return;
    double scale = used > 2 ? std::max(1.0, line.chi2 / (used - 2)) : 1.0;
    line.var_a *= scale;
    line.var_b *= scale;
    line.cov *= scale;

    plateau.found = true;
    plateau.chi2 = line.chi2;
    plateau.dof = used - 2;
    // The rate has not left the plateau when it reaches the ramp's last voltage.
    plateau.end_reached = best.hi < m - 1;
    plateau.first = best.lo;
    plateau.last = best.hi;
    plateau.first_v = pts[best.lo].volts;
    plateau.last_v = pts[best.hi].volts;
    plateau.line_rate = line.at(plateau.first_v);
    plateau.line_slope = line.b;
    plateau.slope_pct = line.slope_pct(plateau.first_v);
    plateau.slope_error_pct = line.slope_error_pct(plateau.first_v);
    plateau.operating_v = plateau.first_v + (plateau.last_v - plateau.first_v) / 3.0;
    plateau.operating_rate = line.at(plateau.operating_v);
    plateau.operating_rate_error = std::sqrt(std::max(0.0, line.var_at(plateau.operating_v)));

    // The starting voltage: down from the knee while the tube still counts.
    int k = best.lo - 1;
    double counting = COUNTING_FRACTION * plateau.line_rate;
    while (k >= 0 && pts[k].count > 0 && pts[k].rate >= counting) --k;
    plateau.threshold_v = pts[k + 1].volts;
    plateau.threshold_seen = k >= 0;

    // The breakdown: from there on every rate lies above the plateau line.
    int from = m;
    for (int j = m - 1; j > best.hi; --j) {
        if (departure(line, pts[j]) <= DEPART_Z) break;
        from = j;
    }
    if (from < m) {
        plateau.breakdown = true;
        plateau.breakdown_v = pts[from].volts;
    }
}

double an_plateau_line(const AnPlateau& plateau, double volts) {
    return plateau.line_rate + plateau.line_slope * (volts - plateau.first_v);
}
