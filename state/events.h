// The names of the events the command loop takes: the menu's command numbers, which the
// program's own menu descriptor is written with, and the keys of the main screen's buttons.
// Each number is written here once; the descriptor, the dispatch and the buttons use the names.
//
// Sections: menu commands · the program's own menu · main screen buttons
#pragma once
#include <cstdint>

#include "input/input.h"

// ---- menu commands ------------------------------------------------------------------------

// Exit's command is Esc's key code, so Esc and Exit take the same way out.
constexpr int16_t MENU_FILE = 4000, MENU_NEW = 4002, MENU_SAVE = 4008, MENU_PRINT = 4014;
constexpr int16_t MENU_EXIT = KEY_ESC;
constexpr int16_t MENU_MODE = 4100, MENU_RAMP_ON = 4106, MENU_RAMP_OFF = 4108;
constexpr int16_t MENU_RELINK = 4110;
constexpr int16_t MENU_PRESETS = 4200, MENU_PRESET_TIME = 4202, MENU_PRESET_COUNTS = 4204;
constexpr int16_t MENU_PRESET_RUNS = 4206, MENU_PAUSE_TIME = 4207, MENU_HIGH_VOLTAGE = 4208;
constexpr int16_t MENU_ALARM_RATE = 4210;
// Presets > KV910 Display: what the counter's own display shows.
constexpr int16_t MENU_SHOW_COUNTS = 4212, MENU_SHOW_ELAPSED = 4214, MENU_SHOW_CPS = 4216;
constexpr int16_t MENU_SHOW_CPM = 4218, MENU_SHOW_ALARM = 4220, MENU_SHOW_HV = 4222;
constexpr int16_t MENU_SHOW_OFF = 4224;
constexpr int16_t MENU_VIEW = 4300, MENU_VIEW_COUNTS = 4302, MENU_VIEW_DIGITAL_CPS = 4304;
constexpr int16_t MENU_VIEW_DIGITAL_CPM = 4306, MENU_VIEW_ANALOG_CPS = 4308;
constexpr int16_t MENU_VIEW_ANALOG_CPM = 4310, MENU_VIEW_PLOT = 4312, MENU_VIEW_STATISTICS = 4314;
constexpr int16_t MENU_VIEW_RATE = 4316;
constexpr int16_t MENU_HELP = 5000, MENU_HELP_CONTENTS = 5010, MENU_HELP_ON_HELP = 5020;
constexpr int16_t MENU_ABOUT = 5030;

// ---- the program's own menu ---------------------------------------------------------------

extern const char* const* const menu_builtin; // the descriptor's lines
extern const int menu_builtin_lines;          // 43

// ---- main screen buttons ------------------------------------------------------------------

// Count, Stop and Reset report their hot letter, as its key does; Alt with it does the same.
constexpr int16_t EVENT_COUNT = 'c', EVENT_STOP = 's', EVENT_RESET = 'r';
