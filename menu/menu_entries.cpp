// The readers that build a pull-down or a submenu from the descriptor each time one opens:
// entries, separators, the positions of nested SUBMENU blocks, widths. Nothing is drawn here.
#include "menu/menubar.h"

#include <cctype>
#include <cstring>

namespace {

// Skips a SUBMENU block whose SUBMENU line has just been read, nested blocks included.
int skip_block() {
    char line[MENU_LINE_SIZE];
    int depth = 1;
    while (depth > 0) {
        if (menu_read_line(line, MENU_LINE_SIZE) != 0) {
            menu_fault_set(MENU_ERR_NO_END, "");
            return MENU_ERR_NO_END;
        }
        int kind = menu_line_kind(line);
        if (kind == LINE_SUBMENU)
            depth++;
        else if (kind == LINE_END)
            depth--;
    }
    return MENU_OK;
}

} // namespace

int menu_read_pulldown(int title, MenuPulldown& pd, int max_entries) {
    const MenuTables& tables = menu_tables();
    pd.count = 0;
    pd.width = 0;
    if (title < 0 || title >= tables.title_count) return MENU_OK;
    if (max_entries > MENU_PULL_ENTRIES) max_entries = MENU_PULL_ENTRIES;
    menu_set_pos(tables.titles[title].position);
    char line[MENU_LINE_SIZE];
    while (menu_read_line(line, MENU_LINE_SIZE) == 0) {
        int kind = menu_line_kind(line);
        if (kind == LINE_IGNORED) continue;
        if (kind == LINE_TITLE) break;
        if (kind == LINE_SUBMENU) {
            int32_t pos = menu_get_pos();
            // A block with no entry before it has nothing to open it; it is skipped.
            if (pd.count > 0) pd.entries[pd.count - 1].submenu = pos;
            int err = skip_block();
            if (err != MENU_OK) return err;
            continue;
        }
        if (pd.count >= max_entries) {
            menu_fault_set(MENU_ERR_ENTRIES, tables.titles[title].label);
            return MENU_ERR_ENTRIES;
        }
        MenuPullEntry& e = pd.entries[pd.count];
        e = MenuPullEntry{};
        e.command = -1;
        if (kind == LINE_SEPARATOR) {
            e.separator = true;
        } else {
            // An END outside a block is read as an entry: it has no quote and is illegal.
            int16_t key = 0;
            int hot = 0;
            int err = menu_parse_line(line, e.label, MENU_PULL_LABEL, e.command, key, 1, hot);
            if (err != MENU_OK) return err;
            const char* at = hot != 0 ? std::strchr(e.label, hot) : nullptr;
            e.hot_pos = at != nullptr ? uint8_t(at - e.label) : 0;
            e.hot = uint8_t(hot >= 'a' && hot <= 'z' ? hot - 'a' + 'A' : hot);
            int len = int(std::strlen(e.label));
            if (len > pd.width) pd.width = len;
        }
        pd.count++;
    }
    return MENU_OK;
}

int menu_read_submenu(int32_t position, MenuSubmenu& sm, const char* parent) {
    sm.count = 0;
    sm.width = 0;
    sm.longest = 0;
    menu_set_pos(position);
    char line[MENU_LINE_SIZE];
    char label[MENU_LINE_SIZE];
    while (menu_read_line(line, MENU_LINE_SIZE) == 0) {
        int kind = menu_line_kind(line);
        if (kind == LINE_IGNORED) continue;
        if (kind == LINE_END) break;
        if (kind == LINE_SUBMENU) {
            int32_t pos = menu_get_pos();
            if (sm.count > 0) sm.entries[sm.count - 1].submenu = pos;
            int err = skip_block();
            if (err != MENU_OK) return err;
            continue;
        }
        if (sm.count >= MENU_SUB_ENTRIES) {
            menu_fault_set(MENU_ERR_SUB_ENTRIES, parent);
            return MENU_ERR_SUB_ENTRIES;
        }
        MenuSubEntry& e = sm.entries[sm.count];
        e = MenuSubEntry{};
        e.command = -1;
        int shown = 4;
        if (kind == LINE_SEPARATOR) {
            e.separator = true;
            std::strcpy(e.label, "LINE");
        } else {
            std::memset(label, 0, sizeof label);
            int16_t key = 0;
            int hot = 0;
            int err = menu_parse_line(line, label, MENU_LINE_SIZE, e.command, key, 0, hot);
            if (err != MENU_OK) return err;
            int len = int(std::strlen(label));
            shown = std::strchr(label, '^') != nullptr ? len - 1 : len;
            if (len > MENU_SUB_CHARS) {
                menu_fault_set(MENU_ERR_LABEL, line);
                return MENU_ERR_LABEL;
            }
            std::memcpy(e.label, label, size_t(len) + 1);
        }
        if (shown > sm.width) sm.width = shown;
        sm.count++;
    }
    // Blanks up to the width (the caret counts as a stored character); the submenu mark in
    // the last shown column.
    for (int i = 0; i < sm.count; i++) {
        MenuSubEntry& e = sm.entries[i];
        if (e.separator) continue;
        int len = int(std::strlen(e.label));
        while (len < sm.width) e.label[len++] = ' ';
        e.label[len] = 0;
        if (e.submenu != 0) {
            bool caret = std::strchr(e.label, '^') != nullptr;
            int at = caret ? sm.width : sm.width - 1;
            if (at < 0) at = 0;
            e.label[at] = 16;
            if (at >= len) e.label[at + 1] = 0;
        }
    }
    for (int i = 0; i < sm.count; i++) {
        int len = int(std::strlen(sm.entries[i].label));
        if (len > sm.longest) sm.longest = len;
    }
    return MENU_OK;
}
