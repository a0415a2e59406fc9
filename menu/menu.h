// The menu: the descriptor that holds the whole content of the menu bar (titles, entries,
// separators, submenus, command numbers, accelerator keys), its line source and entry parser,
// the loader that builds the title and accelerator tables, and the menu bar with its
// pull-downs and submenus that the main loop polls once a turn.
//
// Sections: limits and codes · line source · parser and loader · tables · menu bar
#pragma once
#include <cstdint>

// ---- limits and codes ---------------------------------------------------------------------

constexpr int MENU_POLL = 1;   // one turn of the menu bar
constexpr int MENU_REDRAW = 2; // draw the bar again from the tables
constexpr int MENU_LOAD = 10;  // read the descriptor, draw the bar, fill the tables

constexpr int MENU_LINE_SIZE = 100;   // a descriptor line: 99 characters and the zero
constexpr int MENU_TITLE_SLOTS = 10;  // the 10th title line is fatal: 9 titles at most
constexpr int MENU_TITLE_LABEL = 20;  // percent sign, 18 shown characters, zero
constexpr int MAX_ACC = 100;          // accelerator slots; at most MAX_ACC - 1 are filled
constexpr int MENU_PULL_ENTRIES = 24; // entries of one pull-down, separators included
constexpr int MENU_PULL_LABEL = 50;   // a pull-down label with its zero
constexpr int MENU_SUB_ENTRIES = 15;  // entries of one submenu, separators included
constexpr int MENU_SUB_LABEL = 40;    // a submenu label with its caret and zero: 39 characters

// The descriptor file's name when no --menu FILE was given.
constexpr const char* MENU_DEFAULT_FILE = "PLKRMENU";

// ---- line source --------------------------------------------------------------------------

// flag != 0: the table of count lines becomes the descriptor, unless the command line named
// a descriptor file (--menu FILE), which then takes its place; flag 0: the descriptor file
// (the --menu FILE, else MENU_DEFAULT_FILE). Called before menu_load.
void menu_use_table(int flag, const char* const* table, int count);
void menu_use_file(const char* name); // the file source with this name (tests, tools)
const char* menu_file_name();         // the descriptor file's name (messages)

int menu_read_line(char* buf, int size); // -> 0, or -1 at the end of the source
int32_t menu_get_pos();                  // position of the next line
void menu_set_pos(int32_t position);     // the line at position becomes the next one

// ---- parser and loader --------------------------------------------------------------------

// Reads an entry or title line: the label between the quotes (into label, at most
// label_size - 1 characters and a zero), then "%d %d" into command and key as far as the
// line gives them. strip_caret 1 drops the caret from the label, 0 keeps it. Returns the hot
// letter (0 for none). An illegal line or a label too long for label_size is fatal.
int menu_parse_entry(const char* line, char* label, int label_size, int16_t& command, int16_t& key,
                     int strip_caret);

void menu_load(); // reads the descriptor, draws the titles, fills both tables; fatal on errors

// ---- tables -------------------------------------------------------------------------------

struct MenuTitle {
    char label[MENU_TITLE_LABEL]; // starts with the percent sign, caret removed
    int16_t command;              // chosen when the title has no entries
    int16_t key;                  // the key that opens the title's pull-down
    int16_t column;               // bar column of the first shown character
    uint8_t hot;                  // the letter after the caret as written, 0 for none
    uint8_t hot_index;            // first position of hot in label (the percent sign is 0)
    int32_t position;             // reading position just after the title line
};

struct MenuAcc {
    int16_t key;     // accelerator key code
    int16_t command; // the command number it gives
};

// The tables the loader fills and the menu bar reads (written only by menu_load).
struct MenuTables {
    MenuTitle titles[MENU_TITLE_SLOTS];
    int16_t title_count;
    MenuAcc acc[MAX_ACC];
    int16_t menu_acc_num; // pairs in use, in descriptor order
};
const MenuTables& menu_tables();

int menu_acc_find(int key);   // -> index of the first pair with this key, or -1
int menu_title_find(int key); // -> the first title opened by this key, or -1

// ---- menu bar -----------------------------------------------------------------------------

// MENU_LOAD: menu_load, -1. MENU_REDRAW: the bar again, -1. Otherwise one turn: a command
// number, the key code of a key the menu does not use, or -1.
int menu_poll(int type);

void menu_set_normal_bg(int v); // high nibble of the bar's and the windows' attribute
void menu_set_normal_fg(int v); // its low nibble
void menu_set_hot_bg(int v);    // the hot letters' attribute, by halves
void menu_set_hot_fg(int v);
void menu_set_highlight_bg(int v); // the highlighted entry's and open title's attribute
void menu_set_highlight_fg(int v);
void menu_set_margin(int v);  // bar column of the first title
void menu_set_bar_row(int v); // screen row of the bar

int menu_normal_attr(); // the attributes now in force
int menu_hot_attr();
int menu_highlight_attr();
// The pull-down that key opens from the main screen, drawn while the program is busy
// elsewhere, without taking control or the key: 1 when drawn. It stays until
// menu_preview_end, which puts back what was under it; when the menu then reads the key it
// opens the same pull-down. An accelerator, a key of no title, or a title without entries
// shows nothing.
int menu_preview(int key);
void menu_preview_end();

int menu_current_title(); // the title whose pull-down is open or opened last
int menu_chosen();        // command number of the last choice

// Fresh state: no source, empty tables, the initial attributes 0x70, 0x74, 0x40, margin 0,
// bar row 0, title 0 current.
void menu_init();
