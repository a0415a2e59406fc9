// The whole analysis of a set of runs, the axes of its plot and its line of figures.
#include "analysis/analysis.h"
#include "analysis/parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_statistics_double.h>

using namespace an_parts;

// Takes a list of runs to one filled-in AnAnalysis, then derives from it the plot's axes, a
// thinned series and a line of text. an_analyse counts the usable runs, resets the result and
// refuses a dead time that some run cannot have; then it groups runs by voltage, judges the
// plateau, picks one voltage for the series and works out its statistics, histogram and decay. The
// steps share the AnAnalysis and read what earlier ones left there, so their order matters. The
// axes and the figures line only read a finished analysis.
const char* const an_parts::NO_RUNS = "No runs yet";
const char* const an_parts::ALL_LEFT_OUT =
    "No runs to analyse: every counting time is under 0.005 s";
const char* const an_parts::PLATEAU_VOLTAGES = "A plateau needs runs at three or more voltages";
const char* const an_parts::NO_PLATEAU =
    "No plateau: the rate does not level off at three voltages";
const char* const an_parts::STATS_RUNS = "Counting statistics need two or more runs at one voltage";
const char* const an_parts::DECAY_RUNS = "A decay fit needs five or more runs at one voltage";
const char* const an_parts::NO_DECAY = "No decay found at the 0.1 % level";

namespace {

constexpr const char* FALLS_NO_HALF_LIFE =
    "The rate falls at the 0.1 % level, but no half-life fits";

} // namespace

// Voltages from a breakdown on are not counting a source any more: they are passed over while
// another voltage has runs.
int an_parts::series_voltage(std::span<const AnRun> runs, const std::vector<AnPoint>& points,
                             const AnPlateau& plateau) {
    // With no breakdown every voltage is eligible.
    auto eligible = [&](const AnPoint& p) {
        return !plateau.breakdown || p.volts < plateau.breakdown_v;
    };
    int most = 0;
    for (const AnPoint& p : points)
        if (eligible(p)) most = std::max(most, p.runs);
    // On a tie for the most runs, the voltage of the latest usable run wins. Runs at 900, 900,
    // 950, 950 give most = 2 and 950. If one run at 1000 follows, the latest voltage has too few
    // runs, so the search below gives 900.
    for (size_t i = runs.size(); i-- > 0;) {
        if (!an_usable(runs[i])) continue;
        for (const AnPoint& p : points)
            if (p.volts == runs[i].volts && p.runs == most && eligible(p)) return p.volts;
        // Only the latest usable run is tried; without this, older runs would decide as well.
        break;
    }
    // Points are in ascending order, so this picks the lowest of the tied voltages.
    for (const AnPoint& p : points)
        if (p.runs == most && eligible(p)) return p.volts;
    // Reached with points only when every one of them lies at or above the breakdown.
    return points.empty() ? 0 : points.front().volts;
}

// The error takes the dead factor squared because the true rate m / (1 - m tau) has the slope 1 /
// (1 - m tau)^2 in m. With 100000 counts in 100 s and a dead time of 0.0001 s, m tau is 0.1 and
// the factor 1.111: the rate becomes 1111.1 cps and the error 3.16 * 1.235 = 3.90. The caller
// chooses t, so the same code serves known and assumed start times.
AnSeriesPoint an_parts::series_point(const AnRun& r, double t, double dead_time) {
    AnSeriesPoint p;
    p.run = r.run;
    p.count = r.count;
    p.elapsed = r.elapsed;
    p.t = t;
    p.mid = p.t + r.elapsed / 2;
    p.dead_factor = an_dead_factor(an_rate(r), dead_time);
    p.rate = an_rate(r) * p.dead_factor;
    p.error = an_rate_error(r) * p.dead_factor * p.dead_factor;
    return p;
}

namespace {

// The missing texts are kept in the result as plain pointers, so they must be constants that
// outlive it. A text built for one run goes into the error string instead.
constexpr const char* DEAD_TIME_TOO_LONG = "The dead time is too long for a run";

// Two passes: the earliest start must be known before any run can be placed on the time axis. The
// series keeps the order of the runs given, which need not be the order of time.
void fill_series(std::span<const AnRun> runs, AnAnalysis& an, double dead_time) {
    an.series.clear();
    bool known = true;
    double t0 = INFINITY;
    for (const AnRun& r : runs) {
        if (!an_usable(r) || r.volts != an.series_volts) continue;
        // One run without a start time switches the whole series to back-to-back times; the two
        // kinds are not mixed.
        known &= r.start_known;
        if (r.start_known) t0 = std::min(t0, r.start);
    }
    an.series_times_known = known;
    double before = 0, counts = 0, time = 0;
    for (const AnRun& r : runs) {
        if (!an_usable(r) || r.volts != an.series_volts) continue;
        // Without start times the runs are taken as back to back.
        AnSeriesPoint p = series_point(r, known ? r.start - t0 : before, dead_time);
        before += r.elapsed;
        // Corrected counts over summed time weigh each run by its length: 100 counts in 10 s and
        // 900 in 30 s give 25 cps, where the mean of the two rates would be 20.
        counts += static_cast<double>(r.count) * p.dead_factor;
        time += r.elapsed;
        an.series.push_back(p);
    }
    an.series_rate = time > 0 ? counts / time : 0;
    an.series_rate_sd = 0;
    if (an.series.size() >= 2) {
        static_assert(sizeof(AnSeriesPoint) % sizeof(double) == 0);
        // GSL steps through the rate members inside the structs, with its stride counted in
        // doubles; the assertion above ensures that the struct's size is a whole number of them.
        // The sample deviation divides by n - 1, hence at least two runs.
        an.series_rate_sd = gsl_stats_sd(&an.series[0].rate, sizeof(AnSeriesPoint) / sizeof(double),
                                         an.series.size());
    }
}

// The smallest of 1, 2, 2.5 or 5 times a power of ten that is at least x: an axis step.
double nice_step(double x) {
    double p = std::pow(10.0, std::floor(std::log10(x)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * p >= x * (1 - 1e-9)) return m * p;
    return 10 * p;
}

// Decimals that show every multiple of step exactly: 2 for 0.25, 0 for 50.
int step_decimals(double step) {
    for (int d = 0; d < 6; ++d) {
        // The test is relative because steps such as 0.1 have no exact binary form. For 0.25 the
        // scaled values are 0.25, 2.5 and 25, so the answer is 2.
        double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
    }
    return 6;
}

// Adds text at out + used and moves used on. snprintf returns the length the full text would have
// had, so a cut-off text sets used to size and later calls do nothing; the buffer stays
// terminated.
void append(char* out, int size, int& used, const char* format, auto... values) {
    if (used >= size) return;
    int n = std::snprintf(out + used, static_cast<size_t>(size - used), format, values...);
    if (n > 0) used = std::min(size, used + n);
}

} // namespace

// Judges a decaying series about its fitted curve: each run's count against the curve's mean
// over the run's own counting time (its dead-time loss taken off again).
void an_parts::statistics_about_decay(const AnAnalysis& an, AnStatistics& st) {
    double chi2 = 0;
    for (const AnSeriesPoint& p : an.series) {
        double expected = an_decay_mean_rate(an.decay, p.t, p.elapsed) * p.elapsed;
        double measured = expected;
        // The curve is in corrected rates but the counts are as recorded, so the correction is
        // inverted: m = n / (1 + n tau). A true 1111.1 cps with 0.0001 s dead time comes back as
        // 1000 cps.
        if (an.dead_time > 0 && expected > 0)
            measured = expected / (1 + expected / p.elapsed * an.dead_time);
        // Also passes over a NaN, which a plain comparison with <= 0 would let through.
        if (!(measured > 0)) continue;
        double d = static_cast<double>(p.count) - measured;
        chi2 += d * d / measured;
    }
    // The background plus an amplitude and a decay constant per component: 3 for one, 5 for two.
    // Five runs with two components would leave no degree of freedom, so the next call is given at
    // least 1.
    int params = 1 + 2 * static_cast<int>(an.decay.components.size());
    st.about_decay = true;
    judge(st, chi2, std::max(1, st.n - params));
}

void an_parts::decay_notes(AnAnalysis& an) {
    const AnDecay& d = an.decay;
    if (d.falls)
        add_note(an, "The rate falls at the 0.1 %% level, but the runs do not tell a decay from a "
                     "straight line: no half-life can be fitted; count for longer");
    if (!d.found) return;
    if (an.assumed_back_to_back)
        add_note(an, "The runs have no start times: they were assumed back to back");
    // Dead time is named as a cause only while no correction has been made for it.
    const char* causes = an.dead_time > 0
                             ? "a second component, or a rate that is not steady"
                             : "counter dead time at high rates (--dead-time), or a second "
                               "component";
    // A half-life longer than the series is told by the curve's bend alone: its error, from
    // the curve's slope at the fit, is then only a rough guide.
    double span = 0;
    for (const AnSeriesPoint& p : an.series) span = std::max(span, p.t + p.elapsed);
    // Components are sorted with the shortest half-life first, so the last has the longest.
    if (d.components.back().half_life > span)
        add_note(an,
                 "The half-life is longer than the series (%.0f s): its error is only a rough "
                 "guide; count for longer",
                 span);
    if (d.improbable)
        add_note(an,
                 "The decay fit's chi-square (%.1f on %d degrees of freedom) is improbable at "
                 "the 0.1 %% level: the curve does not describe the runs; likely causes: %s",
                 d.chi2, d.dof, causes);
    if (d.background_negative)
        add_note(an, "The fitted background is below zero beyond two errors: likely causes: %s",
                 an.dead_time > 0 ? "a second component" : causes);
}

bool an_analyse(std::span<const AnRun> runs, AnAnalysis& an, double dead_time) {
    // These two counts are taken here because reset leaves them, and the series, untouched.
    an.runs = an.left_out = 0;
    for (const AnRun& r : runs) {
        an.runs += an_usable(r);
        an.left_out += !an_usable(r);
    }
    reset(an, dead_time);
    an.series.clear();
    for (const AnRun& r : runs) {
        // A factor of 0 means m tau is 1 or more: 2000 cps with 0.001 s gives 2. Checked before
        // any correction, since that factor would turn the run's rate into 0.
        if (!an_usable(r) || an_dead_factor(an_rate(r), an.dead_time) > 0) continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "the dead time %g s is too long for run %d (%.*f cps): m·τ is %.3g, "
                      "not below 1",
                      an.dead_time, r.run, an_decimals(an_rate(r)), an_rate(r),
                      an_rate(r) * an.dead_time);
        an.error = text;
        // With no runs and the plot still AN_PLOT_NONE from reset, the figures line shows the
        // missing text.
        an.runs = 0;
        an.plot_missing = an.plateau_missing = an.stats_missing = an.decay_missing =
            DEAD_TIME_TOO_LONG;
        return false;
    }
    // Having no usable runs is a valid result, not a failure; false is kept for the dead time.
    if (!runs_part(an)) return true;
    an_voltage_points(runs, an.points, an.dead_time);
    plateau_part(an);
    // Must follow plateau_part, which finds the breakdown that limits the choice.
    an.series_volts = series_voltage(runs, an.points, an.plateau);
    fill_series(runs, an, an.dead_time);
    // Runs for a single run too, which still gets its n and mean.
    an_statistics(an.series, an.stats);
    if (an.series.size() >= 2)
        an_histogram(an.series, an.stats, an.histogram);
    else
        an.stats_missing = STATS_RUNS;
    // With fewer runs the decay stays as reset left it, not found, and closing_part relies on
    // that.
    if (an.series.size() >= static_cast<size_t>(AN_DECAY_MIN_RUNS)) {
        an_decay(an.series, an.decay, an.dead_time);
        decay_missing(an);
    } else {
        an.decay_missing = DECAY_RUNS;
    }
    closing_part(an);
    return true;
}

void an_parts::reset(AnAnalysis& an, double dead_time) {
    // A negative or NaN dead time counts as none.
    an.dead_time = dead_time > 0 ? dead_time : 0;
    an.points.clear();
    an.voltages = 0;
    an.plateau = AnPlateau{};
    an.stats = AnStatistics{};
    an.decay = AnDecay{};
    an.histogram = AnHistogram{};
    an.series_volts = 0;
    an.series_times_known = false;
    an.series_rate = an.series_rate_sd = 0;
    an.notes.clear();
    an.assumed_back_to_back = false;
    an.error.clear();
    an.plot = AN_PLOT_NONE;
    an.plot_missing = an.plateau_missing = an.stats_missing = an.decay_missing = "";
}

bool an_parts::runs_part(AnAnalysis& an) {
    if (an.left_out > 0)
        add_note(an, "%d run%s left out: counting time under 0.005 s", an.left_out,
                 an.left_out == 1 ? "" : "s");
    if (an.runs == 0) {
        an.plot_missing = an.plateau_missing = an.stats_missing = an.decay_missing =
            an.left_out > 0 ? ALL_LEFT_OUT : NO_RUNS;
        return false;
    }
    return true;
}

void an_parts::plateau_part(AnAnalysis& an) {
    an.voltages = static_cast<int>(an.points.size());
    // Two voltages already draw as a plateau plot, though a plateau is only sought from three.
    an.plot = an.voltages >= 2 ? AN_PLOT_PLATEAU : AN_PLOT_SERIES;
    if (an.voltages >= AN_PLATEAU_MIN_VOLTAGES) {
        an_plateau(an.points, an.plateau);
        if (!an.plateau.found) an.plateau_missing = NO_PLATEAU;
    } else {
        an.plateau_missing = PLATEAU_VOLTAGES;
    }
    // The upper tail of chi-square: a line through five points has 3 degrees of freedom, and a
    // chi-square above about 16.3 brings the note. Without the dof check the distribution would be
    // undefined.
    if (an.plateau.found && an.plateau.dof > 0 &&
        gsl_cdf_chisq_Q(an.plateau.chi2, an.plateau.dof) < AN_DECAY_LEVEL)
        add_note(an,
                 "The plateau line's chi-square (%.1f on %d degrees of freedom) is improbable "
                 "at the 0.1 %% level: the plateau is curved or the rate drifted%s",
                 an.plateau.chi2, an.plateau.dof,
                 an.dead_time > 0 ? "" : "; counter dead time at high rates bends it too");
}

void an_parts::decay_missing(AnAnalysis& an) {
    if (!an.decay.found) an.decay_missing = an.decay.falls ? FALLS_NO_HALF_LIFE : NO_DECAY;
}

void an_parts::closing_part(AnAnalysis& an) {
    // A falling rate spreads the counts about their mean by itself, so the verdict is made again
    // about the curve. assumed_back_to_back must be set before decay_notes reads it.
    if (an.decay.found) {
        an.assumed_back_to_back = !an.series_times_known;
        if (an.stats.verdict != AN_NOT_TESTABLE) statistics_about_decay(an, an.stats);
    }
    decay_notes(an);
    if (an.dead_time > 0)
        add_note(an, "Rates corrected for a dead time of %g s (non-paralysable)", an.dead_time);
}

int an_decimals(double value, int min_decimals) {
    double v = std::fabs(value);
    int d = 0;
    // 51.23 gives 1 decimal and 0.0456 gives 4. Large values come out negative and are raised to
    // min_decimals. The tiny term keeps an exact power of ten in its own decade when its logarithm
    // is rounded down.
    if (v > 0 && std::isfinite(v)) d = 2 - static_cast<int>(std::floor(std::log10(v) + 1e-12));
    return std::clamp(d, min_decimals, 9);
}

void an_series_for_plot(std::span<const AnSeriesPoint> series, int max_points,
                        std::vector<AnSeriesPoint>& points) {
    // Cleared before series is read, so series must not be a view of this same vector.
    points.clear();
    size_t n = series.size(), most = static_cast<size_t>(std::max(max_points, 1));
    if (n <= most) {
        points.assign(series.begin(), series.end());
        return;
    }
    // Rounded up, so the groups never exceed the limit: 1000 runs for 300 points go in fours,
    // giving 250. The last group may be smaller.
    size_t per = (n + most - 1) / most;
    for (size_t i = 0; i < n; i += per) {
        // The run number and start time of a merged point are those of its first run.
        AnSeriesPoint p = series[i];
        p.count = 0;
        p.elapsed = 0;
        double mid = 0;
        for (size_t k = i; k < std::min(n, i + per); ++k) {
            p.count += series[k].count;
            p.elapsed += series[k].elapsed;
            // Weighted by counting time: 10 s centred on 5 and 30 s centred on 25 are plotted at
            // 20.
            mid += series[k].elapsed * series[k].mid;
        }
        p.mid = mid / p.elapsed;
        p.rate = static_cast<double>(p.count) / p.elapsed;
        p.error = std::sqrt(static_cast<double>(p.count)) / p.elapsed;
        points.push_back(p);
    }
}

// ---- axes ---------------------------------------------------------------------------------

AnAxis an_axis(double lo, double hi, int max_ticks) {
    AnAxis axis;
    if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
    if (hi < lo) std::swap(lo, hi);
    // Equal ends would give a step of zero. 900 alone becomes 810 to 990, and 0 becomes -1 to 1.
    if (hi - lo <= 1e-9 * std::max(std::fabs(lo), std::fabs(hi))) {
        // One value: a range around it.
        double pad = lo != 0 ? std::fabs(lo) * 0.1 : 1;
        lo -= pad;
        hi += pad;
    }
    // One tick would divide by zero in the next line.
    max_ticks = std::max(max_ticks, 2);
    double step = nice_step((hi - lo) / (max_ticks - 1));
    // Rounding both ends outwards can add ticks, so the step grows until they fit. For 30 to 130
    // with 3 ticks, step 50 gives 0 to 150 and 4 ticks; step 100 gives 0 to 200 and 3.
    for (;;) {
        // The small terms keep an end that already lies on a tick from moving out a whole step
        // through rounding.
        axis.lo = std::floor(lo / step + 1e-9) * step;
        axis.hi = std::ceil(hi / step - 1e-9) * step;
        axis.ticks = static_cast<int>(std::lround((axis.hi - axis.lo) / step)) + 1;
        if (axis.ticks <= max_ticks) break;
        // The factor takes the step past its present nice value; otherwise nice_step would return
        // the same one again.
        step = nice_step(step * 1.1);
    }
    axis.step = step;
    axis.decimals = step_decimals(step);
    return axis;
}

double an_axis_tick(const AnAxis& axis, int i) {
    double v = axis.lo + i * axis.step;
    // A rounding remainder just below zero would be labelled "-0.0".
    return std::fabs(v) < axis.step * 1e-9 ? 0.0 : v;
}

void an_axis_label(const AnAxis& axis, int i, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%.*f", axis.decimals, an_axis_tick(axis, i));
}

void an_plot_axes(const AnAnalysis& an, int max_x_ticks, int max_y_ticks, AnPlotAxes& axes) {
    axes = AnPlotAxes{};
    axes.y_title = "Rate (cps)";
    if (an.plot == AN_PLOT_PLATEAU) {
        axes.x_title = "Voltage (V)";
        axes.x = an_axis(an.points.front().volts, an.points.back().volts, max_x_ticks);
        // A discharge far above the plateau would flatten it: the axis stops at twice the
        // plateau's rate and higher rates are drawn at its top.
        double clip = INFINITY;
        if (an.plateau.found)
            clip = 2 * std::max(an_plateau_line(an.plateau, an.plateau.first_v),
                                an_plateau_line(an.plateau, an.plateau.last_v));
        double top = 0;
        bool clipped = false;
        // Points above the limit do not raise the top, but an error bar that crosses it is enough
        // to clip.
        for (const AnPoint& p : an.points) {
            if (p.rate + p.error > clip) clipped = true;
            if (p.rate <= clip) top = std::max(top, p.rate + p.error);
        }
        if (clipped) top = clip;
        axes.y = an_axis(0, top > 0 ? top : 1, max_y_ticks);
        // The clip is the axis's rounded top, not the limit itself: plateau ends at 100 and 120
        // cps give a limit of 240, and with 6 ticks an axis and clip of 250.
        if (clipped) axes.y_clip = axes.y.hi;
    } else if (an.plot == AN_PLOT_SERIES) {
        double end = 0, lo = INFINITY, hi = -INFINITY;
        for (const AnSeriesPoint& p : an.series) {
            end = std::max(end, p.t + p.elapsed);
            lo = std::min(lo, p.rate - p.error);
            hi = std::max(hi, p.rate + p.error);
        }
        // Makes room for the mean and one standard deviation either side, not just the error bars.
        lo = std::min(lo, an.series_rate - an.series_rate_sd);
        hi = std::max(hi, an.series_rate + an.series_rate_sd);
        // 600 s is still shown in seconds, 900 s as 15 min, and hours begin above ten of them. The
        // x axis is in this unit, so times must be divided by it before drawing.
        axes.time_unit = end > 36000 ? 3600 : end > 600 ? 60 : 1;
        axes.x_title = end > 36000 ? "Time (h)" : end > 600 ? "Time (min)" : "Time (s)";
        axes.x = an_axis(0, end > 0 ? end / axes.time_unit : 1, max_x_ticks);
        // Rates are never below zero: runs that counted nothing get an axis from zero up.
        lo = std::max(0.0, lo);
        axes.y = an_axis(lo, hi > lo ? hi : lo > 0 ? lo * 1.1 : 1, max_y_ticks);
    } else {
        axes.x_title = "";
        axes.x = an_axis(0, 1, max_x_ticks);
        axes.y = an_axis(0, 1, max_y_ticks);
    }
}

// ---- texts --------------------------------------------------------------------------------

void an_format_value(double value, double error, const char* plus_minus, char* out, int size) {
    int decimals = 1;
    // An error of 4.1 gives 1 decimal, 0.034 gives 3 and 41 gives none. A zero or non-finite error
    // keeps the 1.
    if (error > 0 && std::isfinite(error))
        decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 6);
    std::snprintf(out, static_cast<size_t>(size), "%.*f %s %.*f", decimals, value, plus_minus,
                  decimals, error);
}

void an_figures_line(const AnAnalysis& an, const char* plus_minus, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    int used = 0;
    if (an.plot == AN_PLOT_NONE) {
        append(out, size, used, "%s", an.plot_missing);
    } else if (an.plot == AN_PLOT_PLATEAU) {
        // An unseen threshold is marked "<=" and an open end "+", as in "Threshold <=825 V
        // Plateau 875-1100+ V".
        const AnPlateau& p = an.plateau;
        if (!p.found) {
            append(out, size, used, "%s", an.plateau_missing);
            return;
        }
        // A ramp still on the plateau: its end lies further up, the operating voltage with it.
        append(out, size, used,
               "Threshold %s%.0f V  Plateau %.0f-%.0f%s V  Slope %.1f %%/100 V  "
               "Operating %.0f V%s",
               p.threshold_seen ? "" : "<=", p.threshold_v, p.first_v, p.last_v,
               p.end_reached ? "" : "+", p.slope_pct, p.operating_v,
               p.end_reached ? "" : " (provisional)");
    } else if (an.decay.found) {
        // Over a decay the mean and its spread say nothing: the half-lives and the background.
        for (const AnDecayComponent& c : an.decay.components) {
            char half[64];
            an_format_value(c.half_life, c.half_life_error, plus_minus, half, sizeof half);
            append(out, size, used, "%sHalf-life %s s", used ? "  " : "", half);
        }
        char background[64];
        an_format_value(an.decay.background, an.decay.background_error, plus_minus, background,
                        sizeof background);
        append(out, size, used, "  Background %s cps", background);
        if (an.assumed_back_to_back) append(out, size, used, "  (runs back to back)");
    } else if (an.series.size() < 2) {
        // A single run has no spread, so its rate stands alone.
        append(out, size, used, "Rate %.*f cps", an_decimals(an.series_rate, 1), an.series_rate);
    } else {
        append(out, size, used, "Mean %.*f cps  SD %.*f cps", an_decimals(an.series_rate, 1),
               an.series_rate, an_decimals(an.series_rate_sd, 1), an.series_rate_sd);
    }
}
