// The status panel's values under the mouse pointer: a value rewritten where the pointer stands
// must still read right once the pointer has moved away.
#include <cstring>
#include <vector>

#include "app/mainscreen.h"
#include "controls/button.h"
#include "host/mouse.h"
#include "input/input.h"
#include "screen/vga.h"
#include "tests/app/app_fixture.h"

namespace {

struct ValueCase {
    const char* name;
    void (*show)();
    int x, row; // where the value is written: pixel x and status panel row
    void (*change)();
};

std::vector<uint8_t> area(int x, int y) {
    std::vector<uint8_t> px;
    for (int yy = y; yy < y + 16; ++yy)
        for (int xx = x; xx < x + 40; ++xx) px.push_back(static_cast<uint8_t>(pixel(xx, yy)));
    return px;
}

} // namespace

TEST(StatusPanel, AValueWrittenUnderThePointerReadsRightAfterItMoves) {
    const ValueCase cases[] = {
        {"preset time", show_preset_time, 120, 0, [] { acq.preset_time = 900000; }},
        {"count", show_count, 304, 1, [] { acq.gross_count = 258; }},
        {"elapsed time", show_elapsed_time, 304, 0, [] { acq.elapsed_time = 123456; }},
        {"cpm", show_cpm, 448, 0, [] { acq.counts_per_minute = 7008; }},
        {"voltage", show_voltage, 592, 0, [] { acq.high_voltage = 1125; }},
        {"runs", show_runs, 592, 1, [] { acq.runs_done = 47; }},
    };
    for (const ValueCase& c : cases) {
        start_program_layers();
        int y = layout.status_y[c.row];
        c.show(); // the old value, with the pointer elsewhere
        host_mouse_set(c.x + 2, y, 0);
        mouse_show();
        c.change();
        c.show(); // the new value, written where the pointer stands
        host_mouse_set(100, 200, 0);
        mouse_cursor(MC_TRACK); // the pointer moves away
        mouse_hide();
        std::vector<uint8_t> seen = area(c.x, y);
        c.show(); // the same value once more, the pointer out of the way
        std::vector<uint8_t> clean = area(c.x, y);
        int differing = 0;
        for (size_t i = 0; i < seen.size(); ++i) differing += seen[i] != clean[i];
        EXPECT_EQ(differing, 0) << c.name;
    }
}

namespace {

// Whether text is drawn at pixel (x, y) in the attribute's colours, in the screen's cell font.
bool text_at(int x, int y, const char* text, uint8_t attr) {
    const uint8_t* font = host_font(cell_h);
    for (int i = 0; text[i]; ++i)
        for (int r = 0; r < cell_h; ++r)
            for (int c = 0; c < 8; ++c) {
                bool ink = font[static_cast<uint8_t>(text[i]) * cell_h + r] & (0x80 >> c);
                if (pixel(x + 8 * i + c, y + r) != (ink ? (attr & 15) : (attr >> 4))) return false;
            }
    return true;
}

std::vector<uint8_t> screen_copy() {
    return {host_fb(), host_fb() + VIDEO_W * host_video_height()};
}

} // namespace

TEST(PopupBox, FrameTitleBarAndTitleWhereTheCellsSay) {
    start_program_layers();
    fill_box(0, 0, 639, 479, 8);
    ASSERT_EQ(popup_box(15, 5, 50, 12, "Preset Counts", 1), 1);
    EXPECT_EQ(pixel(120, 80), scheme.popup_frame);
    EXPECT_EQ(pixel(520, 272), scheme.popup_frame);
    EXPECT_EQ(pixel(521, 273), 8);                      // nothing drawn outside the box
    EXPECT_EQ(pixel(300, 81), scheme.popup_title_fill); // the title bar
    EXPECT_EQ(pixel(300, 99), scheme.popup_frame);      // its separator line
    EXPECT_EQ(pixel(300, 150), scheme.popup_fill);
    EXPECT_TRUE(text_at(272, 83, "Preset Counts", scheme.popup_title_attr));
    EXPECT_EQ(popup_depth, 0);
    EXPECT_EQ(popup_box(15, 5, 50, 12, "", 0), 1);
    EXPECT_EQ(popup_depth, -1);
    EXPECT_EQ(popup_box(15, 5, 50, 12, "", 0), 0); // nothing open: nothing to close
    EXPECT_EQ(popup_depth, -1);
}

TEST(PopupBox, NestedBoxesCloseBackToTheSameScreen) {
    for (const char* sw : {"v", "e"}) {
        start_program_layers({sw});
        fill_box(0, 0, 639, static_cast<int16_t>(screen_max_y), 8);
        for (int x = 0; x < 640; x += 7) draw_line(x, 0, 639 - x, screen_max_y, x % 16);
        std::vector<uint8_t> before = screen_copy();
        ASSERT_EQ(popup_box(15, 5, 50, 12, "High Voltage", 1), 1);
        std::vector<uint8_t> outer = screen_copy();
        ASSERT_EQ(popup_box(15, 5, 50, 6, "Error Window", 1), 1);
        EXPECT_EQ(popup_depth, 1);
        EXPECT_EQ(popup_box(15, 5, 50, 6, "", 0), 1);
        EXPECT_TRUE(screen_copy() == outer) << sw;
        EXPECT_EQ(popup_box(15, 5, 50, 12, "", 0), 1);
        EXPECT_TRUE(screen_copy() == before) << sw;
    }
}

TEST(StatusPanel, AShorterValueLeavesNoDigitsOfTheLongerOne) {
    start_program_layers();
    acq.preset_time = 900000;
    show_preset_time();
    EXPECT_TRUE(text_at(120, layout.status_y[0], "900000", scheme.value_attr));
    acq.preset_time = 5;
    show_preset_time();
    EXPECT_TRUE(text_at(120, layout.status_y[0], "5     ", scheme.value_attr));
    acq.elapsed_time = 123456;
    show_elapsed_time();
    EXPECT_TRUE(text_at(304, layout.status_y[0], "1234.56 ", scheme.value_attr));
    acq.ramp_on = true;
    acq.high_voltage = 1000;
    show_voltage();
    EXPECT_TRUE(text_at(592, layout.status_y[0], "1000 ", scheme.alert_attr));
}

// Each value has the place of its format's width; a longer one shows the overflow mark there,
// as the digital views and the run table do, and never reaches the next label.
TEST(StatusPanel, AValueLongerThanItsPlaceShowsTheOverflowMark) {
    const struct {
        const char* name;
        void (*show)();
        int x, row;
        void (*fits)();     // the longest value the place holds
        void (*too_long)(); // one character more
        const char *shown, *mark;
    } cases[] = {
        {"preset time", show_preset_time, 120, 0, [] { acq.preset_time = 999999; },
         [] { acq.preset_time = 1000000; }, "999999", "------"},
        {"preset count", show_preset_count, 120, 1, [] { acq.preset_counts = -99999; },
         [] { acq.preset_counts = -100000; }, "-99999", "------"},
        {"elapsed time", show_elapsed_time, 304, 0, [] { acq.elapsed_time = 9999999; },
         [] { acq.elapsed_time = 10000000; }, "99999.99", "--------"},
        {"count", show_count, 304, 1, [] { acq.gross_count = 99999999; },
         [] { acq.gross_count = INT32_MAX; }, "99999999", "--------"},
        {"cpm", show_cpm, 448, 0, [] { acq.counts_per_minute = 99999999; },
         [] { acq.counts_per_minute = 100000000; }, "99999999", "--------"},
        {"cps", show_cps, 448, 1, [] { acq.counts_per_second = -9999999; },
         [] { acq.counts_per_second = INT32_MIN; }, "-9999999", "--------"},
        {"voltage", show_voltage, 592, 0, [] { acq.high_voltage = -9999; },
         [] { acq.high_voltage = INT16_MIN; }, "-9999", "-----"},
        {"runs", show_runs, 592, 1, [] { acq.runs_done = 32767; }, [] { acq.runs_done = -32768; },
         "32767", "-----"},
    };
    start_program_layers();
    for (const auto& c : cases) {
        const int y = layout.status_y[c.row];
        const int right = c.x + 8 * static_cast<int>(std::strlen(c.mark)); // the next cell
        c.fits();
        c.show();
        EXPECT_TRUE(text_at(c.x, y, c.shown, scheme.value_attr)) << c.name;
        auto next_cell = [&] {
            std::vector<uint8_t> px;
            for (int yy = y; yy < y + cell_h; ++yy)
                for (int xx = right; xx < right + 8; ++xx) px.push_back(pixel(xx, yy));
            return px;
        };
        const std::vector<uint8_t> beyond = next_cell(); // as the value that fits left it
        c.too_long();
        c.show();
        EXPECT_TRUE(text_at(c.x, y, c.mark, scheme.value_attr)) << c.name;
        EXPECT_TRUE(next_cell() == beyond) << c.name << ": written past its place";
    }
}

TEST(PopupBox, AMessageWrittenUnderThePointerReadsRightAfterItMoves) {
    start_program_layers();
    ASSERT_EQ(popup_box(15, 5, 50, 6, "Error Window", 1), 1);
    const char* message = "Error writing data file.";
    int x = 320 - 4 * static_cast<int>(std::strlen(message)), y = 7 * cell_h;
    host_mouse_set(x + 2, y, 0);
    mouse_cursor(MC_TRACK); // the pointer rests on the message row
    ASSERT_TRUE(mouse_cursor_drawn());
    popup_centre_text(7, message, scheme.message_attr);
    host_mouse_set(100, 300, 0);
    mouse_cursor(MC_TRACK);
    EXPECT_TRUE(text_at(x, y, message, scheme.message_attr));
}

TEST(PopupBox, ATitleUnderThePointerReadsRightAfterItMoves) {
    start_program_layers();
    host_mouse_set(276, 83, 0);
    mouse_show(); // the pointer rests where the title will be
    ASSERT_EQ(popup_box(15, 5, 50, 12, "Preset Counts", 1), 1);
    host_mouse_set(100, 300, 0);
    mouse_cursor(MC_TRACK);
    EXPECT_TRUE(text_at(272, 83, "Preset Counts", scheme.popup_title_attr));
    EXPECT_EQ(popup_box(15, 5, 50, 12, "", 0), 1);
}

TEST(MainControls, ButtonsAndLampsInBothLayouts) {
    const struct {
        const char* sw;
        int button_y, button_h, lamp_y, radius;
    } cases[] = {{"v", 400, 23, 388, 6}, {"e", 296, 21, 289, 5}};
    for (const auto& c : cases) {
        start_program_layers({c.sw});
        status_lamps_reset(); // a fresh session: no lamps drawn yet
        acq.counter_status = 1;
        draw_main_controls();
        const int xs[3] = {80, 280, 480};
        const int16_t handles[3] = {count_button, stop_button, reset_button};
        for (int i = 0; i < 3; ++i) {
            const Button& b = button_slot(handles[i]);
            EXPECT_EQ(b.x, xs[i]) << c.sw;
            EXPECT_EQ(b.y, c.button_y) << c.sw;
            EXPECT_EQ(b.width, 80) << c.sw;
            EXPECT_EQ(b.height, c.button_h) << c.sw;
            int lx = 118 + 200 * i;
            EXPECT_EQ(pixel(lx, c.lamp_y), i == 1 ? 15 : 8) << c.sw << " lamp " << i; // Stop lit
            EXPECT_EQ(pixel(lx + c.radius, c.lamp_y), 15) << c.sw << " lamp " << i;
            EXPECT_NE(pixel(lx + c.radius + 1, c.lamp_y), 15) << c.sw << " lamp " << i;
        }
        EXPECT_EQ(acq.last_status, 0u); // drawing decides nothing: the cycle has not looked
        remove_main_controls();
    }
}
