// The Statistics view: the counting-statistics figures of the runs at one voltage as a table,
// and the histogram of their counts with the Poisson expectation drawn over it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/graphics.h"
#include "state/layout.h"
#include "views/chart.h"
#include "views/plotviews.h"

namespace {

// A figure to at least three significant digits: "1005.3", "7.12", "1.294".
void figure(double v, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%.*f", an_decimals(v, 1), v);
}

void table_row(int y, const char* label, const char* value) {
    const Rect& a = layout.display_area;
    chart_text(a.left + 12, y, label, scheme.display_ink, LEFT_TEXT);
    chart_text(a.left + 12 + 8 * 15, y, value, scheme.display_ink, LEFT_TEXT);
}

// The table's right edge: the histogram starts after it.
constexpr int TABLE_W = 8 * 37;

void draw_table(const AnAnalysis& an) {
    const AnStatistics& s = an.stats;
    ChartRows rows = chart_rows();
    int y = rows.y_title_y + 2, pitch = rows.table_pitch;
    const char* unit = s.equal_times ? "counts" : "cps";
    char v[48], w[24];
    std::snprintf(v, sizeof v, "%d", s.n);
    table_row(y, "Runs", v);
    if (s.time_min == s.time_max)
        std::snprintf(v, sizeof v, "%.2f s", s.time_min);
    else
        std::snprintf(v, sizeof v, "%.2f-%.2f s", s.time_min, s.time_max);
    table_row(y += pitch, "Counting time", v);
    figure(s.mean, w, sizeof w);
    std::snprintf(v, sizeof v, "%s %s", w, unit);
    table_row(y += pitch, "Mean", v);
    figure(s.sd, v, sizeof v);
    table_row(y += pitch, "Sample \xE5", v);
    figure(s.poisson_sd, v, sizeof v);
    table_row(y += pitch, s.equal_times ? "sqrt(mean)" : "Poisson \xE5", v);
    figure(s.sem, v, sizeof v);
    table_row(y += pitch, "Error of mean", v);
    figure(s.chi2, w, sizeof w);
    std::snprintf(v, sizeof v, "%s / %d", w, s.dof);
    table_row(y += pitch, "Chi\xFD / dof", v);
    if (s.p_two_tailed < 0.001)
        std::snprintf(v, sizeof v, "< 0.001");
    else
        std::snprintf(v, sizeof v, "%.3f", s.p_two_tailed);
    table_row(y += pitch, "Probability", v);
    // The verdict in lines that fit beside the histogram, then the level it was judged at.
    const Rect& a = layout.display_area;
    std::string verdict = an_verdict_line(s);
    const size_t width = (TABLE_W - 12) / 8;
    y += pitch / 2;
    for (size_t at = 0; at < verdict.size();) {
        size_t end = verdict.size();
        if (end - at > width) {
            end = verdict.rfind(' ', at + width);
            if (end == std::string::npos || end <= at) end = at + width;
        }
        y += pitch;
        chart_text(a.left + 12, y, verdict.substr(at, end - at).c_str(), scheme.display_ink,
                   LEFT_TEXT, a.left + TABLE_W);
        at = end < verdict.size() && verdict[end] == ' ' ? end + 1 : end;
    }
    if (s.verdict != AN_NOT_TESTABLE)
        chart_text(a.left + 12, y + pitch, "at the 5 % level, both tails", scheme.display_ink,
                   LEFT_TEXT, a.left + TABLE_W);
}

double bin_centre(const AnHistogram& h, int i) {
    return an_histogram_bin_left(h, i) + h.width / 2;
}

void draw_histogram(const AnAnalysis& an) {
    const AnHistogram& h = an.histogram;
    if (h.bins <= 0) return;
    ChartRows rows = chart_rows();
    Chart c = histogram_chart(an);
    chart_axes(c, h.rates ? "Rate (cps)" : "Counts", "Runs");
    for (int i = 0; i < h.bins; ++i) {
        if (h.count[i] <= 0) continue;
        int l = std::max(c.px(an_histogram_bin_left(h, i)), c.left + 1);
        int r = std::min(c.px(an_histogram_bin_left(h, i + 1)), c.right - 1);
        int t = std::max(c.py(h.count[i]), c.top + 1);
        if (l > r) continue;
        setfillstyle(SOLID_FILL, scheme.plot_bar);
        bar(l, t, r, c.bottom - 1);
        setcolor(scheme.display_ink);
        setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
        rectangle(l, t, r, c.bottom);
    }
    // A decaying series has no one Poisson expectation: its spread is about the fitted curve.
    if (an.decay.found) {
        chart_corner_note(c, "a decay: no Poisson curve");
        return;
    }
    // The expectation over the bars: a line through the bins' centres, a mark on each.
    for (int i = 1; i < h.bins; ++i)
        chart_line(c, bin_centre(h, i - 1), h.expected[i - 1], bin_centre(h, i), h.expected[i],
                   scheme.plot_mark);
    for (int i = 0; i < h.bins; ++i) {
        int x = c.px(bin_centre(h, i)), y = c.py(h.expected[i]);
        if (c.inside_x(x) && y > c.top + 2 && y < c.bottom - 2)
            chart_marker(x, y, scheme.plot_mark);
    }
    // The legend, right of the axis' title.
    int lx = c.right - 8 * 7 - 14, ly = rows.y_title_y + CHART_TEXT_H / 2;
    setcolor(scheme.plot_mark);
    line(lx, ly, lx + 10, ly);
    chart_marker(lx + 5, ly, scheme.plot_mark);
    chart_text(lx + 14, rows.y_title_y, "Poisson", scheme.plot_mark, LEFT_TEXT);
}

} // namespace

Chart histogram_chart(const AnAnalysis& an) {
    const AnHistogram& h = an.histogram;
    ChartRows rows = chart_rows();
    const Rect& a = layout.display_area;
    // Runs are whole numbers: the y axis counts at least 0..5 in steps of one, and the tallest
    // bar stays clear of the frame.
    double top = std::max({h.max_count + 0.5, h.max_expected + 0.5, 5.0});
    Chart c;
    c.y = an_axis(0, top, layout.lines480 ? 8 : 6);
    c.left = a.left + TABLE_W + 8 + chart_label_width(c.y);
    c.top = rows.plot_top;
    c.bottom = rows.plot_bottom;
    // The ticks span the bins' values (whole counts: the first bin's first count to the last
    // bin's last); the frame reaches the bins' outer edges, half a count further out.
    double lo = h.lo, hi = h.lo + h.bins * h.width - (h.rates ? 0 : 1);
    // As many x ticks as leave a blank cell between their labels: long counts have wide ones.
    for (int ticks = 6;; --ticks) {
        c.x = an_axis(lo, hi, ticks);
        int label_w = chart_label_width(c.x);
        c.right = a.right - 8 - label_w / 2;
        double pitch = (c.right - c.left) * c.x.step / (c.x.hi - c.x.lo);
        if (ticks == 2 || pitch >= label_w + 8) break;
    }
    if (!h.rates) {
        // Half a count beyond the axis' ends: (right - left) = (span + 1) counts.
        double per_count = (c.right - c.left) / (c.x.hi - c.x.lo + 1);
        c.pad_x = static_cast<int>(std::lround(per_count / 2));
    }
    return c;
}

void draw_statistics_view(const AnAnalysis& an) {
    chart_face();
    if (an.stats_missing[0]) {
        chart_title("Counting statistics", "");
        chart_message(an.stats_missing);
        return;
    }
    char title[64], right[32];
    std::snprintf(title, sizeof title, "Counting statistics at %d V", an.series_volts);
    std::snprintf(right, sizeof right, "%d runs", an.stats.n);
    chart_title(title, right);
    draw_table(an);
    draw_histogram(an);
}
