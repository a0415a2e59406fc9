// Inside the menu module: the descriptor's error codes, the readers that build a pull-down or
// a submenu from the descriptor without drawing, and the fatal wrapper. The loader, the menu
// bar, the tests and the descriptor fuzzer share them; the rest of the program uses menu.h.
//
// Sections: errors · line classes · readers · menu bar internals
#pragma once
#include "menu/menu.h"
#include <cstdint>

// ---- errors -------------------------------------------------------------------------------

// What went wrong with the descriptor. Each is fatal in the program; the readers return it so
// that a checker (the fuzzer) can go on with the next input.
enum MenuError {
    MENU_OK = 0,
    MENU_ERR_OPEN_LOAD,   // the loader cannot open the file (key wait)
    MENU_ERR_OPEN_PULL,   // the menu bar cannot open the file for a pull-down (no key wait)
    MENU_ERR_TITLES,      // a 10th title line
    MENU_ERR_ILLEGAL,     // a line the entry parser rejects
    MENU_ERR_ENTRIES,     // a 25th entry in one pull-down (fewer when the screen is short)
    MENU_ERR_NO_END,      // a SUBMENU block not closed before the end of the descriptor
    MENU_ERR_SUB_ENTRIES, // a 16th entry in one submenu
    MENU_ERR_LABEL,       // a label longer than its table's slot
};

// The details the message of the last error shows.
struct MenuFault {
    int error;                 // MenuError
    int quotes;                // the parser's quote count (MENU_ERR_ILLEGAL)
    char text[MENU_LINE_SIZE]; // the line, the title's or the entry's label
};
const MenuFault& menu_fault();
void menu_fault_set(int error, const char* text); // an error found outside the parser

// Clears the screen, prints the message of error, waits for a key where the message asks
// for one and ends the program with status 255.
[[noreturn]] void menu_fatal(int error);

// ---- line classes -------------------------------------------------------------------------

enum MenuLineKind { LINE_IGNORED, LINE_TITLE, LINE_SEPARATOR, LINE_SUBMENU, LINE_END, LINE_ENTRY };
int menu_line_kind(const char* line); // classification, in the descriptor's order of rules

// ---- readers ------------------------------------------------------------------------------

// The parser without the fatal exit: fills label (at most label_size - 1 characters), command
// and key, *hot; returns MENU_OK, MENU_ERR_ILLEGAL or MENU_ERR_LABEL (details in menu_fault).
int menu_parse_line(const char* line, char* label, int label_size, int16_t& command, int16_t& key,
                    int strip_caret, int& hot);

int menu_load_tables(bool draw); // the loader: MENU_OK or the error that stops it

struct MenuPullEntry {
    char label[MENU_PULL_LABEL]; // caret removed
    int16_t command;             // -1 when the line gives none
    uint8_t hot;                 // upper case; 0 for none
    uint8_t hot_pos;             // first position of the letter as written
    bool separator;              // made by a LINE line
    int32_t submenu;             // position of the first line of its block, 0 for none
};

struct MenuPulldown {
    MenuPullEntry entries[MENU_PULL_ENTRIES];
    int count;
    int width; // the longest label
};

// The entries of title t, read from its remembered position (the source must be open).
int menu_read_pulldown(int title, MenuPulldown& pd, int max_entries);

// A submenu label as the descriptor allows it: 39 characters, a caret counted. Shown without
// its caret, at most 39 cells wide.
constexpr int MENU_SUB_CHARS = MENU_SUB_LABEL - 1;
constexpr int MENU_SUB_SHOWN = MENU_SUB_CHARS;
// A stored submenu label: filled with blanks to the width, with the submenu mark in the last
// shown column, which a label with a caret holds one byte further on; and the zero.
constexpr int MENU_SUB_SLOT = MENU_SUB_SHOWN + 2;

struct MenuSubEntry {
    char label[MENU_SUB_SLOT]; // caret kept, filled with blanks, submenu mark; LINE: separator
    int16_t command;
    int32_t submenu;
    bool separator;
};

struct MenuSubmenu {
    MenuSubEntry entries[MENU_SUB_ENTRIES];
    int count;
    int width;   // the longest shown length
    int longest; // the longest stored length
};

// The entries of the block that starts at position; parent names it in messages.
int menu_read_submenu(int32_t position, MenuSubmenu& sm, const char* parent);

// ---- menu bar internals -------------------------------------------------------------------

// The file source: opens the descriptor file for reading a pull-down; closes it.
bool menu_source_open(const char* mode);
void menu_source_close();
bool menu_source_is_file();
void menu_source_reset(); // the file source with the default name, nothing open

int menu_bar_row();
int menu_margin();
void menu_draw_title(int t, int attr); // the title's text without its percent sign, clipped
void title_hot_draw(int t);            // the title's hot letter in the hot attribute
void menu_bar_reset();                 // the menu bar's own state back to its start values

// How a pull-down ended: a command was chosen (menu_chosen), it closed without one, Left or
// Right moves to the neighbouring title, or bar.current is another title to open.
enum PullResult { PULL_CHOSEN, PULL_CLOSED, PULL_LEFT, PULL_RIGHT, PULL_OTHER_TITLE };
// The current title's pull-down until it closes.
PullResult menu_pulldown(int by_key);
// How a submenu ended: a command was chosen, it was left with Esc, or a click fell outside.
enum SubmenuResult { SUBMENU_CHOSEN, SUBMENU_ESC, SUBMENU_OUTSIDE };
// The submenu of the block at position, placed at (column, row) or moved to fit; parent
// names it in messages.
SubmenuResult menu_submenu(int32_t position, int column, int row, const char* parent);
// A list of count labels (MENU_SUB_SLOT-byte slots, caret marks the hot letter, LINE a separator)
// at (column, row) of window (screen cells when window < 0), first entry highlighted. Returns the
// chosen index, CHOICE_ESC or CHOICE_OUTSIDE (a click outside).
constexpr int CHOICE_ESC = -1, CHOICE_OUTSIDE = -2;
int choice_list(const char (*labels)[MENU_SUB_SLOT], int count, int column, int row, int normal,
                int highlight, int first, int window);
