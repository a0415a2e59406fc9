// The report's figure, checked on its PNG: the title, the plot with a margin so that no point is
// cut, points above the axis as arrows with their values, the plateau's marks told apart by
// their dashes, the legend, a series' histogram centred on its counts with the Poisson
// expectation, and a decay without a mean band, its curve only over the runs and a second panel
// on a logarithmic axis.
#include <cairo.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "report/report.h"

namespace fs = std::filesystem;

namespace {

const fs::path FIXTURES = fs::path(PELKORA_SOURCE_DIR) / "tests" / "report";

// A figure drawn from a run file, as a PNG, read back with its layout.
struct Figure {
    std::vector<AnRun> runs;
    AnAnalysis an;
    ReportFigureLayout layout;
    cairo_surface_t* png = nullptr;
    const double s = REPORT_PNG_DPI / 72; // pixels a point

    explicit Figure(const fs::path& tsv) {
        std::string error;
        EXPECT_TRUE(report_read(tsv.string(), runs, error)) << error;
        EXPECT_TRUE(an_analyse(runs, an));
        layout = report_figure_layout(an);
        fs::path out = fs::path(PELKORA_BINARY_DIR) / "sessions" / "figure";
        fs::create_directories(out);
        out /= tsv.stem().string() + ".png";
        EXPECT_TRUE(report_figure(an, out.string(), error,
                                  report_figure_title(tsv.filename().string(), runs)))
            << error;
        png = cairo_image_surface_create_from_png(out.c_str());
        EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    }
    ~Figure() { cairo_surface_destroy(png); }

    // The colour at a point of the page, 0xRRGGBB.
    uint32_t at(double x, double y) const {
        int px = static_cast<int>(x * s), py = static_cast<int>(y * s);
        if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(png) ||
            py >= cairo_image_surface_get_height(png))
            return 0xFFFFFF;
        const unsigned char* row =
            cairo_image_surface_get_data(png) + py * cairo_image_surface_get_stride(png);
        return reinterpret_cast<const uint32_t*>(row)[px] & 0xFFFFFF;
    }
};

int red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
bool dark(uint32_t c) {
    return red(c) < 90 && green(c) < 90 && blue(c) < 90;
}
bool reddish(uint32_t c) {
    return red(c) > 150 && green(c) < 90 && blue(c) < 90;
}

// Data to page points on a panel (the layout's rule: data lie REPORT_FIGURE_PAD inside).
double x_of(const ReportFigurePanel& p, double v) {
    return p.left + p.pad_x + (v - p.x.lo) / (p.x.hi - p.x.lo) * (p.right - p.left - 2 * p.pad_x);
}
double y_of(const ReportFigurePanel& p, double rate) {
    double v = p.log_y ? std::log10(rate) : rate;
    return p.bottom - REPORT_FIGURE_PAD -
           (v - p.y.lo) / (p.y.hi - p.y.lo) * (p.bottom - p.top - 2 * REPORT_FIGURE_PAD);
}

// Pixels matching a test in a rectangle of the page, in points.
template <typename Test>
int pixels(const Figure& f, double x0, double x1, double y0, double y1, Test test) {
    int n = 0;
    for (int py = static_cast<int>(y0 * f.s); py <= static_cast<int>(y1 * f.s); ++py)
        for (int px = static_cast<int>(x0 * f.s); px <= static_cast<int>(x1 * f.s); ++px)
            n += test(f.at((px + 0.5) / f.s, (py + 0.5) / f.s));
    return n;
}

// The lengths in pixels of the runs of matching pixels down a column, partial end runs left out.
template <typename Test>
std::vector<int> column_runs(const Figure& f, double x, double y0, double y1, Test test) {
    std::vector<int> runs;
    int run = 0;
    bool first = true;
    for (int py = static_cast<int>(y0 * f.s); py <= static_cast<int>(y1 * f.s); ++py) {
        if (test(f.at(x, (py + 0.5) / f.s))) {
            ++run;
        } else if (run > 0) {
            if (!first) runs.push_back(run);
            first = false;
            run = 0;
        } else {
            first = false;
        }
    }
    return runs;
}

// Runs of ten seconds back to back from 10:00:00 am on Thu Jan 05 1995, written as the program
// writes them.
fs::path write_runs(const std::string& name, const std::vector<int64_t>& counts) {
    fs::path dir = fs::path(PELKORA_BINARY_DIR) / "sessions" / "figure";
    fs::create_directories(dir);
    fs::path file = dir / name;
    std::ofstream out(file, std::ios::binary);
    out << AN_RUN_FILE_HEADER << "\r\n";
    for (size_t i = 0; i < counts.size(); ++i) {
        int end = 36000 + 10 * static_cast<int>(i + 1);
        char row[128];
        std::snprintf(row, sizeof row, "%-4zu\t%-6d\t%-7lld\t%-6.2f\t%d:%02d:%02d am\t%s\r\n",
                      i + 1, 950, static_cast<long long>(counts[i]), 10.0, end / 3600,
                      end / 60 % 60, end % 60, "Thu Jan 05 1995");
        out << row;
    }
    return file;
}

} // namespace

TEST(Figure, TheTitleSaysWhatFileAndWhen) {
    struct Case {
        const char* file;
        const char* what;
        const char* about;
    } cases[] = {
        {"plateau.tsv", "Plateau: rate against voltage",
         "plateau.tsv · 21 runs at 21 voltages · first run Thu Jan 05 1995 10:00 am"},
        {"series.tsv", "Counting statistics: rate against time at 950 V",
         "series.tsv · 5 runs at 950 V · first run Sat Jan 07 1995 11:59 pm"},
        {"decay.tsv", "Decay: rate against time at 950 V",
         "decay.tsv · 40 runs at 950 V · first run Fri Jan 06 1995 1:50 pm"},
    };
    for (const Case& k : cases) {
        std::vector<AnRun> runs;
        std::string error;
        ASSERT_TRUE(report_read((FIXTURES / k.file).string(), runs, error)) << error;
        AnAnalysis an;
        ASSERT_TRUE(an_analyse(runs, an));
        ReportFigureHeading h = report_figure_heading(an, report_figure_title(k.file, runs));
        EXPECT_EQ(h.what, k.what);
        EXPECT_EQ(h.about, k.about);
        char figures[256];
        an_figures_line(an, "±", figures, sizeof figures);
        EXPECT_EQ(h.figures, figures);
        // Runs without start times have no date to give.
        for (AnRun& r : runs) r.start_known = false;
        h = report_figure_heading(an, report_figure_title(k.file, runs));
        EXPECT_EQ(h.about.find("first run"), std::string::npos) << h.about;
    }
}

TEST(Figure, APlateauWithItsMarksTitleAndLegend) {
    Figure f(FIXTURES / "plateau.tsv");
    const ReportFigureLayout& l = f.layout;
    const ReportFigurePanel& p = l.main;
    const AnPlateau& pl = f.an.plateau;
    ASSERT_TRUE(pl.found);
    ASSERT_TRUE(pl.breakdown);
    EXPECT_EQ(cairo_image_surface_get_width(f.png), std::lround(REPORT_FIGURE_WIDTH * f.s));
    EXPECT_EQ(cairo_image_surface_get_height(f.png), std::lround(l.height * f.s));
    EXPECT_EQ(f.at(3, 3), 0xFFFFFFu) << "white paper";
    EXPECT_GT(pixels(f, p.left, p.left + 150, 8, 20, dark), 300) << "the title";
    EXPECT_GT(pixels(f, p.left, p.right, l.legend_y, l.legend_y + 20, dark), 300) << "a legend";

    // The plateau's band from 875 V to 1100 V, white outside it.
    double mid = (p.top + p.bottom) / 2 + 9;
    uint32_t band = f.at(x_of(p, 1060), mid);
    EXPECT_NE(band, 0xFFFFFFu);
    EXPECT_GT(green(band), red(band));
    EXPECT_EQ(f.at(x_of(p, 860), mid), 0xFFFFFFu);
    EXPECT_EQ(f.at(x_of(p, 1110), mid), 0xFFFFFFu);
    // The operating voltage: a solid red line, and "operating 950 V" in red right of it.
    double op = x_of(p, pl.operating_v);
    EXPECT_EQ(pl.operating_v, 950);
    EXPECT_EQ(column_runs(f, op, p.top + 60, p.bottom - 2, reddish).size(), 0u) << "unbroken";
    EXPECT_GT(pixels(f, op - 0.3, op + 0.3, p.top + 60, p.bottom - 2, reddish), 400);
    EXPECT_GT(pixels(f, op + 3, op + 70, p.bottom - 60, p.bottom - 2, reddish), 100)
        << "its label, low in the plot where a plateau leaves room";
    // Plateau ends dashed (4 pt on, 2 off), the breakdown dash-dotted (6, 2, 1.2, 2), above
    // the points and under the values of those above the axis.
    auto green_line = [](uint32_t c) { return green(c) > 90 && red(c) < 60 && blue(c) < 60; };
    auto orange = [](uint32_t c) {
        return red(c) > 180 && green(c) > 80 && green(c) < 160 && blue(c) < 60;
    };
    double y0 = p.top + 28, y1 = y_of(p, 750);
    for (double v : {pl.first_v, pl.last_v}) {
        std::vector<int> runs = column_runs(f, x_of(p, v), y0, y1, green_line);
        ASSERT_GE(runs.size(), 3u) << v;
        for (int n : runs) EXPECT_NEAR(n, 4 * f.s, 2) << v << " V: dashes";
    }
    std::vector<int> dots = column_runs(f, x_of(p, pl.breakdown_v), y0, y1, orange);
    ASSERT_GE(dots.size(), 3u);
    EXPECT_NEAR(*std::min_element(dots.begin(), dots.end()), 1.2 * f.s, 2) << "the dot";
    EXPECT_NEAR(*std::max_element(dots.begin(), dots.end()), 6 * f.s, 2) << "the dash";

    // Points above the axis (1460 and 3265 cps over an axis to 1200): an arrow at the top and
    // the value under it; the curve to them leaves through the frame and never runs along it.
    int above = 0;
    for (const AnPoint& pt : f.an.points) {
        if (pt.rate <= p.y.hi) continue;
        ++above;
        double x = x_of(p, pt.volts);
        EXPECT_TRUE(dark(f.at(x, p.top + 4))) << pt.volts << " V: the arrow";
        EXPECT_GT(pixels(f, x - 15, x + 15, p.top + 8, p.top + 26, dark), 40)
            << pt.volts << " V: its value";
    }
    EXPECT_EQ(above, 2);
    auto grey = [](uint32_t c) { return red(c) < 200 && red(c) > 60 && red(c) == green(c); };
    // Right of the first value's label, where a line held at the axis' top would run.
    EXPECT_EQ(pixels(f, x_of(p, 1175) + 10, x_of(p, 1200) - 4, y_of(p, p.y.hi) - 1,
                     y_of(p, p.y.hi) + 1, grey),
              0)
        << "no level line along the top";
    // No point cut at the frame: the one at 700 V and no counts shows whole, inside it.
    double x700 = x_of(p, 700), y_zero = y_of(p, 0);
    EXPECT_GT(x700 - p.left, 3);
    EXPECT_TRUE(dark(f.at(x700 - 1.2, y_zero)));
    EXPECT_TRUE(dark(f.at(x700, y_zero + 1.2)));
}

TEST(Figure, ASeriesHasItsHistogramCentredOnItsCounts) {
    // Small counts: bins of one count each.
    fs::path file = write_runs("small.tsv", {3, 1, 2, 0, 2, 4, 1, 2, 3, 2, 5, 1, 2, 3, 0, 2});
    Figure f(file);
    const ReportFigureLayout& l = f.layout;
    ASSERT_TRUE(l.second);
    ASSERT_FALSE(l.lower.log_y);
    const AnHistogram& h = f.an.histogram;
    ASSERT_EQ(h.width, 1);
    const ReportFigurePanel& p = l.lower;
    auto bar_grey = [](uint32_t c) { return red(c) == green(c) && red(c) > 180 && red(c) < 230; };
    for (int i = 0; i < h.bins; ++i) {
        int k = static_cast<int>(h.lo) + i;
        SCOPED_TRACE(k);
        double x = x_of(p, k), foot = y_of(p, 0);
        if (h.count[i] > 0) {
            // The bar spans k - 1/2 .. k + 1/2 and stands as tall as its runs.
            EXPECT_TRUE(bar_grey(f.at(x, foot - 2)));
            EXPECT_TRUE(bar_grey(f.at(x_of(p, k - 0.4), foot - 2)));
            EXPECT_TRUE(bar_grey(f.at(x_of(p, k + 0.4), foot - 2)));
            // Its top, looked at a third of a count right of its middle, clear of the
            // expectation's line.
            double xt = x_of(p, k + 0.3), top = y_of(p, h.count[i]);
            double line =
                i + 1 < h.bins ? 0.7 * h.expected[i] + 0.3 * h.expected[i + 1] : h.expected[i];
            if (std::fabs(y_of(p, line) - top) > 3) {
                EXPECT_TRUE(bar_grey(f.at(xt, top + 1.5)));
                EXPECT_FALSE(bar_grey(f.at(xt, top - 1.5)));
            }
        }
        // The Poisson expectation marked on the integer.
        EXPECT_TRUE(reddish(f.at(x, y_of(p, h.expected[i])))) << h.expected[i];
    }
    // The main panel: the mean rate's line and its band of one standard deviation.
    const ReportFigurePanel& m = l.main;
    uint32_t mean = f.at((m.left + m.right) / 2 + 3, y_of(m, f.an.series_rate));
    EXPECT_GT(blue(mean), 150);
    EXPECT_LT(red(mean), 100);
    uint32_t band =
        f.at((m.left + m.right) / 2 + 3, y_of(m, f.an.series_rate + f.an.series_rate_sd / 2));
    EXPECT_GT(blue(band), red(band));
    EXPECT_NE(band, 0xFFFFFFu);
}

TEST(Figure, ADecayHasNoBandItsCurveOverTheRunsAndALogarithmicPanel) {
    // 23 runs of 10 s back to back: 500 cps halving every 60 s, over 10 cps.
    std::vector<int64_t> counts;
    const double k = std::log(2.0) / 60;
    for (int i = 0; i < 23; ++i) {
        double t0 = 10.0 * i, t1 = t0 + 10;
        counts.push_back(std::llround(500 / k * (std::exp(-k * t0) - std::exp(-k * t1)) + 100));
    }
    Figure f(write_runs("decay_23.tsv", counts));
    ASSERT_TRUE(f.an.decay.found) << f.an.decay_missing;
    const ReportFigureLayout& l = f.layout;
    const ReportFigurePanel& m = l.main;
    double unit = l.axes.time_unit;
    double end = x_of(m, 230 / unit);
    ASSERT_GT(x_of(m, m.x.hi) - end, 20) << "the axis goes on after the runs";
    auto band = [](uint32_t c) { return c != 0xFFFFFFu && blue(c) > red(c) + 20; };
    EXPECT_EQ(pixels(f, m.left + 1, m.right - 1, m.top + 1, m.bottom - 1, band), 0) << "no band";
    EXPECT_EQ(pixels(f, end + 2, m.right - 1, m.top + 1, m.bottom - 1, reddish), 0)
        << "no curve after the runs";
    EXPECT_GT(pixels(f, end - 20, end - 1, m.top + 1, m.bottom - 1, reddish), 20);
    // The second panel: rates on a logarithmic axis, the first run where log10 puts it.
    ASSERT_TRUE(l.second);
    const ReportFigurePanel& lg = l.lower;
    ASSERT_TRUE(lg.log_y);
    EXPECT_GT(lg.top, m.bottom);
    const AnSeriesPoint &first = f.an.series.front(), &last = f.an.series.back();
    for (const AnSeriesPoint* pt : {&first, &last}) {
        double x = x_of(lg, pt->mid / unit), y = y_of(lg, pt->rate);
        EXPECT_GT(y, lg.top);
        EXPECT_LT(y, lg.bottom);
        EXPECT_TRUE(dark(f.at(x + 0.8, y)) || reddish(f.at(x + 0.8, y))) << pt->rate;
    }
    // From about 480 cps to 47 cps the points fall a decade, half the axis' two.
    EXPECT_NEAR(lg.y.hi - lg.y.lo, 2, 1e-9);
    EXPECT_GT(y_of(lg, last.rate) - y_of(lg, first.rate), 0.4 * (lg.bottom - lg.top));
}
