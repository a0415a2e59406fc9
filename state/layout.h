// The colour scheme (colour or monochrome) and the screen layout (480-line or 350-line): the
// records the displays, the dialogs, the acquisition cycle and the run recording read. Start-up
// chooses and computes them once (scheme_choose, layout_compute in state/scheme.h). Colours are
// palette indices; attributes hold the foreground in the low four bits and the background in
// the high four bits.
#pragma once
#include <cstdint>

struct ColourScheme {
    uint8_t screen_fill, screen_frame;
    uint8_t title_attr;
    uint8_t display_frame;
    uint8_t label_attr, value_attr;
    uint8_t display_ink, display_paper;
    uint8_t message_attr, alert_attr;
    uint8_t popup_title_fill, popup_title_attr, popup_frame, popup_fill;
    uint8_t menu_normal_bg, menu_normal_fg, menu_hot_bg, menu_hot_fg, menu_highlight_bg,
        menu_highlight_fg;
    // The Plot and Statistics views draw on display paper, data and text in display ink:
    // dotted grid, shaded bands (paper in monochrome: none), fitted lines, marks, histogram bars.
    uint8_t plot_grid, plot_band, plot_line, plot_mark, plot_bar;
};

// clang-format off
constexpr ColourScheme COLOUR_SCHEME = {15, 4,    0x1E, 1,  0xF0, 0xF4, 14,   1, 0xF4, 0x4F,
                                        1,  0x1F, 0,    15, 0xF0, 0,    0xF0, 4, 0,    15,
                                        3,  9,    10,   12, 3};
constexpr ColourScheme MONO_SCHEME = {0, 15,   0x0F, 15, 0x0F, 0x0F, 15, 0, 0x07, 0xF0,
                                      0, 0x0F, 15,   0,  0xF0, 0,    0,  7, 0,    15,
                                      7, 0,    15,   15, 7};
// clang-format on

extern ColourScheme scheme; // written by scheme_choose only

struct Rect {
    int16_t left, top, right, bottom;
};

struct ScreenLayout {
    bool lines480; // the 480-line layout (video mode 18)
    int16_t notice_y, time_x, notice_x;
    Rect background, display_frame, display_area;
    int16_t pivot_x, pivot_y, meter_radius;
    int16_t aspect_x, aspect_y; // setaspectratio
    Rect panel, panel_title, run_table;
    int16_t run_table_lines[4];
    Rect elapsed_box, remaining_box;
    int16_t button_xs[3];
    int16_t button_row; // button position: a text row, or 1000 + pixel y
    int16_t button_y, button_w, button_h;
    int16_t lamp_x[3], lamp_y, lamp_radius;
    int16_t status_y[2];
    int16_t big_digit_w, big_digit_pitch, big_digit_h;
    int16_t big_mx, big_dx, big_my, big_dy;         // LARGE font size of the large digits
    int16_t small_mx, small_dx, small_my, small_dy; // and of the small digits
    int16_t small_digit_w, small_digit_h;
    int16_t w9, w7, hH; // "000000000", "0000000", "H" at the small digit size
};

extern ScreenLayout layout; // written by layout_compute only
