// The help file: reading its lines, preparing a line for the page (title lines, links),
// drawing a page and finding a topic.
#include "help/help.h"

#include <cstring>
#include <strings.h>

#include "help/help_internal.h"
#include "host/console.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/fatal.h"
#include "screen/vga.h"

namespace {

constexpr char TOPIC_WORD[] = "$topic";
constexpr int TOPIC_WORD_LEN = 6;
constexpr int TOPIC_NAME_AT = 7; // after the word and its separator
// An index into the line, not a screen column: 5 + 33 gives column 38, the middle of columns
// 5..71.
constexpr int TITLE_CENTRE = 33;
constexpr int TITLE_TEXT_FROM = 2; // a title is shown from this character, in column 7
constexpr int TITLE_BAND_X1 = 43, TITLE_BAND_X2 = 570;
constexpr int TITLE_BLANK_LAST_ROW = 26; // blanks under a band stop at this row
constexpr int BAND_ROWS = 32;            // rows the band mask holds (pages end on row 26)

constexpr char UNCLOSED_MESSAGE[] = "\n error in Topic accelerator,  Topic must preceed ^ ";

// Compares the six characters only, in any letter case. The separator after them is not checked,
// so "$TOPIC:Menu" is a topic named Menu.
bool is_topic_line(const char* line) {
    return strncasecmp(line, TOPIC_WORD, TOPIC_WORD_LEN) == 0;
}

// A caret that opens or closes a link: one not preceded by a backslash.
bool link_caret(const char* line, int i) {
    // Looks back one character only, so two backslashes before a caret still make it a plain
    // caret. The i > 0 test keeps the first character from reading before the line.
    return line[i] == '^' && !(i > 0 && line[i - 1] == '\\');
}

// A help file without end still lets SIGINT, SIGTERM and SIGHUP end the program: the reader
// looks for a pending signal at least every SIGNAL_CHECK_BYTES. Written only by read_byte.
constexpr int32_t SIGNAL_CHECK_BYTES = 64 * 1024;
struct HelpReader {
    int32_t unchecked = 0; // bytes read since the last look
};
HelpReader reader;

// The count runs on across lines, rewinds and files, so many short reads reach the signal check
// just as one long read does.
int read_byte(FILE* file) {
    if (++reader.unchecked >= SIGNAL_CHECK_BYTES) {
        reader.unchecked = 0;
        host_signal_check();
    }
    return std::fgetc(file);
}

[[noreturn]] void unclosed_link_fatal() {
    error_screen_clear();
    host_console_write(UNCLOSED_MESSAGE);
    fatal_exit(255);
}

void band_rect(int row, int& y1, int& y2) {
    // The band reaches one pixel line above its row and one below: with 16-pixel cells row 8
    // covers 128..143 and gets y1 = 127, y2 = 144. Drawing and erasing share this, so they cover
    // the same area.
    y1 = row * cell_h - 1;
    y2 = row * cell_h + cell_h;
}

void blank_row(int row) {
    for (int col = HELP_FIRST_COL; col <= HELP_LAST_COL; ++col)
        cell_put(static_cast<int16_t>(col), static_cast<int16_t>(row), ' ', HELP_ATTR_BLANK);
}

// Writes one prepared line of length len on a page row.
void write_row(const char* line, int len, int row, const HelpPage& page) {
    VisiblePointerOff hidden;
    const bool title = len > 0 && static_cast<uint8_t>(line[0]) == HELP_TITLE_MARK;
    uint8_t attr = HELP_ATTR_TEXT;
    int from = 0;
    if (title) {
        // The rows are blanked before the band is drawn, because the band overlaps both
        // neighbours. Pages are drawn downwards, so the text already on the row above is wiped
        // here, while the row below gets its own line afterwards.
        blank_row(row);
        if (row - 1 >= page.top_row) blank_row(row - 1);
        if (row + 1 <= TITLE_BLANK_LAST_ROW && row + 1 < screen_rows) blank_row(row + 1);
        int y1 = 0, y2 = 0;
        band_rect(row, y1, y2);
        fill_box_raw(TITLE_BAND_X1, static_cast<int16_t>(y1), TITLE_BAND_X2,
                     static_cast<int16_t>(y2), 9);
        draw_frame_raw(TITLE_BAND_X1, static_cast<int16_t>(y1), TITLE_BAND_X2,
                       static_cast<int16_t>(y2), 0);
        // The bit tells the next page draw which bands to erase. The range test also keeps the
        // shift below the width of the mask.
        if (row >= 0 && row < BAND_ROWS) help_title_bands() |= uint32_t{1} << row;
        attr = HELP_ATTR_TITLE;
        from = TITLE_TEXT_FROM;
    }
    for (int i = from; i < HELP_COLS; ++i) {
        const auto col = static_cast<int16_t>(HELP_FIRST_COL + i);
        const auto r = static_cast<int16_t>(row);
        if (i >= len) {
            // A cell that already reads blank is left alone. After a title's text, a space in text
            // colours would paint white over the rest of the band.
            if (cell_char(col, r) != ' ') cell_put(col, r, ' ', HELP_ATTR_TEXT);
            continue;
        }
        const auto ch = static_cast<uint8_t>(line[i]);
        // The caret's own cell becomes a space, so character i stays in column 5 + i and the
        // columns recorded in the link table match the screen.
        if (link_caret(line, i)) {
            cell_put(col, r, ' ', attr);
            attr = attr == HELP_ATTR_TEXT ? HELP_ATTR_LINK : HELP_ATTR_TEXT;
        } else if (ch == '\\' && line[i + 1] == '^') {
            // The backslash shows as a space; on the next pass the caret after it fails link_caret
            // and is written as an ordinary character.
            cell_put(col, r, ' ', attr);
        } else {
            cell_put(col, r, ch, attr);
        }
    }
}

} // namespace

// ---- file ---------------------------------------------------------------------------------

bool help_read_line(FILE* file, char* buf) {
    int n = 0;
    int c = read_byte(file);
    // Only an end of file before the first byte returns false. A last line without a line feed is
    // still returned, and a final line feed adds no empty line.
    if (c == EOF) {
        buf[0] = '\0';
        return false;
    }
    while (c != EOF && c != '\n') {
        if (c == '\r') {
            const int next = read_byte(file);
            if (next == '\n') break;
            if (next != EOF) std::ungetc(next, file);
        }
        if (c == '\0') c = ' '; // a stray zero byte must not cut the line short
        buf[n++] = static_cast<char>(c);
        // Without taking the end here, a line of exactly 98 characters would be followed by a
        // false empty one, shifting the later line numbers. A line of 200 characters reads as 98,
        // 98 and 4.
        if (n == HELP_LINE_MAX) {
            // A full line: its end, if it comes now, belongs to it.
            const int next = read_byte(file);
            if (next == '\r') {
                const int after = read_byte(file);
                if (after != '\n') {
                    if (after != EOF) std::ungetc(after, file);
                    std::ungetc(next, file);
                }
            } else if (next != '\n' && next != EOF) {
                std::ungetc(next, file);
            }
            break;
        }
        c = read_byte(file);
    }
    buf[n] = '\0';
    return true;
}

int16_t help_parse_max(const char* line) {
    int i = 0;
    while (line[i] == ' ' || line[i] == '\t') ++i;
    bool negative = false;
    if (line[i] == '+' || line[i] == '-') negative = line[i++] == '-';
    int32_t n = 0;
    for (; line[i] >= '0' && line[i] <= '9'; ++i) {
        n = n * 10 + (line[i] - '0');
        // Clamping after each digit keeps the next step at 327679 or less, so a number of any
        // length cannot overflow.
        if (n > INT16_MAX) n = INT16_MAX;
    }
    return negative ? 0 : static_cast<int16_t>(n);
}

// ---- lines --------------------------------------------------------------------------------

int help_prepare_line_checked(char* line, HelpLinks& links, int first_col, int row) {
    int len = static_cast<int>(std::strlen(line));
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n' || line[len - 1] == ' '))
        line[--len] = '\0';

    if (is_topic_line(line)) {
        // A bare "$topic" is shorter than the name's offset; it gets an empty name instead of a
        // negative length for the copy below.
        int name_len = len > TOPIC_NAME_AT ? len - TOPIC_NAME_AT : 0;
        if (name_len > HELP_NAME_MAX) name_len = HELP_NAME_MAX;
        char title[HELP_LINE_BUF];
        std::memset(title, ' ', HELP_COLS);
        // A 4-character name starts at 31 and ends before 35; the longest, 63, starts at 2 and
        // ends before 65. Index 0 therefore stays free for the mark, and the title can outgrow the
        // original line, which is why the caller's buffer must be full size.
        const int at = TITLE_CENTRE - name_len / 2;
        std::memcpy(title + at, line + TOPIC_NAME_AT, static_cast<size_t>(name_len));
        len = at + name_len;
        title[len] = '\0';
        title[0] = static_cast<char>(HELP_TITLE_MARK);
        std::memcpy(line, title, static_cast<size_t>(len) + 1);
    } else if (len > 0 && static_cast<uint8_t>(line[0]) == HELP_TITLE_MARK) {
        line[0] = ' '; // only a topic line is shown as a title
    }

    // Links are scanned after a title is laid out, so their columns are those of the centred text.
    bool open = false;
    HelpLink link{};
    for (int i = 0; i < len; ++i) {
        if (!link_caret(line, i)) continue;
        if (!open) {
            link.col = static_cast<int16_t>(first_col + i + 1);
            link.row = static_cast<int16_t>(row);
            open = true;
        } else {
            // With first_col 5 and carets at 10 and 15, col is 16 and len is 20 - 16 = 4, the
            // characters between the carets.
            link.len = static_cast<int16_t>(first_col + i - link.col);
            // When the table is full the pair is dropped but still matched, so an unclosed link is
            // detected all the same.
            if (links.count < HELP_LINKS) links.link[links.count++] = link;
            open = false;
        }
    }
    if (open) return HELP_UNCLOSED_LINK;
    return len;
}

int help_prepare_line(char* line, HelpLinks& links, int first_col, int row) {
    const int len = help_prepare_line_checked(line, links, first_col, row);
    if (len == HELP_UNCLOSED_LINK) unclosed_link_fatal();
    return len;
}

int help_link_shown(const HelpLink& link) {
    // A link at column 68 with 10 characters is cut at 72 and gives 4; one that starts beyond
    // column 71 gives 0.
    const int end =
        link.col + link.len < HELP_LAST_COL + 1 ? link.col + link.len : HELP_LAST_COL + 1;
    return end > link.col ? end - link.col : 0;
}

// ---- pages --------------------------------------------------------------------------------

int help_draw_page_checked(FILE* file, int t) {
    if (t < 0) {
        help_title_bands() = 0;
        return HELP_OK;
    }
    const HelpPage page = help_page();
    char line[HELP_LINE_BUF];
    std::rewind(file);
    bool more = help_read_line(file, line);
    for (int i = 0; i < t && more; ++i) more = help_read_line(file, line);

    // Every band the last page drew goes: two topics may share a page.
    for (int row = 0; row < BAND_ROWS; ++row) {
        if ((help_title_bands() & (uint32_t{1} << row)) == 0) continue;
        int y1 = 0, y2 = 0;
        band_rect(row, y1, y2);
        fill_box(TITLE_BAND_X1, static_cast<int16_t>(y1), TITLE_BAND_X2, static_cast<int16_t>(y2),
                 15);
    }
    // Cleared after the erasing and before the rows, since write_row sets the bits anew. If the
    // page stops at a faulty line, the mask still names the bands drawn so far.
    help_title_bands() = 0;

    HelpLinks& links = help_links();
    links.count = 0;
    for (int row = page.top_row; row <= page.last_row; ++row) {
        if (more) more = help_read_line(file, line);
        // Rows past the end of the file are written as empty lines, which clears the previous
        // page's text from them.
        if (!more) line[0] = '\0';
        const int len = help_prepare_line_checked(line, links, HELP_FIRST_COL, row);
        if (len == HELP_UNCLOSED_LINK) return HELP_UNCLOSED_LINK;
        write_row(line, len, row, page);
    }
    return HELP_OK;
}

void help_draw_page(FILE* file, int t) {
    if (help_draw_page_checked(file, t) == HELP_UNCLOSED_LINK) unclosed_link_fatal();
}

// ---- topics -------------------------------------------------------------------------------

int help_find_topic(const char* name, FILE* file, int16_t* t) {
    const size_t name_len = std::strlen(name);
    char line[HELP_LINE_BUF];
    std::rewind(file);
    for (int32_t k = 0; help_read_line(file, line); ++k) {
        if (k == 0 || !is_topic_line(line)) continue; // line 0 is the number N
        // Skips lines too short to hold the name, so the comparison never starts beyond the line's
        // terminator. An empty name matches the first topic line of at least 7 characters.
        if (std::strlen(line) < TOPIC_NAME_AT + name_len) continue;
        if (strncasecmp(line + TOPIC_NAME_AT, name, name_len) != 0) continue;
        const int32_t top = k - 1;
        *t = static_cast<int16_t>(top > INT16_MAX ? INT16_MAX : top);
        return 0;
    }
    return -1;
}
