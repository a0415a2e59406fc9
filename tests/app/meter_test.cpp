// The analog meter: needle positions and automatic range steps, the labels and multipliers of
// the ranges, the scale keys, and the needle's points on the drawn scale's ellipse.
#include <cmath>

#include "host/mouse.h"
#include "input/input.h"
#include "screen/vga.h"
#include "tests/app/app_fixture.h"
#include "views/meter.h"

namespace {

struct MeterCase {
    int unit;
    int32_t rate;
    int scale, position;
};

} // namespace

TEST(Meter, RatesMoveTheNeedleAndStepTheRangeUp) {
    const MeterCase cases[] = {
        {0, 5, 0, 50},    {0, 10, 0, 100}, {0, 11, 1, 44}, {0, 3000, 5, 100},
        {1, 600, 0, 120}, {1, 601, 1, 48}, {0, 0, 0, 0},   {0, -7, 0, 0},
    };
    for (const MeterCase& c : cases) {
        start_program_layers();
        acq.rate_unit = static_cast<int16_t>(c.unit);
        draw_meter();
        update_meter(c.rate);
        EXPECT_EQ(meter.meter_scale, c.scale) << "unit " << c.unit << " rate " << c.rate;
        EXPECT_EQ(meter.needle_position, c.position) << "unit " << c.unit << " rate " << c.rate;
    }
}

TEST(Meter, TheRangeNeverStepsDownByItself) {
    start_program_layers();
    acq.rate_unit = 0;
    draw_meter();
    update_meter(90);
    ASSERT_EQ(meter.meter_scale, 2);
    update_meter(0);
    EXPECT_EQ(meter.meter_scale, 2);
    EXPECT_EQ(meter.needle_position, 0);
    EXPECT_EQ(acq.view_mode, 1);
}

TEST(Meter, LabelsAndMultipliers) {
    char text[16];
    meter_label(1, 3, 12, text, sizeof text);
    EXPECT_STREQ(text, "1500");
    meter_label(1, 3, 9, text, sizeof text);
    EXPECT_STREQ(text, "1125");
    meter_label(0, 1, 1, text, sizeof text);
    EXPECT_STREQ(text, "2.5");
    meter_label(0, 1, 5, text, sizeof text);
    EXPECT_STREQ(text, "12.5");
    meter_label(1, 5, 12, text, sizeof text);
    EXPECT_STREQ(text, "1500");
    meter_label(1, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "50");
    EXPECT_EQ(meter_multiplier(1, 3), 10);
    EXPECT_EQ(meter_multiplier(1, 4), 10);
    EXPECT_EQ(meter_multiplier(1, 5), 100);
    EXPECT_EQ(meter_multiplier(1, 2), 0);
    EXPECT_EQ(meter_multiplier(0, 5), 0);
}

TEST(Meter, TheMultiplierLineIsClearedGoingDown) {
    start_program_layers();
    acq.rate_unit = 1;
    draw_meter();
    uint64_t scale2 = 0;
    step_meter_scale(333);
    step_meter_scale(333);
    scale2 = picture_hash();
    step_meter_scale(333); // scale 3: labels 0..1500 and " x 10"
    uint64_t scale3 = picture_hash();
    EXPECT_NE(scale3, scale2);
    step_meter_scale(331);
    EXPECT_EQ(picture_hash(), scale2); // back at scale 2 the multiplier line is gone
}

TEST(Meter, ScaleKeysAtTheEndsRedrawNothing) {
    start_program_layers();
    acq.rate_unit = 0;
    draw_meter();
    uint64_t before = picture_hash();
    step_meter_scale(331);
    EXPECT_EQ(meter.meter_scale, 0);
    EXPECT_EQ(picture_hash(), before);
    for (int i = 0; i < 5; ++i) step_meter_scale(333);
    ASSERT_EQ(meter.meter_scale, 5);
    before = picture_hash();
    step_meter_scale(333);
    EXPECT_EQ(picture_hash(), before);
}

TEST(Meter, NeedleEndsLieOnTheScaleEllipse) {
    for (const char* sw : {"v", "e"}) {
        start_program_layers({sw});
        acq.rate_unit = 0;
        draw_meter();
        double k = layout.aspect_x / 100.0;
        for (int p = 0; p <= meter.meter_span; p += 25) {
            double a = (meter.end_angle - p) * M_PI / 180.0;
            double r = layout.meter_radius - 15;
            EXPECT_NEAR(meter.tip[p].x, layout.pivot_x + r * std::cos(a), 1.5) << sw << " " << p;
            EXPECT_NEAR(meter.tip[p].y, layout.pivot_y - r * k * std::sin(a), 1.5)
                << sw << " " << p;
        }
        // Straight up at the middle position.
        EXPECT_EQ(meter.root[50].x, layout.pivot_x);
    }
}

TEST(Meter, APointerOverTheDisplayAreaLeavesNoTraceOnTheFace) {
    // The pointer stands on the empty dark grey area where the meter's face will be, as it
    // does when the meter is chosen from the keyboard or by a click in the View menu.
    for (int unit : {0, 1}) {
        start_program_layers();
        host_mouse_set(200, 200, 0);
        const Rect& a = layout.display_area;
        fill_box(a.left, a.top, a.right, a.bottom, 8); // shows the pointer afterwards
        mouse_show();
        ASSERT_NE(pixel(201, 205), 8); // the pointer is drawn there
        acq.rate_unit = static_cast<int16_t>(unit);
        draw_meter(); // leaves the pointer hidden: what is there now is the face itself
        for (int y = 200; y < 216; ++y)
            for (int x = 200; x < 210; ++x)
                ASSERT_EQ(pixel(x, y), scheme.display_paper)
                    << "unit " << unit << " at " << x << "," << y;
        mouse_show();
    }
}
