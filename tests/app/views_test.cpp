// The digital views: the big number's seven positions, the small numbers of the boxes, solid
// digits built once, and the Scale buttons leaving with the meter.
#include <cstring>

#include "app/meter.h"
#include "controls/button.h"
#include "link/acq.h"
#include "tests/app/app_fixture.h"

namespace {

// Whether the large digit cell at position n shows a digit (ink pixels) or is cleared.
bool cell_has_ink(int n) {
    int x0 = layout.panel.left + 8 + 80 * n, y0 = layout.panel.top + 1;
    for (int y = y0; y < y0 + layout.big_digit_h; ++y)
        for (int x = x0; x < x0 + 72; ++x)
            if (pixel(x, y) == scheme.display_ink) return true;
    return false;
}

} // namespace

TEST(DigitalView, GrossCountFillsTheRightmostPositions) {
    start_program_linked(); // the views read the counter
    acq.gross_count = 12345;
    show_digital_view(true, 3);
    show_big_number(static_cast<int16_t>(layout.panel.left + 8),
                    static_cast<int16_t>(layout.panel.top + 1), "12345");
    EXPECT_FALSE(cell_has_ink(0));
    EXPECT_FALSE(cell_has_ink(1));
    for (int n = 2; n <= 6; ++n) EXPECT_TRUE(cell_has_ink(n)) << n;
}

TEST(DigitalView, LongNumbersShowTheirLastSevenDigits) {
    start_program_linked(); // the views read the counter
    show_digital_view(true, 2);
    int16_t x = static_cast<int16_t>(layout.panel.left + 8),
            y = static_cast<int16_t>(layout.panel.top + 1);
    show_big_number(x, y, "2345678");
    std::vector<uint8_t> expected(host_fb(), host_fb() + VIDEO_W * host_video_height());
    show_big_number(x, y, "12345678");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), host_fb()));
}

TEST(DigitalView, DigitsAreSolidAndBuiltOnce) {
    start_program_linked();                  // the views read the counter
    const int builds = digit_images_built(); // earlier tests in this process built them too
    show_digital_view(true, 3);
    EXPECT_EQ(digit_images_built(), builds + 1);
    int16_t x = static_cast<int16_t>(layout.panel.left + 8),
            y = static_cast<int16_t>(layout.panel.top + 1);
    show_big_number(x, y, "8888888");
    // A solid 8 has far more ink than its outline: count across one digit cell.
    int ink = 0;
    for (int yy = y; yy < y + layout.big_digit_h; ++yy)
        for (int xx = x; xx < x + 72; ++xx) ink += pixel(xx, yy) == scheme.display_ink;
    EXPECT_GT(ink, 72 * layout.big_digit_h / 5);
    // The fill stayed inside the glyph: the cell's corners are paper.
    EXPECT_EQ(pixel(x, y), scheme.display_paper);
    EXPECT_EQ(pixel(x + 71, y + layout.big_digit_h - 1), scheme.display_paper);
    show_digital_view(false, 2);
    EXPECT_EQ(digit_images_built(), builds + 1);
}

TEST(DigitalView, ElapsedTimeShowsInSevenCellsAndABlank) {
    start_program_linked(); // the views read the counter
    acq.elapsed_time = 123456;
    show_digital_view(true, 3);
    // The eighth cell gets the blank image: no ink there.
    int x0 = layout.elapsed_box.left + 4 + 7 * layout.small_digit_w;
    int y0 = layout.elapsed_box.top + 8;
    int ink = 0;
    for (int y = y0; y < y0 + layout.small_digit_h - 16; ++y)
        for (int x = x0 + 2; x < x0 + layout.small_digit_w; ++x)
            ink += pixel(x, y) == scheme.display_ink;
    EXPECT_EQ(ink, 0);
    int first = 0;
    for (int y = y0; y < y0 + layout.small_digit_h - 16; ++y)
        for (int x = x0 - 7 * layout.small_digit_w; x < x0 - 6 * layout.small_digit_w; ++x)
            first += pixel(x, y) == scheme.display_ink;
    EXPECT_GT(first, 0);
}

TEST(DigitalView, LeavingTheMeterRemovesBothScaleButtons) {
    start_program_linked(); // the views read the counter
    acq.rate_unit = 1;
    int before = button_active_count();
    analog_view();
    analog_view(); // Analog CPS then CPM: still one pair
    EXPECT_EQ(button_active_count(), before + 2);
    EXPECT_GE(scale_up_button, 0);
    EXPECT_GE(scale_down_button, 0);
    show_digital_view(true, 2);
    EXPECT_EQ(scale_up_button, -1);
    EXPECT_EQ(scale_down_button, -1);
    EXPECT_EQ(button_active_count(), before);
    EXPECT_EQ(acq.view_mode, 2);
}

TEST(VoltageRamp, RunsLeftTo1200Volts) {
    const struct { int16_t volts, runs; } cases[] = {{0, 49}, {1200, 1}, {1100, 5}, {1000, 9}};
    for (const auto& c : cases) {
        start_program_layers();
        acq.high_voltage = c.volts;
        voltage_ramp(true);
        EXPECT_TRUE(acq.ramp_on);
        EXPECT_EQ(acq.remaining_runs, c.runs) << c.volts;
        voltage_ramp(false);
        EXPECT_FALSE(acq.ramp_on);
        EXPECT_EQ(acq.remaining_runs, 0);
        voltage_ramp(false); // already off: only the voltage is redrawn
        EXPECT_EQ(acq.remaining_runs, 0);
    }
}
