/*
 * Draws the main screen's controls and status panel and manages the stack of pop-up boxes. The
 * values come from acq and their positions from layout; each show function formats one value and
 * draws it over the last. Lamps are redrawn only when the counter's status differs from the
 * remembered one. popup_box saves the screen under a box on opening and puts it back on closing,
 * so boxes must close in the reverse order of opening. main_screen_init clears this shared state
 * for a new session and installs the hooks through which other code reaches these functions.
 */
#include "app/mainscreen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/error_window.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "state/acq_state.h"
#include "state/events.h"
#include "state/scheme.h"
#include "state/screen_hooks.h"

int16_t count_button = -1, stop_button = -1, reset_button = -1;
int popup_depth = -1;

namespace {

// Written by update_status_lamps only: the counter_status the lamps were last drawn for, so
// that they are drawn on a change only.
uint32_t lamps_status = 0;

// The pop-up stack: each open level's save buffer, or none when its box was not shown.
uint8_t* popup_buffers[POPUP_LEVELS] = {};

void value_at(int16_t x, int row, const char* text, uint8_t attr) {
    gtext_off_pointer(x, layout.status_y[row], text, attr);
}

// A value in its place of `cells` characters, padded by its format; one longer than its place
// shows the overflow mark there instead of running into the next label.
template <typename T>
void show_value(int16_t x, int row, int cells, const char* format, T value,
                uint8_t attr = scheme.value_attr) {
    // The width in the format should equal cells: its trailing blanks wipe the old value, so 95
    // drawn over 100 leaves no stray digit.
    char buf[32], mark[16];
    std::snprintf(buf, sizeof buf, format, value);
    value_at(x, row, text_fit_cells(buf, cells, mark, sizeof mark), attr);
}

} // namespace

void show_preset_time() {
    show_value(120, 0, 6, "%-6ld", static_cast<long>(acq.preset_time));
}
void show_preset_count() {
    show_value(120, 1, 6, "%-6ld", static_cast<long>(acq.preset_counts));
}
void show_elapsed_time() {
    // The elapsed time is held in hundredths: 1234 shows as 12.34.
    show_value(304, 0, 8, "%-8.2f", acq.elapsed_time / 100.0);
}
void show_count() {
    show_value(304, 1, 8, "%-8ld", static_cast<long>(acq.gross_count));
}
void show_cpm() {
    show_value(448, 0, 8, "%-8ld", static_cast<long>(acq.counts_per_minute));
}
void show_cps() {
    show_value(448, 1, 8, "%-8ld", static_cast<long>(acq.counts_per_second));
}
void show_runs() {
    show_value(592, 1, 5, "%-5d", static_cast<int>(acq.runs_done));
}
void show_voltage() {
    show_value(592, 0, 5, "%-5d", static_cast<int>(acq.high_voltage),
               acq.ramp_on ? scheme.alert_attr : scheme.value_attr);
}

void draw_status_values() {
    show_preset_time();
    show_preset_count();
    show_elapsed_time();
    show_count();
    show_cpm();
    show_cps();
    show_voltage();
    show_runs();
}

void draw_main_controls() {
    int16_t row = layout.button_row, h = layout.button_h;
    count_button =
        static_cast<int16_t>(button_create("^Count", 10, row, 80, h, EVENT_COUNT, EVENT_COUNT));
    stop_button =
        static_cast<int16_t>(button_create("^Stop ", 35, row, 80, h, EVENT_STOP, EVENT_STOP));
    reset_button =
        static_cast<int16_t>(button_create("^Reset", 60, row, 80, h, EVENT_RESET, EVENT_RESET));
    update_status_lamps();
    static const struct {
        int16_t x;
        int row;
        const char* text;
    } LABELS[] = {
        {8, 0, "Preset Time:  "},   {8, 1, "Preset Count: "}, {192, 0, "Elapsed Time: "},
        {192, 1, "Count:        "}, {408, 0, "CPM: "},        {408, 1, "CPS: "},
        {520, 0, "Voltage: "},      {520, 1, "Runs:    "},
    };
    for (const auto& l : LABELS) value_at(l.x, l.row, l.text, scheme.label_attr);
    draw_status_values();
}

void remove_main_controls() {
    button_remove(count_button);
    button_remove(stop_button);
    button_remove(reset_button);
    // Cleared together so that no stale handle outlives its button.
    count_button = stop_button = reset_button = -1;
}

void show_status_lamps(uint32_t lamp) {
    // The pointer is shown again only if it was visible on entry, so a caller that had hidden it
    // finds it still hidden.
    bool visible = pointer_visible;
    if (visible) mouse_hide();
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setfillstyle(SOLID_FILL, 8);
    setcolor(15);
    int r = layout.lamp_radius;
    // All three lamps are drawn dark first, so the one lit before goes out without being
    // remembered.
    for (int i = 0; i < 3; ++i) fillellipse(layout.lamp_x[i], layout.lamp_y, r, r);
    // A state other than counting, stopped or reset lights no lamp.
    if (lamp <= 2) {
        // The test above also guards the array: lamp is unsigned, so 0 to 2 are the only values
        // that index lamp_x.
        setfillstyle(SOLID_FILL, 15);
        fillellipse(layout.lamp_x[lamp], layout.lamp_y, r, r);
    }
    if (visible) mouse_show();
}

void update_status_lamps() {
    if (acq.counter_status == lamps_status) return;
    // Remembered before drawing, so further calls with the same status return at once.
    lamps_status = acq.counter_status;
    show_status_lamps(acq.counter_status);
}

void status_lamps_reset() {
    lamps_status = 0;
}

int popup_box(int16_t column, int16_t row, int16_t width, int16_t height, const char* title,
              int mode) {
    int16_t x1 = static_cast<int16_t>(column * 8), y1 = static_cast<int16_t>(row * cell_h);
    int16_t x2 = static_cast<int16_t>(x1 + width * 8);
    int16_t y2 = static_cast<int16_t>(y1 + height * cell_h);
    if (mode == 1) {
        // An eleventh level has no place to keep its screen: the box is not shown.
        if (popup_depth + 1 >= POPUP_LEVELS) {
            // The level is counted even though nothing is drawn, so that the matching close takes
            // off this level and not the box below it.
            ++popup_depth;
            return 0;
        }
        int level = ++popup_depth;
        // The plane copy of (x1, y1)-(x2 + 8, y2 + 2), which this size always covers.
        int32_t size = (static_cast<int32_t>(x2 - x1 + 16) * (height * cell_h + 2)) / 2;
        popup_buffers[level] = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
        // Without memory the level stays counted with a null buffer; its close then pops it and
        // restores nothing.
        if (!popup_buffers[level]) return 0;
        // The pointer must be off the screen during the save, or its image would be stored and
        // come back with the background.
        mouse_hide();
        plane_save(x1, y1, static_cast<int16_t>(x2 + 8), static_cast<int16_t>(y2 + 2),
                   popup_buffers[level]);
        frame_single(x1, y1, x2, y2, scheme.popup_frame, scheme.popup_fill);
        fill_box(static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y1 + 1),
                 static_cast<int16_t>(x2 - 1), static_cast<int16_t>(y1 + 18),
                 scheme.popup_title_fill);
        draw_line(static_cast<int16_t>(x1 + 1), static_cast<int16_t>(y1 + 19),
                  static_cast<int16_t>(x2 - 1), static_cast<int16_t>(y1 + 19), scheme.popup_frame);
        // Centres the title in whole cells: column 20, width 40 and a 16-character title give cell
        // 32, x = 256.
        int16_t tx = static_cast<int16_t>(
            (column + width / 2 - static_cast<int>(std::strlen(title)) / 2) * 8);
        // The frame and fill above put the pointer back on the screen when done.
        gtext_off_pointer(tx, static_cast<int16_t>(y1 + 3), title, scheme.popup_title_attr);
        mouse_show();
        return 1;
    }
    if (mode != 0 || popup_depth < 0) return 0;
    // The level is popped before the checks below, so a box that was never shown still balances
    // its opening call.
    int level = popup_depth--;
    // The range test comes first because a level past the last one has no entry in popup_buffers.
    if (level >= POPUP_LEVELS || !popup_buffers[level]) return 0;
    mouse_hide();
    plane_restore(x1, y1, static_cast<int16_t>(x2 + 8), static_cast<int16_t>(y2 + 2),
                  popup_buffers[level]);
    std::free(popup_buffers[level]);
    // Nulled so that popup_reset cannot free the same buffer again.
    popup_buffers[level] = nullptr;
    mouse_show();
    return 1;
}

void popup_wait_button(const char* label, int16_t column, int16_t row, int16_t key,
                       int16_t alt_key) {
    buttons_suspend();
    // Eight pixels a character plus 14 for the border: the six characters of "  OK  " give 62.
    int width = 8 * static_cast<int>(std::strlen(label)) + 14;
    int b = button_create(label, column, row, width, layout.button_h, key, alt_key);
    for (;;) {
        int event = button_poll(key_read());
        mouse_cursor(MC_TRACK);
        // Only key is compared here; alt_key is just handed to button_create. A pending window
        // close also ends the wait, so the box cannot hold up the shutdown.
        if (event == key || window_close_pending()) break;
    }
    button_remove(b);
    buttons_resume();
}

void popup_centre_text(int16_t row, const char* text, uint8_t attr) {
    // Half of an 8-pixel character is 4, so a 12-character text starts at x = 272.
    gtext_off_pointer(static_cast<int16_t>(320 - 4 * static_cast<int>(std::strlen(text))),
                      static_cast<int16_t>(row * cell_h), text, attr);
}

void popup_reset() {
    for (uint8_t*& b : popup_buffers) {
        // Drops the saved screens without restoring them; levels with no buffer are harmless, as
        // free accepts null.
        std::free(b);
        b = nullptr;
    }
    popup_depth = -1;
}

void main_screen_init() {
    screen_hooks_install();
    popup_reset();
    status_lamps_reset();
}

void screen_hooks_install() {
    // The entries are matched by position, and the last four share one signature, so swapping two
    // of them would go unnoticed by the compiler.
    screen_hooks = {error_window, popup_box,    draw_status_values,
                    show_runs,    show_voltage, update_status_lamps};
}
