// The report's figure through cairo: the plot view drawn at print quality, as a vector file
// (SVG, PDF) or a 300 dpi PNG, with a title, a legend and the notes of the analysis. Marks are
// told apart by their dashes as well as their colours, so the figure reads on a grey printer.
#include "report/report.h"

#include <algorithm>
#include <array>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>

namespace {

// The page, in points from the top left corner.
constexpr double LEFT = 62, RIGHT = REPORT_FIGURE_WIDTH - 18;
constexpr double MAIN_TOP = 52, MAIN_H = 180; // the main panel's frame
constexpr double UNDER_FRAME = 30;            // tick labels and the x axis' title
constexpr double LEGEND_ROW = 11;             // two rows of legend under the main panel
constexpr double LOWER_H = 120;               // the second panel's frame
constexpr double NOTE_ROW = 10;
constexpr double FONT = 8.5, TITLE_FONT = 11, SMALL_FONT = 7.5;
// More runs than this are drawn as groups of successive runs: a point a pixel or so apart.
constexpr int MAX_POINTS = 400;

struct Rgb {
    double r, g, b;
};
constexpr Rgb INK = {0, 0, 0};
constexpr Rgb PAPER = {1, 1, 1};
constexpr Rgb GRID = {0.86, 0.86, 0.86};
constexpr Rgb CURVE = {0.55, 0.55, 0.55};
constexpr Rgb PLATEAU_FILL = {0.86, 0.95, 0.86};
constexpr Rgb PLATEAU_LINE = {0.0, 0.5, 0.0};
constexpr Rgb OPERATING = {0.8, 0.0, 0.0};
constexpr Rgb BREAKDOWN = {0.85, 0.45, 0.0};
constexpr Rgb BAND = {0.85, 0.9, 1.0};
constexpr Rgb MEAN = {0.1, 0.3, 0.85};
constexpr Rgb DECAY = {0.8, 0.0, 0.0};
constexpr Rgb BAR = {0.8, 0.8, 0.8};
constexpr Rgb EXPECTED = {0.8, 0.0, 0.0};

// Line styles: each mark has its own dashes (none: solid).
struct Style {
    Rgb colour;
    double width;
    double dash[4];
    int dashes;
};
constexpr Style CURVE_STYLE = {CURVE, 0.5, {}, 0};
constexpr Style FIT_STYLE = {PLATEAU_LINE, 1.6, {}, 0};
constexpr Style END_STYLE = {PLATEAU_LINE, 0.9, {4, 2}, 2};
constexpr Style OPERATING_STYLE = {OPERATING, 0.9, {}, 0};
constexpr Style BREAKDOWN_STYLE = {BREAKDOWN, 0.9, {6, 2, 1.2, 2}, 4};
constexpr Style MEAN_STYLE = {MEAN, 1.0, {}, 0};
constexpr Style DECAY_STYLE = {DECAY, 1.2, {}, 0};
constexpr Style EXPECTED_STYLE = {EXPECTED, 0.9, {}, 0};

void colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void style(cairo_t* cr, const Style& s) {
    colour(cr, s.colour);
    cairo_set_line_width(cr, s.width);
    cairo_set_dash(cr, s.dash, s.dashes, 0);
}

void plain(cairo_t* cr, Rgb c, double width) {
    colour(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// ---- panels -------------------------------------------------------------------------------

// Data to page coordinates; values off the axes map outside the frame.
double px(const ReportFigurePanel& p, double v) {
    double span = p.x.hi - p.x.lo;
    return p.left + p.pad_x +
           (span > 0 ? (v - p.x.lo) / span : 0) * (p.right - p.left - 2 * p.pad_x);
}
double py(const ReportFigurePanel& p, double rate) {
    double v = rate;
    if (p.log_y) v = rate > 0 ? std::log10(rate) : -1e3;
    double span = p.y.hi - p.y.lo;
    return p.bottom - REPORT_FIGURE_PAD -
           (span > 0 ? (v - p.y.lo) / span : 0) * (p.bottom - p.top - 2 * REPORT_FIGURE_PAD);
}

void clip_to(cairo_t* cr, const ReportFigurePanel& p) {
    cairo_save(cr);
    cairo_rectangle(cr, p.left, p.top, p.right - p.left, p.bottom - p.top);
    cairo_clip(cr);
}

// Places the inked box of the text, not its origin: an alignment of 0 puts the left or top edge at
// the given coordinate, 0.5 the centre, 1 the right or bottom edge. For a width of 20 and a
// bearing of 1, centring at 100 starts the text at 89, so the ink covers 90 to 110. The font size
// stays set afterwards; the face comes from draw.
void text_at(cairo_t* cr, double x, double y, const char* text, double size, double align_x,
             double align_y) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, x - e.x_bearing - align_x * e.width, y - e.y_bearing - align_y * e.height);
    cairo_show_text(cr, text);
}

double text_width(cairo_t* cr, const char* text, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    return e.x_advance;
}

// Text on a white box, so that it reads over bands, the grid and lines.
void boxed_text(cairo_t* cr, double x, double y, const char* text, double size, Rgb c) {
    double w = text_width(cr, text, size);
    colour(cr, PAPER);
    cairo_rectangle(cr, x - 1, y - 1, w + 2, size + 2);
    cairo_fill(cr);
    colour(cr, c);
    text_at(cr, x, y, text, size, 0, 0);
}

// A tick label: the axis' own, or on a logarithmic axis the rate the tick stands for.
void tick_label(const ReportFigurePanel& p, bool y_axis, int i, char* out, int size) {
    const AnAxis& a = y_axis ? p.y : p.x;
    if (y_axis && p.log_y)
        std::snprintf(out, static_cast<size_t>(size), "%g", std::pow(10.0, an_axis_tick(a, i)));
    else
        an_axis_label(a, i, out, size);
}

void draw_axes(cairo_t* cr, const ReportFigurePanel& p, const char* x_title, const char* y_title) {
    plain(cr, GRID, 0.4);
    for (int i = 0; i < p.x.ticks; ++i) {
        double x = px(p, an_axis_tick(p.x, i));
        cairo_move_to(cr, x, p.bottom);
        cairo_line_to(cr, x, p.top);
    }
    for (int i = 0; i < p.y.ticks; ++i) {
        double y = p.bottom - REPORT_FIGURE_PAD -
                   (an_axis_tick(p.y, i) - p.y.lo) / (p.y.hi - p.y.lo) *
                       (p.bottom - p.top - 2 * REPORT_FIGURE_PAD);
        cairo_move_to(cr, p.left, y);
        cairo_line_to(cr, p.right, y);
    }
    cairo_stroke(cr);
    plain(cr, INK, 0.8);
    cairo_rectangle(cr, p.left, p.top, p.right - p.left, p.bottom - p.top);
    cairo_stroke(cr);
    char label[32];
    for (int i = 0; i < p.x.ticks; ++i) {
        double x = px(p, an_axis_tick(p.x, i));
        cairo_move_to(cr, x, p.bottom);
        cairo_line_to(cr, x, p.bottom + 4);
        tick_label(p, false, i, label, sizeof label);
        text_at(cr, x, p.bottom + 6, label, FONT, 0.5, 0);
    }
    for (int i = 0; i < p.y.ticks; ++i) {
        double y = p.bottom - REPORT_FIGURE_PAD -
                   (an_axis_tick(p.y, i) - p.y.lo) / (p.y.hi - p.y.lo) *
                       (p.bottom - p.top - 2 * REPORT_FIGURE_PAD);
        cairo_move_to(cr, p.left - 4, y);
        cairo_line_to(cr, p.left, y);
        tick_label(p, true, i, label, sizeof label);
        text_at(cr, p.left - 6, y, label, FONT, 1, 0.5);
    }
    cairo_stroke(cr);
    text_at(cr, (p.left + p.right) / 2, p.bottom + 19, x_title, FONT + 0.5, 0.5, 0);
    cairo_save(cr);
    cairo_translate(cr, 14, (p.top + p.bottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, 0, 0, y_title, FONT + 0.5, 0.5, 0.5);
    cairo_restore(cr);
}

// ---- marks --------------------------------------------------------------------------------

// A rate with its error bar at x, in the current colour.
void point(cairo_t* cr, const ReportFigurePanel& p, double x, double rate, double error) {
    double cx = px(p, x), lo = py(p, rate - error), hi = py(p, rate + error);
    cairo_set_line_width(cr, 0.6);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_move_to(cr, cx, lo);
    cairo_line_to(cr, cx, hi);
    cairo_move_to(cr, cx - 1.5, lo);
    cairo_line_to(cr, cx + 1.5, lo);
    cairo_move_to(cr, cx - 1.5, hi);
    cairo_line_to(cr, cx + 1.5, hi);
    cairo_stroke(cr);
    cairo_arc(cr, cx, py(p, rate), 1.6, 0, 2 * M_PI);
    cairo_fill(cr);
}

// An arrow up at the top of the frame: a point above the axis.
void up_arrow(cairo_t* cr, double x, double top) {
    cairo_move_to(cr, x, top + 1);
    cairo_line_to(cr, x - 3, top + 6);
    cairo_line_to(cr, x + 3, top + 6);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The value of each point above the axis under its arrow, in two rows so that none covers
// another (a value that finds no room is left out).
void off_scale_values(cairo_t* cr, const ReportFigurePanel& p, std::span<const AnPoint> points,
                      double clip) {
    double end[2] = {p.left, p.left};
    for (const AnPoint& pt : points) {
        if (!(pt.rate > clip)) continue;
        char text[24];
        std::snprintf(text, sizeof text, "%.*f", an_decimals(pt.rate), pt.rate);
        double w = text_width(cr, text, SMALL_FONT);
        double x0 = std::clamp(px(p, pt.volts) - w / 2, p.left + 2, p.right - 2 - w);
        for (int row = 0; row < 2; ++row) {
            if (x0 < end[row] + 2) continue;
            boxed_text(cr, x0, p.top + 8 + row * (SMALL_FONT + 2), text, SMALL_FONT, INK);
            end[row] = x0 + w;
            break;
        }
    }
}

// A vertical mark across the panel.
void vertical_line(cairo_t* cr, const ReportFigurePanel& p, double x, const Style& s) {
    style(cr, s);
    cairo_move_to(cr, px(p, x), p.bottom);
    cairo_line_to(cr, px(p, x), p.top);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Where the plateau's labels may go: not over the curve through the points, their error bars
// or a label already placed (page points).
struct Room {
    const ReportFigurePanel& panel;
    std::span<const AnPoint> points;
    std::vector<std::array<double, 4>> labels; // left, top, right, bottom

    bool free(double l, double t, double r, double b) const {
        for (const auto& k : labels)
            if (k[0] <= r && l <= k[2] && k[1] <= b && t <= k[3]) return false;
        // The curve's lowest and highest point over [l, r], and the error bars inside it.
        double lo = INFINITY, hi = -INFINITY;
        auto take = [&](double y) { lo = std::min(lo, y), hi = std::max(hi, y); };
        for (size_t i = 0; i < points.size(); ++i) {
            const AnPoint& p = points[i];
            double x = px(panel, p.volts);
            if (x >= l - 3 && x <= r + 3) {
                take(py(panel, p.rate + p.error));
                take(py(panel, p.rate - p.error));
            }
            if (i == 0) continue;
            double x0 = px(panel, points[i - 1].volts), y0 = py(panel, points[i - 1].rate);
            double y1 = py(panel, p.rate);
            for (double e : {l, r})
                if (e > x0 && e < x) take(y0 + (y1 - y0) * (e - x0) / (x - x0));
        }
        return !(lo <= b && t <= hi);
    }
};

// A mark's label beside its line, right where it fits, else left, in label row `row` counted up
// from the foot of the panel, which a plateau's marks leave free of points; where both sides
// would cover data or another label, a row higher, and failing that where it belongs.
void mark_label(cairo_t* cr, Room& room, double x, Rgb c, const char* label, int row) {
    const ReportFigurePanel& p = room.panel;
    double w = text_width(cr, label, FONT), h = FONT + 2;
    auto row_y = [&](int r) { return p.bottom - REPORT_FIGURE_PAD - 5 - (r + 1) * (FONT + 3); };
    double right = px(p, x) + 3, left = px(p, x) - 3 - w;
    bool right_fits = right + w <= p.right - 2;
    double x0 = right_fits ? right : left, y = row_y(row);
    for (int r = row; row_y(r) > p.top + 28; ++r) {
        if (right_fits && room.free(right - 1, row_y(r) - 1, right + w + 1, row_y(r) + h)) {
            x0 = right, y = row_y(r);
            break;
        }
        if (left > p.left + 2 && room.free(left - 1, row_y(r) - 1, left + w + 1, row_y(r) + h)) {
            x0 = left, y = row_y(r);
            break;
        }
    }
    room.labels.push_back({x0 - 1, y - 1, x0 + w + 1, y + h});
    boxed_text(cr, x0, y, label, FONT, c);
}

// ---- the legend ---------------------------------------------------------------------------

enum Sample { SAMPLE_POINT, SAMPLE_LINE, SAMPLE_BAND, SAMPLE_ARROW, SAMPLE_BAR };

struct LegendItem {
    Sample sample;
    Style style;
    Rgb fill;
    const char* text;
};

// The items left to right in rows of the page's width.
void legend(cairo_t* cr, double y, std::span<const LegendItem> items) {
    double x = LEFT;
    for (const LegendItem& it : items) {
        double w = 22 + text_width(cr, it.text, SMALL_FONT) + 12;
        if (x + w > RIGHT && x > LEFT) {
            x = LEFT;
            y += LEGEND_ROW;
        }
        double mid = y + SMALL_FONT / 2;
        switch (it.sample) {
        case SAMPLE_POINT:
            colour(cr, INK);
            cairo_set_line_width(cr, 0.6);
            cairo_move_to(cr, x + 9, mid - 4);
            cairo_line_to(cr, x + 9, mid + 4);
            cairo_stroke(cr);
            cairo_arc(cr, x + 9, mid, 1.6, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case SAMPLE_LINE:
            style(cr, it.style);
            cairo_move_to(cr, x, mid);
            cairo_line_to(cr, x + 18, mid);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            break;
        case SAMPLE_BAND:
        case SAMPLE_BAR:
            colour(cr, it.fill);
            cairo_rectangle(cr, x + 2, mid - 3.5, 14, 7);
            cairo_fill(cr);
            if (it.sample == SAMPLE_BAR) {
                plain(cr, INK, 0.5);
                cairo_rectangle(cr, x + 2, mid - 3.5, 14, 7);
                cairo_stroke(cr);
            }
            break;
        case SAMPLE_ARROW:
            colour(cr, INK);
            up_arrow(cr, x + 9, mid - 4.5);
            break;
        }
        colour(cr, INK);
        text_at(cr, x + 22, y, it.text, SMALL_FONT, 0, 0);
        x += w;
    }
}

// ---- the plots ----------------------------------------------------------------------------

void plateau_plot(cairo_t* cr, const ReportFigureLayout& l, const AnAnalysis& an) {
    const ReportFigurePanel& f = l.main;
    const AnPlateau& p = an.plateau;
    clip_to(cr, f);
    if (p.found) {
        colour(cr, PLATEAU_FILL);
        cairo_rectangle(cr, px(f, p.first_v), f.top, px(f, p.last_v) - px(f, p.first_v),
                        f.bottom - f.top);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    draw_axes(cr, f, l.axes.x_title, l.axes.y_title);
    clip_to(cr, f);
    // The curve through the points at their own rates: one above the axis leaves the frame as
    // steeply as it rises.
    style(cr, CURVE_STYLE);
    for (size_t i = 0; i < an.points.size(); ++i) {
        const AnPoint& pt = an.points[i];
        if (i == 0)
            cairo_move_to(cr, px(f, pt.volts), py(f, pt.rate));
        else
            cairo_line_to(cr, px(f, pt.volts), py(f, pt.rate));
    }
    cairo_stroke(cr);
    char label[64];
    if (p.found) {
        vertical_line(cr, f, p.first_v, END_STYLE);
        vertical_line(cr, f, p.last_v, END_STYLE);
        style(cr, FIT_STYLE);
        cairo_move_to(cr, px(f, p.first_v), py(f, an_plateau_line(p, p.first_v)));
        cairo_line_to(cr, px(f, p.last_v), py(f, an_plateau_line(p, p.last_v)));
        cairo_stroke(cr);
    }
    if (p.breakdown) vertical_line(cr, f, p.breakdown_v, BREAKDOWN_STYLE);
    if (p.found) vertical_line(cr, f, p.operating_v, OPERATING_STYLE);
    double clip = l.axes.y_clip > 0 ? l.axes.y_clip : INFINITY;
    colour(cr, INK);
    for (const AnPoint& pt : an.points) {
        if (pt.rate > clip)
            up_arrow(cr, px(f, pt.volts), f.top);
        else
            point(cr, f, pt.volts, pt.rate, pt.error);
    }
    off_scale_values(cr, f, an.points, clip);
    // The labels last, over everything but the data.
    Room room{f, an.points, {}};
    if (p.found) {
        std::snprintf(label, sizeof label, "operating %.0f V%s", p.operating_v,
                      p.end_reached ? "" : " (provisional)");
        mark_label(cr, room, p.operating_v, OPERATING, label, 0);
        std::snprintf(label, sizeof label, "start %.0f V", p.first_v);
        mark_label(cr, room, p.first_v, PLATEAU_LINE, label, 1);
        if (p.end_reached)
            std::snprintf(label, sizeof label, "end %.0f V", p.last_v);
        else
            std::snprintf(label, sizeof label, "plateau end not reached yet");
        mark_label(cr, room, p.last_v, PLATEAU_LINE, label, 2);
    }
    if (p.breakdown) {
        std::snprintf(label, sizeof label, "breakdown %.0f V", p.breakdown_v);
        mark_label(cr, room, p.breakdown_v, BREAKDOWN, label, 3);
    }
    cairo_restore(cr);
    LegendItem items[8];
    size_t n = 0;
    items[n++] = {SAMPLE_POINT, {}, {}, "rate ± error"};
    items[n++] = {SAMPLE_LINE, CURVE_STYLE, {}, "curve"};
    if (p.found) {
        items[n++] = {SAMPLE_BAND, {}, PLATEAU_FILL, "plateau"};
        items[n++] = {SAMPLE_LINE, FIT_STYLE, {}, "plateau line (fit)"};
        items[n++] = {SAMPLE_LINE, END_STYLE, {}, "plateau ends"};
        items[n++] = {SAMPLE_LINE, OPERATING_STYLE, {}, "operating voltage"};
    }
    if (p.breakdown) items[n++] = {SAMPLE_LINE, BREAKDOWN_STYLE, {}, "breakdown"};
    bool above = std::any_of(an.points.begin(), an.points.end(),
                             [&](const AnPoint& pt) { return pt.rate > clip; });
    if (above) items[n++] = {SAMPLE_ARROW, {}, {}, "off the axis (rate given)"};
    legend(cr, l.legend_y, std::span(items, n));
}

// The fitted decay over the runs only, from the first run's start to the last run's end.
void decay_curve(cairo_t* cr, const ReportFigurePanel& f, const AnAnalysis& an, double unit) {
    double first = INFINITY, last = -INFINITY;
    for (const AnSeriesPoint& p : an.series) {
        first = std::min(first, p.t);
        last = std::max(last, p.t + p.elapsed);
    }
    style(cr, DECAY_STYLE);
    constexpr int STEPS = 240;
    for (int i = 0; i <= STEPS; ++i) {
        double t = first + (last - first) * i / STEPS;
        double y = py(f, an_decay_rate(an.decay, t));
        if (i == 0)
            cairo_move_to(cr, px(f, t / unit), y);
        else
            cairo_line_to(cr, px(f, t / unit), y);
    }
    cairo_stroke(cr);
}

void series_points(cairo_t* cr, const ReportFigurePanel& f, const AnAnalysis& an, double unit) {
    std::vector<AnSeriesPoint> points;
    an_series_for_plot(an.series, MAX_POINTS, points);
    colour(cr, INK);
    for (const AnSeriesPoint& p : points) {
        if (f.log_y && !(p.rate > 0)) continue; // no place on a logarithmic axis
        point(cr, f, p.mid / unit, p.rate, f.log_y ? std::min(p.error, p.rate * 0.999) : p.error);
    }
}

void series_plot(cairo_t* cr, const ReportFigureLayout& l, const AnAnalysis& an) {
    const ReportFigurePanel& f = l.main;
    double unit = l.axes.time_unit;
    // A decay is not a mean: its rates are drawn about the fitted curve, with no band.
    bool steady = !an.decay.found;
    double mean = an.series_rate, sd = an.series_rate_sd;
    if (steady && an.series.size() >= 2) {
        clip_to(cr, f);
        colour(cr, BAND);
        cairo_rectangle(cr, f.left, py(f, mean + sd), f.right - f.left,
                        py(f, mean - sd) - py(f, mean + sd));
        cairo_fill(cr);
        cairo_restore(cr);
    }
    draw_axes(cr, f, l.axes.x_title, l.axes.y_title);
    clip_to(cr, f);
    if (steady) {
        style(cr, MEAN_STYLE);
        cairo_move_to(cr, f.left, py(f, mean));
        cairo_line_to(cr, f.right, py(f, mean));
        cairo_stroke(cr);
    }
    series_points(cr, f, an, unit);
    if (!steady) decay_curve(cr, f, an, unit);
    cairo_restore(cr);
    LegendItem items[4];
    size_t n = 0;
    items[n++] = {SAMPLE_POINT, {}, {}, "rate ± error"};
    if (steady) {
        items[n++] = {SAMPLE_LINE, MEAN_STYLE, {}, "mean rate"};
        if (an.series.size() >= 2) items[n++] = {SAMPLE_BAND, {}, BAND, "mean ± one SD"};
    } else {
        items[n++] = {SAMPLE_LINE,
                      DECAY_STYLE,
                      {},
                      an.decay.components.size() > 1 ? "fitted decay (two components)"
                                                     : "fitted decay"};
    }
    legend(cr, l.legend_y, std::span(items, n));
}

// The second panel of a steady series: the histogram of its counts and the Poisson expectation.
void histogram_plot(cairo_t* cr, const ReportFigurePanel& f, const AnAnalysis& an) {
    const AnHistogram& h = an.histogram;
    draw_axes(cr, f, h.rates ? "Rate (cps)" : "Counts", "Runs");
    clip_to(cr, f);
    for (int i = 0; i < h.bins; ++i) {
        if (h.count[i] <= 0) continue;
        double x0 = px(f, an_histogram_bin_left(h, i)), x1 = px(f, an_histogram_bin_left(h, i + 1));
        double top = py(f, h.count[i]), foot = py(f, 0);
        colour(cr, BAR);
        cairo_rectangle(cr, x0, top, x1 - x0, foot - top);
        cairo_fill_preserve(cr);
        plain(cr, INK, 0.5);
        cairo_stroke(cr);
    }
    auto centre = [&](int i) { return an_histogram_bin_left(h, i) + h.width / 2; };
    style(cr, EXPECTED_STYLE);
    for (int i = 0; i < h.bins; ++i) {
        if (i == 0)
            cairo_move_to(cr, px(f, centre(i)), py(f, h.expected[i]));
        else
            cairo_line_to(cr, px(f, centre(i)), py(f, h.expected[i]));
    }
    cairo_stroke(cr);
    for (int i = 0; i < h.bins; ++i) {
        cairo_arc(cr, px(f, centre(i)), py(f, h.expected[i]), 1.4, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    const LegendItem items[] = {
        {SAMPLE_BAR, {}, BAR, "runs in each bin"},
        {SAMPLE_LINE, EXPECTED_STYLE, {}, "Poisson expectation"},
    };
    legend(cr, f.bottom + UNDER_FRAME + 2, items);
}

// The second panel of a decay: the same rates on a logarithmic axis, where one exponential is
// a straight line and a second component shows as a bend.
void log_plot(cairo_t* cr, const ReportFigurePanel& f, const ReportFigureLayout& l,
              const AnAnalysis& an) {
    draw_axes(cr, f, l.axes.x_title, "Rate (cps, log scale)");
    clip_to(cr, f);
    series_points(cr, f, an, l.axes.time_unit);
    decay_curve(cr, f, an, l.axes.time_unit);
    cairo_restore(cr);
}

// ---- the title ----------------------------------------------------------------------------

// "Thu Jan 05 1995 2:05 pm" for a number of local seconds since 1970-01-01 00:00.
void date_text(double seconds, char* out, int size) {
    static const char* const WEEKDAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int64_t s = static_cast<int64_t>(std::floor(seconds));
    int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    int64_t of_day = s - days * 86400;
    // The civil date of a day number (days since 1970-01-01), in the proleptic Gregorian calendar.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    int hour = static_cast<int>(of_day / 3600), minute = static_cast<int>(of_day / 60 % 60);
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(out, static_cast<size_t>(size), "%s %s %02d %lld %d:%02d %s",
                  WEEKDAYS[((days % 7) + 7) % 7], MONTHS[month - 1], static_cast<int>(day),
                  static_cast<long long>(year), h12, minute, hour < 12 ? "am" : "pm");
}

void title(cairo_t* cr, const AnAnalysis& an, const ReportFigureTitle& t) {
    ReportFigureHeading h = report_figure_heading(an, t);
    colour(cr, INK);
    text_at(cr, LEFT, 8, h.what.c_str(), TITLE_FONT, 0, 0);
    text_at(cr, LEFT, 23, h.about.c_str(), FONT, 0, 0);
    text_at(cr, LEFT, 35, h.figures.c_str(), FONT, 0, 0);
}

void draw(cairo_t* cr, const AnAnalysis& an, const ReportFigureLayout& l,
          const ReportFigureTitle& t) {
    colour(cr, PAPER);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    title(cr, an, t);
    if (an.plot == AN_PLOT_NONE) {
        text_at(cr, REPORT_FIGURE_WIDTH / 2, (MAIN_TOP + l.height) / 2, an.plot_missing, 12, 0.5,
                0.5);
        return;
    }
    if (an.plot == AN_PLOT_PLATEAU)
        plateau_plot(cr, l, an);
    else
        series_plot(cr, l, an);
    if (l.second && an.decay.found)
        log_plot(cr, l.lower, l, an);
    else if (l.second)
        histogram_plot(cr, l.lower, an);
    colour(cr, INK);
    double y = l.notes_y;
    for (const std::string& note : an.notes) {
        text_at(cr, LEFT, y, note.c_str(), SMALL_FONT, 0, 0);
        y += NOTE_ROW;
    }
}

// The figure's bytes as cairo writes them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    // The closure is the string given when the surface or the PNG stream was started; cairo hands
    // over the output in pieces, in order, so appending rebuilds the file.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The name of the new file a figure is written to before it takes its own name: beside it, and
// never longer than a name may be (a figure's own name may use the whole 255 bytes).
std::string temporary_name(const std::string& path, int n) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = ".writing" + (n ? std::to_string(n) : "");
    if (base.size() + suffix.size() <= NAME_MAX) return path + suffix;
    return dir + ".figure" + suffix;
}

// Puts the figure at path as a whole: a new file beside it, renamed over it once complete, so a
// write that fails part-way (a full disk) leaves no piece of a figure and an earlier one as it was.
// A figure that replaces one keeps that file's permission bits.
bool write_whole(const std::string& path, const std::string& bytes, std::string& error) {
    struct stat old = {};
    const bool replaces = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    int fd = -1;
    for (int n = 0; fd < 0 && n < 100; ++n) {
        temp = temporary_name(path, n);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    int why = errno;
    bool ok = fd >= 0;
    if (ok && replaces && fchmod(fd, old.st_mode & 07777) != 0) {
        ok = false;
        why = errno;
    }
    std::FILE* f = ok ? fdopen(fd, "wb") : nullptr;
    if (ok && !f) {
        ok = false;
        why = errno;
    }
    if (ok) {
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
        why = errno;
    }
    if (f) {
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            why = errno;
        }
    } else if (fd >= 0) {
        close(fd);
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = errno;
    }
    if (!ok && fd >= 0) std::remove(temp.c_str());
    if (!ok) error = "cannot write " + path + ": " + std::strerror(why);
    return ok;
}

} // namespace

ReportFigureHeading report_figure_heading(const AnAnalysis& an, const ReportFigureTitle& t) {
    ReportFigureHeading h;
    char text[256];
    if (an.plot == AN_PLOT_PLATEAU)
        std::snprintf(text, sizeof text, "Plateau: rate against voltage");
    else if (an.plot == AN_PLOT_SERIES && an.decay.found)
        std::snprintf(text, sizeof text, "Decay: rate against time at %d V", an.series_volts);
    else if (an.plot == AN_PLOT_SERIES)
        std::snprintf(text, sizeof text, "Counting statistics: rate against time at %d V",
                      an.series_volts);
    else
        std::snprintf(text, sizeof text, "No plot");
    h.what = text;
    h.about = t.file;
    auto part = [&h](const char* p) { h.about += (h.about.empty() ? "" : " · ") + std::string(p); };
    if (an.voltages == 1)
        std::snprintf(text, sizeof text, "%d run%s at %d V", an.runs, an.runs == 1 ? "" : "s",
                      an.points.front().volts);
    else
        std::snprintf(text, sizeof text, "%d runs at %d voltages", an.runs, an.voltages);
    if (an.runs > 0) part(text);
    if (an.left_out > 0) {
        std::snprintf(text, sizeof text, "%d left out", an.left_out);
        part(text);
    }
    if (t.first_start_known) {
        std::snprintf(text, sizeof text, "first run ");
        date_text(t.first_start, text + 10, sizeof text - 10);
        part(text);
    }
    an_figures_line(an, "±", text, sizeof text);
    h.figures = text;
    return h;
}

ReportFigureTitle report_figure_title(const std::string& name, std::span<const AnRun> runs) {
    ReportFigureTitle t;
    t.file = name;
    for (const AnRun& r : runs)
        if (r.start_known) {
            t.first_start = r.start;
            t.first_start_known = true;
            break;
        }
    return t;
}

ReportFigureLayout report_figure_layout(const AnAnalysis& an) {
    ReportFigureLayout l;
    an_plot_axes(an, 11, 7, l.axes);
    // A rate is never below zero: runs that counted nothing stand on the axis' foot.
    if (l.axes.y.lo < 0) l.axes.y = an_axis(0, std::max(l.axes.y.hi, 1.0), 7);
    l.main = {LEFT,     MAIN_TOP, RIGHT, MAIN_TOP + MAIN_H,
              l.axes.x, l.axes.y, false, REPORT_FIGURE_PAD};
    l.legend_y = l.main.bottom + UNDER_FRAME + 2;
    double y = l.legend_y + 2 * LEGEND_ROW + 8;
    if (an.plot == AN_PLOT_NONE) {
        l.notes_y = MAIN_TOP + MAIN_H / 2 + 20;
        l.height = l.notes_y + NOTE_ROW * static_cast<double>(an.notes.size()) + 8;
        return l;
    }
    if (an.plot == AN_PLOT_SERIES && an.decay.found) {
        // The rates on a logarithmic axis, a decade or more, over what the runs show.
        double lo = INFINITY, hi = 0;
        for (const AnSeriesPoint& p : an.series)
            if (p.rate > 0) {
                lo = std::min(lo, std::max(p.rate - p.error, p.rate / 2));
                hi = std::max(hi, p.rate + p.error);
            }
        if (hi > 0) {
            l.second = true;
            // Decades that hold the rates; one barely over a decade stays in the axis' margin.
            double a = std::floor(std::log10(lo) + 0.02), b = std::ceil(std::log10(hi) - 0.05);
            if (b <= a) b = a + 1;
            l.lower.y = an_axis(a, b, 7);
            l.lower.y.step = std::max(1.0, l.lower.y.step); // decades
            l.lower.y.ticks =
                static_cast<int>(std::lround((l.lower.y.hi - l.lower.y.lo) / l.lower.y.step)) + 1;
            l.lower.x = l.axes.x;
            l.lower.log_y = true;
        }
    } else if (an.plot == AN_PLOT_SERIES && an.histogram.bins > 0) {
        const AnHistogram& h = an.histogram;
        l.second = true;
        l.lower.x = an_axis(h.lo, h.lo + h.bins * h.width - (h.rates ? 0 : 1), 11);
        l.lower.y = an_axis(0, std::max({h.max_count + 0.5, h.max_expected + 0.5, 5.0}), 6);
    }
    if (l.second) {
        l.lower.left = LEFT;
        l.lower.right = RIGHT;
        // A bar of whole counts reaches half a count beyond its tick: (span + 1) counts across.
        if (!l.lower.log_y && !an.histogram.rates)
            l.lower.pad_x =
                std::max(REPORT_FIGURE_PAD, (RIGHT - LEFT) / (l.lower.x.hi - l.lower.x.lo + 1) / 2);
        l.lower.top = y;
        l.lower.bottom = y + LOWER_H;
        y = l.lower.bottom + UNDER_FRAME + (l.lower.log_y ? 0 : LEGEND_ROW) + 8;
    }
    l.notes_y = y;
    l.height = y + NOTE_ROW * static_cast<double>(an.notes.size()) + 6;
    return l;
}

// The last dot decides and case does not matter: "run.v2.PDF" gives "pdf". A dot in a directory
// name, as in "a.d/plot", leaves "d/plot", which matches nothing. The result is a string literal,
// so it outlives the call.
const char* report_figure_format(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char may hold.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* format : {"svg", "png", "pdf"})
        if (ext == format) return format;
    return "";
}

bool report_figure(const AnAnalysis& an, const std::string& path, std::string& error,
                   const ReportFigureTitle& title) {
    std::string format = report_figure_format(path);
    if (format.empty()) {
        error = "cannot write " + path + ": the figure's name must end in .svg, .png or .pdf";
        return false;
    }
    ReportFigureLayout layout = report_figure_layout(an);
    // Drawn into memory first: the file is written once the figure is complete.
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    double scale = 1;
    if (format == "svg") {
        surface = cairo_svg_surface_create_for_stream(append_bytes, &bytes, REPORT_FIGURE_WIDTH,
                                                      layout.height);
    } else if (format == "pdf") {
        surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, REPORT_FIGURE_WIDTH,
                                                      layout.height);
    } else {
        scale = REPORT_PNG_DPI / 72;
        surface = cairo_image_surface_create(
            CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(REPORT_FIGURE_WIDTH * scale)),
            static_cast<int>(std::lround(layout.height * scale)));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr, an, layout, title);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == "png")
        status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Nothing else in the program uses cairo's text or fontconfig: their caches are released,
    // so the report ends with nothing of theirs still allocated.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return write_whole(path, bytes, error);
}
