// The session's runs for the views, the choice of view, and the Plot view.
#include "views/plotviews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/graphics.h"
#include "host/machine.h"
#include "input/input.h"
#include "link/acq.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "state/layout.h"
#include "views/chart.h"
#include "views/views.h"

namespace {

// The runs as analysed, kept between ends of count so that only new rows are parsed and the
// analysis' vectors keep their storage. Written by session_runs and session_analysis only.
struct SessionRuns {
    std::vector<AnRun> runs;
    int rows_seen = 0;       // history rows parsed so far
    uint32_t generation = 0; // of the history when they were parsed
    AnAnalysis analysis;
    AnAppendState sums;    // what the analysis keeps of the runs between ends of count
    uint64_t version = 1;  // counts every change of runs
    uint64_t analysed = 0; // the version the analysis was made from
    // The Plot view's columns of a long series, and the points they were last brought up to.
    ChartColumns columns;
    double columns_unit = 0;
    AnSeriesPoint columns_first, columns_last;
} session;

constexpr const char* ASSUMED_BACK_TO_BACK = "runs assumed back to back";
constexpr const char* PLATEAU_END_NOT_REACHED = "plateau end not reached yet";

constexpr const char* PLUS_MINUS = "\xF1"; // in the screen's character set

void enter_view(int mode) {
    if (acq.view_mode == VIEW_METER) remove_scale_buttons();
    acq.view_mode = static_cast<int16_t>(mode);
    mouse_hide();
    if (mode == VIEW_PLOT)
        draw_plot_view(session_analysis());
    else
        draw_statistics_view(session_analysis());
}

// Runs and voltages for a title: "12 runs at 1000 V", "37 runs at 15 voltages", and the runs
// left out: "12 runs at 1000 V, 2 left out".
void runs_text(const AnAnalysis& an, char* out, int size) {
    int n;
    if (an.voltages == 1)
        n = std::snprintf(out, static_cast<size_t>(size), "%d run%s at %d V", an.runs,
                          an.runs == 1 ? "" : "s", an.points.front().volts);
    else
        n = std::snprintf(out, static_cast<size_t>(size), "%d runs at %d voltages", an.runs,
                          an.voltages);
    if (an.left_out > 0 && n > 0 && n < size)
        std::snprintf(out + n, static_cast<size_t>(size - n), ", %d left out", an.left_out);
}

int text_width(const char* text) {
    return 8 * static_cast<int>(std::strlen(text));
}

// Every run of blanks in the text made one blank.
void close_gaps(char* text) {
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != ' ' || p[1] != ' ') *out++ = *p;
    *out = '\0';
}

// The plateau's marks, told apart in monochrome by their line styles as well as by a label at
// each: the plateau's ends dashed, the operating voltage solid, the breakdown dash-dotted.
constexpr int PLATEAU_END_STYLE = DASHED_LINE;
constexpr int OPERATING_STYLE = SOLID_LINE;
constexpr int BREAKDOWN_STYLE = CENTER_LINE;

void draw_plateau(const AnAnalysis& an, const Chart& c, const AnPlotAxes& axes) {
    const AnPlateau& p = an.plateau;
    if (p.found) chart_band_x(c, p.first_v, p.last_v, scheme.plot_band);
    chart_axes(c, axes.x_title, axes.y_title);
    // The curve through the points at their own rates: one above the axis leaves the frame as
    // steeply as it rises, never as a level line along the top.
    for (size_t i = 1; i < an.points.size(); ++i)
        chart_line(c, an.points[i - 1].volts, an.points[i - 1].rate, an.points[i].volts,
                   an.points[i].rate, scheme.display_ink);
    char text[48];
    if (p.found) {
        chart_vline(c, p.first_v, scheme.plot_line, PLATEAU_END_STYLE);
        chart_vline(c, p.last_v, scheme.plot_line, PLATEAU_END_STYLE);
        chart_vline(c, p.operating_v, scheme.plot_mark, OPERATING_STYLE);
        // The fitted line over the curve, thick so that it shows in monochrome too.
        setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
        chart_line(c, p.first_v, an_plateau_line(p, p.first_v), p.last_v,
                   an_plateau_line(p, p.last_v), scheme.plot_line);
        setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    }
    if (p.breakdown) chart_vline(c, p.breakdown_v, scheme.plot_mark, BREAKDOWN_STYLE);
    bool caps = an.points.size() < static_cast<size_t>((c.right - c.left) / 8);
    std::vector<ChartValue> off_scale;
    for (const AnPoint& pt : an.points)
        if (chart_point(c, pt.volts, pt.rate, pt.error, scheme.display_ink, caps))
            off_scale.push_back({static_cast<double>(pt.volts), pt.rate});
    chart_off_scale_labels(c, off_scale, scheme.display_ink);
    // The labels leave the curve, the error bars, the points and the fitted line in view.
    ChartRoom room;
    if (!off_scale.empty()) room.ceiling = chart_label_y(c, CHART_OFF_SCALE_ROWS);
    for (size_t i = 0; i < an.points.size(); ++i) {
        const AnPoint& pt = an.points[i];
        double x = c.px(pt.volts);
        room.line(x, c.py(pt.rate + pt.error), x, c.py(pt.rate - pt.error));
        room.line(x - 2, c.py(pt.rate), x + 2, c.py(pt.rate));
        if (i > 0)
            room.line(c.px(an.points[i - 1].volts), c.py(an.points[i - 1].rate), x, c.py(pt.rate));
    }
    if (p.found)
        room.line(c.px(p.first_v), c.py(an_plateau_line(p, p.first_v)), c.px(p.last_v),
                  c.py(an_plateau_line(p, p.last_v)));
    if (p.found) {
        // A ramp still on its plateau: its last voltage is where it stands, not an end.
        std::snprintf(text, sizeof text, "operating %.0f V%s", p.operating_v,
                      p.end_reached ? "" : " (provisional)");
        chart_mark_label(c, p.operating_v, 0, text, scheme.plot_mark, room);
        std::snprintf(text, sizeof text, "start %.0f V", p.first_v);
        chart_mark_label(c, p.first_v, 1, text, scheme.plot_line, room);
        if (p.end_reached)
            std::snprintf(text, sizeof text, "end %.0f V", p.last_v);
        else
            std::snprintf(text, sizeof text, "%s", PLATEAU_END_NOT_REACHED);
        chart_mark_label(c, p.last_v, 2, text, scheme.plot_line, room);
        // The operating point on the plateau line, over the curve.
        int x = c.px(p.operating_v), y = c.py(p.operating_rate);
        if (c.inside_x(x) && y > c.top + 2 && y < c.bottom - 2)
            chart_marker(x, y, scheme.plot_mark);
    }
    if (p.breakdown) {
        std::snprintf(text, sizeof text, "breakdown %.0f V", p.breakdown_v);
        chart_mark_label(c, p.breakdown_v, 3, text, scheme.plot_mark, room);
    }
}

// The mean rate and the band of one standard deviation about it.
void draw_mean(const Chart& c, const AnAnalysis& an) {
    if (an.series.size() >= 2) {
        chart_hline(c, an.series_rate - an.series_rate_sd, scheme.plot_line, DASHED_LINE);
        chart_hline(c, an.series_rate + an.series_rate_sd, scheme.plot_line, DASHED_LINE);
    }
    chart_hline(c, an.series_rate, scheme.plot_line, SOLID_LINE);
}

// Many runs: each pixel column's highest and lowest rate, without error bars (which would hide
// the mean and the band). The columns are kept between redraws: a new run adds itself only.
void draw_dense_series(const Chart& c, const AnAnalysis& an, double unit) {
    ChartColumns& k = session.columns;
    size_t n = an.series.size(), done = static_cast<size_t>(k.points);
    auto same_point = [](const AnSeriesPoint& a, const AnSeriesPoint& b) {
        return a.run == b.run && a.mid == b.mid && a.rate == b.rate;
    };
    bool fresh = !k.same_chart(c) || unit != session.columns_unit || done == 0 || done > n ||
                 !same_point(an.series[0], session.columns_first) ||
                 !same_point(an.series[done - 1], session.columns_last);
    if (fresh) {
        k.reset(c);
        done = 0;
        session.columns_unit = unit;
    }
    for (size_t i = done; i < n; ++i) k.add(an.series[i].mid / unit, an.series[i].rate);
    if (n > 0) {
        session.columns_first = an.series[0];
        session.columns_last = an.series[n - 1];
    }
    chart_columns(k, scheme.display_ink);
}

void draw_series(const AnAnalysis& an, const Chart& c, const AnPlotAxes& axes) {
    double unit = axes.time_unit > 0 ? axes.time_unit : 1;
    // A decay is not a mean: its rates are drawn about the fitted curve, with no band.
    bool steady = !an.decay.found;
    if (steady && an.series.size() >= 2)
        chart_band_y(c, an.series_rate - an.series_rate_sd, an.series_rate + an.series_rate_sd,
                     scheme.plot_band);
    chart_axes(c, axes.x_title, axes.y_title);
    if (steady) draw_mean(c, an);
    int width = c.right - c.left - 1;
    if (an.series.size() > static_cast<size_t>(width / 3)) {
        draw_dense_series(c, an, unit);
        if (steady) draw_mean(c, an); // over the columns
    } else {
        bool caps = an.series.size() < static_cast<size_t>(width / 8);
        for (const AnSeriesPoint& p : an.series)
            chart_point(c, p.mid / unit, p.rate, p.error, scheme.display_ink, caps);
    }
    if (!steady) {
        // The fitted curve over the runs only, a segment every few pixels.
        double first = INFINITY, last = -INFINITY;
        for (const AnSeriesPoint& p : an.series) {
            first = std::min(first, p.t / unit);
            last = std::max(last, (p.t + p.elapsed) / unit);
        }
        int steps = std::max(1, (c.px(last) - c.px(first)) / 3);
        double step = (last - first) / steps;
        for (int i = 0; i < steps; ++i) {
            double x = first + i * step;
            chart_line(c, x, an_decay_rate(an.decay, x * unit), x + step,
                       an_decay_rate(an.decay, (x + step) * unit), scheme.plot_mark);
        }
    }
    if (an.assumed_back_to_back) chart_corner_note(c, ASSUMED_BACK_TO_BACK);
}

} // namespace

// ---- views --------------------------------------------------------------------------------

void plot_views_init() {
    acq_views.show_analysis = redraw_analysis_view;
    session.runs.clear();
    session.rows_seen = 0;
    session.generation = history_generation();
    ++session.version;
    session.sums.reset();
    session.columns = ChartColumns{};
}

void show_plot_view() {
    enter_view(VIEW_PLOT);
}

void show_statistics_view() {
    enter_view(VIEW_STATISTICS);
}

void redraw_analysis_view() {
    if (!view_is_analysis(acq.view_mode)) return;
    VisiblePointerOff aside;
    if (acq.view_mode == VIEW_PLOT)
        draw_plot_view(session_analysis());
    else
        draw_statistics_view(session_analysis());
}

void draw_plot_view(const AnAnalysis& an) {
    chart_face();
    if (an.plot == AN_PLOT_NONE) {
        chart_title("Plot", "");
        chart_message(an.plot_missing);
        return;
    }
    char right[48];
    runs_text(an, right, sizeof right);
    chart_title(an.plot == AN_PLOT_PLATEAU ? "Plateau: rate against voltage" : "Rate against time",
                right);
    AnPlotAxes axes;
    Chart c = plot_view_chart(an, &axes);
    if (an.plot == AN_PLOT_PLATEAU)
        draw_plateau(an, c, axes);
    else
        draw_series(an, c, axes);
    char figures[160];
    an_figures_line(an, PLUS_MINUS, figures, sizeof figures);
    const Rect& a = layout.display_area;
    // Centred inside the face; a line too wide for it with its fields two spaces apart has
    // them one space apart, and still too wide, its last fields left off (the operating voltage
    // and the assumption of back-to-back runs, which the plot labels too), so that no figure
    // is cut.
    for (int width = a.right - a.left - 8; text_width(figures) > width;) {
        char closed[sizeof figures];
        std::snprintf(closed, sizeof closed, "%s", figures);
        close_gaps(closed);
        char* last = std::strstr(figures, "  ");
        for (char* p = last; p; p = std::strstr(p + 2, "  ")) last = p;
        if (text_width(closed) <= width || !last) {
            std::snprintf(figures, sizeof figures, "%s", closed);
            break;
        }
        *last = '\0';
    }
    int x0 = std::max(a.left + 4, (a.left + a.right) / 2 - text_width(figures) / 2);
    chart_text(x0, chart_rows().figures_y, figures, scheme.display_ink, LEFT_TEXT, a.right - 4);
}

// Room for the y labels on the left and half an x label on the right; the axes' ends lie
// inside the frame so that the first and last voltage and a zero rate show whole.
Chart plot_view_chart(const AnAnalysis& an, AnPlotAxes* axes_out) {
    AnPlotAxes axes;
    int y_ticks = layout.lines480 ? 9 : 6;
    an_plot_axes(an, 10, y_ticks, axes);
    // A rate is never below zero: runs that counted nothing stand on the axis' foot.
    if (axes.y.lo < 0) axes.y = an_axis(0, std::max(axes.y.hi, 1.0), y_ticks);
    ChartRows rows = chart_rows();
    const Rect& a = layout.display_area;
    Chart c;
    c.x = axes.x;
    c.y = axes.y;
    c.left = a.left + 8 + chart_label_width(axes.y) + 6;
    c.right = a.right - 8 - chart_label_width(axes.x) / 2;
    c.top = rows.plot_top;
    c.bottom = rows.plot_bottom;
    c.pad_x = c.pad_y = 6;
    if (axes_out) *axes_out = axes;
    return c;
}

// ---- the session's runs -------------------------------------------------------------------

std::span<const AnRun> session_runs() {
    if (session.generation != history_generation() || session.rows_seen > history_size()) {
        session.runs.clear();
        session.rows_seen = 0;
        session.generation = history_generation();
        session.columns = ChartColumns{};
        session.sums.reset();
        ++session.version;
    }
    // Each run makes a round trip on purpose: to its row text as the run data file holds it,
    // and back through the parser the report reads saved files with, so the view shows the
    // figures the report will give for the saved file (the same rounding, the same row rules).
    char row[128];
    for (; session.rows_seen < history_size(); ++session.rows_seen) {
        history_row_text(session.rows_seen, row, sizeof row);
        AnRun run;
        if (an_parse_row(row, run) == AN_ROW_RUN) {
            session.runs.push_back(run);
            ++session.version;
        }
    }
    return session.runs;
}

const AnAnalysis& session_analysis() {
    std::span<const AnRun> runs = session_runs();
    // Analysed once per new run, not at every redraw, from sums the new runs add to; the rates
    // corrected for the counter's dead time when one was given.
    if (session.analysed != session.version) {
        an_analyse_append(runs, session.sums, session.analysis, host_config().dead_time);
        session.analysed = session.version;
    }
    return session.analysis;
}
