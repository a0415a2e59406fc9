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
} session;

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

// Runs and voltages for a title: "12 runs at 1000 V", "37 runs at 15 voltages".
void runs_text(const AnAnalysis& an, char* out, int size) {
    if (an.voltages == 1)
        std::snprintf(out, static_cast<size_t>(size), "%d run%s at %d V", an.runs,
                      an.runs == 1 ? "" : "s", an.points.front().volts);
    else
        std::snprintf(out, static_cast<size_t>(size), "%d runs at %d voltages", an.runs,
                      an.voltages);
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

void draw_plateau(const AnAnalysis& an, const Chart& c, const AnPlotAxes& axes) {
    const AnPlateau& p = an.plateau;
    if (p.found) chart_band_x(c, p.first_v, p.last_v, scheme.plot_band);
    chart_axes(c, axes.x_title, axes.y_title);
    if (p.found) {
        chart_vline(c, p.first_v, scheme.plot_line, DASHED_LINE);
        chart_vline(c, p.last_v, scheme.plot_line, DASHED_LINE);
        chart_line(c, p.first_v, an_plateau_line(p, p.first_v), p.last_v,
                   an_plateau_line(p, p.last_v), scheme.plot_line);
        chart_vline(c, p.operating_v, scheme.plot_mark, SOLID_LINE);
        char text[32];
        std::snprintf(text, sizeof text, "%.0f V", p.operating_v);
        chart_mark_label(c, p.operating_v, 0, text, scheme.plot_mark);
    }
    if (p.breakdown) {
        chart_vline(c, p.breakdown_v, scheme.plot_mark, DASHED_LINE);
        chart_mark_label(c, p.breakdown_v, 1, "Breakdown", scheme.plot_mark);
    }
    // The curve through the points, then the points with their errors over it.
    double clip = axes.y_clip > 0 ? axes.y_clip : INFINITY;
    for (size_t i = 1; i < an.points.size(); ++i)
        chart_line(c, an.points[i - 1].volts, std::min(an.points[i - 1].rate, clip),
                   an.points[i].volts, std::min(an.points[i].rate, clip), scheme.display_ink);
    bool caps = an.points.size() < static_cast<size_t>((c.right - c.left) / 8);
    for (const AnPoint& pt : an.points)
        chart_point(c, pt.volts, pt.rate, pt.error, scheme.display_ink, caps);
    if (p.found) {
        // The operating point on the plateau line, over the curve.
        int x = c.px(p.operating_v), y = c.py(p.operating_rate);
        if (c.inside_x(x) && y > c.top + 2 && y < c.bottom - 2)
            chart_marker(x, y, scheme.plot_mark);
    }
}

// Many runs: a dot for each, without its error bar (which would hide the mean and the band).
void draw_dense_series(const Chart& c, const AnAnalysis& an, double unit) {
    for (const AnSeriesPoint& p : an.series) {
        int x = c.px(p.mid / unit), y = c.py(p.rate);
        if (c.inside_x(x) && y > c.top && y < c.bottom) putpixel(x, y, scheme.display_ink);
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

void draw_series(const AnAnalysis& an, const Chart& c, const AnPlotAxes& axes) {
    double unit = axes.time_unit > 0 ? axes.time_unit : 1;
    bool band = an.series.size() >= 2;
    if (band)
        chart_band_y(c, an.series_rate - an.series_rate_sd, an.series_rate + an.series_rate_sd,
                     scheme.plot_band);
    chart_axes(c, axes.x_title, axes.y_title);
    draw_mean(c, an);
    int width = c.right - c.left - 1;
    if (an.series.size() > static_cast<size_t>(width / 3)) {
        draw_dense_series(c, an, unit);
        draw_mean(c, an); // over the dots
    } else {
        bool caps = an.series.size() < static_cast<size_t>(width / 8);
        for (const AnSeriesPoint& p : an.series)
            chart_point(c, p.mid / unit, p.rate, p.error, scheme.display_ink, caps);
    }
    if (an.decay.found) {
        // The fitted curve, a segment every few pixels.
        double x0 = c.x.lo, step = (c.x.hi - c.x.lo) / std::max(1, width / 3);
        for (double x = x0; x < c.x.hi; x += step)
            chart_line(c, x, an_decay_rate(an.decay, x * unit), x + step,
                       an_decay_rate(an.decay, (x + step) * unit), scheme.plot_mark);
    }
}

} // namespace

// ---- views --------------------------------------------------------------------------------

void plot_views_init() {
    acq_views.show_analysis = redraw_analysis_view;
    session.runs.clear();
    session.rows_seen = 0;
    session.generation = history_generation();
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
    // them one space apart, so that no figure is cut.
    if (text_width(figures) > a.right - a.left - 8) close_gaps(figures);
    int x0 = std::max(a.left + 4, (a.left + a.right) / 2 - text_width(figures) / 2);
    chart_text(x0, chart_rows().figures_y, figures, scheme.display_ink, LEFT_TEXT, a.right - 4);
}

// Room for the y labels on the left and half an x label on the right; the axes' ends lie
// inside the frame so that the first and last voltage and a zero rate show whole.
Chart plot_view_chart(const AnAnalysis& an, AnPlotAxes* axes_out) {
    AnPlotAxes axes;
    an_plot_axes(an, 10, layout.lines480 ? 9 : 6, axes);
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
    }
    // Each run makes a round trip on purpose: to its row text as the run data file holds it,
    // and back through the parser the report reads saved files with, so the view shows the
    // figures the report will give for the saved file (the same rounding, the same row rules).
    char row[128];
    for (; session.rows_seen < history_size(); ++session.rows_seen) {
        history_row_text(session.rows_seen, row, sizeof row);
        AnRun run;
        if (an_parse_row(row, run) == AN_ROW_RUN) session.runs.push_back(run);
    }
    return session.runs;
}

const AnAnalysis& session_analysis() {
    an_analyse(session_runs(), session.analysis, host_config().dead_time);
    return session.analysis;
}
