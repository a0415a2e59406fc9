// The Rate view on readings made here: ten minutes shown of the hour kept, scrolling past older
// runs; the caption in the rate unit chosen; the time of day's tick labels.
#include <cmath>
#include <cstring>

#include "host/clock.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "tests/app/app_fixture.h"
#include "views/rateview.h"

namespace {

// Readings a second apart at a steady rate: `seconds` of run `run` from its reset.
void count(int run, int seconds, int cps) {
    acq.runs_done = static_cast<int16_t>(run - 1);
    acq.gross_count = 0;
    for (int s = 1; s <= seconds; ++s) {
        host_advance_to(host_now_us() + 1000000);
        acq.elapsed_time = s * 100;
        acq.gross_count += cps;
        acq.counts_per_second = cps;
        acq.counts_per_minute = cps * 60;
        ASSERT_TRUE(rate_reading_take());
    }
}

void start() {
    start_program_layers({}, HostConfig{}, "wait 100000000\n");
    rundata_init();
    acq.view_mode = 0;
}

} // namespace

TEST(RateView, ShowsTheLastTenMinutesAndScrollsPastOlderRuns) {
    start();
    count(1, 600, 5000); // ten minutes at a high rate
    count(2, 900, 500);  // then fifteen at a tenth of it
    ASSERT_EQ(rate_readings_count(), 1500);
    acq.rate_unit = 0;
    show_rate_view();
    EXPECT_EQ(acq.view_mode, VIEW_RATE);
    const RateViewFrame f = rate_view_frame();
    // The readings of the last ten minutes (each a little over a second after the one before).
    EXPECT_EQ(f.first, 1500 - 600);
    EXPECT_NEAR(f.t_hi - f.t_lo, 600, 1);
    EXPECT_DOUBLE_EQ(f.t_hi, rate_reading(1499).ms / 1000.0) << "ending at the last reading";
    // Ticks in whole minutes, at least five of them.
    EXPECT_GE(f.tick_s, 60);
    EXPECT_LE(f.tick_s, 120);
    // Only the second run is shown, and the axis is scaled to it: 500 cps and its band.
    EXPECT_LT(f.chart.y.hi, 1000);
    EXPECT_GT(f.chart.y.hi, 500);
    EXPECT_GE(f.chart.y.lo, 0);
    const int y500 = f.chart.py(500);
    int line = 0; // the readings' line across the plot at 500 cps
    for (int x = f.chart.left + 5; x < f.chart.right - 5; ++x)
        line += pixel(x, y500) == scheme.display_ink;
    EXPECT_GT(line, (f.chart.right - f.chart.left) * 9 / 10);
    // No boundary: the first run began before the ten minutes shown.
    for (int x = f.chart.left + 1; x < f.chart.right; ++x)
        ASSERT_NE(pixel(x, (f.chart.top + f.chart.bottom) / 2), scheme.plot_mark) << x;
}

TEST(RateView, TheCaptionIsTheCurrentRunsMeanInTheUnitChosen) {
    start();
    char caption[96];
    count(1, 25, 400); // 10000 counts in 25 s: 400 +- 4 cps
    struct Case {
        int unit;
        const char* want;
    } cases[] = {{0, "Mean 400.0 \xF1 4.00 cps over 25.00 s"},
                 {1, "Mean 24000.0 \xF1 240.0 cpm over 25.00 s"}};
    for (const Case& c : cases) {
        acq.rate_unit = static_cast<int16_t>(c.unit);
        rate_view_caption(caption, sizeof caption);
        EXPECT_STREQ(caption, c.want);
    }
}

TEST(RateView, TickLabelsAreTheTimeOfDayWrappedAtMidnight) {
    struct Case {
        double tod;
        int step;
        const char* want;
    } cases[] = {{50400, 10, "14:00:00"}, {50400, 60, "14:00"},     {86405, 1, "00:00:05"},
                 {-1, 5, "23:59:59"},     {86399.6, 1, "00:00:00"}, {3599.4, 600, "00:59"}};
    for (const Case& c : cases) {
        char label[16];
        rate_view_time_label(c.tod, c.step, label, sizeof label);
        EXPECT_STREQ(label, c.want) << c.tod << " " << c.step;
    }
}
