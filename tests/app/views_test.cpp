// The digital views: the big number's seven positions, the small numbers of the boxes, solid
// digits built once, and the Scale buttons leaving with the meter.
#include <cstring>

#include "controls/button.h"
#include "link/series.h"
#include "tests/app/app_fixture.h"
#include "views/meter.h"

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

// Whether the large digit cell n shows a bar across its middle and paper above and below it
// (every digit has ink a quarter and three quarters up its cell).
bool cell_is_bar(int n) {
    const int x0 = layout.panel.left + 8 + 80 * n, y0 = layout.panel.top + 1;
    const int h = layout.big_digit_h;
    for (int x = x0; x < x0 + 72; ++x)
        if (pixel(x, y0 + h / 4) != scheme.display_paper ||
            pixel(x, y0 + 3 * h / 4) != scheme.display_paper)
            return false;
    return pixel(x0 + 36, y0 + h / 2) == scheme.display_ink;
}

// The pixels of a rectangle, to compare what two drawings left there.
std::vector<uint8_t> area(int x0, int y0, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) out.push_back(static_cast<uint8_t>(pixel(x, y)));
    return out;
}

TEST(DigitalView, NumbersLongerThanSevenShowTheOverflowMark) {
    start_program_linked(); // the views read the counter
    show_digital_view(true, 2);
    int16_t x = static_cast<int16_t>(layout.panel.left + 8),
            y = static_cast<int16_t>(layout.panel.top + 1);
    for (const char* text : {"12345678", "-1234567", "2147483647"}) {
        show_big_number(x, y, "8888888");
        show_big_number(x, y, text);
        for (int n = 0; n < 7; ++n) EXPECT_TRUE(cell_is_bar(n)) << text << " cell " << n;
    }
    show_big_number(x, y, "1234567"); // seven digits still fit
    for (int n = 0; n < 7; ++n) EXPECT_FALSE(cell_is_bar(n)) << n;
}

TEST(DigitalView, ANegativeNumberKeepsItsSign) {
    start_program_linked(); // the views read the counter
    show_digital_view(true, 2);
    int16_t x = static_cast<int16_t>(layout.panel.left + 8),
            y = static_cast<int16_t>(layout.panel.top + 1);
    show_big_number(x, y, "5");
    const auto five = area(x + 80 * 6, y, 72, layout.big_digit_h);
    show_big_number(x, y, "-5");
    EXPECT_TRUE(cell_is_bar(5));
    EXPECT_EQ(area(x + 80 * 6, y, 72, layout.big_digit_h), five);
    for (int n = 0; n < 5; ++n) EXPECT_FALSE(cell_has_ink(n)) << n;
}

// The small digit cells of the Elapsed Time box: whether cell i holds a bar across the middle
// of the digits' height, with paper at the digits' top and bottom rows.
bool small_cell_is_bar(int i) {
    const int x0 = layout.elapsed_box.left + 4 + i * layout.small_digit_w;
    const int y0 = layout.elapsed_box.top + 8, mid = y0 + (layout.small_digit_h - 15) / 2;
    int ink = 0;
    for (int x = x0 + 4; x < x0 + layout.small_digit_w - 4; ++x)
        ink += pixel(x, mid) == scheme.display_ink;
    return ink == layout.small_digit_w - 8 && pixel(x0 + 10, mid - 8) == scheme.display_paper &&
           pixel(x0 + 10, mid + 8) == scheme.display_paper;
}

TEST(DigitalView, AnElapsedTimeTooLongForItsBoxShowsTheOverflowMark) {
    start_program_linked();     // the views read the counter
    acq.elapsed_time = 9999999; // 99999.99 s: eight cells, the most the box holds
    show_digital_view(true, 3);
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(small_cell_is_bar(i)) << i;
    acq.elapsed_time = 10000000; // 100000.00 s
    show_elapsed_box_value();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(small_cell_is_bar(i)) << i;
    acq.elapsed_time = -50; // -0.50 s: the sign, then the digits
    show_elapsed_box_value();
    EXPECT_TRUE(small_cell_is_bar(0));
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(small_cell_is_bar(i)) << i;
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
        series_ramp(true);
        EXPECT_TRUE(acq.ramp_on);
        EXPECT_EQ(acq.remaining_runs, c.runs) << c.volts;
        series_ramp(false);
        EXPECT_FALSE(acq.ramp_on);
        EXPECT_EQ(acq.remaining_runs, 0);
        series_ramp(false); // already off: only the voltage is redrawn
        EXPECT_EQ(acq.remaining_runs, 0);
    }
}
