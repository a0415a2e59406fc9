/*
 * Fills the two global records that drawing code reads, and draws the framed boxes. layout_compute
 * works from the video mode and the largest pixel coordinates, and it also measures text, so
 * graphics must be running before it is called. It leaves the default font selected and passes the
 * large digit size on to digit_w and digit_h. The frame functions build on frame_single and take
 * their colours from the caller, not from scheme.
 */
#include "state/scheme.h"

#include <algorithm>

#include "graphics/graphics.h"
#include "screen/vga.h"

void scheme_choose(int colour_scheme_flag) {
    // Any nonzero flag selects colour. The record is copied, so screens already drawn keep their
    // old colours.
    scheme = colour_scheme_flag ? COLOUR_SCHEME : MONO_SCHEME;
}

void layout_compute(int video_mode, int max_x, int max_y) {
    ScreenLayout& l = layout;
    // Clears every field first, so nothing survives from an earlier call.
    l = ScreenLayout{};
    // Any mode other than 18 gets the 350-line layout.
    l.lines480 = video_mode == 18;
    bool big = l.lines480;
    l.notice_y = 20;
    l.time_x = 8;
    l.notice_x = 472;
    l.background = {0, 16, static_cast<int16_t>(max_x), static_cast<int16_t>(max_y)};
    l.display_frame = big ? Rect{8, 36, 631, 430} : Rect{8, 34, 631, 320};
    l.display_area = big ? Rect{12, 39, 628, 378} : Rect{12, 37, 628, 282};
    l.pivot_x = static_cast<int16_t>(max_x / 2 - 18);
    l.pivot_y = static_cast<int16_t>(max_y - (big ? 20 : 15));
    l.meter_radius = 300;
    l.aspect_x = big ? 125 : 90;
    l.aspect_y = 100;
    l.panel = big ? Rect{16, 62, 617, 190} : Rect{16, 52, 617, 122};
    l.panel_title = big ? Rect{16, 42, 617, 62} : Rect{16, 37, 617, 52};
    l.run_table = big ? Rect{16, 214, 368, 378} : Rect{16, 141, 368, 282};
    const int16_t lines[4] = {62, 126, 190, 270};
    for (int i = 0; i < 4; ++i) l.run_table_lines[i] = lines[i];

    l.big_mx = big ? 10 : 9, l.big_dx = 2, l.big_my = big ? 5 : 3, l.big_dy = 1;
    l.small_mx = 5, l.small_dx = big ? 4 : 3, l.small_my = 2, l.small_dy = 1;
    // The box widths and heights are measured in the LARGE font at the small digit size.
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    // The measurements below depend on this font and size, so they must follow both calls.
    setusercharsize(l.small_mx, l.small_dx, l.small_my, l.small_dy);
    l.w9 = static_cast<int16_t>(textwidth("000000000"));
    l.w7 = static_cast<int16_t>(textwidth("0000000"));
    l.hH = static_cast<int16_t>(textheight("H"));
    // The text style is global; without this, later text would come out in the large font.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);

    // The boxes hold eight small digit cells; with our font those are wider than the
    // measured text, so a box is never narrower than its cells.
    l.small_digit_w = big ? 24 : 30;
    // 8 * 24 + 8 = 200 pixels, or 8 * 30 + 8 = 248 in the 350-line layout. There the box's left
    // edge is then 617 - 248 = 369, just right of the run table's 368.
    int16_t cells_w = static_cast<int16_t>(8 * l.small_digit_w + 8);
    int16_t box_w = std::max<int16_t>(big ? l.w9 : l.w7, cells_w);
    if (big) {
        l.elapsed_box = {static_cast<int16_t>(617 - box_w), 214, 617,
                         static_cast<int16_t>(214 + l.hH)};
        int16_t top = static_cast<int16_t>(l.elapsed_box.bottom + 40);
        l.remaining_box = {l.elapsed_box.left, top, 617, static_cast<int16_t>(top + l.hH)};
    } else {
        l.elapsed_box = {static_cast<int16_t>(617 - box_w), 141, 617,
                         static_cast<int16_t>(141 + l.hH - 4)};
        int16_t top = static_cast<int16_t>(l.elapsed_box.bottom + 25);
        l.remaining_box = {l.elapsed_box.left, top, 617, static_cast<int16_t>(top + l.hH - 4)};
    }

    l.button_xs[0] = 80, l.button_xs[1] = 280, l.button_xs[2] = 480;
    // 1296 is 1000 + 296, so it must change together with button_y.
    l.button_row = big ? 25 : 1296;
    l.button_y = big ? 400 : 296;
    l.button_w = 80;
    l.button_h = big ? 23 : 21;
    l.lamp_x[0] = 118, l.lamp_x[1] = 318, l.lamp_x[2] = 518;
    l.lamp_y = big ? 388 : 289;
    l.lamp_radius = big ? 6 : 5;
    l.status_y[0] = big ? 444 : 321;
    l.status_y[1] = big ? 460 : 334;
    l.big_digit_w = 72;
    l.big_digit_pitch = 80;
    l.big_digit_h = static_cast<int16_t>(big ? max_y / 4 : max_y / 5);
    // The 350-line case uses hH, so this must stay after the text measurement.
    l.small_digit_h = static_cast<int16_t>(big ? max_y / 8 : l.hH);
    digit_w = l.big_digit_w;
    digit_h = l.big_digit_h;
}

void frame_single(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                  uint8_t fill) {
    // Filling first keeps the fill from covering the frame.
    fill_box(left, top, right, bottom, fill);
    draw_frame(left, top, right, bottom, frame);
}

void frame_thick(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                 uint8_t fill) {
    frame_single(left, top, right, bottom, frame, fill);
    draw_frame(left + 1, top + 1, right - 1, bottom - 1, frame);
}

void frame_double(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t frame,
                  uint8_t fill) {
    frame_single(left, top, right, bottom, frame, fill);
    // The two-pixel inset leaves a one-pixel ring of fill between the frames.
    draw_frame(left + 2, top + 2, right - 2, bottom - 2, frame);
}
