// The menu bar: the titles on the bar row, the turn of the menu that the main loop polls, the
// pull-down of a title with its keyboard and mouse rules, and the submenus beside it.
#include "menu/menubar.h"

#include "input/input.h"
#include "screen/board.h"
#include "screen/vga.h"
#include "window/win.h"

#include <cstring>

namespace {

// The menu bar's settings and the state of one opening. Written by the setters (at start-up)
// and by menu_poll and the pull-down while the menu holds control.
struct MenuBar {
    int normal = 0x70;    // bar, pull-down and submenu windows and their entries
    int hot = 0x74;       // hot letters
    int highlight = 0x40; // the highlighted entry and the open title
    int margin = 0;       // bar column of the first title
    int bar_row = 0;      // screen row of the bar
    int current = 0;      // the title whose pull-down is open or about to open
    int16_t chosen = 0;   // command number of the last choice
    int alt_used = 0;     // a key was read while Alt was held
};

MenuBar bar;

// v must already stand in the high four bits, as nothing is shifted here: 0x70 with v = 0x40 gives
// 0x40, while v = 4 would disturb the text colour instead.
int set_high(int attr, int v) {
    return (attr & 0x0F) | v;
}
int set_low(int attr, int v) {
    return (attr & 0xF0) | v;
}

// Only a to z change; -1 for no key and codes outside the letters pass through, so callers can
// convert before they test for a key.
int upper(int key) {
    return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key;
}

const MenuTitle& title_of(int t) {
    return menu_tables().titles[t];
}

// A title's span on the bar: its shown text and one column more.
bool in_span(int t, int col) {
    // The first character of the label is not drawn (see menu_draw_title), so a label of 5
    // characters at column 10 shows in 10 to 13 and its span is 10 to 14. An empty label has an
    // empty span.
    const MenuTitle& title = title_of(t);
    return col >= title.column && col <= title.column + int(std::strlen(title.label)) - 1;
}

int title_at(int col) {
    for (int t = 0; t < menu_tables().title_count; t++)
        if (in_span(t, col)) return t;
    return -1;
}

// Text on the bar row, cut at the screen's edges.
void bar_text(int col, const char* text, int attr) {
    int len = int(std::strlen(text));
    // A negative column drops the characters left of the screen: col = -3 with 8 characters gives
    // skip 3, first 0 and n 5.
    int skip = col < 0 ? -col : 0;
    int first = col + skip;
    int n = len - skip;
    if (n > screen_cols - first) n = screen_cols - first;
    // Text wholly off either edge leaves n at zero or below; it must stop here, before n becomes
    // the unsigned size of the copy.
    if (n <= 0) return;
    char shown[MENU_LINE_SIZE];
    if (n > MENU_LINE_SIZE - 1) n = MENU_LINE_SIZE - 1;
    std::memcpy(shown, text + skip, size_t(n));
    shown[n] = 0;
    text_put(int16_t(first), int16_t(bar.bar_row), shown, uint8_t(attr));
}

void restore_title(int t) {
    // The text goes first, because it would overwrite the hot letter's colour.
    menu_draw_title(t, bar.normal);
    title_hot_draw(t);
}

void bar_redraw() {
    box_fill(0, bar.bar_row, screen_cols - 1, bar.bar_row, bar.normal);
    for (int t = 0; t < menu_tables().title_count; t++) restore_title(t);
}

// Errors of the descriptor readers end in menu_fatal, so the menu code carries on only with filled
// tables.
void fatal_if(int err) {
    if (err != MENU_OK) menu_fatal(err);
}

// ---- pull-down ----------------------------------------------------------------------------

struct Pull {
    // The state of one open pull-down. win stays -1 for a title without entries, and then no
    // highlight may be painted; h keeps its value while the highlight is hidden, so the arrow keys
    // go on from there.
    MenuPulldown pd;
    int win = -1;
    int column = 0, row = 0; // where it was opened
    int h = 0;               // highlighted entry
    bool shown = false;      // the highlight is on the screen
};

// A pull-down drawn ahead of the menu's turn (menu_preview), until menu_preview_end.
struct Preview {
    Pull pull;
    int title = -1; // -1: none shown
};
Preview preview;

int origin_x(const Pull& p) {
    // The window can be dragged, so its present position counts; the opening position serves only
    // when there is no window.
    return p.win >= 0 ? win_column(p.win) : p.column;
}
int origin_y(const Pull& p) {
    return p.win >= 0 ? win_row(p.win) : p.row;
}

void separator_line(int x_cell, int row, int width, int colour) {
    int y = row * cell_h + 7;
    // The rule covers the text and the edge cell on each side: x_cell 10 and width 12 run from 10
    // * cell_w to 24 * cell_w - 2.
    draw_line(int16_t(x_cell * cell_w), int16_t(y), int16_t((x_cell + width + 2) * cell_w - 2),
              int16_t(y), uint8_t(colour & 0x0F));
}

void pull_highlight(Pull& p, int e) {
    // Coordinates are relative to the window, whose row 0 and column 0 are the edge, so entry e
    // lies on row e + 1.
    win_bar_paint(1, e + 1, p.pd.width, 1, bar.highlight, p.win);
    p.shown = true;
}

void pull_unhighlight(Pull& p, int e) {
    const MenuPullEntry& entry = p.pd.entries[e];
    // Painting the row gives all its cells the normal colour, so the hot letter has to be put back
    // afterwards.
    win_bar_paint(1, e + 1, p.pd.width, 1, bar.normal, p.win);
    if (entry.hot != 0)
        win_cell_put(int16_t(1 + entry.hot_pos), int16_t(e + 1),
                     uint8_t(entry.label[entry.hot_pos]), uint8_t(bar.hot), int16_t(p.win));
    // Repainting the cells would wipe a separator's rule.
    if (entry.separator) separator_line(origin_x(p), origin_y(p) + 1 + e, p.pd.width, bar.normal);
    p.shown = false;
}

void pull_move(Pull& p, int e) {
    // The old entry must be repainted while p.h still names it.
    pull_unhighlight(p, p.h);
    p.h = e;
    pull_highlight(p, e);
}

void pull_draw(Pull& p) {
    const MenuPulldown& pd = p.pd;
    for (int i = 0; i < pd.count; i++) {
        const MenuPullEntry& e = pd.entries[i];
        // Screen coordinates from the opening position, which hold because the drawing follows
        // win_open directly, before a drag can move the window.
        int row = p.row + 1 + i;
        if (e.separator) {
            separator_line(p.column, row, pd.width, bar.normal);
            continue;
        }
        text_put(int16_t(p.column + 1), int16_t(row), e.label, uint8_t(bar.normal));
        if (e.hot != 0)
            cell_put(int16_t(p.column + 1 + e.hot_pos), int16_t(row), uint8_t(e.label[e.hot_pos]),
                     uint8_t(bar.hot));
        // The marker takes the last text column, over whatever the label has there.
        if (e.submenu != 0)
            cell_put(int16_t(p.column + pd.width), int16_t(row), 16, uint8_t(bar.normal));
    }
    // Entry 0 is painted because p.h starts at 0; the two must agree.
    bar_paint(p.column + 1, p.row + 1, pd.width, 1, bar.highlight);
    p.shown = true;
}

// Next entry down (step 1) or up (-1), wrapping, stepping over one separator.
template <typename IsSeparator> int step_entry(int e, int count, int step, IsSeparator sep) {
    // Adding count keeps the left side of % from going negative: from entry 0 of 5, step -1 gives
    // 4, and if 4 is a separator the next line gives 3. count must be above zero, which the
    // callers check.
    e = (e + step + count) % count;
    if (sep(e)) e = (e + step + count) % count;
    return e;
}

} // namespace

// ---- settings -----------------------------------------------------------------------------

void menu_set_normal_bg(int v) {
    bar.normal = set_high(bar.normal, v);
}
void menu_set_normal_fg(int v) {
    bar.normal = set_low(bar.normal, v);
}
void menu_set_hot_bg(int v) {
    bar.hot = set_high(bar.hot, v);
}
void menu_set_hot_fg(int v) {
    bar.hot = set_low(bar.hot, v);
}
void menu_set_highlight_bg(int v) {
    bar.highlight = set_high(bar.highlight, v);
}
void menu_set_highlight_fg(int v) {
    bar.highlight = set_low(bar.highlight, v);
}
void menu_set_margin(int v) {
    bar.margin = v;
}
void menu_set_bar_row(int v) {
    bar.bar_row = v;
}

int menu_normal_attr() {
    return bar.normal;
}
int menu_hot_attr() {
    return bar.hot;
}
int menu_highlight_attr() {
    return bar.highlight;
}
int menu_current_title() {
    return bar.current;
}
int menu_chosen() {
    return bar.chosen;
}
int menu_bar_row() {
    return bar.bar_row;
}
int menu_margin() {
    return bar.margin;
}

void menu_bar_reset() {
    bar = MenuBar{};
    preview = Preview{};
}

// ---- titles -------------------------------------------------------------------------------

void menu_draw_title(int t, int attr) {
    const MenuTitle& title = title_of(t);
    const char* text = title.label[0] != 0 ? title.label + 1 : title.label;
    bar_text(title.column, text, attr);
}

void title_hot_draw(int t) {
    const MenuTitle& title = title_of(t);
    // hot_index counts from the undrawn first character of the label, hence the -1: column 10 and
    // index 1 put the letter in column 10.
    int col = title.column + title.hot_index - 1;
    if (title.hot == 0 || col < 0 || col >= screen_cols) return;
    cell_put(int16_t(col), int16_t(bar.bar_row), title.hot, uint8_t(bar.hot));
}

// ---- the pull-down ------------------------------------------------------------------------

namespace {

// What a step of the pull-down's turn decided, in place of a key.
enum class Act {
    NONE,        // nothing: the key goes on to the arrow keys
    NEXT_TURN,   // the turn is over
    CHOOSE,      // the highlighted entry, or the title without entries, is chosen
    CHOSEN,      // bar.chosen holds the command chosen (an accelerator, a submenu's entry)
    CLOSE,       // closed without a choice
    OTHER_TITLE, // bar.current is another title now: open it
};

PullResult finish(const Pull& p, PullResult result) {
    restore_title(bar.current);
    if (p.win >= 0) win_close(p.win);
    return result;
}

void switch_title(int o) {
    restore_title(bar.current);
    bar.current = o;
}

// The keyboard: a title's key (another title opens at the end of the turn), an accelerator,
// an entry's hot letter, Enter and Esc.
Act key_step(Pull& p, int key, bool& title_changed) {
    if (key != KEY_NONE) {
        for (int o = 0; o < menu_tables().title_count; o++) {
            if (o == bar.current || title_of(o).key != key) continue;
            switch_title(o);
            title_changed = true;
            break;
        }
        int a = menu_acc_find(key);
        if (a >= 0) {
            bar.chosen = menu_tables().acc[a].command;
            return Act::CHOSEN;
        }
    }
    for (int i = 0; i < p.pd.count; i++) {
        if (p.pd.entries[i].hot == 0 || p.pd.entries[i].hot != upper(key)) continue;
        pull_move(p, i);
        return Act::CHOOSE;
    }
    if (key == KEY_ENTER) return Act::CHOOSE;
    if (key == KEY_ESC) return Act::CLOSE;
    return Act::NONE;
}

// A row of the pull-down spans the whole window, its edge cells included (the highlight
// paints them too); presses and releases use the same span.
bool on_row(const Pull& p, int mc, int mr) {
    const int X = origin_x(p), Y = origin_y(p);
    return p.pd.count > 0 && mc >= X && mc <= X + p.pd.width + 1 && mr > Y && mr <= Y + p.pd.count;
}

// A press moves the highlight, or takes it away from the entries, or picks another title.
Act press_step(Pull& p, bool& title_changed) {
    mouse_cell();
    const int mc = mouse_col, mr = mouse_row;
    if (on_row(p, mc, mr)) {
        win_drag_lock = 1;
        const int e = mr - origin_y(p) - 1;
        if (p.pd.entries[e].separator) {
            if (p.shown) pull_unhighlight(p, p.h);
            p.shown = false;
            return Act::NEXT_TURN;
        }
        if (!(e == p.h && p.shown)) {
            pull_move(p, e);
            return Act::NEXT_TURN;
        }
    } else if (mr == bar.bar_row) {
        int o = title_at(mc);
        if (o >= 0 && o != bar.current) {
            switch_title(o);
            title_changed = true;
        }
    } else if (mr == bar.bar_row + 1) {
        return Act::NEXT_TURN;
    } else if (p.pd.count > 0 && p.shown) {
        pull_unhighlight(p, p.h);
    }
    return Act::NONE;
}

// A release chooses the entry under the pointer, whatever was highlighted; on the open title
// it keeps the pull-down (or chooses a title without entries); anywhere else it closes.
Act release_step(Pull& p) {
    mouse_cell();
    const int mc = mouse_col, mr = mouse_row;
    if (in_span(bar.current, mc)) win_drag_lock = 0;
    click_state = CLICK_IDLE;
    const bool on_title = mr == bar.bar_row && in_span(bar.current, mc);
    if (p.pd.count > 0 && on_title) {
        pull_highlight(p, p.h);
        return Act::NEXT_TURN;
    }
    if (on_row(p, mc, mr)) {
        const int e = mr - origin_y(p) - 1;
        if (p.pd.entries[e].separator) return Act::CLOSE;
        if (e != p.h || !p.shown) pull_move(p, e);
        return Act::CHOOSE;
    }
    return p.pd.count == 0 && on_title ? Act::CHOOSE : Act::CLOSE;
}

// The highlighted entry's submenu, beside it. Esc in it comes back to the pull-down (NONE); a
// click outside it moves the highlight, opens another title or closes the menu.
Act submenu_step(Pull& p) {
    const MenuPullEntry& e = p.pd.entries[p.h];
    const int X = origin_x(p), Y = origin_y(p), width = p.pd.width, count = p.pd.count;
    int s = menu_submenu(e.submenu, X + width / 2 + 1, Y + p.h + 2, e.label);
    if (s == SUBMENU_CHOSEN) return Act::CHOSEN;
    if (s == SUBMENU_ESC) return Act::NONE;
    mouse_cell();
    const int mc = mouse_col, mr = mouse_row;
    if (mc >= X && mc <= X + width + 2 && mr >= Y + 1 && mr <= Y + count) {
        int o = mr - Y - 1;
        if (p.pd.entries[o].separator) return Act::CLOSE;
        pull_move(p, o);
        return Act::NEXT_TURN;
    }
    int o = mr == bar.bar_row ? title_at(mc) : -1;
    if (o >= 0 && o != bar.current) {
        switch_title(o);
        return Act::OTHER_TITLE;
    }
    return Act::CLOSE;
}

// One turn of the open pull-down: a key and the mouse, then what they decided.
Act pull_turn(Pull& p, bool& title_changed, int& key) {
    key = key_read();
    mouse_cursor(MC_TRACK);
    mouse_click_update();
    win_drag();
    Act act = key_step(p, key, title_changed);
    if (act == Act::CHOSEN) return act;
    // The mouse comes after the key: a press that ends the turn, or any release, decides.
    Act mouse = Act::NONE;
    if (click_state == CLICK_PRESSED)
        mouse = press_step(p, title_changed);
    else if (click_state == CLICK_RELEASED)
        mouse = release_step(p);
    if (mouse != Act::NONE) {
        act = mouse;
        key = KEY_NONE;
    }
    if (act == Act::CHOOSE && p.pd.count > 0 && p.pd.entries[p.h].submenu != 0) {
        act = submenu_step(p);
        key = KEY_NONE;
    }
    return act;
}

} // namespace

namespace {

// Title t's entries (from the open source) and the place of its pull-down; nothing drawn.
int pull_read(Pull& p, int t) {
    // The pull-down must end above the screen's last row.
    const int max_entries = screen_rows - 2 - bar.bar_row;
    const int error = menu_read_pulldown(t, p.pd, max_entries < 0 ? 0 : max_entries);
    p.column = title_of(t).column;
    p.row = bar.bar_row + 1;
    if (p.column + p.pd.width + 3 > 79) p.column = 76 - p.pd.width;
    if (p.column < 0) p.column = 0;
    return error;
}

// The open title and its pull-down, first entry highlighted.
void pull_show(Pull& p, int t) {
    menu_draw_title(t, bar.highlight);
    if (p.pd.count == 0) return;
    p.win = win_open(p.column, p.row, p.pd.width + 2, p.pd.count + 1, bar.normal);
    pull_draw(p);
}

} // namespace

int menu_preview(int key) {
    menu_preview_end();
    if (key == KEY_NONE || menu_acc_find(key) >= 0) return 0;
    const int t = menu_title_find(key);
    if (t < 0) return 0;
    // A descriptor that cannot be read now is the menu's own error to report when it opens.
    const bool file = menu_source_is_file();
    if (file && !menu_source_open("r")) return 0;
    Pull& p = preview.pull;
    p = Pull{};
    const int error = pull_read(p, t);
    if (file) menu_source_close();
    // A title without entries is a command: nothing to show ahead of it.
    if (error != MENU_OK || p.pd.count == 0) return 0;
    pull_show(p, t);
    preview.title = t;
    return 1;
}

void menu_preview_end() {
    if (preview.title < 0) return;
    restore_title(preview.title);
    win_close(preview.pull.win);
    preview.title = -1;
}

PullResult menu_pulldown(int by_key) {
    Pull p;
    const int t = bar.current;
    fatal_if(pull_read(p, t));
    MenuPulldown& pd = p.pd;

    if (pd.count == 0 && by_key != 0) {
        menu_draw_title(t, bar.highlight);
        bar.chosen = title_of(t).command;
        wait_ms(100);
        restore_title(t);
        return PULL_CHOSEN;
    }
    pull_show(p, t);
    if (pd.count > 0) win_drag_lock = 1;

    bool title_changed = false;
    for (;;) {
        int key = KEY_NONE;
        switch (pull_turn(p, title_changed, key)) {
        case Act::NEXT_TURN: continue;
        case Act::CHOOSE:
            bar.chosen = pd.count > 0 ? pd.entries[p.h].command : title_of(bar.current).command;
            return finish(p, PULL_CHOSEN);
        case Act::CHOSEN: return finish(p, PULL_CHOSEN);
        case Act::CLOSE: return finish(p, PULL_CLOSED);
        case Act::OTHER_TITLE: return finish(p, PULL_OTHER_TITLE);
        case Act::NONE: break;
        }
        if (key == KEY_LEFT || key == KEY_RIGHT) {
            if (menu_tables().title_count == 1) continue;
            return finish(p, key == KEY_LEFT ? PULL_LEFT : PULL_RIGHT);
        }
        if ((key == KEY_UP || key == KEY_DOWN) && pd.count > 0) {
            pull_unhighlight(p, p.h);
            p.h = step_entry(p.h, pd.count, key == KEY_DOWN ? 1 : -1,
                             [&](int e) { return pd.entries[e].separator; });
            pull_highlight(p, p.h);
        }
        if (title_changed) return finish(p, PULL_OTHER_TITLE);
    }
}

// ---- submenus -----------------------------------------------------------------------------

SubmenuResult menu_submenu(int32_t position, int column, int row, const char* parent) {
    MenuSubmenu sm;
    fatal_if(menu_read_submenu(position, sm, parent));
    const int width = sm.width, count = sm.count;
    if (screen_cols - 1 < column + width + 3) column = column - (width + 3);
    if (screen_rows - 1 < row + count + 1) row = screen_rows - count - 3;
    // Kept on the screen whatever the descriptor holds.
    if (column > screen_cols - (width + 2)) column = screen_cols - (width + 2);
    if (column < 0) column = 0;
    if (row < 0) row = 0;
    int win = win_open(column, row, width + 2, count + 1, bar.normal);

    char labels[MENU_SUB_ENTRIES][MENU_SUB_SLOT];
    for (int i = 0; i < count; i++) std::memcpy(labels[i], sm.entries[i].label, MENU_SUB_SLOT);
    int last = 0;
    for (;;) {
        int r = choice_list(labels, count, 1, 1, bar.normal, bar.highlight, last, win);
        if (r >= 0 && r < count) last = r;
        const int X = win_column(win), Y = win_row(win);
        if (r >= 0 && r < count && sm.entries[r].submenu != 0) {
            SubmenuResult n = menu_submenu(sm.entries[r].submenu, X + width / 2 + 1, Y + r + 2,
                                           sm.entries[r].label);
            if (n == SUBMENU_CHOSEN) {
                win_close(win);
                return SUBMENU_CHOSEN;
            }
            if (n == SUBMENU_ESC) continue;
            mouse_cell();
            if (mouse_col >= X && mouse_col <= X + sm.longest + 1 && mouse_row >= Y + 1 &&
                mouse_row <= Y + count) {
                last = mouse_row - Y - 1;
                continue;
            }
            win_close(win);
            return SUBMENU_OUTSIDE;
        }
        win_close(win);
        if (r == CHOICE_ESC) return SUBMENU_ESC;
        if (r == CHOICE_OUTSIDE) return SUBMENU_OUTSIDE;
        bar.chosen = sm.entries[r].command;
        return SUBMENU_CHOSEN;
    }
}

namespace {

struct ChoiceItem {
    char label[MENU_SUB_SLOT]; // filled with blanks to the width
    bool separator;            // the label is LINE
    int caret;                 // position of the caret, -1 for none
    int hot;                   // the letter after the caret, upper case
};

struct Choice {
    ChoiceItem items[MENU_SUB_ENTRIES];
    int count = 0, width = 0;
    int column = 0, row = 0; // as given: relative to the window
    int window = -1;
    int ax = 0, ay = 0; // the first item's cell on the screen
    int normal = 0, highlight = 0;
    int e = 0;
    bool shown = false;
};

void choice_origin(Choice& c) {
    // Called again after a drag, because ax and ay are screen cells while column and row stay
    // relative to the window, or to the screen when window is negative.
    c.ax = c.column + (c.window >= 0 ? win_column(c.window) : 0);
    c.ay = c.row + (c.window >= 0 ? win_row(c.window) : 0);
}

void choice_separator(const Choice& c, int i) {
    int y = (c.ay + i) * cell_h + 7;
    draw_line(int16_t((c.ax - 1) * cell_w), int16_t(y), int16_t((c.ax + c.width + 1) * cell_w - 2),
              int16_t(y), uint8_t(c.normal & 0x0F));
}

void choice_hot(const Choice& c, int i) {
    const ChoiceItem& it = c.items[i];
    // Without the caret the hot letter moves into its place: "Sa^ve" has its caret at 2 and is
    // shown as "Save", with the v at 2.
    if (it.caret >= 0 && it.hot != 0)
        cell_put(int16_t(c.ax + it.caret), int16_t(c.ay + i), uint8_t(it.hot), uint8_t(bar.hot));
}

void choice_draw(const Choice& c) {
    for (int i = 0; i < c.count; i++) {
        const ChoiceItem& it = c.items[i];
        if (it.separator) {
            choice_separator(c, i);
            continue;
        }
        // Fills the text and one cell on each side, stopping a pixel short at both ends, in the
        // background colour from the high four bits.
        fill_box(int16_t((c.ax - 1) * cell_w + 1), int16_t((c.ay + i) * cell_h),
                 int16_t((c.ax + c.width + 1) * cell_w - 2), int16_t((c.ay + i + 1) * cell_h - 1),
                 uint8_t(c.normal >> 4));
        char shown[MENU_SUB_SLOT];
        int n = 0;
        for (int k = 0; it.label[k] != 0; k++)
            if (k != it.caret) shown[n++] = it.label[k];
        shown[n] = 0;
        text_put(int16_t(c.ax), int16_t(c.ay + i), shown, uint8_t(c.normal));
        choice_hot(c, i);
    }
}

void choice_show(Choice& c) {
    // An empty list never sets shown, so choice_remove will not touch an item that does not exist.
    if (c.count == 0) return;
    bar_paint(c.ax, c.ay + c.e, c.width, 1, c.highlight);
    c.shown = true;
}

void choice_remove(Choice& c) {
    if (!c.shown) return;
    bar_paint(c.ax, c.ay + c.e, c.width, 1, c.normal);
    // The repaint wipes the rule of a separator and the colour of a hot letter, so whichever the
    // item has is drawn again.
    if (c.items[c.e].separator)
        choice_separator(c, c.e);
    else
        choice_hot(c, c.e);
    c.shown = false;
}

void choice_move(Choice& c, int e) {
    choice_remove(c);
    c.e = e;
    choice_show(c);
}

// The items from their labels: caret and hot letter found, each padded to the list's width.
void choice_fill(Choice& c, const char (*labels)[MENU_SUB_SLOT]) {
    for (int i = 0; i < c.count; i++) {
        ChoiceItem& it = c.items[i];
        std::memcpy(it.label, labels[i], MENU_SUB_SLOT);
        it.label[MENU_SUB_SLOT - 1] = 0;
        it.separator = std::strcmp(it.label, "LINE") == 0;
        const char* caret = std::strchr(it.label, '^');
        it.caret = caret != nullptr ? int(caret - it.label) : -1;
        it.hot = caret != nullptr ? upper(static_cast<unsigned char>(caret[1])) : 0;
        int shown = int(std::strlen(it.label)) - (caret != nullptr ? 1 : 0);
        if (shown > c.width) c.width = shown;
    }
    if (c.width > MENU_SUB_SHOWN) c.width = MENU_SUB_SHOWN;
    for (int i = 0; i < c.count; i++) {
        ChoiceItem& it = c.items[i];
        if (it.separator) continue;
        int len = int(std::strlen(it.label));
        while (len < c.width) it.label[len++] = ' ';
        it.label[len] = 0;
    }
}

// A step of the list that leaves it open.
constexpr int CHOICE_OPEN = -100;

// The mouse's step: a press moves the highlight (or takes it away outside), a release
// chooses the highlighted item or reports a click outside.
int choice_mouse_step(Choice& c) {
    int state = mouse_click_update();
    const bool pressed = state == CLICK_PRESSED;
    if (pressed || state == CLICK_RELEASED) mouse_cell();
    const int mc = mouse_col, mr = mouse_row;
    // A row spans the list's window, the cell on each side of the text included (the
    // highlight paints them too), for presses and releases alike.
    const bool inside = mc >= c.ax - 1 && mc <= c.ax + c.width && mr >= c.ay && mr < c.ay + c.count;
    if (pressed) {
        if (!(mr == c.ay - 1 && mc >= c.ax && mc < c.ax + c.width)) win_drag_lock = 1;
        if (inside && !c.items[mr - c.ay].separator) {
            if (!(c.shown && c.e == mr - c.ay)) choice_move(c, mr - c.ay);
        } else {
            choice_remove(c);
        }
    } else if (state == CLICK_RELEASED) {
        click_state = CLICK_IDLE;
        // A release on a separator chooses nothing; the list stays open.
        if (!inside) return CHOICE_OUTSIDE;
        if (!c.items[mr - c.ay].separator) return c.e;
    }
    return CHOICE_OPEN;
}

// The key's step: a hot letter chooses its item, the arrows move, Enter and Esc close.
int choice_key_step(Choice& c, int key) {
    for (int i = 0; i < c.count; i++) {
        if (c.items[i].separator || c.items[i].hot == 0 || c.items[i].hot != key) continue;
        choice_move(c, i);
        return i;
    }
    if (key == KEY_UP || key == KEY_DOWN) {
        if (c.count == 0) return CHOICE_OPEN;
        VisiblePointerOff off;
        int e = step_entry(c.e, c.count, key == KEY_DOWN ? 1 : -1,
                           [&](int i) { return c.items[i].separator; });
        choice_move(c, e);
        return CHOICE_OPEN;
    }
    if (key == KEY_ENTER && c.count > 0) return c.e;
    if (key == KEY_ESC) return CHOICE_ESC;
    return CHOICE_OPEN;
}

} // namespace

int choice_list(const char (*labels)[MENU_SUB_SLOT], int count, int column, int row, int normal,
                int highlight, int first, int window) {
    Choice c;
    c.count = count < 0 ? 0 : (count > MENU_SUB_ENTRIES ? MENU_SUB_ENTRIES : count);
    c.column = column;
    c.row = row;
    c.window = window;
    c.normal = normal;
    c.highlight = highlight;
    click_state = CLICK_IDLE;
    choice_fill(c, labels);
    choice_origin(c);
    choice_draw(c);
    c.e = first < 0 || first >= c.count ? 0 : first;
    choice_show(c);

    for (;;) {
        int key = key_read();
        mouse_cursor(MC_TRACK);
        if (win_drag() == -2) {
            choice_origin(c);
            if (c.shown) choice_show(c);
            win_drag_lock = 1;
        }
        key = upper(key);
        int result = CHOICE_OPEN;
        if (key == KEY_NONE && mouse_present != 0) result = choice_mouse_step(c);
        if (result == CHOICE_OPEN) result = choice_key_step(c, key);
        if (result != CHOICE_OPEN) return result;
    }
}

// ---- menu_poll ----------------------------------------------------------------------------

namespace {

// The menu holds control from the opening of the first pull-down to a choice or a close.
int menu_open(int by_key) {
    if (menu_source_is_file() && !menu_source_open("r")) {
        menu_fault_set(MENU_ERR_OPEN_PULL, menu_file_name());
        menu_fatal(MENU_ERR_OPEN_PULL);
    }
    win_menu_active = 1;
    const int titles = menu_tables().title_count;
    for (;;) {
        const PullResult r = menu_pulldown(by_key);
        by_key = 0;
        if (r == PULL_CHOSEN || r == PULL_CLOSED) {
            menu_source_close();
            win_drag_lock = 0;
            win_menu_active = 0;
            return r == PULL_CHOSEN ? bar.chosen : -1;
        }
        if (r == PULL_LEFT)
            bar.current = bar.current == 0 ? titles - 1 : bar.current - 1;
        else if (r == PULL_RIGHT)
            bar.current = bar.current == titles - 1 ? 0 : bar.current + 1;
    }
}

} // namespace

int menu_poll(int type) {
    if (type == MENU_LOAD) {
        menu_load();
        return -1;
    }
    if (type == MENU_REDRAW) {
        bar_redraw();
        return -1;
    }
    mouse_cursor(MC_TRACK);
    const int titles = menu_tables().title_count;
    if (mouse_left_down() != 0) {
        mouse_cell();
        int t = mouse_row == bar.bar_row ? title_at(mouse_col) : -1;
        if (t >= 0) {
            bar.current = t;
            mouse_click_update();
            return menu_open(0);
        }
    }
    if (alt_held() == 0) {
        int key = key_read();
        if (key == KEY_NONE) return -1;
        int a = menu_acc_find(key);
        if (a >= 0) return menu_tables().acc[a].command;
        int t = menu_title_find(key);
        if (t < 0) return key;
        bar.current = t;
        return menu_open(1);
    }
    // Alt held: the menu keeps control until Alt is released or a key comes.
    while (alt_held() != 0) {
        int key = key_read();
        if (key == KEY_NONE) continue;
        bar.alt_used = 1;
        int a = menu_acc_find(key);
        if (a >= 0) return menu_tables().acc[a].command;
        int t = menu_title_find(key);
        if (t < 0) return key;
        bar.current = t;
        return menu_open(1);
    }
    if (bar.alt_used != 0) {
        bar.alt_used = 0;
        return -1;
    }
    // Alt pressed and released alone opens the first title (when there is one).
    if (titles == 0) return -1;
    bar.current = 0;
    return menu_open(0);
}
