// The Plot and Statistics views on known runs, in both layouts and in monochrome: the axes,
// a point's error bar, the plateau's marks told apart and labelled, points above the axis, the
// histogram's bars centred on their counts, the fitted decay with no mean band, a long series
// drawn from kept columns, the texts shown when there is too little to analyse, and the way
// in and out of the views.
#include <cmath>
#include <cstring>

#include "controls/button.h"
#include "link/acq.h"
#include "rundata/rundata.h"
#include "tests/app/app_fixture.h"
#include "views/meter.h"
#include "views/plotviews.h"

namespace {

struct Screen {
    const char* name;
    std::vector<std::string> switches;
};
const Screen SCREENS[] = {
    {"480 lines, colour", {}},
    {"350 lines, colour", {"E"}},
    {"350 lines, monochrome", {"G"}},
    {"480 lines, monochrome", {"M"}},
};

// "2:05:09 pm" and "Thu Jan 05 1995" for a number of seconds after 1995-01-05 00:00:00.
void clock_texts(int seconds, char* tod, char* date) {
    int day = seconds / 86400, s = seconds % 86400, h = s / 3600;
    std::snprintf(tod, 16, "%d:%02d:%02d %s", h > 12 ? h - 12 : h, s / 60 % 60, s % 60,
                  h < 12 ? "am" : "pm");
    static const char* const WEEKDAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    std::snprintf(date, 20, "%s Jan %02d 1995", WEEKDAYS[day % 7], 5 + day);
}

// A run as log_run records it, ending `end` seconds after midnight.
void add_run(int volts, int32_t count, double seconds, int end = 14 * 3600) {
    ++acq.runs_done;
    acq.high_voltage = static_cast<int16_t>(volts);
    acq.gross_count = count;
    acq.elapsed_time = static_cast<int32_t>(std::lround(seconds * 100));
    char tod[16], date[20];
    clock_texts(end, tod, date);
    history_add(tod, date);
}

// A Geiger plateau without noise, counted a quarter second at each voltage from 700 to 1200 V
// (short counts, so the error bars are long):
// nothing below 800 V, a rise to 500 cps at 875 V, 3 %/100 V up to 1100 V, then a discharge.
double plateau_rate(int v) {
    if (v < 800) return 0;
    if (v < 875) return 500.0 * (v - 800) / 75;
    if (v <= 1100) return 500 * (1 + 0.03 * (v - 875) / 100);
    return v == 1125 ? 1500 : 5000;
}

int32_t plateau_count(int v) {
    return static_cast<int32_t>(std::lround(plateau_rate(v) / 4));
}

void add_plateau() {
    for (int v = 700; v <= 1200; v += 25) add_run(v, plateau_count(v), 0.25);
}

// Thirty counts at one voltage, spread about 1000 as Poisson counts are.
const int32_t SERIES[] = {1012, 968,  1003, 1041, 995,  1027, 982,  1008, 953,  1019,
                          1001, 1036, 975,  990,  1022, 1004, 1047, 961,  1010, 998,
                          1030, 987,  1015, 970,  1006, 1024, 993,  1051, 979,  1009};

void start(const Screen& screen) {
    start_program_layers(screen.switches);
    rundata_init();
    plot_views_init();
    acq.view_mode = 0;
}

// The Plot view of the plateau above, on a fresh screen.
const AnAnalysis& show_plateau(const Screen& screen) {
    start(screen);
    add_plateau();
    show_plot_view();
    return session_analysis();
}

int count_colour(int x, int y0, int y1, int colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += pixel(x, y) == colour;
    return n;
}

// Pixels of a colour in the rectangle [x0, x1] x [y0, y1].
int ink_in(int x0, int x1, int y0, int y1, int colour) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += count_colour(x, y0, y1, colour);
    return n;
}

// The pixels the 8x8 font sets for a text: what a label drawn whole shows.
int glyph_ink(const char* text) {
    int n = 0;
    for (const char* p = text; *p; ++p)
        for (int r = 0; r < 8; ++r)
            n += __builtin_popcount(host_font(8)[static_cast<uint8_t>(*p) * 8 + r]);
    return n;
}

// The text in the 8x8 font in a colour with its top left corner at (x0, y): exactly its
// glyphs' pixels, none of the cells' others.
bool text_drawn(int x0, int y, const char* text, int colour) {
    for (int i = 0; text[i]; ++i)
        for (int r = 0; r < 8; ++r) {
            uint8_t bits = host_font(8)[static_cast<uint8_t>(text[i]) * 8 + r];
            for (int b = 0; b < 8; ++b)
                if (((bits >> (7 - b)) & 1) != (pixel(x0 + 8 * i + b, y + r) == colour))
                    return false;
        }
    return true;
}

// Whether the text is drawn whole somewhere in x0_lo..x0_hi on one of the rows.
bool text_found(int x0_lo, int x0_hi, std::initializer_list<int> rows, const char* text,
                int colour) {
    for (int y : rows)
        for (int x = x0_lo; x <= x0_hi; ++x)
            if (text_drawn(x, y, text, colour)) return true;
    return false;
}

// A label of the Plot view's marks shows whole beside the line at x, right of it or left (or
// over it at the frame's right), in its row or one above.
bool mark_label_shown(const Chart& c, double x, int row, const char* text, int colour) {
    int px = c.px(x), w = 8 * static_cast<int>(std::strlen(text));
    for (int r = row, y; (y = chart_mark_label_y(c, r)) > c.top; ++r)
        if (text_drawn(px + 3, y, text, colour) || text_drawn(px - 2 - w, y, text, colour) ||
            text_drawn(c.right - 2 - w, y, text, colour))
            return true;
    return false;
}

// The lengths of the runs of lit and of dark pixels down column x between y0 and y1, the
// partial runs at both ends left out.
void column_runs(int x, int y0, int y1, int colour, std::vector<int>& lit, std::vector<int>& dark) {
    lit.clear();
    dark.clear();
    int run = 0;
    bool on = pixel(x, y0) == colour, first = true;
    for (int y = y0; y <= y1; ++y) {
        bool p = pixel(x, y) == colour;
        if (p == on) {
            ++run;
            continue;
        }
        if (!first) (on ? lit : dark).push_back(run);
        first = false;
        on = p;
        run = 1;
    }
}

// A run without a time of day or a date: its start is not known.
void add_untimed_run(int volts, int32_t count, double seconds) {
    ++acq.runs_done;
    acq.high_voltage = static_cast<int16_t>(volts);
    acq.gross_count = count;
    acq.elapsed_time = static_cast<int32_t>(std::lround(seconds * 100));
    history_add("", "");
}

} // namespace

TEST(PlotView, NoRunsYet) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        show_plot_view();
        EXPECT_EQ(acq.view_mode, VIEW_PLOT);
        const Rect& a = layout.display_area;
        // "No runs yet" at twice the 8x8 font's size, in the middle of the face.
        int w = 11 * 16, x0 = (a.left + a.right) / 2 - w / 2, y0 = (a.top + a.bottom) / 2 - 8;
        int ink = 0, outside = 0;
        for (int y = a.top + 1; y < a.bottom; ++y)
            for (int x = a.left + 1; x < a.right; ++x) {
                if (pixel(x, y) != scheme.display_ink) continue;
                bool in_text = x >= x0 && x < x0 + w && y >= y0 && y < y0 + 16;
                bool in_title = y < chart_rows().title_y + CHART_TEXT_H;
                in_text ? ++ink : outside += !in_title;
            }
        EXPECT_GT(ink, 200);
        EXPECT_EQ(outside, 0) << "no axes without runs";
        EXPECT_EQ(pixel(a.left, (a.top + a.bottom) / 2), scheme.display_ink) << "the face's frame";
        show_statistics_view();
        EXPECT_EQ(acq.view_mode, VIEW_STATISTICS);
        EXPECT_EQ(std::string(session_analysis().stats_missing), "No runs yet");
        int stats_ink = 0;
        for (int x = x0; x < x0 + w; ++x)
            stats_ink += count_colour(x, y0, y0 + 15, scheme.display_ink);
        EXPECT_EQ(stats_ink, ink) << "the same text in the Statistics view";
    }
}

TEST(PlotView, PlateauAxesErrorBarsAndOperatingVoltage) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        const AnAnalysis& an = show_plateau(screen);
        ASSERT_EQ(an.plot, AN_PLOT_PLATEAU);
        ASSERT_TRUE(an.plateau.found);
        Chart c = plot_view_chart(an);
        const int ink = scheme.display_ink;

        // The axes' frame, and a tick under each x label.
        EXPECT_EQ(count_colour(c.left, c.top, c.bottom, ink), c.bottom - c.top + 1);
        EXPECT_EQ(count_colour(c.right, c.top, c.bottom, ink), c.bottom - c.top + 1);
        for (int x = c.left; x <= c.right; ++x) ASSERT_EQ(pixel(x, c.bottom), ink) << x;
        for (int i = 0; i < c.x.ticks; ++i) {
            int x = c.px(an_axis_tick(c.x, i));
            EXPECT_EQ(pixel(x, c.bottom + 2), ink) << "tick " << i;
            int label = 0; // the tick's label under it
            for (int y = chart_rows().x_label_y; y < chart_rows().x_label_y + 8; ++y)
                for (int dx = -12; dx <= 12; ++dx) label += pixel(x + dx, y) == ink;
            EXPECT_GT(label, 5) << "label " << i;
        }

        // The point at 1000 V: 130 counts in 0.25 s, 520 ± 45.6 cps.
        ASSERT_EQ(plateau_count(1000), 130);
        const double rate = 520, error = std::sqrt(130.0) * 4;
        int x = c.px(1000), top = c.py(rate + error), bottom = c.py(rate - error);
        ASSERT_GT(bottom - top, 6);
        EXPECT_EQ(count_colour(x, top, bottom, ink), bottom - top + 1) << "the bar";
        for (int dx = -2; dx <= 2; ++dx) {
            EXPECT_EQ(pixel(x + dx, top), ink) << "upper cap " << dx;
            EXPECT_EQ(pixel(x + dx, bottom), ink) << "lower cap " << dx;
        }
        EXPECT_NE(pixel(x, top - 3), ink) << "nothing above the bar";
        EXPECT_NE(pixel(x, bottom + 3), ink) << "nothing under the bar";

        // The operating voltage: a line across the plot in the mark colour.
        int op = c.px(an.plateau.operating_v);
        EXPECT_GT(an.plateau.operating_v, 875);
        EXPECT_LT(an.plateau.operating_v, 1100);
        EXPECT_GT(count_colour(op, c.top + 1, c.bottom - 1, scheme.plot_mark),
                  (c.bottom - c.top) * 3 / 4);
        // ... and the plateau's ends dashed in the line colour, none of it outside the frame.
        EXPECT_GT(count_colour(c.px(an.plateau.first_v), c.top + 1, c.bottom - 1, scheme.plot_line),
                  (c.bottom - c.top) / 3);
        EXPECT_LT(count_colour(c.px(an.plateau.first_v), c.top + 1, c.bottom - 1, scheme.plot_line),
                  (c.bottom - c.top) * 9 / 10);
        for (int y = c.top; y <= c.bottom; ++y)
            for (int xx = c.right + 1; xx < layout.display_area.right; ++xx)
                ASSERT_NE(pixel(xx, y), scheme.plot_mark) << xx << "," << y;
        EXPECT_EQ(pixel(layout.display_area.right, c.top), ink) << "the face's frame";
    }
}

// A ramp started on the plateau (no threshold seen) whose plateau falls by 10 %/100 V: the
// line of figures is longer than the face is wide with its fields two spaces apart. All of it
// shows, inside the face.
TEST(PlotView, ALongLineOfFiguresShowsWholeInsideTheFace) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        for (int v = 1000; v <= 1200; v += 25) {
            double rate = v <= 1100 ? 500 - 0.5 * (v - 1000) : v == 1125 ? 1500 : 5000;
            add_run(v, static_cast<int32_t>(std::lround(rate * 10)), 10);
        }
        show_plot_view();
        const AnAnalysis& an = session_analysis();
        ASSERT_TRUE(an.plateau.found);
        char figures[160];
        an_figures_line(an, "\xF1", figures, sizeof figures);
        ASSERT_GT(8 * std::strlen(figures),
                  static_cast<size_t>(layout.display_area.right - layout.display_area.left - 1))
            << figures;
        // The glyphs' ink, whatever the spacing: every character but the blanks.
        int want = glyph_ink(figures);
        const Rect& a = layout.display_area;
        int y0 = chart_rows().figures_y, inside = 0, outside = 0;
        for (int y = y0; y < y0 + CHART_TEXT_H; ++y)
            for (int x = 0; x < VIDEO_W; ++x) {
                if (pixel(x, y) != scheme.display_ink) continue;
                if (x > a.left && x < a.right)
                    ++inside;
                else if (x < a.left || x > a.right)
                    ++outside;
            }
        EXPECT_EQ(outside, 0) << figures;
        EXPECT_EQ(inside, want) << figures;
    }
}

TEST(PlotView, SeriesWithADecayShowsTheFittedCurve) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        // Runs of 50 s a minute apart: 200 cps halving every 300 s over 20 cps background.
        for (int i = 0; i < 20; ++i) {
            double t0 = 60.0 * i, t1 = t0 + 50, k = std::log(2.0) / 300;
            double counts = 200 / k * (std::exp(-k * t0) - std::exp(-k * t1)) + 20 * 50;
            add_run(1000, std::lround(counts), 50, 14 * 3600 + static_cast<int>(t1));
        }
        show_plot_view();
        const AnAnalysis& an = session_analysis();
        ASSERT_EQ(an.plot, AN_PLOT_SERIES);
        ASSERT_TRUE(an.decay.found) << an.decay_missing;
        EXPECT_NEAR(an.decay.half_life, 300, 10);
        AnPlotAxes axes;
        Chart c = plot_view_chart(an, &axes);
        // The curve is drawn where the fit says, in the mark colour.
        int hits = 0, columns = 0;
        for (int x = c.left + 8; x < c.right - 8; x += 23, ++columns) {
            double t = c.x.lo + (x - c.left - c.pad_x) * (c.x.hi - c.x.lo) /
                                    (c.right - c.left - 2 * c.pad_x);
            int y = c.py(an_decay_rate(an.decay, t * axes.time_unit));
            if (y <= c.top || y >= c.bottom) continue;
            bool hit = false;
            for (int dy = -2; dy <= 2; ++dy) hit |= pixel(x, y + dy) == scheme.plot_mark;
            hits += hit;
        }
        EXPECT_GE(hits, columns * 3 / 4);
    }
}

// The discharge above the plateau (1500 and 5000 cps over an axis that stops near twice the
// plateau's rate): each point is an arrow at the top of the frame with its value under it, and
// the curve leaves the frame where it crosses the axis' top, never running level along it.
TEST(PlotView, PointsAboveTheAxisAreArrowsWithTheirValues) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        const AnAnalysis& an = show_plateau(screen);
        Chart c = plot_view_chart(an);
        const int ink = scheme.display_ink;
        std::vector<const AnPoint*> above;
        for (const AnPoint& p : an.points)
            if (p.rate > c.y.hi) above.push_back(&p);
        ASSERT_EQ(above.size(), 4u) << "1125 V to 1200 V";
        const int rows[] = {chart_label_y(c, 0), chart_label_y(c, 1)};
        for (const AnPoint* p : above) {
            SCOPED_TRACE(p->volts);
            int x = c.px(p->volts);
            EXPECT_EQ(pixel(x, c.top + 2), ink) << "the arrow's tip";
            EXPECT_EQ(pixel(x - 3, c.top + 5), ink) << "its foot";
            EXPECT_EQ(pixel(x + 3, c.top + 5), ink) << "its foot";
            char value[16];
            std::snprintf(value, sizeof value, "%.0f", p->rate);
            int w = 8 * static_cast<int>(std::strlen(value));
            EXPECT_TRUE(text_found(x - w, x, {rows[0], rows[1]}, value, ink)) << value;
        }
        // From 1100 V (on the plateau) to 1125 V (1500 cps) the curve crosses the axis' top
        // about two thirds of the way: in the columns after, nothing of it under the values
        // (nor under the marks' labels, where those are ink too).
        bool ink_labels = scheme.plot_mark == ink || scheme.plot_line == ink;
        int y1 = chart_label_y(c, CHART_OFF_SCALE_ROWS);
        int y2 = ink_labels ? chart_mark_label_y(c, 3) - 2 : c.bottom - 1;
        const AnPoint& last = an.points[16];
        ASSERT_EQ(last.volts, 1100);
        double cross = 1100 + 25 * (c.y.hi - last.rate) / (above[0]->rate - last.rate);
        ASSERT_LT(cross, 1120);
        EXPECT_EQ(ink_in(c.px(cross) + 2, c.px(1125) - 4, y1, y2, ink), 0) << "under the values";
        EXPECT_GT(ink_in(c.px(1101), c.px(cross) - 1, c.top + 1, c.bottom - 1, ink), 10)
            << "the curve up to there";
    }
}

// In monochrome the plateau's ends, the operating voltage and the breakdown are one colour:
// their line styles differ (dashed, solid, dash-dotted) and each carries its label. The fitted
// plateau line lies over the curve through the points, three pixels thick.
TEST(PlotView, PlateauMarksAreToldApartWithoutColour) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        const AnAnalysis& an = show_plateau(screen);
        const AnPlateau& p = an.plateau;
        ASSERT_TRUE(p.found);
        ASSERT_TRUE(p.breakdown);
        ASSERT_TRUE(p.end_reached);
        Chart c = plot_view_chart(an);
        // Above the points of the plateau and under the values of those above the axis, where
        // the marks' columns hold nothing else.
        int y0 = chart_label_y(c, CHART_OFF_SCALE_ROWS), y1 = c.py(600);
        std::vector<int> lit, dark;
        column_runs(c.px(p.first_v), y0, y1, scheme.plot_line, lit, dark);
        ASSERT_GE(lit.size(), 3u);
        for (int n : lit) EXPECT_EQ(n, 12) << "plateau start: dashes";
        for (int n : dark) EXPECT_EQ(n, 4) << "plateau start: dashes";
        column_runs(c.px(p.last_v), y0, y1, scheme.plot_line, lit, dark);
        for (int n : lit) EXPECT_EQ(n, 12) << "plateau end: dashes";
        EXPECT_EQ(count_colour(c.px(p.operating_v), y0, y1, scheme.plot_mark), y1 - y0 + 1)
            << "operating voltage: solid";
        column_runs(c.px(p.breakdown_v), y0, y1, scheme.plot_mark, lit, dark);
        ASSERT_GE(lit.size(), 3u);
        std::sort(lit.begin(), lit.end());
        EXPECT_EQ(lit.front(), 2) << "breakdown: dash-dot";
        EXPECT_EQ(lit.back(), 8) << "breakdown: dash-dot";
        char text[48];
        std::snprintf(text, sizeof text, "operating %.0f V", p.operating_v);
        EXPECT_TRUE(mark_label_shown(c, p.operating_v, 0, text, scheme.plot_mark)) << text;
        std::snprintf(text, sizeof text, "start %.0f V", p.first_v);
        EXPECT_TRUE(mark_label_shown(c, p.first_v, 1, text, scheme.plot_line)) << text;
        std::snprintf(text, sizeof text, "end %.0f V", p.last_v);
        EXPECT_TRUE(mark_label_shown(c, p.last_v, 2, text, scheme.plot_line)) << text;
        std::snprintf(text, sizeof text, "breakdown %.0f V", p.breakdown_v);
        EXPECT_TRUE(mark_label_shown(c, p.breakdown_v, 3, text, scheme.plot_mark)) << text;
        // The fitted line between the points of 975 V and 1000 V, over the curve.
        for (double v : {980.0, 985.0, 990.0, 995.0}) {
            int x = c.px(v), y = c.py(an_plateau_line(p, v));
            EXPECT_GE(count_colour(x, y - 2, y + 2, scheme.plot_line), 3) << v << " V";
        }
    }
}

// A ramp stopped while still on the plateau: its last voltage is no plateau end, and the
// operating voltage is provisional.
TEST(PlotView, ARampStillOnThePlateauHasNoEndYet) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        for (int v = 700; v <= 1050; v += 25) add_run(v, plateau_count(v), 0.25);
        show_plot_view();
        const AnAnalysis& an = session_analysis();
        const AnPlateau& p = an.plateau;
        ASSERT_TRUE(p.found);
        ASSERT_FALSE(p.end_reached);
        EXPECT_EQ(p.last_v, 1050);
        Chart c = plot_view_chart(an);
        EXPECT_TRUE(
            mark_label_shown(c, p.last_v, 2, "plateau end not reached yet", scheme.plot_line));
        char text[48];
        std::snprintf(text, sizeof text, "operating %.0f V (provisional)", p.operating_v);
        EXPECT_TRUE(mark_label_shown(c, p.operating_v, 0, text, scheme.plot_mark)) << text;
        // The line of figures, too long for the face, leaves off its last field (the
        // provisional operating voltage, labelled in the plot) rather than cut it.
        char figures[160];
        an_figures_line(an, "\xF1", figures, sizeof figures);
        ASSERT_GT(8 * std::strlen(figures),
                  static_cast<size_t>(layout.display_area.right - layout.display_area.left - 8));
        *std::strstr(figures, "  Operating") = '\0';
        int y0 = chart_rows().figures_y;
        const Rect& a = layout.display_area;
        EXPECT_EQ(ink_in(a.left + 1, a.right - 1, y0, y0 + CHART_TEXT_H - 1, scheme.display_ink),
                  glyph_ink(figures))
            << figures;
    }
}

// A decay is drawn about its fitted curve: no mean line and no band of one standard deviation
// across it, and the curve only over the runs. Runs without start times say that they were
// taken as back to back.
TEST(PlotView, ADecayHasNoMeanBandAndItsCurveOnlyOverTheRuns) {
    for (bool timed : {true, false}) {
        for (const Screen& screen : SCREENS) {
            SCOPED_TRACE(std::string(screen.name) + (timed ? ", timed" : ", untimed"));
            start(screen);
            // Runs of 50 s back to back: 400 cps halving every 200 s over 20 cps, 1150 s.
            const double k = std::log(2.0) / 200;
            for (int i = 0; i < 23; ++i) {
                double t0 = 50.0 * i, t1 = t0 + 50;
                double counts = 400 / k * (std::exp(-k * t0) - std::exp(-k * t1)) + 20 * 50;
                if (timed)
                    add_run(1000, std::lround(counts), 50, 14 * 3600 + static_cast<int>(t1));
                else
                    add_untimed_run(1000, std::lround(counts), 50);
            }
            show_plot_view();
            const AnAnalysis& an = session_analysis();
            ASSERT_TRUE(an.decay.found) << an.decay_missing;
            EXPECT_EQ(an.assumed_back_to_back, !timed);
            AnPlotAxes axes;
            Chart c = plot_view_chart(an, &axes);
            int band = 0, mean_row = 0;
            for (int x = c.left + 1; x < c.right; ++x) {
                band += count_colour(x, c.top + 1, c.bottom - 1, scheme.plot_band);
                mean_row += pixel(x, c.py(an.series_rate)) == scheme.plot_line;
            }
            if (scheme.plot_band != scheme.display_paper) {
                EXPECT_EQ(band, 0);
            }
            EXPECT_LT(mean_row, (c.right - c.left) / 4) << "no mean line";
            // The runs end at 1150 s, the axis at 1200 s (or more): no curve after the runs.
            double end = 1150 / axes.time_unit;
            ASSERT_GT(c.px(c.x.hi) - c.px(end), 8);
            EXPECT_EQ(
                ink_in(c.px(end) + 2, c.right - 1, c.top + 14, c.bottom - 1, scheme.plot_mark), 0)
                << "under the note";
            EXPECT_GT(
                ink_in(c.px(end) - 30, c.px(end) - 2, c.top + 1, c.bottom - 1, scheme.plot_mark),
                5);
            const char* note = "runs assumed back to back";
            int w = 8 * static_cast<int>(std::strlen(note));
            EXPECT_EQ(
                ink_in(c.right - 4 - w, c.right - 5, c.top + 4, c.top + 11, scheme.display_ink),
                timed ? 0 : glyph_ink(note));
            // The Statistics view draws no one Poisson curve over a decay's counts.
            show_statistics_view();
            Chart hc = histogram_chart(an);
            if (scheme.plot_mark != scheme.display_ink) {
                EXPECT_EQ(
                    ink_in(hc.left + 1, hc.right - 1, hc.top + 1, hc.bottom - 1, scheme.plot_mark),
                    0);
            }
            EXPECT_TRUE(text_found(hc.left, hc.right, {hc.top + 4}, "a decay: no Poisson curve",
                                   scheme.display_ink));
        }
    }
}

// Runs that counted nothing: the rate axis starts at zero, and the statistics are not testable.
TEST(PlotView, RunsThatCountedNothingStandOnTheAxisFoot) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        for (int i = 0; i < 6; ++i) add_run(1000, 0, 10, 14 * 3600 + 10 * i);
        show_plot_view();
        const AnAnalysis& an = session_analysis();
        Chart c = plot_view_chart(an);
        EXPECT_EQ(c.y.lo, 0);
        EXPECT_GT(c.y.hi, 0);
        // The points sit on the foot of the axis: their markers on its row.
        EXPECT_EQ(pixel(c.px(an.series[2].mid), c.py(0)), scheme.display_ink);
        show_statistics_view();
        EXPECT_EQ(an.stats.verdict, AN_NOT_TESTABLE);
        // Its reason under the table, in lines that fit beside the histogram, and no level.
        std::vector<int> rows;
        for (int y = chart_rows().plot_top; y < chart_rows().plot_bottom; ++y) rows.push_back(y);
        const int x = layout.display_area.left + 12;
        auto shown = [&](const char* text) {
            for (int y : rows)
                if (text_drawn(x, y, text, scheme.display_ink)) return true;
            return false;
        };
        EXPECT_TRUE(shown("not testable: no run counted"));
        EXPECT_TRUE(shown("anything"));
        EXPECT_FALSE(shown("at the 5 % level, both tails"));
    }
}

// A long series: one stroke a pixel column from its highest to its lowest rate, kept between
// redraws. A new run changes only its own column, as a fresh drawing of all runs would.
TEST(PlotView, ALongSeriesIsOneStrokeAColumnFromItsHighestToItsLowestRate) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        uint64_t seed = 7;
        auto next = [&seed]() {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<int32_t>(seed >> 54); // 0 .. 1023
        };
        for (int i = 0; i < 3000; ++i) add_run(1000, 9500 + next(), 10, 14 * 3600 + 10 * (i + 1));
        show_plot_view();
        acq.view_mode = VIEW_PLOT;
        AnAnalysis an = session_analysis();
        ASSERT_TRUE(!an.decay.found);
        AnPlotAxes axes;
        Chart c = plot_view_chart(an, &axes);
        std::vector<int> top(VIDEO_W, INT32_MAX), bottom(VIDEO_W, INT32_MIN);
        for (const AnSeriesPoint& p : an.series) {
            int x = c.px(p.mid / axes.time_unit), y = c.py(p.rate);
            top[x] = std::min(top[x], y);
            bottom[x] = std::max(bottom[x], y);
        }
        // Ink from each column's top to its bottom and none outside it (the grid, the band and
        // the mean lines are in other colours but in monochrome, where the mean's are ink).
        const int mean_rows[] = {c.py(an.series_rate), c.py(an.series_rate - an.series_rate_sd),
                                 c.py(an.series_rate + an.series_rate_sd)};
        int columns = 0;
        for (int x = c.left + 1; x < c.right; ++x) {
            if (top[x] > bottom[x]) continue;
            ++columns;
            for (int y = c.top + 1; y < c.bottom; ++y) {
                int p = pixel(x, y);
                if (y >= top[x] && y <= bottom[x]) {
                    ASSERT_TRUE(p == scheme.display_ink || p == scheme.plot_line) << x << "," << y;
                } else if (p == scheme.display_ink) {
                    ASSERT_EQ(scheme.plot_line, scheme.display_ink) << x << "," << y;
                    ASSERT_TRUE(std::find(std::begin(mean_rows), std::end(mean_rows), y) !=
                                std::end(mean_rows))
                        << x << "," << y;
                }
            }
        }
        EXPECT_GT(columns, (c.right - c.left) * 9 / 10);
        // One more run: redrawn from the kept columns, it is the picture a
        // first drawing gives.
        add_run(1000, 10400, 10, 14 * 3600 + 10 * 3001);
        redraw_analysis_view();
        uint64_t kept = picture_hash();
        plot_views_init();
        redraw_analysis_view();
        EXPECT_EQ(picture_hash(), kept);
    }
}

// Runs of no counting time are left out, and said so: in the title beside the runs, or, when
// every run is one, in the message instead of "No runs yet".
TEST(PlotView, RunsLeftOutAreCounted) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        add_run(1000, 0, 0);
        add_run(1000, 0, 0);
        show_plot_view();
        const AnAnalysis& none = session_analysis();
        EXPECT_EQ(none.left_out, 2);
        const char* all = "No runs to analyse: every counting time is under 0.005 s";
        EXPECT_STREQ(none.plot_missing, all);
        const Rect& a = layout.display_area;
        int mid = (a.top + a.bottom) / 2 - 4, w = 8 * static_cast<int>(std::strlen(all));
        EXPECT_TRUE(text_drawn((a.left + a.right) / 2 - w / 2, mid, all, scheme.display_ink));
        for (int i = 0; i < 3; ++i) add_run(1000, 5000 + 10 * i, 10, 14 * 3600 + 10 * i);
        redraw_analysis_view();
        const char* title = "3 runs at 1000 V, 2 left out";
        int x0 = a.right - 8 - 8 * static_cast<int>(std::strlen(title));
        EXPECT_TRUE(text_drawn(x0, chart_rows().title_y, title, scheme.display_ink));
    }
}

// Activated silver, ten minutes of 5 s runs: two half-lives, 24.6 s and 142.9 s. The curve
// drawn is their sum, and the line of figures gives both.
TEST(PlotView, TwoHalfLivesAreDrawnAsTheirSum) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        const double k1 = std::log(2.0) / 24.6, k2 = std::log(2.0) / 142.9;
        for (int i = 0; i < 120; ++i) {
            double t0 = 5.0 * i, t1 = t0 + 5;
            double counts = 2000 / k1 * (std::exp(-k1 * t0) - std::exp(-k1 * t1)) +
                            300 / k2 * (std::exp(-k2 * t0) - std::exp(-k2 * t1)) + 2 * 5;
            add_run(1000, std::lround(counts), 5, 14 * 3600 + static_cast<int>(t1));
        }
        show_plot_view();
        const AnAnalysis& an = session_analysis();
        ASSERT_TRUE(an.decay.found) << an.decay_missing;
        ASSERT_EQ(an.decay.components.size(), 2u);
        EXPECT_NEAR(an.decay.components[0].half_life, 24.6, 1.5);
        EXPECT_NEAR(an.decay.components[1].half_life, 142.9, 8);
        char figures[160];
        an_figures_line(an, "\xF1", figures, sizeof figures);
        const char* second = std::strstr(figures, "Half-life");
        ASSERT_NE(second, nullptr) << figures;
        EXPECT_NE(std::strstr(second + 1, "Half-life"), nullptr) << figures;
        AnPlotAxes axes;
        Chart c = plot_view_chart(an, &axes);
        int hits = 0, columns = 0;
        for (int x = c.left + 8; x < c.px(590 / axes.time_unit); x += 17) {
            double t = c.x.lo + (x - c.left - c.pad_x) * (c.x.hi - c.x.lo) /
                                    (c.right - c.left - 2 * c.pad_x);
            int y = c.py(an_decay_rate(an.decay, t * axes.time_unit));
            if (y <= c.top + 1 || y >= c.bottom - 1) continue;
            ++columns;
            bool hit = false;
            for (int dy = -2; dy <= 2; ++dy) hit |= pixel(x, y + dy) == scheme.plot_mark;
            hits += hit;
        }
        EXPECT_GE(columns, 10);
        EXPECT_GE(hits, columns * 3 / 4);
    }
}

// Bars stand centred on the counts they hold: a bin of one count k from k - 1/2 to k + 1/2, a
// bin of w counts from half a count below its first to half a count above its last; the
// Poisson expectation is marked at each bin's centre.
TEST(StatisticsView, HistogramBarsAreCentredOnTheirCounts) {
    const std::vector<int32_t> small = {0, 1, 1, 2, 2, 2, 3, 3, 4, 1, 2, 0, 5, 2, 3, 1, 2, 1, 3, 2};
    const std::vector<int32_t> thirty(std::begin(SERIES), std::end(SERIES));
    struct Case {
        const char* name;
        const std::vector<int32_t>& counts;
        bool unit_bins; // one count a bin
    } cases[] = {{"small counts", small, true}, {"counts about 1000", thirty, false}};
    for (const Case& k : cases) {
        for (const Screen& screen : SCREENS) {
            SCOPED_TRACE(std::string(k.name) + ", " + screen.name);
            start(screen);
            for (int32_t n : k.counts) add_run(1000, n, 10);
            show_statistics_view();
            const AnAnalysis& an = session_analysis();
            const AnHistogram& h = an.histogram;
            ASSERT_FALSE(h.rates);
            ASSERT_EQ(h.width == 1, k.unit_bins) << h.width;
            Chart c = histogram_chart(an);
            EXPECT_EQ(count_colour(c.left, c.top, c.bottom, scheme.display_ink),
                      c.bottom - c.top + 1);
            int bars = 0, marks = 0;
            for (int i = 0; i < h.bins; ++i) {
                SCOPED_TRACE("bin " + std::to_string(i));
                double first = h.lo + i * h.width, last = first + h.width - 1;
                int l = c.px(first - 0.5), r = c.px(last + 0.5), centre = c.px((first + last) / 2);
                ASSERT_GT(r - l, 3);
                int y = c.py(h.expected[i]);
                if (y > c.top + 2 && y < c.bottom - 2)
                    marks += pixel(centre, y) == scheme.plot_mark;
                if (h.count[i] == 0) continue;
                ++bars;
                int top = c.py(h.count[i]);
                EXPECT_EQ(pixel(l, c.bottom - 1), scheme.display_ink) << "its left side";
                EXPECT_EQ(pixel(r, c.bottom - 1), scheme.display_ink) << "its right side";
                EXPECT_GT(ink_in(l, r, top, top, scheme.display_ink), (r - l) / 2) << "its top";
                EXPECT_GE(count_colour(centre, top + 1, c.bottom - 1, scheme.plot_bar),
                          c.bottom - top - 1 - 6)
                    << "filled up to its top; the expectation's line may cross it";
                // Nothing above it but the grid, which is dotted in the bars' colour: looked at
                // in a column of the bar off the grid.
                int x = centre;
                for (int t = 0; t < c.x.ticks; ++t)
                    if (std::abs(c.px(an_axis_tick(c.x, t)) - x) <= 1) x = centre + 2;
                EXPECT_LE(count_colour(x, top - 9, top - 2, scheme.plot_bar), 2)
                    << "nothing above it";
            }
            EXPECT_GE(bars, 4);
            EXPECT_GE(marks, h.bins / 2) << "the expectation at the bins' centres";
            if (k.unit_bins) {
                // The bar of two counts (seven runs) centred on the tick of 2.
                int two = c.px(2);
                EXPECT_EQ(pixel(two, c.py(7) + 2), scheme.plot_bar);
                EXPECT_EQ(pixel(c.px(1.5), c.bottom - 1), scheme.display_ink) << "its edge";
            }
        }
    }
}

// Long counts (ten minutes at 5000 cps): the histogram's tick labels have seven digits, and
// each still stands apart from the next, never read as one long number.
TEST(StatisticsView, LongCountsKeepTheirTickLabelsApart) {
    const int32_t counts[] = {3000141, 2999955, 2999478, 3001719,
                              2998356, 2999282, 2997614, 3000421};
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        for (int32_t n : counts) add_run(1000, n, 600);
        show_statistics_view();
        const AnAnalysis& an = session_analysis();
        ASSERT_GT(an.histogram.bins, 0);
        Chart c = histogram_chart(an);
        ASSERT_GE(c.x.ticks, 3);
        char label[32];
        an_axis_label(c.x, 1, label, sizeof label);
        ASSERT_EQ(std::strlen(label), 7u) << label;
        // The labels' row: groups of ink split by gaps wider than those between letters.
        const int y0 = chart_rows().x_label_y;
        int groups = 0, gap = 99;
        for (int x = c.left - 40; x < layout.display_area.right; ++x) {
            int ink = 0;
            for (int y = y0; y < y0 + CHART_TEXT_H; ++y) ink += pixel(x, y) == scheme.display_ink;
            if (ink == 0) {
                ++gap;
                continue;
            }
            if (gap >= 5) ++groups;
            gap = 0;
        }
        EXPECT_EQ(groups, c.x.ticks);
    }
}

TEST(StatisticsView, TooFewRunsSayWhatIsMissing) {
    start(SCREENS[0]);
    add_run(1000, 1000, 10);
    add_run(1025, 1000, 10);
    show_statistics_view();
    const AnAnalysis& an = session_analysis();
    EXPECT_NE(std::string(an.stats_missing), "");
    EXPECT_EQ(an.histogram.bins, 0);
    // The text in the middle, no histogram's axes.
    const Rect& a = layout.display_area;
    int ink = 0;
    for (int x = a.left + 1; x < a.right; ++x)
        ink += count_colour(x, (a.top + a.bottom) / 2 - 4, (a.top + a.bottom) / 2 + 3,
                            scheme.display_ink);
    EXPECT_GT(ink, 100);
    EXPECT_EQ(count_colour(a.right - 40, chart_rows().plot_top, chart_rows().plot_bottom,
                           scheme.display_ink),
              0);
}

TEST(PlotView, RedrawnAtEachEndOfCountOnlyWhileShown) {
    start(SCREENS[0]);
    show_plot_view();
    uint64_t empty = picture_hash();
    add_run(1000, 5000, 10);
    ASSERT_NE(acq_views.show_analysis, nullptr);
    acq_views.show_analysis();
    uint64_t one = picture_hash();
    EXPECT_NE(one, empty);
    add_run(1000, 5100, 10);
    acq_views.show_analysis();
    EXPECT_NE(picture_hash(), one) << "the second run joins the plot";
    // Another view: the hook leaves the display area alone.
    acq.view_mode = 3;
    uint64_t other = picture_hash();
    add_run(1000, 5200, 10);
    acq_views.show_analysis();
    EXPECT_EQ(picture_hash(), other);
}

TEST(PlotView, TheMeterLeavesWithItsScaleButtons) {
    start(SCREENS[0]);
    acq.rate_unit = 0;
    int before = button_active_count();
    analog_view();
    EXPECT_EQ(button_active_count(), before + 2);
    show_plot_view();
    EXPECT_EQ(scale_up_button, -1);
    EXPECT_EQ(scale_down_button, -1);
    EXPECT_EQ(button_active_count(), before);
    analog_view();
    show_statistics_view();
    EXPECT_EQ(button_active_count(), before);
}

TEST(PlotView, NewEmptiesTheViews) {
    start(SCREENS[0]);
    add_plateau();
    EXPECT_EQ(session_runs().size(), 21u);
    clear_run_rows(); // as New does
    EXPECT_EQ(session_runs().size(), 0u);
    add_run(1000, 10, 1);
    ASSERT_EQ(session_runs().size(), 1u);
    EXPECT_EQ(session_runs()[0].count, 10);
}
