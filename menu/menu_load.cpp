// The loader: one pass over the descriptor that draws the titles on the bar and fills the
// title and accelerator tables.
#include "menu/menubar.h"

#include "window/win.h"

#include <cstring>

namespace {

// Written only by the loader (and emptied by menu_init).
MenuTables tables;

} // namespace

const MenuTables& menu_tables() {
    return tables;
}

// The lowest index wins when two entries share a key. Key 0 finds nothing, because the loader
// stores no pair without a key.
int menu_acc_find(int key) {
    for (int i = 0; i < tables.menu_acc_num; i++)
        if (tables.acc[i].key == key) return i;
    return -1;
}

int menu_title_find(int key) {
    for (int t = 0; t < tables.title_count; t++)
        if (tables.titles[t].key == key) return t;
    return -1;
}

// Returns the first error instead of ending the program; the tables then keep what was read before
// it.
int menu_load_tables(bool draw) {
    if (menu_source_is_file()) {
        if (!menu_source_open("rb")) {
            menu_fault_set(MENU_ERR_OPEN_LOAD, menu_file_name());
            return MENU_ERR_OPEN_LOAD;
        }
    } else {
        // Rewinds the table, so a second load starts again at its first line.
        menu_set_pos(0);
    }
    if (draw) box_fill(0, menu_bar_row(), 79, menu_bar_row(), menu_normal_attr());
    tables.title_count = 0;
    tables.menu_acc_num = 0;
    int running = 0;
    int err = MENU_OK;
    char line[MENU_LINE_SIZE];
    char scratch[MENU_LINE_SIZE];
    while (err == MENU_OK && menu_read_line(line, MENU_LINE_SIZE) == 0) {
        int kind = menu_line_kind(line);
        if (kind == LINE_IGNORED) continue;
        if (kind == LINE_TITLE) {
            int t = tables.title_count;
            MenuTitle& title = tables.titles[t];
            title = MenuTitle{};
            int hot = 0;
            err = menu_parse_line(line, title.label, MENU_TITLE_LABEL, title.command, title.key, 1,
                                  hot);
            if (err != MENU_OK) break;
            title.hot = uint8_t(hot);
            const char* at = hot != 0 ? std::strchr(title.label, hot) : nullptr;
            title.hot_index = at != nullptr ? uint8_t(at - title.label) : 0;
            // menu_read_pulldown seeks here to read this title's entries.
            title.position = menu_get_pos();
            // The label's percent sign is not drawn but counts in its length, so two blanks part
            // the titles: with margin 0, "%File" fills columns 0 to 3 and the next title starts at
            // 6.
            title.column = int16_t(menu_margin() + running);
            tables.title_count++;
            if (draw) {
                menu_draw_title(t, menu_normal_attr());
                title_hot_draw(t);
            }
            running += int(std::strlen(title.label)) + 1;
            if (tables.title_count == MENU_TITLE_SLOTS) {
                menu_fault_set(MENU_ERR_TITLES, title.label);
                err = MENU_ERR_TITLES;
            }
            continue;
        }
        // Once MAX_ACC - 1 pairs are stored, further entries are not examined.
        if (tables.menu_acc_num == MAX_ACC - 1) continue;
        // Entries inside SUBMENU blocks pass too, so their keys work as accelerators.
        if (kind != LINE_ENTRY) continue;
        MenuAcc& acc = tables.acc[tables.menu_acc_num];
        // The parser leaves key untouched when the line gives none, so it must start at 0. An
        // entry without a key does not raise the count, and the next one reuses its slot.
        acc.key = 0;
        int hot = 0;
        err = menu_parse_line(line, scratch, MENU_LINE_SIZE, acc.command, acc.key, 1, hot);
        if (err == MENU_OK && acc.key != 0) tables.menu_acc_num++;
    }
    // Reached after errors too; menu_open opens the file again for the pull-downs.
    if (menu_source_is_file()) menu_source_close();
    return err;
}

void menu_load() {
    int err = menu_load_tables(true);
    if (err != MENU_OK) menu_fatal(err);
}

void menu_init() {
    menu_source_reset();
    tables = MenuTables{};
    menu_bar_reset();
}
