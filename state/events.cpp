/*
 * Builds the lines of the menu descriptor at compile time and hands them out as an array of C
 * strings. Each line is formatted into a fixed-size buffer in LINES, and TEXTS gathers pointers to
 * those buffers for menu_builtin. Everything is constant with static storage, so the pointers hold
 * for the whole run.
 */
#include "state/events.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "menu/menu.h"

namespace {

// The struct lets a function return the text by value, which a bare array cannot do.
struct Line {
    char text[MENU_LINE_SIZE];
};

// A descriptor line: the label in quotes, then the command number and the key where given.
consteval Line entry(const char* label, int command = -1, int key = -1) {
    // The zero fill supplies the terminating null, as no code below writes one. Running past the
    // buffer stops compilation.
    Line line{};
    int n = 0;
    line.text[n++] = '"';
    for (const char* p = label; *p; ++p) line.text[n++] = *p;
    line.text[n++] = '"';
    // The first negative value ends the line, so a key is written only after a command.
    for (int value : {command, key}) {
        if (value < 0) break;
        line.text[n++] = ' ';
        char digits[8];
        int count = 0;
        do {
            // Digits come out lowest first, 4002 as 2, 0, 0, 4, and are copied back in reverse.
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0) line.text[n++] = digits[--count];
    }
    return line;
}

// A line of one word: LINE, SUBMENU, END.
consteval Line word(const char* text) {
    Line line{};
    for (int n = 0; text[n]; ++n) line.text[n] = text[n];
    return line;
}

constexpr Line LINES[] = {
    entry("%^File", MENU_FILE, KEY_ALT_F),
    entry("^New", MENU_NEW),
    entry("^Save", MENU_SAVE),
    word("LINE"),
    entry("^Print", MENU_PRINT),
    word("LINE"),
    entry("E^xit", MENU_EXIT, KEY_ALT_X),
    entry("%^Mode", MENU_MODE, KEY_ALT_M),
    entry("Voltage Ramp O^n", MENU_RAMP_ON),
    entry("Voltage Ramp O^ff", MENU_RAMP_OFF),
    entry("^Serial ReLink", MENU_RELINK),
    entry("%^Presets", MENU_PRESETS, KEY_ALT_P),
    entry("^Preset Time...", MENU_PRESET_TIME),
    entry("Preset ^Counts...", MENU_PRESET_COUNTS),
    entry("Preset ^Runs...", MENU_PRESET_RUNS),
    entry("Set Pause ^Time...", MENU_PAUSE_TIME),
    entry("^High Voltage...", MENU_HIGH_VOLTAGE),
    entry("Rate ^Alarm...", MENU_ALARM_RATE),
    entry("^KV910 Display"),
    word("SUBMENU"),
    entry("Counts", MENU_SHOW_COUNTS),
    entry("Elapsed Time", MENU_SHOW_ELAPSED),
    entry("Counts Per Second", MENU_SHOW_CPS),
    entry("Counts Per Minute", MENU_SHOW_CPM),
    entry("Alarm Set Rate", MENU_SHOW_ALARM),
    entry("High Voltage", MENU_SHOW_HV),
    entry("Off", MENU_SHOW_OFF),
    word("END"),
    entry("%^View", MENU_VIEW, KEY_ALT_V),
    entry("^Counts", MENU_VIEW_COUNTS),
    entry("^Digital CPS", MENU_VIEW_DIGITAL_CPS),
    entry("D^igital CPM", MENU_VIEW_DIGITAL_CPM),
    entry("^Analog CPS", MENU_VIEW_ANALOG_CPS),
    entry("A^nalog CPM", MENU_VIEW_ANALOG_CPM),
    word("LINE"),
    entry("^Plot", MENU_VIEW_PLOT),
    entry("^Statistics", MENU_VIEW_STATISTICS),
    entry("^Rate", MENU_VIEW_RATE),
    entry("%^Help", MENU_HELP, KEY_ALT_H),
    entry("^Help Contents", MENU_HELP_CONTENTS, KEY_F1),
    entry("H^elp on Help", MENU_HELP_ON_HELP),
    word("LINE"),
    entry("^About Radiation Counter", MENU_ABOUT),
};
// Adding or removing a line means changing this count too.
static_assert(std::size(LINES) == 43, "the built-in descriptor has 43 lines");

template <std::size_t... I>
constexpr std::array<const char*, sizeof...(I)> texts(std::index_sequence<I...>) {
    return {LINES[I].text...};
}
constexpr auto TEXTS = texts(std::make_index_sequence<std::size(LINES)>{});

} // namespace

// A namespace-scope const is local to its source file unless declared extern, so these two need
// the declarations in state/events.h.
const char* const* const menu_builtin = TEXTS.data();
const int menu_builtin_lines = static_cast<int>(TEXTS.size());
