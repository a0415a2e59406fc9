// The report's figure through cairo: the plot view drawn at print quality, as a vector file
// (SVG, PDF) or a 300 dpi PNG.
#include "report/report.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fontconfig/fontconfig.h>

namespace {

// The plot area inside the figure, in points.
constexpr double LEFT = 62, RIGHT = 16, TOP = 34, BOTTOM = 42;
// Font sizes are in points like every other length here: report_figure scales the context for a
// PNG, so none of these numbers depends on the output format.
constexpr double FONT = 8.5, TITLE_FONT = 9.5;
// More runs than this are drawn as groups of successive runs: a point a pixel or so apart.
constexpr int MAX_POINTS = 400;

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};
constexpr Rgb INK = {0, 0, 0};
constexpr Rgb GRID = {0.86, 0.86, 0.86};
constexpr Rgb CURVE = {0.55, 0.55, 0.55};
constexpr Rgb PLATEAU_FILL = {0.86, 0.95, 0.86};
constexpr Rgb PLATEAU_LINE = {0.0, 0.5, 0.0};
constexpr Rgb OPERATING = {0.8, 0.0, 0.0};
constexpr Rgb BREAKDOWN = {0.85, 0.45, 0.0};
constexpr Rgb BAND = {0.85, 0.9, 1.0};
constexpr Rgb MEAN = {0.1, 0.3, 0.85};
constexpr Rgb DECAY = {0.8, 0.0, 0.0};

void colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

// Data to figure coordinates.
struct Frame {
    // Filled by an_plot_axes in draw, and needed before x() or y() is called; the four edges below
    // are valid without it.
    AnPlotAxes axes;
    double x0 = LEFT, x1 = REPORT_FIGURE_WIDTH - RIGHT;
    // With a 480 x 300 figure the plot runs from 62 to 464 across and from 258 up to 34, as
    // cairo's y grows downwards.
    double y0 = REPORT_FIGURE_HEIGHT - BOTTOM, y1 = TOP; // y0 is the bottom
    // Linear, and not limited to the plot: a value outside the axis lands outside the frame. The
    // range must not be empty, since hi - lo is the divisor. On an axis from 0 to 1000, 500 gives
    // 62 + 0.5 * 402 = 263.
    double x(double v) const { return x0 + (v - axes.x.lo) / (axes.x.hi - axes.x.lo) * (x1 - x0); }
    // Subtracted from the bottom edge so that larger values sit higher: on an axis from 0 to 100,
    // 25 gives 258 - 0.25 * 224 = 202.
    double y(double v) const { return y0 - (v - axes.y.lo) / (axes.y.hi - axes.y.lo) * (y0 - y1); }
};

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

// Draws the grid first, so that the frame and whatever is plotted later lie over it. Ticks and
// labels go outside the frame, which is why this runs before the plots set their clip.
void axes(cairo_t* cr, const Frame& f) {
    cairo_set_line_width(cr, 0.4);
    colour(cr, GRID);
    for (int i = 0; i < f.axes.x.ticks; ++i) {
        double x = f.x(an_axis_tick(f.axes.x, i));
        cairo_move_to(cr, x, f.y0);
        cairo_line_to(cr, x, f.y1);
    }
    for (int i = 0; i < f.axes.y.ticks; ++i) {
        double y = f.y(an_axis_tick(f.axes.y, i));
        cairo_move_to(cr, f.x0, y);
        cairo_line_to(cr, f.x1, y);
    }
    cairo_stroke(cr);

    colour(cr, INK);
    cairo_set_line_width(cr, 0.8);
    cairo_rectangle(cr, f.x0, f.y1, f.x1 - f.x0, f.y0 - f.y1);
    cairo_stroke(cr);
    char label[32];
    // Tick marks of both axes gather in one path while the labels are drawn between them; cairo's
    // text drawing leaves the path's lines in place, and the stroke after the second loop draws
    // them all.
    for (int i = 0; i < f.axes.x.ticks; ++i) {
        double x = f.x(an_axis_tick(f.axes.x, i));
        cairo_move_to(cr, x, f.y0);
        cairo_line_to(cr, x, f.y0 + 4);
        an_axis_label(f.axes.x, i, label, sizeof label);
        text_at(cr, x, f.y0 + 6, label, FONT, 0.5, 0);
    }
    for (int i = 0; i < f.axes.y.ticks; ++i) {
        double y = f.y(an_axis_tick(f.axes.y, i));
        cairo_move_to(cr, f.x0 - 4, y);
        cairo_line_to(cr, f.x0, y);
        an_axis_label(f.axes.y, i, label, sizeof label);
        text_at(cr, f.x0 - 6, y, label, FONT, 1, 0.5);
    }
    cairo_stroke(cr);
    text_at(cr, (f.x0 + f.x1) / 2, REPORT_FIGURE_HEIGHT - 13, f.axes.x_title, TITLE_FONT, 0.5, 0);
    // The vertical title is drawn at the origin of a moved and turned system, a quarter turn
    // anticlockwise, so it reads upwards. The save and restore pair keeps the turn from reaching
    // later drawing.
    cairo_save(cr);
    cairo_translate(cr, 14, (f.y0 + f.y1) / 2);
    cairo_rotate(cr, -M_PI / 2);
    text_at(cr, 0, 0, f.axes.y_title, TITLE_FONT, 0.5, 0.5);
    cairo_restore(cr);
}

// A rate with its error bar at x; one above the axis is a mark at the top edge.
void point(cairo_t* cr, const Frame& f, double x, double rate, double error) {
    double px = f.x(x);
    // A y_clip above 0 is the highest rate shown; 0 means no limit. The triangle hangs down from
    // the top edge, because the callers clip to the plot and anything above that edge would
    // vanish.
    if (f.axes.y_clip > 0 && rate > f.axes.y_clip) {
        cairo_move_to(cr, px, f.y1);
        cairo_line_to(cr, px - 3, f.y1 + 5);
        cairo_line_to(cr, px + 3, f.y1 + 5);
        cairo_close_path(cr);
        cairo_fill(cr);
        return;
    }
    // The bar is cut to the axis so that both end caps stay in view: a rate of 3 with an error of
    // 5 on an axis from 0 starts at 0, not at -2.
    double lo = f.y(std::max(rate - error, f.axes.y.lo));
    double hi = f.y(std::min(rate + error, f.axes.y.hi));
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, px, lo);
    cairo_line_to(cr, px, hi);
    cairo_move_to(cr, px - 1.5, lo);
    cairo_line_to(cr, px + 1.5, lo);
    cairo_move_to(cr, px - 1.5, hi);
    cairo_line_to(cr, px + 1.5, hi);
    cairo_stroke(cr);
    cairo_arc(cr, px, f.y(rate), 1.6, 0, 2 * M_PI);
    cairo_fill(cr);
}

// Draws a dashed line over the full height of the plot at data value x, with its label near the
// top in the same colour.
void vertical_mark(cairo_t* cr, const Frame& f, double x, Rgb c, const char* label) {
    colour(cr, c);
    cairo_set_line_width(cr, 0.9);
    double dash[] = {3, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, f.x(x), f.y0);
    cairo_line_to(cr, f.x(x), f.y1);
    cairo_stroke(cr);
    // Dashes are part of the context's state: without this the error bars drawn next would be
    // dashed too.
    cairo_set_dash(cr, nullptr, 0, 0);
    // The label beside the line, on its left where the right would run out of the plot.
    cairo_set_font_size(cr, FONT);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label, &e);
    // The right side needs a gap of 3 before the label and 2 after it. With the edge at 464, a
    // label 40 wide goes right of lines up to 419 and left of those beyond.
    if (f.x(x) + 3 + e.width <= f.x1 - 2)
        text_at(cr, f.x(x) + 3, f.y1 + 3, label, FONT, 0, 0);
    else
        text_at(cr, f.x(x) - 3, f.y1 + 3, label, FONT, 1, 0);
}

// Paints from back to front: the plateau's shading, the curve, the fitted line, the voltage marks,
// then the points, so that no measured value is hidden. The clip holds all of it inside the frame,
// and the restore at the end removes it.
void plateau_plot(cairo_t* cr, const Frame& f, const AnAnalysis& an) {
    const AnPlateau& p = an.plateau;
    cairo_save(cr);
    cairo_rectangle(cr, f.x0, f.y1, f.x1 - f.x0, f.y0 - f.y1);
    cairo_clip(cr);
    if (p.found) {
        colour(cr, PLATEAU_FILL);
        cairo_rectangle(cr, f.x(p.first_v), f.y1, f.x(p.last_v) - f.x(p.first_v), f.y0 - f.y1);
        cairo_fill(cr);
    }
    // The curve through the points, under them.
    colour(cr, CURVE);
    cairo_set_line_width(cr, 0.5);
    for (size_t i = 0; i < an.points.size(); ++i) {
        const AnPoint& pt = an.points[i];
        // A rate above the limit is held at it, so the curve stays level with the limit where
        // point draws its triangle: with a limit of 500, a rate of 900 is joined at 500.
        double y = f.y(f.axes.y_clip > 0 ? std::min(pt.rate, f.axes.y_clip) : pt.rate);
        if (i == 0)
            cairo_move_to(cr, f.x(pt.volts), y);
        else
            cairo_line_to(cr, f.x(pt.volts), y);
    }
    cairo_stroke(cr);
    if (p.found) {
        colour(cr, PLATEAU_LINE);
        cairo_set_line_width(cr, 1.2);
        // The fit is a straight line, so its two end points are enough; it is drawn over the
        // plateau only, not beyond.
        cairo_move_to(cr, f.x(p.first_v), f.y(an_plateau_line(p, p.first_v)));
        cairo_line_to(cr, f.x(p.last_v), f.y(an_plateau_line(p, p.last_v)));
        cairo_stroke(cr);
        char label[48];
        std::snprintf(label, sizeof label, "%.0f V", p.operating_v);
        vertical_mark(cr, f, p.operating_v, OPERATING, label);
        if (p.breakdown) {
            std::snprintf(label, sizeof label, "breakdown %.0f V", p.breakdown_v);
            vertical_mark(cr, f, p.breakdown_v, BREAKDOWN, label);
        }
    }
    colour(cr, INK);
    for (const AnPoint& pt : an.points) point(cr, f, pt.volts, pt.rate, pt.error);
    cairo_restore(cr);
}

void series_plot(cairo_t* cr, const Frame& f, const AnAnalysis& an) {
    cairo_save(cr);
    cairo_rectangle(cr, f.x0, f.y1, f.x1 - f.x0, f.y0 - f.y1);
    cairo_clip(cr);
    double mean = an.series_rate, sd = an.series_rate_sd;
    // A single run has no spread, so it gets the mean line without a band.
    if (an.series.size() >= 2) {
        colour(cr, BAND);
        // The top edge comes from mean + sd, the smaller figure coordinate. For 100 and 10 on an
        // axis from 0 to 200, the band starts at 134.8 and is 22.4 high.
        cairo_rectangle(cr, f.x0, f.y(mean + sd), f.x1 - f.x0, f.y(mean - sd) - f.y(mean + sd));
        cairo_fill(cr);
    }
    colour(cr, MEAN);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, f.x0, f.y(mean));
    cairo_line_to(cr, f.x1, f.y(mean));
    cairo_stroke(cr);
    colour(cr, INK);
    // The time axis counts in this unit while the series and the decay fit use unscaled times,
    // hence the division for points and the multiplication for the curve. With a unit of 60, a mid
    // time of 90 is plotted at 1.5, and 1.5 is turned back into 90 for the fit.
    double unit = f.axes.time_unit;
    std::vector<AnSeriesPoint> points;
    an_series_for_plot(an.series, MAX_POINTS, points);
    for (const AnSeriesPoint& p : points) point(cr, f, p.mid / unit, p.rate, p.error);
    if (an.decay.found) {
        colour(cr, DECAY);
        cairo_set_line_width(cr, 1.2);
        constexpr int STEPS = 240;
        // Both ends are included, so 241 samples join into 240 short lines, each under 2 points
        // wide, which look like a smooth curve.
        for (int i = 0; i <= STEPS; ++i) {
            double x = f.axes.x.lo + (f.axes.x.hi - f.axes.x.lo) * i / STEPS;
            double y = f.y(an_decay_rate(an.decay, x * unit));
            if (i == 0)
                cairo_move_to(cr, f.x(x), y);
            else
                cairo_line_to(cr, f.x(x), y);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Works in points on a context that is already scaled. It returns no status: cairo keeps the first
// error in the context, and report_figure reads it there.
void draw(cairo_t* cr, const AnAnalysis& an) {
    // An RGB24 image starts out black and a vector page has no background, so white is painted
    // before anything else.
    colour(cr, {1, 1, 1});
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    Frame f;
    an_plot_axes(an, 11, 7, f.axes);
    char figures[256];
    an_figures_line(an, "±", figures, sizeof figures);
    colour(cr, INK);
    text_at(cr, f.x0, 12, figures, TITLE_FONT, 0, 0);
    // Without a plot the figure is still made, with the heading and the reason in the middle, and
    // the axes are not touched.
    if (an.plot == AN_PLOT_NONE) {
        text_at(cr, REPORT_FIGURE_WIDTH / 2, REPORT_FIGURE_HEIGHT / 2, an.plot_missing, 12, 0.5,
                0.5);
        return;
    }
    axes(cr, f);
    if (an.plot == AN_PLOT_PLATEAU)
        plateau_plot(cr, f, an);
    else
        series_plot(cr, f, an);
}

// The figure's bytes as cairo writes them.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    // The closure is the string given when the surface or the PNG stream was started; cairo hands
    // over the output in pieces, in order, so appending rebuilds the file.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Puts the figure at path as a whole: a new file beside it, renamed over it once complete, so a
// write that fails part-way (a full disk) leaves no piece of a figure and an earlier one as it was.
bool write_whole(const std::string& path, const std::string& bytes, std::string& error) {
    std::string temp;
    std::FILE* f = nullptr;
    // The x in the mode refuses a file that exists, so another writer's unfinished file is not
    // overwritten. Only that refusal moves on to the next name, from ".writing" to ".writing99";
    // another error, such as a missing directory, would fail for each name.
    for (int n = 0; !f && n < 100; ++n) {
        temp = path + ".writing" + (n ? std::to_string(n) : "");
        f = std::fopen(temp.c_str(), "wbx");
        if (!f && errno != EEXIST) break;
    }
    int why = errno;
    bool ok = f != nullptr;
    if (ok) {
        // The flush brings out a write error that buffering would hide until the file is closed.
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
        why = errno;
        // fclose stands first in the condition so that the file is closed even after a failed
        // write; its own error is kept only when there was none before.
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            why = errno;
        }
        // Renaming comes after closing, when the content is complete. The temporary name differs
        // only in its ending, so both lie in one directory and the rename needs no copy.
        if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
            ok = false;
            why = errno;
        }
        if (!ok) std::remove(temp.c_str());
    }
    if (!ok) error = "cannot write " + path + ": " + std::strerror(why);
    return ok;
}

} // namespace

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

bool report_figure(const AnAnalysis& an, const std::string& path, std::string& error) {
    std::string format = report_figure_format(path);
    if (format.empty()) {
        error = "cannot write " + path + ": the figure's name must end in .svg, .png or .pdf";
        return false;
    }
    // Drawn into memory first: the file is written once the figure is complete.
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    double scale = 1;
    if (format == "svg") {
        surface = cairo_svg_surface_create_for_stream(append_bytes, &bytes, REPORT_FIGURE_WIDTH,
                                                      REPORT_FIGURE_HEIGHT);
    } else if (format == "pdf") {
        surface = cairo_pdf_surface_create_for_stream(append_bytes, &bytes, REPORT_FIGURE_WIDTH,
                                                      REPORT_FIGURE_HEIGHT);
    } else {
        // 300 / 72 is about 4.17 pixels a point. The sizes are rounded, as cutting off a product
        // just under 2000 would lose a pixel.
        scale = REPORT_PNG_DPI / 72;
        surface = cairo_image_surface_create(
            CAIRO_FORMAT_RGB24, static_cast<int>(std::lround(REPORT_FIGURE_WIDTH * scale)),
            static_cast<int>(std::lround(REPORT_FIGURE_HEIGHT * scale)));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr, an);
    // Read before the context is destroyed, since the drawing errors are kept in it.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format == "png")
        status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
    // Finishing makes an SVG or PDF surface write out its remaining bytes, so bytes is complete
    // only after this and the status is asked again below. The PNG has to be taken before it, as a
    // finished surface can no longer be used.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Nothing else in the program uses cairo's text or fontconfig: their caches are released,
    // so the report ends with nothing of theirs still allocated.
    cairo_debug_reset_static_data();
    // Follows cairo's reset, because cairo's font caches hold fontconfig objects.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    return write_whole(path, bytes, error);
}
