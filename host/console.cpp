// The console: standard output, and the same text drawn on the screen as a text console
// would show it, light grey on black from the top left.
#include "host/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/internal.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/video.h"

namespace {

constexpr uint8_t CONSOLE_FG = 7, CONSOLE_BG = 0;

// Written by host_console_write only.
struct ConsoleState {
    int col = 0, row = 0;
} con;

void draw_char(uint8_t ch) {
    int h = host_char_height();
    const uint8_t* glyph = host_font(h) + ch * h;
    uint8_t* top = host_fb_rows(con.row * h, con.row * h + h);
    for (int r = 0; r < h; ++r) {
        uint8_t* px = top + r * VIDEO_W + con.col * 8;
        for (int c = 0; c < 8; ++c) px[c] = (glyph[r] & (0x80 >> c)) ? CONSOLE_FG : CONSOLE_BG;
    }
}

void next_line() {
    con.col = 0;
    int h = host_char_height();
    int rows = host_video_height() / h;
    if (++con.row < rows) return;
    // Scroll the picture up one text line, as the console does.
    uint8_t* fb = host_fb_rows(0, rows * h);
    std::memmove(fb, fb + h * VIDEO_W, static_cast<size_t>(VIDEO_W) * (rows - 1) * h);
    std::memset(fb + (rows - 1) * h * VIDEO_W, CONSOLE_BG, static_cast<size_t>(VIDEO_W) * h);
    con.row = rows - 1;
}

} // namespace

void console_reset() {
    con = ConsoleState{};
}

std::string host_printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto ch = static_cast<unsigned char>(c);
        if ((ch < 0x20 && ch != '\n' && ch != '\t' && ch != 7) || ch == 0x7F) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", ch);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

void host_console_write(const char* text) {
    // The terminal gets control bytes escaped; the screen draws them as the font's glyphs.
    std::fputs(host_printable(text).c_str(), stdout);
    std::fflush(stdout);
    if (host_video_mode() == VIDEO_MODE_TEXT) return;
    for (const char* p = text; *p; ++p) {
        uint8_t ch = static_cast<uint8_t>(*p);
        if (ch == '\n') {
            next_line();
        } else if (ch == '\r') {
            con.col = 0;
        } else if (ch == 7) {
            // BEL sounds; it draws nothing
        } else {
            draw_char(ch);
            if (++con.col == VIDEO_W / 8) next_line();
        }
    }
    host_service();
}

void host_console_printf(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    host_console_write(buf);
}

void host_console_wait_key() {
    // The window's close button ends the wait too: the program is ending anyway, and a user who
    // closes the window must not be left with a window that will not go.
    for (;;) {
        if (host_key_available()) {
            host_key_read();
            return;
        }
        if (host_close_pending()) return;
    }
}
