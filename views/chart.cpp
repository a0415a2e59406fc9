/*
 * Draws a chart inside the layout's display area: paper and border, axes with grid and labels,
 * then lines, bands, points and labels. A value passes through the axis mapping to a pixel, is
 * bounded or clipped to the frame, and reaches the graphics library, whose colour, line style and
 * text settings are shared by all these functions. What is drawn later covers what is there, so
 * the face comes first and filled bands go before the marks that must stay visible. Long series
 * can be gathered per pixel column in ChartColumns, and ChartRoom remembers which places mark
 * labels have taken.
 */
#include "views/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/graphics.h"
#include "state/layout.h"

namespace {

constexpr int TICK = 3; // tick marks outside the frame

// Linear, and lo_px may be the larger pixel, which is how the y axis is turned upside down. With
// an axis of 0 to 50 on pixels 100 to 300, the value 20 gives 100 + 0.4 * 200 = 180. An empty,
// reversed or NaN span gives lo_px instead of a division by zero.
double to_px(const AnAxis& a, int lo_px, int hi_px, double v) {
    double span = a.hi - a.lo;
    if (!(span > 0)) return lo_px;
    return lo_px + (v - a.lo) / span * (hi_px - lo_px);
}

// The bound comes before the rounding, so lround never sees a number too large for its result, and
// the pixel also fits the int16_t rows of ChartColumns. Plus infinity becomes 30000; minus
// infinity and NaN become -30000, since NaN > 0 is false.
int clamp_px(double p) {
    if (!std::isfinite(p)) return p > 0 ? 30000 : -30000;
    return static_cast<int>(std::lround(std::clamp(p, -30000.0, 30000.0)));
}

// Clips the segment to the rectangle (Liang-Barsky); false when nothing of it is inside.
bool clip(double& x1, double& y1, double& x2, double& y2, double l, double t, double r, double b) {
    // The visible part runs from fraction u0 to u1 of the segment. Going from x = -10 to 30
    // against edges 0 and 20, dx is 40: the left edge raises u0 to 10/40 = 0.25 and the right edge
    // lowers u1 to 30/40 = 0.75, leaving x = 0 to 20.
    double dx = x2 - x1, dy = y2 - y1, u0 = 0, u1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - l, r - x1, y1 - t, b - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is either wholly outside it or not limited by it. A
        // segment of no length takes this branch four times and so counts as a point.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double u = q[i] / p[i];
        if (p[i] < 0)
            u0 = std::max(u0, u);
        else
            u1 = std::min(u1, u);
        if (u0 > u1) return false;
    }
    // The new start waits in temporaries because the new end is still computed from the old x1 and
    // y1.
    double nx1 = x1 + u0 * dx, ny1 = y1 + u0 * dy;
    x2 = x1 + u1 * dx, y2 = y1 + u1 * dy;
    x1 = nx1, y1 = ny1;
    return true;
}

// Sets the style along with the colour, because a dotted style from an earlier call would
// otherwise carry over.
void solid(int colour) {
    setcolor(colour);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

} // namespace

// ---- rows ---------------------------------------------------------------------------------

ChartRows chart_rows() {
    // Titles are stacked down from the top and the text rows up from the bottom; the plot gets
    // what is left between them. The TICK + 2 above the x labels holds the tick marks and one
    // blank row.
    const Rect& a = layout.display_area;
    int gap = layout.lines480 ? 6 : 4;
    ChartRows r;
    r.title_y = a.top + gap + 1;
    r.y_title_y = r.title_y + CHART_TEXT_H + gap;
    r.plot_top = r.y_title_y + CHART_TEXT_H + 6;
    r.figures_y = a.bottom - gap - CHART_TEXT_H;
    r.x_title_y = r.figures_y - CHART_TEXT_H - gap;
    r.x_label_y = r.x_title_y - CHART_TEXT_H - 2;
    r.plot_bottom = r.x_label_y - TICK - 2;
    r.table_pitch = layout.lines480 ? 18 : 13;
    return r;
}

// ---- face and text ------------------------------------------------------------------------

void chart_face() {
    const Rect& a = layout.display_area;
    // The fill is inset by one pixel so that it does not paint over the border.
    solid(scheme.display_ink);
    rectangle(a.left, a.top, a.right, a.bottom);
    setfillstyle(SOLID_FILL, scheme.display_paper);
    bar(a.left + 1, a.top + 1, a.right - 1, a.bottom - 1);
}

// Text beyond 95 characters is dropped, then characters go from the end until the rest stops at
// max_x. Starting at 100 with max_x 130, five characters would reach 140, so three remain, ending
// at 124. The start is fixed before this cut, so shortened right-aligned text keeps its left edge.
void chart_text(int x, int y, const char* text, int colour, int hjust, int max_x) {
    char cut[96];
    std::snprintf(cut, sizeof cut, "%s", text);
    // Has to precede textwidth, which measures in the current font and size.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    int w = textwidth(cut);
    int x0 = hjust == CENTER_TEXT ? x - w / 2 : hjust == RIGHT_TEXT ? x - w : x;
    size_t n = std::strlen(cut);
    while (n > 0 && x0 + static_cast<int>(n) * 8 > max_x) cut[--n] = 0;
    // x0 is already the left edge; any other justification left in force would shift the text a
    // second time.
    settextjustify(LEFT_TEXT, TOP_TEXT);
    setcolor(colour);
    outtextxy(x0, y, cut);
}

void chart_title(const char* left, const char* right) {
    const Rect& a = layout.display_area;
    int y = chart_rows().title_y;
    // The right text is drawn whole and the left one gives way, cut to end at least 8 pixels
    // before it. A right text of 5 characters starts at a.right - 48, so the left one stops by
    // a.right - 56.
    chart_text(a.right - 8, y, right, scheme.display_ink, RIGHT_TEXT);
    chart_text(a.left + 8, y, left, scheme.display_ink, LEFT_TEXT,
               a.right - 16 - 8 * static_cast<int>(std::strlen(right)));
}

void chart_message(const char* text) {
    const Rect& a = layout.display_area;
    int width = a.right - a.left - 32;
    // Large where it fits ("No runs yet"), else in the plain size.
    int size = 8 * 2 * static_cast<int>(std::strlen(text)) <= width ? 2 : 1;
    settextstyle(DEFAULT_FONT, HORIZ_DIR, size);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    setcolor(scheme.display_ink);
    // 4 * size is half the character height, which centres the line vertically although the text
    // is anchored at its top.
    outtextxy((a.left + a.right) / 2, (a.top + a.bottom) / 2 - 4 * size, text);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
}

// ---- axes ---------------------------------------------------------------------------------

int Chart::px(double v) const {
    return clamp_px(to_px(x, left + pad_x, right - pad_x, v));
}

int Chart::py(double v) const {
    // Bottom is passed as the low end, so larger values lie higher on the screen.
    return clamp_px(to_px(y, bottom - pad_y, top + pad_y, v));
}

int chart_label_width(const AnAxis& axis) {
    int w = 0;
    for (int i = 0; i < axis.ticks; ++i) {
        char label[32];
        an_axis_label(axis, i, label, sizeof label);
        w = std::max(w, 8 * static_cast<int>(std::strlen(label)));
    }
    return w;
}

void chart_axes(const Chart& c, const char* x_title, const char* y_title) {
    ChartRows rows = chart_rows();
    const Rect& a = layout.display_area;
    setcolor(scheme.plot_grid);
    setlinestyle(DOTTED_LINE, 0, NORM_WIDTH);
    for (int i = 0; i < c.x.ticks; ++i) {
        int x = c.px(an_axis_tick(c.x, i));
        // Ticks that fall on the frame get no dotted line; the solid frame is drawn there.
        if (x > c.left && x < c.right) line(x, c.top + 1, x, c.bottom - 1);
    }
    for (int i = 0; i < c.y.ticks; ++i) {
        int y = c.py(an_axis_tick(c.y, i));
        if (y > c.top && y < c.bottom) line(c.left + 1, y, c.right - 1, y);
    }
    solid(scheme.display_ink);
    rectangle(c.left, c.top, c.right, c.bottom);
    char label[32];
    for (int i = 0; i < c.x.ticks; ++i) {
        int x = c.px(an_axis_tick(c.x, i));
        solid(scheme.display_ink);
        line(x, c.bottom + 1, x, c.bottom + TICK);
        an_axis_label(c.x, i, label, sizeof label);
        chart_text(x, rows.x_label_y, label, scheme.display_ink, CENTER_TEXT);
    }
    for (int i = 0; i < c.y.ticks; ++i) {
        int y = c.py(an_axis_tick(c.y, i));
        solid(scheme.display_ink);
        line(c.left - TICK, y, c.left - 1, y);
        an_axis_label(c.y, i, label, sizeof label);
        chart_text(c.left - TICK - 3, y - CHART_TEXT_H / 2 + 1, label, scheme.display_ink,
                   RIGHT_TEXT);
    }
    chart_text((c.left + c.right) / 2, rows.x_title_y, x_title, scheme.display_ink, CENTER_TEXT);
    // Lines the title up with the left edge of the widest y label, which ends TICK + 3 pixels left
    // of the frame, but keeps it 8 pixels inside the display area.
    int y_title_x = std::max<int>(a.left + 8, c.left - chart_label_width(c.y) - TICK - 3);
    chart_text(y_title_x, rows.y_title_y, y_title, scheme.display_ink, LEFT_TEXT);
}

// ---- data ---------------------------------------------------------------------------------

void chart_line(const Chart& c, double x1, double y1, double x2, double y2, int colour) {
    // The ends stay unrounded and unbounded until after clipping: bounding a far-off end to 30000
    // first would change the slope of the visible part.
    double ax = to_px(c.x, c.left + c.pad_x, c.right - c.pad_x, x1);
    double ay = to_px(c.y, c.bottom - c.pad_y, c.top + c.pad_y, y1);
    double bx = to_px(c.x, c.left + c.pad_x, c.right - c.pad_x, x2);
    double by = to_px(c.y, c.bottom - c.pad_y, c.top + c.pad_y, y2);
    // One infinite or NaN coordinate makes the sum non-finite, so a single test covers the four.
    if (!std::isfinite(ax + ay + bx + by)) return;
    if (!clip(ax, ay, bx, by, c.left + 1, c.top + 1, c.right - 1, c.bottom - 1)) return;
    setcolor(colour);
    // The line style is not set here, so the one in force applies; chart_vline and chart_hline put
    // the solid style back for this reason.
    line(clamp_px(ax), clamp_px(ay), clamp_px(bx), clamp_px(by));
}

void chart_vline(const Chart& c, double x, int colour, int style) {
    int px = c.px(x);
    if (!c.inside_x(px)) return;
    setcolor(colour);
    setlinestyle(style, 0, NORM_WIDTH);
    line(px, c.top + 1, px, c.bottom - 1);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

void chart_hline(const Chart& c, double y, int colour, int style) {
    int py = c.py(y);
    if (py <= c.top || py >= c.bottom) return;
    setcolor(colour);
    setlinestyle(style, 0, NORM_WIDTH);
    line(c.left + 1, py, c.right - 1, py);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
}

void chart_band_x(const Chart& c, double x1, double x2, int colour) {
    // The values may come in either order. A band wholly outside the frame ends up with l > r and
    // is not drawn.
    int l = std::max(c.px(std::min(x1, x2)), c.left + 1);
    int r = std::min(c.px(std::max(x1, x2)), c.right - 1);
    if (l > r) return;
    setfillstyle(SOLID_FILL, colour);
    bar(l, c.top + 1, r, c.bottom - 1);
}

void chart_band_y(const Chart& c, double y1, double y2, int colour) {
    // Pixel rows grow downwards, so the larger value gives the top edge.
    int t = std::max(c.py(std::max(y1, y2)), c.top + 1);
    int b = std::min(c.py(std::min(y1, y2)), c.bottom - 1);
    if (t > b) return;
    setfillstyle(SOLID_FILL, colour);
    bar(c.left + 1, t, c.right - 1, b);
}

void chart_mark_label_top(const Chart& c, double x, int row, const char* text, int colour) {
    int px = c.px(x), w = 8 * static_cast<int>(std::strlen(text));
    int y = c.top + 3 + row * (CHART_TEXT_H + 4);
    // Right of the line if it fits, else left. With the line at 280, a 40 pixel text and the frame
    // at 320, 323 is not below 318, so the text starts at 238.
    int x0 = px + 3 + w < c.right - 2 ? px + 3 : px - 2 - w;
    // On paper, so that it reads over a band and the grid.
    setfillstyle(SOLID_FILL, scheme.display_paper);
    bar(x0 - 1, y - 1, x0 + w, y + CHART_TEXT_H);
    chart_text(x0, y, text, colour, LEFT_TEXT);
}

void chart_marker(int x, int y, int colour) {
    setcolor(colour);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    for (int d = -2; d <= 2; ++d) {
        // Half widths 0, 1, 2, 1, 0 make a diamond five pixels wide and high.
        int h = 2 - std::abs(d);
        line(x - h, y + d, x + h, y + d);
    }
}

// True means the point lay above the scale and became an arrow, so the caller can label its value.
// False covers both a point drawn normally and one outside the x range.
bool chart_point(const Chart& c, double x, double y, double error, int colour, bool caps) {
    int px = c.px(x);
    if (!c.inside_x(px)) return false;
    solid(colour);
    int top = std::max(c.py(y + error), c.top + 1);
    int bottom = std::min(c.py(y - error), c.bottom - 1);
    int py = c.py(y);
    // From two rows below the frame upwards the five-row marker would touch the frame, so such
    // points count as off the scale too.
    if (py <= c.top + 2) {
        // Off the top of the axis (a discharge): an arrow pointing up at the frame, and the
        // error bar's part that is inside.
        if (bottom > c.top + 6) line(px, c.top + 6, px, bottom);
        for (int d = 0; d <= 3; ++d) line(px - d, c.top + 2 + d, px + d, c.top + 2 + d);
        return true;
    }
    if (top <= bottom) line(px, top, px, bottom);
    if (caps) {
        // A cap marks a real end of the error bar; an end cut off at the frame gets none.
        if (top > c.top + 1) line(px - 2, top, px + 2, top);
        if (bottom < c.bottom - 1) line(px - 2, bottom, px + 2, bottom);
    }
    // The marker, cut at the frame: a point at zero rate sits on the axis, half shown.
    for (int d = -2; d <= 2; ++d) {
        int h = 2 - std::abs(d);
        if (py + d > c.top && py + d < c.bottom) line(px - h, py + d, px + h, py + d);
    }
    return false;
}

int chart_label_y(const Chart& c, int row) {
    return c.top + 7 + row * (CHART_TEXT_H + 2);
}

int chart_mark_label_y(const Chart& c, int row) {
    // Row 0 is the lowest and higher rows climb, the reverse of chart_label_y.
    return c.bottom - c.pad_y - 4 - (row + 1) * (CHART_TEXT_H + 2);
}

namespace {

// Text on paper, so that it reads over bands, the grid and lines.
void paper_text(int x0, int y, const char* text, int colour) {
    int w = 8 * static_cast<int>(std::strlen(text));
    setfillstyle(SOLID_FILL, scheme.display_paper);
    bar(x0 - 1, y - 1, x0 + w, y + CHART_TEXT_H);
    chart_text(x0, y, text, colour, LEFT_TEXT);
}

} // namespace

void chart_off_scale_labels(const Chart& c, std::span<const ChartValue> points, int colour) {
    // Going from left to right, one right edge per row is enough to know what is taken.
    std::vector<ChartValue> sorted(points.begin(), points.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const ChartValue& a, const ChartValue& b) { return a.x < b.x; });
    int end[CHART_OFF_SCALE_ROWS];
    std::fill(std::begin(end), std::end(end), c.left);
    for (const ChartValue& p : sorted) {
        int px = c.px(p.x);
        if (!c.inside_x(px)) continue;
        char text[24];
        double a = std::fabs(p.y);
        // Decimals shrink as the value grows: 3.14159 prints as 3.14, 45.67 as 45.7 and 123.4 as
        // 123.
        std::snprintf(text, sizeof text, "%.*f", a >= 100 ? 0 : a >= 10 ? 1 : 2, p.y);
        int w = 8 * static_cast<int>(std::strlen(text));
        int x0 = std::clamp(px - w / 2, c.left + 2, c.right - 1 - w);
        for (int row = 0; row < CHART_OFF_SCALE_ROWS; ++row) {
            // A label needs more than 3 pixels after the last one in its row: if that ended at
            // 100, the next may start at 104. When no row has room, the label is left out.
            if (x0 <= end[row] + 3) continue;
            paper_text(x0, chart_label_y(c, row), text, colour);
            end[row] = x0 + w;
            break;
        }
    }
}

bool ChartRoom::free(const Box& b) const {
    // The edges are inclusive, so boxes that merely touch count as overlapping.
    for (const Box& l : labels)
        if (l.left <= b.right && b.left <= l.right && l.top <= b.bottom && b.top <= l.bottom)
            return false;
    // In lines a Box holds the two ends of a segment, not an area. The copies are needed because
    // clip overwrites its arguments.
    for (const Box& l : lines) {
        double x1 = l.left, y1 = l.top, x2 = l.right, y2 = l.bottom;
        if (clip(x1, y1, x2, y2, b.left, b.top, b.right, b.bottom)) return false;
    }
    return true;
}

// Reads the room and then adds its own box to it, so the order of calls decides which labels get
// the better places.
void chart_mark_label(const Chart& c, double x, int row, const char* text, int colour,
                      ChartRoom& room) {
    int px = c.px(x), w = 8 * static_cast<int>(std::strlen(text));
    // The box paper_text clears: rows of labels a row pitch apart do not overlap.
    auto box = [&](int x0, int y) {
        return ChartRoom::Box{x0 - 1, y - 1, x0 + w, y + CHART_TEXT_H};
    };
    int right = px + 3, left = px - 2 - w, inside = c.right - 2 - w;
    // Beside the line on either side; else over it, at the frame's right, in the first free
    // row; else where it belongs, whatever it covers.
    const int sides[] = {right + w < c.right - 2 ? right : -1, left > c.left + 2 ? left : -1};
    int top = room.ceiling > 0 ? room.ceiling : c.top + 3;
    // The place used if the search fails. A side that does not fit is marked -1, which the test
    // against c.left + 2 rejects for a frame on the screen.
    int x0 = sides[0] >= 0 ? sides[0] : std::max(c.left + 2, left), y = chart_mark_label_y(c, row);
    bool placed = false;
    // The first pass tries both sides of the line in each row, climbing from the wanted one to the
    // ceiling; the second repeats the climb with the place at the frame's right.
    for (int pass = 0; pass < 2 && !placed; ++pass)
        for (int r = row; !placed && chart_mark_label_y(c, r) > top; ++r) {
            int yr = chart_mark_label_y(c, r);
            for (int s : pass == 0 ? std::span<const int>(sides) : std::span<const int>(&inside, 1))
                if (s >= c.left + 2 && room.free(box(s, yr))) {
                    x0 = s, y = yr, placed = true;
                    break;
                }
        }
    // Recorded even when nothing free was found, so that later labels still avoid it.
    room.labels.push_back(box(x0, y));
    paper_text(x0, y, text, colour);
}

void chart_corner_note(const Chart& c, const char* text) {
    int w = 8 * static_cast<int>(std::strlen(text));
    paper_text(c.right - 4 - w, c.top + 4, text, scheme.display_ink);
}

// ---- columns ------------------------------------------------------------------------------

bool ChartColumns::same_chart(const Chart& c) const {
    // The stored rows are pixels computed with one frame and one pair of axes, so any difference
    // makes them useless. The size test also catches columns not yet reset for this chart: a frame
    // from 50 to 250 needs 199.
    auto same = [](const AnAxis& a, const AnAxis& b) {
        return a.lo == b.lo && a.hi == b.hi && a.step == b.step && a.ticks == b.ticks;
    };
    const Chart& k = chart;
    return k.left == c.left && k.top == c.top && k.right == c.right && k.bottom == c.bottom &&
           k.pad_x == c.pad_x && k.pad_y == c.pad_y && same(k.x, c.x) && same(k.y, c.y) &&
           static_cast<int>(top.size()) == std::max(0, c.right - c.left - 1);
}

void ChartColumns::reset(const Chart& c) {
    chart = c;
    size_t n = static_cast<size_t>(std::max(0, c.right - c.left - 1));
    // Top above every row and bottom below it mark an empty column. The first point replaces both:
    // row 120 gives top = bottom = 120.
    top.assign(n, INT16_MAX);
    bottom.assign(n, INT16_MIN);
    points = 0;
}

void ChartColumns::add(double x, double y) {
    // Counted before the range test, so points includes those that fall outside the plot.
    ++points;
    int px = chart.px(x), py = chart.py(y);
    if (!chart.inside_x(px)) return;
    size_t i = static_cast<size_t>(px - chart.left - 1);
    // Rows beyond the frame are kept as they are; chart_columns cuts them when drawing, so a
    // column reaching off the scale still runs up to the frame.
    int16_t row = static_cast<int16_t>(std::clamp(py, -30000, 30000));
    top[i] = std::min(top[i], row);
    bottom[i] = std::max(bottom[i], row);
}

void chart_columns(const ChartColumns& columns, int colour) {
    const Chart& c = columns.chart;
    solid(colour);
    for (size_t i = 0; i < columns.top.size(); ++i) {
        // Still at its reset values: no point fell in this column.
        if (columns.top[i] > columns.bottom[i]) continue;
        int t = std::max<int>(columns.top[i], c.top + 1);
        int b = std::min<int>(columns.bottom[i], c.bottom - 1);
        // The column's points all lie above or all below the plot.
        if (t > b) continue;
        int x = c.left + 1 + static_cast<int>(i);
        if (t == b)
            putpixel(x, t, colour);
        else
            line(x, t, x, b);
    }
}
