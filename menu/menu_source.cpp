// The descriptor's line source (a table of lines in memory or the descriptor file), the line
// classes, the entry parser and the fatal messages of the descriptor.
#include "menu/menubar.h"

#include "host/console.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/fatal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>

namespace {

// Where the descriptor's lines come from. Written by menu_use_table/menu_use_file and by the
// readers as they advance.
struct MenuSource {
    int source_flag = 0;                // 0: the descriptor file, 1: the table of lines
    FILE* file = nullptr;               // open while the file is being read
    int32_t menu_line_ptr = 0;          // next line of the table
    int32_t menu_lines = 0;             // lines of the table
    const char* const* table = nullptr; // menu_lines pointers to zero-terminated lines
    std::string file_name;              // empty: the --menu FILE or the default name
    int32_t unchecked = 0;              // bytes read since the last look for a signal
};

// A signal that came during a long read is answered at least this often.
constexpr int32_t SIGNAL_CHECK_BYTES = 64 * 1024;

MenuSource src;
MenuFault fault;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// "%d" as the standard library reads it: blanks, an optional sign, digits. The value is kept
// in 16 bits the way a 16-bit int takes it (modulo 65536).
bool read_int(const char*& p, int16_t& out) {
    const char* q = p;
    while (*q != 0 && std::isspace(static_cast<unsigned char>(*q))) q++;
    bool neg = false;
    if (*q == '+' || *q == '-') neg = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) v = v * 10u + uint32_t(*q++ - '0');
    if (neg) v = 0u - v;
    out = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
    p = q;
    return true;
}

bool keyword(const char* line, const char* word) {
    return strncasecmp(line, word, std::strlen(word)) == 0;
}

} // namespace

// ---- line source --------------------------------------------------------------------------

void menu_use_table(int flag, const char* const* table, int count) {
    menu_source_close();
    // A descriptor file named on the command line takes the place of the program's table.
    if (flag != 0 && !host_config().menu_file.empty()) flag = 0;
    if (flag != 0) {
        src.source_flag = 1;
        src.table = table;
        src.menu_lines = count < 0 ? 0 : count;
        src.menu_line_ptr = 0;
    } else {
        src.source_flag = 0;
        src.file_name.clear();
    }
}

void menu_use_file(const char* name) {
    menu_source_close();
    src.source_flag = 0;
    src.file_name = name;
}

const char* menu_file_name() {
    if (!src.file_name.empty()) return src.file_name.c_str();
    const std::string& given = host_config().menu_file;
    return given.empty() ? MENU_DEFAULT_FILE : given.c_str();
}

void menu_source_reset() {
    menu_source_close();
    src = MenuSource{};
}

bool menu_source_is_file() {
    return src.source_flag == 0;
}

bool menu_source_open(const char* mode) {
    if (src.source_flag != 0) return true;
    menu_source_close();
    // Only a regular file is a descriptor: a directory reads as nothing, a device may never
    // end and a FIFO would not even open until someone writes to it.
    std::error_code ec;
    const auto type = std::filesystem::status(menu_file_name(), ec).type();
    if (!ec && type != std::filesystem::file_type::regular) return false;
    src.file = std::fopen(menu_file_name(), mode);
    return src.file != nullptr;
}

void menu_source_close() {
    if (src.file != nullptr) std::fclose(src.file);
    src.file = nullptr;
}

int menu_read_line(char* buf, int size) {
    if (size <= 0) return -1;
    std::memset(buf, 0, size_t(size));
    if (src.source_flag == 0) {
        if (src.file == nullptr) return -1;
        // One line reads at most size - 1 bytes; a file without end still lets SIGINT,
        // SIGTERM and SIGHUP end the program.
        src.unchecked += size - 1;
        if (src.unchecked >= SIGNAL_CHECK_BYTES) {
            src.unchecked = 0;
            host_signal_check();
        }
        if (std::fgets(buf, size, src.file) == nullptr) return -1;
        size_t blanks = 0;
        while (is_blank(buf[blanks])) blanks++;
        if (blanks > 0) std::memmove(buf, buf + blanks, std::strlen(buf + blanks) + 1);
        return 0;
    }
    if (src.menu_line_ptr >= src.menu_lines) return -1;
    const char* line = src.table[src.menu_line_ptr++];
    // One byte stays for the zero, so a long table line cannot leave the buffer unterminated.
    if (line != nullptr) std::strncpy(buf, line, size_t(size - 1));
    return 0;
}

int32_t menu_get_pos() {
    if (src.source_flag == 0) return src.file == nullptr ? 0 : int32_t(std::ftell(src.file));
    return src.menu_line_ptr;
}

void menu_set_pos(int32_t position) {
    if (src.source_flag == 0) {
        if (src.file != nullptr) std::fseek(src.file, position, SEEK_SET);
        return;
    }
    // A position at or past the last line (a title on the table's last line) leaves nothing
    // to read, as the end of a file does.
    if (position < 0) position = 0;
    src.menu_line_ptr = position < src.menu_lines ? position : src.menu_lines;
}

// ---- line classes -------------------------------------------------------------------------

int menu_line_kind(const char* line) {
    bool significant =
        line[0] == '"' || keyword(line, "LINE") || keyword(line, "SUBMENU") || keyword(line, "END");
    if (!significant) return LINE_IGNORED;
    if (line[1] == '%') return LINE_TITLE;
    if (keyword(line, "LINE")) return LINE_SEPARATOR;
    if (keyword(line, "SUBMENU")) return LINE_SUBMENU;
    if (keyword(line, "END")) return LINE_END;
    return LINE_ENTRY;
}

// ---- parser -------------------------------------------------------------------------------

int menu_parse_line(const char* line, char* label, int label_size, int16_t& command, int16_t& key,
                    int strip_caret, int& hot) {
    const size_t len = std::strlen(line);
    int quotes = 0;
    size_t j = 0, k = 0;
    bool too_long = false;
    hot = 0;
    for (; k < len; k++) {
        char c = line[k];
        if (c == '"') {
            quotes++;
        } else if (quotes == 1) {
            if (c == '^') {
                hot = static_cast<unsigned char>(line[k + 1]);
                if (strip_caret != 0) c = line[++k];
            }
            if (int(j) < label_size - 1)
                label[j] = c;
            else
                too_long = true;
            j++;
        } else if (quotes == 2) {
            break;
        }
    }
    if (label_size > 0) label[int(j) < label_size ? j : size_t(label_size - 1)] = 0;
    if (quotes != 2) {
        fault.error = MENU_ERR_ILLEGAL;
        fault.quotes = quotes;
        std::snprintf(fault.text, sizeof fault.text, "%s", line);
        return MENU_ERR_ILLEGAL;
    }
    if (too_long) {
        fault.error = MENU_ERR_LABEL;
        std::snprintf(fault.text, sizeof fault.text, "%s", line);
        return MENU_ERR_LABEL;
    }
    // The character after the closing quote is skipped, whatever it is.
    const char* p = line + (k + 1 < len ? k + 1 : len);
    if (read_int(p, command)) read_int(p, key);
    return MENU_OK;
}

int menu_parse_entry(const char* line, char* label, int label_size, int16_t& command, int16_t& key,
                     int strip_caret) {
    int hot = 0;
    int err = menu_parse_line(line, label, label_size, command, key, strip_caret, hot);
    if (err != MENU_OK) menu_fatal(err);
    return hot;
}

// ---- errors -------------------------------------------------------------------------------

const MenuFault& menu_fault() {
    return fault;
}

// Sets the details of an error found outside the parser.
void menu_fault_set(int error, const char* text) {
    fault.error = error;
    fault.quotes = 0;
    std::snprintf(fault.text, sizeof fault.text, "%s", text != nullptr ? text : "");
}

void menu_fatal(int error) {
    menu_source_close();
    error_screen_clear();
    bool wait = true;
    switch (error) {
    case MENU_ERR_OPEN_LOAD:
        host_console_printf("\n cannot open %s file \n press a key to exit to dos ",
                            menu_file_name());
        break;
    case MENU_ERR_OPEN_PULL:
        host_console_printf("\n cannot open file %s ", menu_file_name());
        wait = false;
        break;
    case MENU_ERR_TITLES: host_console_write("\n too many menu titles "); break;
    case MENU_ERR_ILLEGAL:
        host_console_write("\n the following line in the menu descriptor file is illegal");
        host_console_printf("\n var s=%d and ^%s^", fault.quotes, fault.text);
        break;
    case MENU_ERR_ENTRIES:
        host_console_printf("\n too many entries for the title=%s", fault.text);
        break;
    case MENU_ERR_NO_END: host_console_write("\n ERROR   SUBMENU without an END "); break;
    case MENU_ERR_SUB_ENTRIES:
        host_console_printf("\n too many entries for the submenu=%s", fault.text);
        break;
    case MENU_ERR_LABEL:
        host_console_write("\n the following line in the menu descriptor file has a label "
                           "too long for the menu");
        host_console_printf("\n ^%s^", fault.text);
        break;
    default: host_console_printf("\n menu error %d", error); break;
    }
    if (wait) host_console_wait_key();
    fatal_exit(255);
}
