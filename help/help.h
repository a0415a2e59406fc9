// Help viewer: a full-screen window that shows the help file PLKRHELP page by page, with a
// title bar, a close box, the Contents/Back/Done button bar and a scroll bar. Topics start
// with a "$topic" line and are shown as a title band; text between two carets is a link to
// the first topic whose name begins with it; a backslash before a caret shows the caret.
//
// Sections: limits · viewer state · the viewer · pages and lines · topics · file · helpers
#pragma once
#include <cstdint>
#include <cstdio>

// ---- limits -------------------------------------------------------------------------------

constexpr int HELP_LINE_MAX = 98;     // characters of one line; a longer one reads as several
constexpr int HELP_LINE_BUF = 100;    // a line buffer: the line, or a title made from it, and 0
constexpr int HELP_COLS = 67;         // characters shown of a line (page columns 5..71)
constexpr int HELP_FIRST_COL = 5;     // the page's first text column
constexpr int HELP_LAST_COL = 71;     // and its last
constexpr int HELP_NAME_MAX = 63;     // characters of a topic name shown in its title band
constexpr int HELP_LINKS = 30;        // links kept for one page; further ones stay plain links
constexpr int HELP_HISTORY = 40;      // names in the history; one more drops the oldest
constexpr int HELP_HISTORY_NAME = 40; // a followed link longer than this is not remembered

constexpr uint8_t HELP_TITLE_MARK = 3; // first character of a prepared title line

constexpr uint8_t HELP_ATTR_TEXT = 0xF0;  // black on white
constexpr uint8_t HELP_ATTR_LINK = 0xF1;  // blue on white
constexpr uint8_t HELP_ATTR_FOCUS = 0x1F; // white on blue: the link with the keyboard focus
constexpr uint8_t HELP_ATTR_TITLE = 0x9F; // white on light blue
constexpr uint8_t HELP_ATTR_BLANK = 0xFF; // white on white, around a title band

// Results of the error-returning cores.
constexpr int HELP_OK = 0;
constexpr int HELP_UNCLOSED_LINK = -1; // a link opens on a line and is not closed there

// ---- viewer state -------------------------------------------------------------------------

struct HelpLink {
    int16_t col, row; // the link text's first cell
    int16_t len;      // its number of characters
};

struct HelpLinks {
    HelpLink link[HELP_LINKS];
    int16_t count;
};

// One opening of the viewer. Written by help_run and the page drawing; read by the tests.
struct HelpState {
    FILE* file;         // the open help file, or null
    int16_t max_top;    // N, from the file's first line
    int16_t top;        // the top line t
    int16_t drawn_top;  // the top line of the page on the screen
    HelpLinks links;    // the links of the page on the screen
    int16_t focus_link; // the link with the keyboard focus (index into links)
    int16_t link_focus; // 1 while a link has the keyboard focus
    char history[HELP_HISTORY][HELP_HISTORY_NAME + 1];
    int16_t history_count; // the first entry is the start topic
    uint32_t title_bands;  // bit r set: a title band is drawn on screen row r
};

const HelpState& help_state();
void help_init(); // a fresh state, and the file looked up in the installed places again

// ---- the viewer ---------------------------------------------------------------------------

// Builds the help screen over the current one, runs the viewer until it is closed and puts
// the screen back. Buttons of the screen beneath are suspended meanwhile.
void help_show(const char* title, const char* file_name, const char* start_topic);
// The viewer loop on the help screen that help_show has built.
void help_run(const char* file_name, const char* start_topic);

// ---- pages and lines ----------------------------------------------------------------------

// Draws the page with top line t and rebuilds the link table, erasing first every title band
// the page before drew; t = -1 only forgets the bands. Fatal (status 255) when a line of the
// page leaves a link open.
void help_draw_page(FILE* file, int t);
// The same, returning HELP_UNCLOSED_LINK instead of ending the program (the page is then
// drawn up to the row before the faulty line).
int help_draw_page_checked(FILE* file, int t);

// Prepares one line in place: strips its end, turns a topic line into a centred title
// (first character HELP_TITLE_MARK), records its links with the page's first column and row.
// line is a buffer of at least HELP_LINE_BUF bytes holding at most HELP_LINE_MAX characters.
// Returns the line's length; fatal (status 255) when a link is left open.
int help_prepare_line(char* line, HelpLinks& links, int first_col, int row);
// The same, returning HELP_UNCLOSED_LINK instead of ending the program.
int help_prepare_line_checked(char* line, HelpLinks& links, int first_col, int row);

// The number of characters of a link that lie on the page's columns.
int help_link_shown(const HelpLink& link);

// ---- topics -------------------------------------------------------------------------------

// 0 and the topic's top line in t when a topic name begins with name (any letter case);
// -1 and t unchanged when none does.
int help_find_topic(const char* name, FILE* file, int16_t* t);

// ---- file ---------------------------------------------------------------------------------

// Reads the next line of at most HELP_LINE_MAX characters into buf (HELP_LINE_BUF bytes),
// without its end (LF or CR LF). False at the end of the file.
bool help_read_line(FILE* file, char* buf);
// N from the first line: its leading number, 0 when there is none, at most 32767.
int16_t help_parse_max(const char* line);

// Opens the help file: file_name in the current directory first, then beside the program,
// then in the installed data directory (a name with a '/' only as given). Null when none.
FILE* help_open(const char* file_name);
// Tests: look only in the current directory (false) or in all three places (true).
void help_search_installed(bool on);

// ---- helpers ------------------------------------------------------------------------------

void flush_keyboard();                          // drops every key typed ahead
void bevel_box(int x1, int y1, int x2, int y2); // a small raised grey box
