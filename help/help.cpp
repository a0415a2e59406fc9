// The help viewer: the help screen (windows, frame, title bar, close box, button bar), the
// viewer loop with links, history and scrolling, and finding the help file.
#include "help/help.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "controls/bitmap_text.h"
#include "controls/button.h"
#include "controls/scrbar.h"
#include "help/help_internal.h"
#include "host/console.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "window/win.h"

namespace {

// Pixel places of the help screen in one screen mode (x is the same in both).
struct HelpLayout {
    int16_t win_row, win_rows;                // the two windows' first row and height
    int16_t frame_y1, frame_y2;               // the outer outline
    int16_t inner_y1, inner_y2;               // the black outline inside the grey ones
    int16_t title_y1, title_y2, title_line_y; // the blue title bar and the line under it
    int16_t title_text_y;                     // the title's glyph top
    int16_t close_y1, close_y2;               // the close box
    int16_t close_in_y1, close_in_y2;         // the small box inside it
    int16_t bar_y1, bar_y2;                   // the grey button bar
    int16_t button_y;                         // the buttons' top
    int16_t scroll_y1, scroll_y2;             // the scroll bar
    HelpPage page;
};

constexpr HelpLayout LAYOUT_480 = {5,  23,  80, 448, 84,  444, 85,  102, 103, 87,
                                   84, 103, 89, 97,  104, 125, 104, 125, 443, {8, 26}};
constexpr HelpLayout LAYOUT_350 = {3,  21, 42, 336, 46, 332, 47, 62, 63,  48,
                                   46, 63, 51, 57,  64, 85,  64, 86, 331, {7, 21}};

constexpr int FRAME_X1 = 32, FRAME_X2 = 600, INNER_X1 = 36, INNER_X2 = 596;
constexpr int BAR_X1 = 37, BAR_X2 = 595;
constexpr int CLOSE_X1 = 36, CLOSE_X2 = 55, CLOSE_IN_X1 = 41, CLOSE_IN_X2 = 49;
constexpr int SCROLL_X1 = 577, SCROLL_X2 = 596;
constexpr int BUTTON_W = 78, BUTTON_H = 21;
constexpr int LEFT_COL = 4, LEFT_COLS = 35, RIGHT_COL = 39, RIGHT_COLS = 36;
constexpr int MISSING_Y = 250;
constexpr int MISSING_WAIT_MS = 3000;

// Event codes of the viewer: its buttons' key codes and the keys it acts on.
constexpr int EV_CONTENTS = 99, EV_BACK = 98, EV_DONE = 100;

constexpr char CONTENTS_TOPIC[] = "Contents";

const HelpLayout& layout() {
    return video_mode_get() == 0x12 ? LAYOUT_480 : LAYOUT_350;
}

// The viewer state, and where to look for the help file. Written by help_run and the page
// drawing; reset by help_init.
struct HelpModule {
    HelpState view;
    bool search_installed = true;
};
HelpModule g = {HelpState{nullptr, 0, 0, 0, {}, 0, 0, {}, 0, 0}, true};

void history_push(const char* name) {
    HelpState& s = g.view;
    if (s.history_count == HELP_HISTORY) {
        std::memmove(s.history[0], s.history[1], sizeof s.history[0] * (HELP_HISTORY - 1));
        --s.history_count;
    }
    std::strncpy(s.history[s.history_count], name, HELP_HISTORY_NAME);
    s.history[s.history_count][HELP_HISTORY_NAME] = '\0';
    ++s.history_count;
}

void paint_link(int i, uint8_t attr) {
    const HelpLink& link = g.view.links.link[i];
    const int shown = help_link_shown(link);
    if (shown > 0) bar_paint(link.col, link.row, shown, 1, attr);
}

// Follows link i: its text is read back from the screen and names the topic.
void follow_link(int i) {
    HelpState& s = g.view;
    const HelpLink& link = s.links.link[i];
    char text[HELP_COLS + 1];
    const int n = help_link_shown(link);
    for (int k = 0; k < n; ++k)
        text[k] = static_cast<char>(
            cell_char(static_cast<int16_t>(link.col + k), static_cast<int16_t>(link.row)));
    text[n] = '\0';
    int16_t t = s.top;
    if (help_find_topic(text, s.file, &t) != 0) {
        host_console_write("\a");
        return;
    }
    s.top = t;
    if (n <= HELP_HISTORY_NAME) history_push(text);
}

void give_tab_to_buttons() {
    button_poll(KEY_GIVE_TAB);
    button_poll(KEY_TAB);
}

void on_tab() {
    HelpState& s = g.view;
    if (s.links.count == 0) {
        give_tab_to_buttons();
    } else if (!s.link_focus) {
        s.link_focus = 1;
        s.focus_link = 0;
        paint_link(0, HELP_ATTR_FOCUS);
    } else {
        paint_link(s.focus_link, HELP_ATTR_LINK);
        if (++s.focus_link >= s.links.count) {
            s.link_focus = 0;
            s.focus_link = 0;
            give_tab_to_buttons();
        } else {
            paint_link(s.focus_link, HELP_ATTR_FOCUS);
        }
    }
}

bool in_close_box(int x, int y) {
    const HelpLayout& L = layout();
    return x >= CLOSE_X1 && x <= CLOSE_X2 && y >= L.close_y1 && y <= L.close_y2;
}

void missing_file(const char* file_name) {
    char message[81];
    std::snprintf(message, sizeof message, "Cannot Open %s file", file_name);
    int x = 312 - 4 * static_cast<int>(std::strlen(message));
    if (x < 0) x = 0;
    text_put_px(static_cast<int16_t>(x), MISSING_Y, message, 15);
    wait_ms(MISSING_WAIT_MS);
}

} // namespace

// ---- state shared with the page drawing ---------------------------------------------------

HelpPage help_page() {
    return layout().page;
}
uint32_t& help_title_bands() {
    return g.view.title_bands;
}
HelpLinks& help_links() {
    return g.view.links;
}

const HelpState& help_state() {
    return g.view;
}

void help_init() {
    if (g.view.file) std::fclose(g.view.file);
    g.view = HelpState{};
    g.search_installed = true;
}

// ---- file ---------------------------------------------------------------------------------

void help_search_installed(bool on) {
    g.search_installed = on;
}

namespace {

// Opens path for reading when it is a regular file. Anything else is no help file and is
// passed over like a missing one: a directory reads as nothing, a device may never end, a FIFO
// would not even open until someone writes to it.
FILE* open_regular(const std::string& path) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (!ec && type != std::filesystem::file_type::regular) return nullptr;
    return std::fopen(path.c_str(), "r");
}

} // namespace

FILE* help_open(const char* file_name) {
    if (FILE* f = open_regular(file_name)) return f;
    if (!g.search_installed || std::strchr(file_name, '/')) return nullptr;
    const std::string dir = host_program_dir();
    if (!dir.empty()) {
        if (FILE* f = open_regular(dir + "/" + file_name)) return f;
    }
    const std::string data = host_data_dir();
    return data.empty() ? nullptr : open_regular(data + "/" + file_name);
}

// ---- helpers ------------------------------------------------------------------------------

void flush_keyboard() {
    host_irq_disable();
    host_key_flush();
    host_irq_enable();
}

void bevel_box(int x1, int y1, int x2, int y2) {
    VisiblePointerOff off;
    const auto a = static_cast<int16_t>(x1), b = static_cast<int16_t>(y1);
    const auto c = static_cast<int16_t>(x2), d = static_cast<int16_t>(y2);
    fill_box_raw(a, b, c, d, 7);
    draw_frame_raw(a, b, c, d, 0);
    draw_frame_raw(a + 1, b + 1, c - 1, d - 1, 15);
    draw_line_raw(a + 1, d - 1, c - 1, d - 1, 8);
    draw_line_raw(c - 1, b + 1, c - 1, d - 1, 8);
}

// ---- the viewer ---------------------------------------------------------------------------

namespace {

// The first page: the scroll bar set to the file's length, the start topic drawn and first
// in the history, no link focused.
void open_page(FILE* file, const char* start_topic) {
    HelpState& s = g.view;
    const HelpLayout& L = layout();
    char line[HELP_LINE_BUF];
    help_read_line(file, line);
    s.max_top = help_parse_max(line);

    s.top = 0;
    scrbar(SCRBAR_SETUP, -1, s.max_top, s.top, SCROLL_X1, L.scroll_y1, SCROLL_X2, L.scroll_y2, 0,
           7);
    help_find_topic(start_topic, file, &s.top);
    help_draw_page(file, -1);
    help_draw_page(file, s.top);
    s.drawn_top = s.top;
    s.history_count = 0;
    history_push(start_topic);
    s.link_focus = 0;
    s.focus_link = 0;
    if (click_state == CLICK_RELEASED) click_state = CLICK_IDLE;
}

// A page scrolled since it was drawn is drawn again, and loses the focused link.
void redraw_if_scrolled(FILE* file) {
    HelpState& s = g.view;
    if (s.top == s.drawn_top) return;
    if (s.link_focus) {
        paint_link(s.focus_link, HELP_ATTR_LINK);
        s.link_focus = 0;
    }
    help_draw_page(file, s.top);
    s.drawn_top = s.top;
}

// The mouse's step: a double click on the close box is Esc; a release on a link follows it.
int mouse_step(int event) {
    const HelpState& s = g.view;
    mouse_click_update();
    if (dblclick_state == DBL_DOUBLE) {
        int x = -1, y = -1;
        mouse_pixel(&x, &y);
        if (in_close_box(x, y)) event = KEY_ESC;
    }
    if (click_state == CLICK_RELEASED) {
        click_state = CLICK_IDLE;
        mouse_cell();
        for (int i = 0; i < s.links.count; ++i) {
            const HelpLink& link = s.links.link[i];
            if (mouse_row == link.row && link.col <= mouse_col &&
                mouse_col < link.col + help_link_shown(link)) {
                follow_link(i);
                break;
            }
        }
    }
    return event;
}

// What an event does to the viewer; false when it closes it.
bool event_step(int event, FILE* file) {
    HelpState& s = g.view;
    switch (event) {
    case KEY_TAB: on_tab(); break;
    case KEY_ENTER:
        if (s.link_focus) follow_link(s.focus_link);
        break;
    case KEY_ESC:
    case EV_DONE: return false;
    case EV_BACK:
        if (s.history_count >= 2) {
            help_find_topic(s.history[s.history_count - 2], file, &s.top);
            --s.history_count;
        }
        break;
    case EV_CONTENTS: help_find_topic(CONTENTS_TOPIC, file, &s.top); break;
    default: break;
    }
    return true;
}

} // namespace

void help_run(const char* file_name, const char* start_topic) {
    HelpState& s = g.view;
    const HelpLayout& L = layout();
    FILE* file = help_open(file_name);
    if (!file) {
        missing_file(file_name);
        return;
    }
    s.file = file;
    open_page(file, start_topic);
    for (bool open = true; open;) {
        int event = key_read();
        flush_keyboard();
        event = button_poll(event);
        event = scrbar(SCRBAR_POLL, event, s.max_top, s.top, SCROLL_X1, L.scroll_y1, SCROLL_X2,
                       L.scroll_y2, 0, 7);
        redraw_if_scrolled(file);
        event = mouse_step(event);
        open = event_step(event, file);
    }
    std::fclose(file);
    s.file = nullptr;
}

void help_show(const char* title, const char* file_name, const char* start_topic) {
    const HelpLayout& L = layout();
    buttons_suspend();
    const int left = win_open(LEFT_COL, L.win_row, LEFT_COLS, L.win_rows, 0xFF);
    const int right = win_open(RIGHT_COL, L.win_row, RIGHT_COLS, L.win_rows, 0xFF);

    draw_frame(FRAME_X1, L.frame_y1, FRAME_X2, L.frame_y2, 0);
    for (int i = 1; i <= 3; ++i)
        draw_frame(static_cast<int16_t>(FRAME_X1 + i), static_cast<int16_t>(L.frame_y1 + i),
                   static_cast<int16_t>(FRAME_X2 - i), static_cast<int16_t>(L.frame_y2 - i), 8);
    draw_frame(INNER_X1, L.inner_y1, INNER_X2, L.inner_y2, 0);

    fill_box(BAR_X1, L.title_y1, BAR_X2, L.title_y2, 1);
    draw_line(BAR_X1, L.title_line_y, BAR_X2, L.title_line_y, 0);
    int title_x = 320 - 4 * static_cast<int>(std::strlen(title));
    if (title_x < 0) title_x = 0;
    bitmap_text(title_x, L.title_text_y, title, 15);

    bevel_box(CLOSE_X1, L.close_y1, CLOSE_X2, L.close_y2);
    bevel_box(CLOSE_IN_X1, L.close_in_y1, CLOSE_IN_X2, L.close_in_y2);

    fill_box(BAR_X1, L.bar_y1, BAR_X2, L.bar_y2, 7);
    draw_line(BAR_X1, L.bar_y2, BAR_X2, L.bar_y2, 0);

    const int y = BUTTON_PIXELS + L.button_y;
    const int contents = button_create("^Contents", BUTTON_PIXELS + 37, y, BUTTON_W, BUTTON_H,
                                       EV_CONTENTS, KEY_ALT_C);
    const int back =
        button_create("^Back", BUTTON_PIXELS + 115, y, BUTTON_W, BUTTON_H, EV_BACK, KEY_ALT_B);
    const int done =
        button_create("^Done", BUTTON_PIXELS + 193, y, BUTTON_W, BUTTON_H, EV_DONE, KEY_ALT_D);

    // Two fields: Tab goes to the page's links first; the viewer hands it to the buttons.
    button_focus(FOCUS_RESET, 0);
    button_focus(FOCUS_ADD_FIELD, 0);
    button_focus(FOCUS_ADD_FIELD, 0);

    help_run(file_name, start_topic);

    button_remove(contents);
    button_remove(back);
    button_remove(done);
    win_close(left);
    win_close(right);
    buttons_resume();
}
