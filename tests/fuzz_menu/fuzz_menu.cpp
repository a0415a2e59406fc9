// The descriptor fuzzer's entry: any bytes as a menu descriptor, read from a table of lines and
// from a file, through the loader and every pull-down and submenu reader. Errors come back
// as codes here (the program makes them fatal); a crash, an out-of-bounds access or a broken
// table invariant is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "menu/menubar.h"

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

bool terminated(const char* s, size_t size) {
    return strnlen(s, size) < size;
}

// Every pull-down and the submenus under it, as far as the descriptor lets them open.
void open_everything() {
    const MenuTables& t = menu_tables();
    require(t.title_count >= 0 && t.title_count <= MENU_TITLE_SLOTS);
    require(t.menu_acc_num >= 0 && t.menu_acc_num <= MAX_ACC - 1);
    for (int i = 0; i < t.title_count; i++) {
        require(terminated(t.titles[i].label, MENU_TITLE_LABEL));
        require(t.titles[i].label[0] == '%');
    }
    int submenus_read = 0;
    for (int i = 0; i < t.title_count; i++) {
        MenuPulldown pd;
        if (menu_read_pulldown(i, pd, MENU_PULL_ENTRIES) != MENU_OK) continue;
        require(pd.count >= 0 && pd.count <= MENU_PULL_ENTRIES);
        require(pd.width >= 0 && pd.width < MENU_PULL_LABEL);
        std::vector<int32_t> todo;
        for (int e = 0; e < pd.count; e++) {
            require(terminated(pd.entries[e].label, MENU_PULL_LABEL));
            require(int(strlen(pd.entries[e].label)) <= pd.width);
            if (pd.entries[e].submenu != 0) todo.push_back(pd.entries[e].submenu);
        }
        std::set<int32_t> seen;
        while (!todo.empty() && submenus_read < 256) {
            int32_t pos = todo.back();
            todo.pop_back();
            if (!seen.insert(pos).second) continue;
            MenuSubmenu sm;
            submenus_read++;
            if (menu_read_submenu(pos, sm, "fuzz") != MENU_OK) continue;
            require(sm.count >= 0 && sm.count <= MENU_SUB_ENTRIES);
            require(sm.width >= 0 && sm.width <= MENU_SUB_SHOWN);
            require(sm.longest < MENU_SUB_SLOT);
            for (int e = 0; e < sm.count; e++) {
                require(terminated(sm.entries[e].label, MENU_SUB_SLOT));
                if (sm.entries[e].submenu != 0) todo.push_back(sm.entries[e].submenu);
            }
        }
    }
}

void check_loaded(bool file) {
    int err = menu_load_tables(false);
    if (err != MENU_OK) {
        require(err > MENU_OK && err <= MENU_ERR_LABEL);
        require(terminated(menu_fault().text, sizeof menu_fault().text));
        return;
    }
    if (file) require(menu_source_open("r"));
    open_everything();
    menu_source_close();
}

std::string& scratch_file() {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/fuzz_menu_XXXXXX";
        int fd = mkstemp(name);
        require(fd >= 0);
        close(fd);
        path = name;
        std::atexit([] { std::remove(scratch_file().c_str()); });
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The table source: one line per newline, without it.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<const char*> ptrs;
    for (const std::string& l : lines) ptrs.push_back(l.c_str());
    menu_init();
    menu_use_table(1, ptrs.data(), int(ptrs.size()));
    check_loaded(false);

    // The file source: the same bytes as they are.
    const std::string& path = scratch_file();
    FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    menu_init();
    menu_use_file(path.c_str());
    check_loaded(true);

    // The parser alone on every line, into slots of several sizes.
    for (const std::string& l : lines) {
        for (int size : {1, 8, MENU_TITLE_LABEL, MENU_LINE_SIZE}) {
            std::vector<char> label(size_t(size) + 8, 'Z');
            int16_t command = 0, key = 0;
            int hot = 0;
            int r = menu_parse_line(l.c_str(), label.data(), size, command, key, int(l.size() % 2),
                                    hot);
            require(r == MENU_OK || r == MENU_ERR_ILLEGAL || r == MENU_ERR_LABEL);
            require(terminated(label.data(), size_t(size)));
            for (size_t k = size_t(size); k < label.size(); k++) require(label[k] == 'Z');
        }
        (void)menu_line_kind(l.c_str());
    }
    menu_init();
    return 0;
}
