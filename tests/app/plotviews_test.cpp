// The Plot and Statistics views on known runs, in both layouts and in monochrome: the axes,
// a point's error bar, the marked operating voltage, the histogram's bars, the fitted decay,
// the text shown when there is too little to analyse, and the way in and out of the views.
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

int count_colour(int x, int y0, int y1, int colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += pixel(x, y) == colour;
    return n;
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
        start(screen);
        add_plateau();
        show_plot_view();
        const AnAnalysis& an = session_analysis();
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
        int want = 0;
        for (const char* p = figures; *p; ++p)
            for (int r = 0; r < 8; ++r)
                want += __builtin_popcount(host_font(8)[static_cast<uint8_t>(*p) * 8 + r]);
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

TEST(StatisticsView, HistogramBarsStandAtTheirCounts) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        start(screen);
        for (int32_t n : SERIES) add_run(1000, n, 10);
        show_statistics_view();
        const AnAnalysis& an = session_analysis();
        ASSERT_EQ(an.stats.n, 30);
        const AnHistogram& h = an.histogram;
        ASSERT_GT(h.bins, 3);
        Chart c = histogram_chart(an);
        EXPECT_EQ(count_colour(c.left, c.top, c.bottom, scheme.display_ink), c.bottom - c.top + 1);
        int bars = 0;
        for (int i = 0; i < h.bins; ++i) {
            SCOPED_TRACE("bin " + std::to_string(i));
            int l = c.px(h.lo + i * h.width), r = c.px(h.lo + (i + 1) * h.width);
            int mid = (l + r) / 2;
            ASSERT_GT(r - l, 3);
            bool grid = false;
            for (int t = 0; t < c.x.ticks; ++t) grid |= c.px(an_axis_tick(c.x, t)) == mid;
            if (h.count[i] == 0) {
                if (!grid) {
                    EXPECT_NE(pixel(mid, c.bottom - 2), scheme.plot_bar);
                }
                continue;
            }
            ++bars;
            int top = c.py(h.count[i]), edge = 0;
            for (int xx = l; xx <= r; ++xx) edge += pixel(xx, top) == scheme.display_ink;
            EXPECT_GT(edge, (r - l) / 2) << "the bar's top";
            EXPECT_EQ(pixel(l, c.bottom - 1), scheme.display_ink) << "its left side";
            // Filled up to its top; the expectation's line may cross it.
            EXPECT_GE(count_colour(mid, top + 1, c.bottom - 1, scheme.plot_bar),
                      c.bottom - top - 1 - 6);
            EXPECT_NE(pixel(mid, top - 3), scheme.plot_bar) << "nothing above it";
        }
        EXPECT_GE(bars, 4);
        // The Poisson expectation over the bars, in the mark colour, at the middle bins.
        int marks = 0;
        for (int i = 0; i < h.bins; ++i) {
            int x = c.px(h.lo + (i + 0.5) * h.width), y = c.py(h.expected[i]);
            if (y > c.top + 2 && y < c.bottom - 2) marks += pixel(x, y) == scheme.plot_mark;
        }
        EXPECT_GE(marks, h.bins / 2);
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
