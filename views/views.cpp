/*
 * Draws the digital count and rate displays from digit images captured off the screen, and puts up
 * the meter with its Scale buttons. views_init stores the drawing functions in acq_views, and the
 * show_value callback redraws the panel's number and the elapsed time together. show_digital_view
 * lays out the screen and, when asked, has build_digit_images fill the shared image table; before
 * the first build the number functions have no digits to put. Both view functions read
 * acq.view_mode first, because it tells them whether a pair of Scale buttons has to go.
 */
#include "views/views.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/button.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "link/acq.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "state/acq_state.h"
#include "state/scheme.h"
#include "views/meter.h"
#include "views/plotviews.h"
#include "views/rateview.h"

int scale_up_button = -1, scale_down_button = -1;

namespace {

constexpr const char DIGITS[] = "0123456789";
constexpr int BIG_CELLS = 7;     // positions of the large number
constexpr int ELAPSED_CELLS = 8; // cells of each box

// The digit images, written by build_digit_images and read by the number displays.
struct DigitImages {
    // Null until the first build. A rebuild frees each buffer before replacing it, so the table
    // owns one set at a time.
    uint8_t* large[10] = {};
    uint8_t* small[11] = {}; // 0..9 and the full stop
    uint8_t* blank = nullptr;
    int builds = 0;
} images;

void clear(int l, int t, int r, int b) {
    setfillstyle(SOLID_FILL, scheme.display_paper);
    bar(l, t, r, b);
}

// A minus sign (and the overflow mark) in a digit cell: a bar across the middle of a digit.
void big_minus(int x, int y) {
    const int mid = y + layout.big_digit_h / 2;
    setfillstyle(SOLID_FILL, scheme.display_ink);
    bar(x + 12, mid - 6, x + 59, mid + 6);
}

void small_minus(int x, int y) {
    // The small images start 15 rows under the digits' cell: their middle is that much higher.
    const int mid = y + (layout.small_digit_h - 15) / 2;
    setfillstyle(SOLID_FILL, scheme.display_ink);
    // The bar leaves 4 columns free on either side of the cell: with a width of 20 it covers
    // columns 4 to 15.
    bar(x + 4, mid - 2, x + layout.small_digit_w - 5, mid + 2);
}

// A box of the digital view with its title bar (Elapsed Time, Remaining Runs).
void draw_box(const Rect& box, const char* title) {
    int c = cell_h;
    // The title strip lies above box.top, so the caller's rectangle is the content area alone.
    // With cell_h 16 and box.top 200 the strip's frame runs from row 181 to 200 and the title
    // starts at 184. Clearing comes first because it also wipes row 200, which both frames then
    // draw.
    clear(box.left + 1, box.top - c - 2, box.right - 1, box.bottom - 1);
    setcolor(scheme.display_ink);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    rectangle(box.left, box.top, box.right, box.bottom);
    rectangle(box.left, box.top - c - 3, box.right, box.top);
    gtext_at(static_cast<int16_t>(box.left + 4), static_cast<int16_t>(box.top - c), title,
             scheme.title_attr);
}

// The number the panel shows for the current view, after every read of the counter.
void show_view_value() {
    int32_t value = acq.view_mode == VIEW_DIGITAL_COUNT ? acq.gross_count
                    : acq.rate_unit == 1                ? acq.counts_per_minute
                                                        : acq.counts_per_second;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    show_big_number(static_cast<int16_t>(layout.panel.left + 8),
                    static_cast<int16_t>(layout.panel.top + 1), text);
    show_elapsed_box_value();
}

} // namespace

// Resets the button handles without removing any button, so it has to run before a Scale pair
// exists.
void views_init() {
    acq_views.show_value = show_view_value;
    acq_views.update_meter = update_meter;
    acq_views.show_remaining_runs = show_remaining_runs;
    acq_views.draw_run_table = draw_run_table;
    plot_views_init();
    rate_view_init();
    scale_up_button = scale_down_button = -1;
}

int digit_images_built() {
    return images.builds;
}

// Uses the panel's top left corner as a drawing area: each glyph is drawn, filled, captured and
// wiped. The panel must already be on the screen and the pointer hidden, or the pointer's pixels
// could end up in an image.
void build_digit_images() {
    const Rect& p = layout.panel;
    int L = p.left, T = p.top, B = p.bottom;
    int H = layout.big_digit_h, w = layout.small_digit_w, h = layout.small_digit_h;
    int baseline = layout.lines480 ? T + H : B - 4;
    int seed_x, seed_y;

    // Size 0 makes the outline font take its scale from setusercharsize, as a multiplier and
    // divisor for each axis.
    settextstyle(LARGE_FONT, HORIZ_DIR, 0);
    setusercharsize(layout.small_mx, layout.small_dx, layout.small_my, layout.small_dy);
    setcolor(scheme.display_ink);
    clear(L + 1, T + 1, L + w + 8, T + h + 1);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    // One size serves all the small images. The captures are up to 3 columns wider than the area
    // measured here but 15 rows shorter: with w = 20 and h = 40, 24 x 26 pixels against 21 x 41.
    unsigned size = imagesize(L + 8, T + 1, L + w + 8, T + h + 1);
    std::free(images.blank);
    images.blank = static_cast<uint8_t*>(std::malloc(size));
    getimage(L + 1, T + 16, L + w + 1, T + h + 1, images.blank);
    for (int i = 0; i < 11; ++i) {
        char ch[2] = {i < 10 ? DIGITS[i] : '.', 0};
        outtextxy(L + 4, T + h, ch);
        if (glyph_seed(ch[0], L + 4, T + h, &seed_x, &seed_y)) {
            setfillstyle(SOLID_FILL, scheme.display_ink);
            // The fill stops at pixels of the ink colour, so the outline must be drawn in that
            // same ink. A seed outside the outline would flood the panel around the glyph instead.
            floodfill(seed_x, seed_y, scheme.display_ink);
        }
        std::free(images.small[i]);
        images.small[i] = static_cast<uint8_t*>(std::malloc(size));
        getimage(L + 1, T + 16, L + w + 4, T + h + 1, images.small[i]);
        clear(L + 1, T + 1, L + w + 8, T + h + 1);
    }

    setusercharsize(layout.big_mx, layout.big_dx, layout.big_my, layout.big_dy);
    clear(L + 1, T + 1, L + 80, B - 1);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    // Half a byte per pixel, for 72 columns plus 17 spare and H + 2 rows: H = 100 gives 89 * 102 /
    // 2 = 4539 bytes.
    size_t large_size = static_cast<size_t>((72 + 17) * (H + 2)) / 2;
    for (int i = 0; i < 10; ++i) {
        char ch[2] = {DIGITS[i], 0};
        setcolor(scheme.display_ink);
        outtextxy(L + 9, baseline, ch);
        if (glyph_seed(ch[0], L + 9, baseline, &seed_x, &seed_y)) {
            setfillstyle(SOLID_FILL, scheme.display_ink);
            floodfill(seed_x, seed_y, scheme.display_ink);
        }
        std::free(images.large[i]);
        images.large[i] = static_cast<uint8_t*>(std::malloc(large_size));
        plane_save(24, static_cast<int16_t>(T + 1), 96, static_cast<int16_t>(T + H + 2),
                   images.large[i]);
        clear(L + 1, T + 1, L + 88, B - 1);
    }
    // Text settings are global to the graphics library, so later text would otherwise come out in
    // the large font, aligned by its bottom.
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    ++images.builds;
}

// Right-aligns the number in cells 80 pixels apart by walking back from its last character. For
// "-42" the 2 goes to cell 6, the 4 to cell 5 and the minus to cell 4, which leaves lowest at 4.
void show_big_number(int16_t x, int16_t y, const char* number) {
    VisiblePointerOff aside;
    char mark[BIG_CELLS + 1];
    const char* text = text_fit_cells(number, BIG_CELLS, mark, sizeof mark);
    int lowest = BIG_CELLS; // the lowest position that got a character
    for (int n = BIG_CELLS - 1, i = static_cast<int>(std::strlen(text)) - 1; n >= 0 && i >= 0;
         --n, --i) {
        char ch = text[i];
        int16_t cx = static_cast<int16_t>(x + 80 * n);
        if (ch >= '0' && ch <= '9' && images.large[ch - '0']) {
            plane_restore_sized(cx, y, images.large[ch - '0']);
        } else { // a minus sign, or another character as an empty cell
            clear(cx, y, cx + layout.big_digit_w - 1, y + layout.big_digit_h);
            if (ch == '-') big_minus(cx, y);
        }
        lowest = n;
    }
    // Wipes what a longer number left on the left: when "42" follows "12345", cells 0 to 4 are
    // cleared. An empty text leaves lowest at 7, so the whole row goes.
    if (lowest > 0) clear(x, y, x + 80 * lowest, layout.panel.bottom - 1);
}

// Left-aligned, unlike the large number. Every cell is put, with the blank image past the end of
// the text, so a shorter number erases a longer one; characters beyond the given cells are
// dropped.
void show_small_number(int16_t x, int16_t y, const char* text, int cells) {
    VisiblePointerOff aside;
    int len = static_cast<int>(std::strlen(text));
    for (int i = 0; i < cells; ++i) {
        const uint8_t* image = images.blank;
        const char ch = i < len ? text[i] : ' ';
        if (ch >= '0' && ch <= '9')
            image = images.small[ch - '0'];
        else if (ch == '.')
            image = images.small[10];
        // Going left to right matters: a digit image is 4 columns wider than the cell pitch, and
        // the next cell's image covers that overhang.
        if (image) putimage(x + i * layout.small_digit_w, y, image, COPY_PUT);
    }
    // The minus signs go over the cells once all are put: each image overlaps the next cell.
    for (int i = 0; i < cells && i < len; ++i)
        if (text[i] == '-') small_minus(x + i * layout.small_digit_w, y);
}

void show_elapsed_box_value() {
    char text[24], mark[ELAPSED_CELLS + 1];
    // The time is counted in hundredths of a second, so 12345 shows as 123.45. Eight cells hold up
    // to 99999.99.
    float seconds = static_cast<float>(acq.elapsed_time) / 100.0f;
    std::snprintf(text, sizeof text, "%-6.2f", static_cast<double>(seconds));
    show_small_number(static_cast<int16_t>(layout.elapsed_box.left + 4),
                      static_cast<int16_t>(layout.elapsed_box.top + 8),
                      text_fit_cells(text, ELAPSED_CELLS, mark, sizeof mark), ELAPSED_CELLS);
}

void show_remaining_runs() {
    char text[16], mark[ELAPSED_CELLS + 1];
    std::snprintf(text, sizeof text, "%d", acq.remaining_runs);
    show_small_number(static_cast<int16_t>(layout.remaining_box.left + 4),
                      static_cast<int16_t>(layout.remaining_box.top + 8),
                      text_fit_cells(text, ELAPSED_CELLS, mark, sizeof mark), ELAPSED_CELLS);
}

void draw_run_table() {
    VisiblePointerOff aside;
    const Rect& t = layout.run_table;
    draw_box(t, "Run#  Voltage Counts  Elapsed   Time of Day");
    // The rulings start just under the strip's top frame, so they divide the column headings as
    // well as the rows.
    for (int16_t x : layout.run_table_lines) line(x, t.top - cell_h - 2, x, t.bottom);
    draw_run_rows();
}

void show_digital_view(bool build, int mode) {
    // Must come before view_mode is overwritten, since the old mode is what shows that the meter
    // was up.
    if (acq.view_mode == VIEW_METER) remove_scale_buttons();
    acq.view_mode = static_cast<int16_t>(mode);
    const char* title = mode == VIEW_DIGITAL_COUNT ? "Gross Count:      "
                        : acq.rate_unit == 0       ? "Counts Per Second:"
                                                   : "Counts Per Minute:";
    const Rect& a = layout.display_area;
    fill_box(a.left, a.top, a.right, a.bottom, 8);
    mouse_hide();
    // Offsets of the title strip above the panel: k1 for the cleared area, k2 for the frame, k3
    // for the text. With cell_h 16 they start 19, 20 and 18 rows above p.top in the 480-line
    // layout, and 18, 17 and 16 rows above it otherwise.
    int k1 = layout.lines480 ? 3 : 2, k2 = layout.lines480 ? 4 : 1, k3 = layout.lines480 ? 2 : 0;
    int c = cell_h;
    const Rect& p = layout.panel;
    setcolor(scheme.display_ink);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    clear(p.left + 1, p.top - c - k1, p.right - 1, p.bottom - 1);
    rectangle(p.left, p.top - c - k2, p.right, p.top);
    rectangle(p.left, p.top, p.right, p.bottom);
    gtext_at(static_cast<int16_t>(p.left + 4), static_cast<int16_t>(p.top - c - k3), title,
             scheme.title_attr);
    // Has to follow the clearing of the panel, whose corner it draws in, and precede the boxes,
    // whose numbers are put from the new images.
    if (build) build_digit_images();
    draw_run_table();
    draw_box(layout.elapsed_box, "Elapsed Time: ");
    draw_box(layout.remaining_box, "Remaining Runs:");
    show_elapsed_box_value();
    show_remaining_runs();
    acq_refresh();
    mouse_hide();
}

// Setting both handles back to -1 makes a second call do nothing.
void remove_scale_buttons() {
    // The focus goes with the pair, its mark taken off while the buttons are still there: a
    // focus kept by its ordinal would land unseen on the next pair or on nothing.
    if (scale_down_button >= 0 || scale_up_button >= 0) button_focus(FOCUS_RESET, 0);
    if (scale_down_button >= 0) button_remove(scale_down_button);
    if (scale_up_button >= 0) button_remove(scale_up_button);
    scale_up_button = scale_down_button = -1;
}

void analog_view() {
    // When the meter is already up, its pair goes first; otherwise the new handles would overwrite
    // the old ones and those buttons could no longer be removed through them.
    if (acq.view_mode == VIEW_METER) remove_scale_buttons();
    draw_meter();
    mouse_show();
    scale_up_button = button_create("Scale >>", 68, 3, 80, layout.button_h, KEY_RIGHT, KEY_RIGHT);
    scale_down_button = button_create("<< Scale", 3, 3, 80, layout.button_h, KEY_LEFT, KEY_LEFT);
}
