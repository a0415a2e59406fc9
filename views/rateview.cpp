// The Rate view, drawn from the readings of the count rate.
#include "views/rateview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "graphics/graphics.h"
#include "input/input.h"
#include "link/acq.h"
#include "rundata/rates.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "views/views.h"

namespace {

constexpr int DAY_S = 86400;
// Tick steps of the time axis, seconds: the first whose labels leave room between them.
constexpr int TICK_STEPS[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
constexpr int LABEL_W_SECONDS = 8 * 8, LABEL_W_MINUTES = 5 * 8; // "14:05:30", "14:05"

double seconds(const RateReading& r) {
    return r.ms / 1000.0;
}

// The time of day of a reading, seconds since midnight.
double time_of_day(const RateReading& r) {
    const HostDateTime& t = r.when;
    return t.hour * 3600 + t.minute * 60 + t.second + t.millisecond / 1000.0;
}

// Per minute or per second, as chosen.
bool per_minute() {
    return acq.rate_unit == 1;
}
double rate_of(const RateReading& r) {
    return per_minute() ? r.cpm : r.cps;
}
double unit_factor() {
    return per_minute() ? 60 : 1;
}
const char* unit_name() {
    return per_minute() ? "cpm" : "cps";
}

// A figure to a sensible number of digits: "1005.3", "7.12", "0.512".
void figure(double v, char* out, int size) {
    double a = std::fabs(v);
    int decimals = a >= 100 ? 1 : a >= 1 ? 2 : 3;
    std::snprintf(out, static_cast<size_t>(size), "%.*f", decimals, v);
}

// The window's band about reading i, in the unit shown; false when it has no counting time.
bool band_at(int i, double& lo, double& hi) {
    RateWindow w = rate_window(i);
    if (!(w.seconds > 0)) return false;
    lo = (w.rate() - w.error()) * unit_factor();
    hi = (w.rate() + w.error()) * unit_factor();
    return true;
}

// Where a count started: its first reading's time less its elapsed time, but not before the
// reading ahead of it (a count that went on without a reset).
double count_start_time(int i) {
    const RateReading& r = rate_reading(i);
    double t = seconds(r) - r.elapsed / 100.0;
    if (i > 0) t = std::max(t, seconds(rate_reading(i - 1)));
    return t;
}

// The band, shaded column by column between the readings of a count; in monochrome, where no
// shade shows, its edges dotted.
void draw_band(const RateViewFrame& f) {
    const Chart& c = f.chart;
    const int n = rate_readings_count();
    const bool shaded = scheme.plot_band != scheme.display_paper;
    setlinestyle(shaded ? SOLID_LINE : DOTTED_LINE, 0, NORM_WIDTH);
    for (int i = f.first; i + 1 < n; ++i) {
        double lo0, hi0, lo1, hi1;
        if (rate_reading(i + 1).count_start || !band_at(i, lo0, hi0) || !band_at(i + 1, lo1, hi1))
            continue;
        const double t0 = seconds(rate_reading(i)), t1 = seconds(rate_reading(i + 1));
        if (!shaded) {
            chart_line(c, t0, lo0, t1, lo1, scheme.plot_line);
            chart_line(c, t0, hi0, t1, hi1, scheme.plot_line);
            continue;
        }
        const int x0 = std::max(c.px(t0), c.left + 1), x1 = std::min(c.px(t1), c.right - 1);
        setcolor(scheme.plot_band);
        for (int x = x0; x <= x1; ++x) {
            double u = x1 > x0 ? static_cast<double>(x - x0) / (x1 - x0) : 0;
            int top = std::max(c.py(hi0 + u * (hi1 - hi0)), c.top + 1);
            int bottom = std::min(c.py(lo0 + u * (lo1 - lo0)), c.bottom - 1);
            if (top <= bottom) line(x, top, x, bottom);
        }
    }
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

// The time of day's ticks: dotted grid, tick marks and labels under the plot.
void draw_time_axis(const RateViewFrame& f) {
    const Chart& c = f.chart;
    const RateReading& last = rate_reading(rate_readings_count() - 1);
    const double t_last = seconds(last), tod_last = time_of_day(last);
    const double first_tick = std::ceil((tod_last - (t_last - f.t_lo)) / f.tick_s) * f.tick_s;
    const int label_y = chart_rows().x_label_y;
    for (double tod = first_tick;; tod += f.tick_s) {
        const double t = t_last + (tod - tod_last);
        if (t > f.t_hi) break;
        const int x = c.px(t);
        if (x > c.left && x < c.right) {
            setcolor(scheme.plot_grid);
            setlinestyle(DOTTED_LINE, 0, NORM_WIDTH);
            line(x, c.top + 1, x, c.bottom - 1);
        }
        setcolor(scheme.display_ink);
        setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
        line(x, c.bottom + 1, x, c.bottom + 3);
        char label[16];
        rate_view_time_label(tod, f.tick_s, label, sizeof label);
        chart_text(x, label_y, label, scheme.display_ink, CENTER_TEXT);
    }
}

// A dashed line where each count began, with its run number where there is room for it.
void draw_boundaries(const RateViewFrame& f) {
    const Chart& c = f.chart;
    const int n = rate_readings_count();
    int next_x = c.right; // the boundary to the right of the one drawn
    for (int i = n - 1; i >= f.first && i > 0; --i) {
        if (!rate_reading(i).count_start) continue;
        const double t = count_start_time(i);
        const int x = c.px(t);
        if (!c.inside_x(x)) continue;
        chart_vline(c, t, scheme.plot_mark, DASHED_LINE);
        char text[24];
        std::snprintf(text, sizeof text, "Run %d", rate_reading(i).run);
        if (next_x - x > 8 * static_cast<int>(std::strlen(text)) + 8)
            chart_mark_label_top(c, t, 0, text, scheme.plot_mark);
        next_x = x;
    }
}

// The readings: a line through those of each count, and a mark on each while they are few.
void draw_readings(const RateViewFrame& f) {
    const Chart& c = f.chart;
    const int n = rate_readings_count();
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    for (int i = f.first + 1; i < n; ++i) {
        if (rate_reading(i).count_start) continue;
        const RateReading &a = rate_reading(i - 1), &b = rate_reading(i);
        chart_line(c, seconds(a), rate_of(a), seconds(b), rate_of(b), scheme.display_ink);
    }
    if (n - f.first > (c.right - c.left) / 6) return;
    for (int i = f.first; i < n; ++i) {
        const RateReading& r = rate_reading(i);
        int x = c.px(seconds(r)), y = c.py(rate_of(r));
        if (c.inside_x(x) && y > c.top + 2 && y < c.bottom - 2)
            chart_marker(x, y, scheme.display_ink);
    }
}

int text_width(const char* text) {
    return 8 * static_cast<int>(std::strlen(text));
}

} // namespace

// ---- view ---------------------------------------------------------------------------------

void rate_view_init() {
    acq_views.show_rates = redraw_rate_view;
}

void show_rate_view() {
    if (acq.view_mode == VIEW_METER) remove_scale_buttons();
    acq.view_mode = VIEW_RATE;
    mouse_hide();
    draw_rate_view();
}

void redraw_rate_view() {
    if (acq.view_mode != VIEW_RATE) return;
    VisiblePointerOff aside;
    draw_rate_view();
}

void draw_rate_view() {
    chart_face();
    const int n = rate_readings_count();
    if (n == 0) {
        chart_title("Rate against time", "");
        chart_message(RATE_VIEW_WAITING);
        return;
    }
    const RateReading& last = rate_reading(n - 1);
    char right[48];
    std::snprintf(right, sizeof right, "Run %d at %d V", last.run, last.volts);
    chart_title("Rate against time", right);
    const RateViewFrame f = rate_view_frame();
    draw_band(f);
    char y_title[24];
    std::snprintf(y_title, sizeof y_title, "Rate (%s)", unit_name());
    chart_axes(f.chart, "Time of day", y_title);
    draw_time_axis(f);
    draw_boundaries(f);
    draw_readings(f);
    char caption[96];
    rate_view_caption(caption, sizeof caption);
    const Rect& a = layout.display_area;
    chart_text((a.left + a.right) / 2 - text_width(caption) / 2, chart_rows().figures_y, caption,
               scheme.display_ink, LEFT_TEXT, a.right - 4);
}

// ---- what it shows ------------------------------------------------------------------------

RateViewFrame rate_view_frame() {
    RateViewFrame f;
    const int n = rate_readings_count();
    const RateReading& last = rate_reading(n - 1);
    f.first = std::min(rate_readings_since(last.ms - RATE_VIEW_SPAN_MS), n - 1);
    f.t_lo = seconds(rate_reading(f.first));
    f.t_hi = std::max(f.t_lo + RATE_VIEW_MIN_SPAN_MS / 1000.0, seconds(last));
    // The rate axis: every reading shown and its band, from no lower than zero.
    double lo = INFINITY, hi = -INFINITY;
    for (int i = f.first; i < n; ++i) {
        double v = rate_of(rate_reading(i)), band_lo, band_hi;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (band_at(i, band_lo, band_hi)) {
            lo = std::min(lo, band_lo);
            hi = std::max(hi, band_hi);
        }
    }
    lo = std::max(lo, 0.0);
    if (hi < lo + 1) hi = lo + 1;
    Chart& c = f.chart;
    c.y = an_axis(lo, hi, layout.lines480 ? 9 : 6);
    c.x = AnAxis{f.t_lo, f.t_hi, 1, 0, 0};
    ChartRows rows = chart_rows();
    const Rect& a = layout.display_area;
    c.left = a.left + 8 + chart_label_width(c.y) + 6;
    c.right = a.right - 8 - LABEL_W_SECONDS / 2;
    c.top = rows.plot_top;
    c.bottom = rows.plot_bottom;
    c.pad_x = 4;
    c.pad_y = 4;
    const double span = f.t_hi - f.t_lo, width = c.right - c.left - 2 * c.pad_x;
    f.tick_s = TICK_STEPS[std::size(TICK_STEPS) - 1];
    for (int step : TICK_STEPS) {
        const int label_w = step < 60 ? LABEL_W_SECONDS : LABEL_W_MINUTES;
        if (width * step / span >= label_w + 16) {
            f.tick_s = step;
            break;
        }
    }
    return f;
}

void rate_view_caption(char* out, int size) {
    const RateReading& r = rate_reading(rate_readings_count() - 1);
    const double t = rate_readings_count() > 0 ? r.elapsed / 100.0 : 0;
    if (!(t > 0)) {
        std::snprintf(out, static_cast<size_t>(size), "Mean: no counting time yet");
        return;
    }
    char mean[24], error[24];
    figure(r.counts / t * unit_factor(), mean, sizeof mean);
    figure(std::sqrt(static_cast<double>(std::max(r.counts, 0))) / t * unit_factor(), error,
           sizeof error);
    std::snprintf(out, static_cast<size_t>(size), "Mean %s \xF1 %s %s over %.2f s", mean, error,
                  unit_name(), t);
}

void rate_view_time_label(double tod_s, int tick_s, char* out, int size) {
    long s = std::lround(tod_s) % DAY_S;
    if (s < 0) s += DAY_S;
    if (tick_s < 60)
        std::snprintf(out, static_cast<size_t>(size), "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60,
                      s % 60);
    else
        std::snprintf(out, static_cast<size_t>(size), "%02ld:%02ld", s / 3600, s / 60 % 60);
}
