/*
 * Runs the modal dialogs for the counter's presets and the About box. Five of them fill a
 * PresetForm and hand it to preset_dialog, which steps an index through a table and returns it
 * with the OK or Cancel outcome; the caller then commits it to acq, in four of the five together
 * with a counter command. The high voltage dialog also sends its steps while the form is still
 * open. The number of runs is typed into a text field instead. The main screen's buttons are
 * suspended while a box is up and resumed before it closes.
 */
#include "app/dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/mainscreen.h"
#include "app/preset_tables.h"
#include "app/settings.h"
#include "controls/button.h"
#include "controls/field.h"
#include "input/input.h"
#include "link/acq.h"
#include "link/series.h"
#include "link/counter.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/scheme.h"

namespace {

constexpr uint8_t DIALOG_ATTR = 0xF0;

// One dialog of the common form: a value stepped through a table with four buttons.
struct PresetForm {
    const char* title;
    const char* label;
    int16_t label_col, value_col;
    int last;  // the last index
    int start; // the index the dialog opens at
    void (*text)(int index, char* out, int size);
    // Called after every handled step with the new index; false when the value shown must
    // not change (the High Voltage dialog shows a step only once the counter took it).
    bool (*stepped)(int& index);
    const char* start_text; // shown at opening instead of the table entry, when set
};

// Draws over the previous value without clearing it, so the numeric formatters pad to six
// characters: 975 after 1000 must leave no stray digit.
void show_value(const PresetForm& f, int index) {
    char text[24];
    f.text(index, text, sizeof text);
    gtext_at_cell(f.value_col, 10, text, DIALOG_ATTR);
}

// Runs the form; returns the index, and whether the loop ended on OK.
int preset_dialog(const PresetForm& f, bool& ok) {
    popup_box(23, 6, 35, 9, f.title, 1);
    gtext_at_cell(f.label_col, 10, f.label, DIALOG_ATTR);
    int index = f.start;
    if (f.start_text)
        gtext_at_cell(f.value_col, 10, f.start_text, DIALOG_ATTR);
    else
        show_value(f, index);
    button_focus(FOCUS_RESET, 0);
    buttons_suspend();
    int16_t h = layout.button_h;
    const int buttons[] = {
        button_create("OK", 28, 12, 78, h, KEY_ENTER, KEY_ENTER),
        button_create("Cancel", 42, 12, 78, h, KEY_ESC, KEY_ESC),
        button_create("O^ff", 26, 8, 52, h, 'f', 'f'),
        button_create("<<", 34, 8, 44, h, KEY_LEFT, KEY_LEFT),
        button_create(">>", 40, 8, 44, h, KEY_RIGHT, KEY_RIGHT),
        button_create("Ma^x", 47, 8, 52, h, 'x', 'x'),
    };
    int event;
    for (;;) {
        mouse_cursor(MC_TRACK);
        event = button_poll(key_read());
        // Leaving before the switch keeps the index as the last step left it.
        if (event == KEY_ENTER || event == KEY_ESC) break;
        switch (event) {
        case 'f':
        case KEY_ALT_F: index = 0; break;
        case 'x':
        case KEY_ALT_X: index = f.last; break;
        case KEY_RIGHT:
        // Steps stop at the ends instead of wrapping. A step at the end still goes on to the
        // stepped hook, so in the voltage dialog Right at index 48 sends 48 again.
        case KEY_UP: index = index < f.last ? index + 1 : f.last; break;
        case KEY_LEFT:
        case KEY_DOWN: index = index > 0 ? index - 1 : 0; break;
        // An event that is no step goes back to the top of the loop, past the hook and the redraw.
        default: continue;
        }
        if (!f.stepped || f.stepped(index)) show_value(f, index);
    }
    for (int b : buttons) button_remove(b);
    buttons_resume();
    popup_box(23, 6, 35, 9, "", 0);
    ok = event == KEY_ENTER;
    // The index is returned after Cancel too, so a caller must look at ok before using it.
    return index;
}

void time_text(int i, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%-6ld", static_cast<long>(PRESET_TIME_TABLE[i]));
}

void counts_text(int i, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%-6ld", static_cast<long>(COUNTS_TABLE[i]));
}

void volts_text(int i, char* out, int size) {
    // The voltage is computed, not looked up: index 48, the last one of the dialog, shows 1200.
    std::snprintf(out, static_cast<size_t>(size), "%-6d", i * 25);
}

void pause_text(int i, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", PAUSE_TABLE[i].label);
}

// Written by the High Voltage dialog: whether a step has gone to the counter since it opened.
bool hv_steps_sent = false;

// Every step of the High Voltage dialog goes to the counter at once.
bool hv_stepped(int& index) {
    // Set before the command goes out, so a step the counter did not take counts as sent too.
    hv_steps_sent = true;
    acq.hv_step = static_cast<int16_t>(index);
    // The command's byte is five times the index: 48 gives 240. An index above 51 would pass 255
    // and wrap in the cast.
    return counter_command(CMD_SET_HIGH_VOLTAGE, static_cast<uint8_t>(acq.hv_step * 5)) == 1;
}

} // namespace

void preset_time_dialog() {
    PresetForm f{"Set Preset Time",
                 "Preset Time (Seconds):",
                 26,
                 49,
                 PRESET_TIME_LAST,
                 acq.preset_time_index,
                 time_text,
                 nullptr,
                 nullptr};
    bool ok;
    int index = preset_dialog(f, ok);
    // Cancel sends nothing, and acq changes only once the command has returned nonzero, so the
    // program does not hold a preset whose command failed.
    if (ok && counter_command(CMD_SET_PRESET_TIME, static_cast<uint8_t>(index))) {
        acq.preset_time_index = static_cast<int16_t>(index);
        acq.preset_time = PRESET_TIME_TABLE[index];
        acq.elapsed_time = 0;
    }
    // Runs after Cancel and after a failed command as well as after OK.
    show_preset_time();
    read_counter_settings();
    acq_refresh();
}

void preset_counts_dialog() {
    PresetForm f{"Set Preset Counts",     "Preset Counts:", 30,      45,     COUNTS_LAST,
                 acq.preset_counts_index, counts_text,      nullptr, nullptr};
    bool ok;
    int index = preset_dialog(f, ok);
    // The index goes to the counter, while acq keeps both the index and the table's count, which
    // must stay in step.
    if (ok && counter_command(CMD_SET_PRESET_COUNTS, static_cast<uint8_t>(index))) {
        acq.preset_counts_index = static_cast<int16_t>(index);
        acq.preset_counts = COUNTS_TABLE[index];
    }
    show_preset_count();
    read_counter_settings();
    acq_refresh();
}

void alarm_rate_dialog() {
    // Steps through the same table and limit as the preset counts; only the label, the starting
    // index and the command differ.
    PresetForm f{"Set Alarm Rate",     "Alarm Point (CPS):", 30,      49,     COUNTS_LAST,
                 acq.alarm_rate_index, counts_text,          nullptr, nullptr};
    bool ok;
    int index = preset_dialog(f, ok);
    if (ok && counter_command(CMD_SET_ALARM, static_cast<uint8_t>(index))) {
        acq.alarm_rate_index = static_cast<int16_t>(index);
        acq.alarm_rate = COUNTS_TABLE[index];
    }
}

void high_voltage_dialog() {
    // Kept here because hv_stepped overwrites acq.hv_step on each step; Cancel and a failed
    // command both go back to it.
    int16_t entry = acq.hv_step;
    char start[16];
    // Opens with the voltage in force rather than index times 25, since the two can differ.
    std::snprintf(start, sizeof start, "%-6d", acq.high_voltage);
    PresetForm f{"Set Detector High Voltage",
                 "High Voltage:",
                 30,
                 44,
                 48,
                 acq.hv_step,
                 volts_text,
                 hv_stepped,
                 start};
    bool ok;
    // Must be cleared before the form runs, or a step from an earlier opening would make a plain
    // Cancel send a command.
    hv_steps_sent = false;
    int index = preset_dialog(f, ok);
    acq.hv_step = ok ? static_cast<int16_t>(index) : entry;
    // Cancel with no step taken leaves the counter as it was: its voltage may be one between
    // the dialog's 25 V steps, which sending the entry step would change.
    if (ok || hv_steps_sent) {
        // After Cancel this sends the entry step again: opened at 20 and stepped to 22, it sends
        // 100 to undo the 110.
        if (!counter_command(CMD_SET_HIGH_VOLTAGE, static_cast<uint8_t>(acq.hv_step * 5)))
            acq.hv_step = entry;
        acq.high_voltage = static_cast<int16_t>(acq.hv_step * RAMP_STEP_V);
    }
    series_voltage_changed();
    show_voltage();
}

void pause_time_dialog() {
    // If no table entry matches the current pause, the form opens at index 0.
    int start = 0; // the pause in force; OK without a step keeps it
    for (int i = 0; i <= PAUSE_LAST; ++i)
        if (PAUSE_TABLE[i].seconds == acq.pause_time) start = i;
    PresetForm f{"Set Pause Time", "Pause Time: ", 28,     41, PAUSE_LAST, start,
                 pause_text,       nullptr,        nullptr};
    bool ok;
    int index = preset_dialog(f, ok);
    if (ok) acq.pause_time = PAUSE_TABLE[index].seconds;
    // Derived from the pause after OK and Cancel alike, so a pause of zero seconds counts as
    // disabled.
    acq.pause_enabled = acq.pause_time != 0;
}

int parse_preset_runs(const char* text) {
    long runs = 0;
    // Stops at the first character that is not a digit, such as the blanks that pad the field: "12
    // " gives 12. The cast is needed because isdigit is undefined for a negative char.
    for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        runs = runs * 10 + (*p - '0');
        // Checked after each digit, so a long row of digits returns here before the sum can
        // overflow.
        if (runs > PRESET_RUNS_MAX) return PRESET_RUNS_MAX;
    }
    return static_cast<int>(runs);
}

void number_of_runs_dialog() {
    char t[16];
    std::snprintf(t, sizeof t, "%d", acq.preset_runs);
    int caret = static_cast<int>(std::strlen(t));
    // A five-digit count such as 12345 would put the caret at 5; it is held at 4.
    if (caret > 4) caret = 4;
    popup_box(23, 6, 35, 7, "Set Number of Runs", 1);
    TextField field{FIELD_GENERAL, 47, 8, 5, "", "", 0x70, 0xF0, static_cast<int16_t>(caret)};
    std::snprintf(field.value, sizeof field.value, "%-4d", acq.preset_runs);
    button_focus(FOCUS_RESET, 0);
    field_edit(field, FIELD_DRAW);
    gtext_at_cell(27, 8, "Enter Preset Runs:", DIALOG_ATTR);
    buttons_suspend();
    int ok = button_create("OK", 28, 10, 78, layout.button_h, KEY_ENTER, KEY_ENTER);
    int cancel = button_create("Cancel", 42, 10, 78, layout.button_h, KEY_ESC, KEY_ESC);
    int event;
    // The field takes the key first and the buttons see what it passes on; Enter and Esc alone end
    // the loop.
    do {
        event = button_poll(field_edit(field, FIELD_EDIT));
    } while (event != KEY_ESC && event != KEY_ENTER);
    button_remove(ok);
    button_remove(cancel);
    buttons_resume();
    popup_box(23, 6, 35, 7, "", 0);
    // The cast to 16 bits loses nothing, because the parser never returns more than 32767.
    if (event == KEY_ENTER) series_set_runs(static_cast<int16_t>(parse_preset_runs(field.value)));
    acq_show_remaining_runs();
    show_runs();
}

void about_box() {
    popup_box(15, 5, 50, 12, "About Pelkora", 1);
    popup_centre_text(7, "VORANDEX Model 910 Radiation Counter", scheme.message_attr);
    popup_centre_text(8, "Version 2.40", scheme.message_attr);
    // The button sits one row higher in the 480-line layout.
    popup_wait_button("  OK  ", 36, layout.lines480 ? 13 : 14, KEY_ENTER, KEY_ESC);
    popup_box(15, 5, 50, 12, "", 0);
}
