#include "app/error_window.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "app/mainscreen.h"
#include "host/keyboard.h"
#include "host/serial_tty.h"
#include "input/input.h"
#include "screen/board.h"
#include "state/scheme.h"

namespace {

std::string shown; // written by error_window and the serial device notices

constexpr int NOTICE_TEXT_COLUMNS = 64; // a line of a serial device notice at most

// The text in lines of at most width characters, broken at spaces (a longer word alone).
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = std::min(text.find(' ', i), text.size());
        const std::string word = text.substr(i, end - i);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        while (line.size() > width) {
            lines.push_back(line.substr(0, width));
            line.erase(0, width);
        }
        i = end + 1;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// What the machine says about a serial device, in a box the operator answers with OK.
void serial_notice_window(std::string text) {
    host_key_flush(); // as for an error window: only a key pressed once it is there answers it
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    shown += text;
    shown += '\n';
    const std::vector<std::string> lines = wrap(text, NOTICE_TEXT_COLUMNS);
    const int16_t width = NOTICE_TEXT_COLUMNS + 6, column = 40 - width / 2;
    const auto height = static_cast<int16_t>(lines.size() + 5);
    popup_box(column, 5, width, height, "Serial Device", 1);
    for (size_t i = 0; i < lines.size(); ++i)
        gtext_off_pointer(static_cast<int16_t>((column + 3) * cell_w),
                          static_cast<int16_t>((7 + static_cast<int>(i)) * cell_h),
                          lines[i].c_str(), scheme.message_attr);
    popup_wait_button("  OK  ", 36, static_cast<int16_t>(5 + height - 2), KEY_ENTER, KEY_ESC);
    popup_box(column, 5, width, height, "", 0);
}

} // namespace

void error_window(const char* message) {
    // A key typed before the window opened (during a link time-out) was meant for something
    // else: only a key pressed once the message is there answers it.
    host_key_flush();
    error_window_show(message);
}

void error_window_show(const char* message) {
    shown += message;
    shown += '\n';
    // The box is 50 columns; a longer message (the file-name rules) widens it, still centred,
    // so the text stays inside the frame and under the saved area.
    const int len = static_cast<int>(std::strlen(message));
    const auto width = static_cast<int16_t>(std::max(50, (len + 5) / 2 * 2));
    const auto column = static_cast<int16_t>(40 - width / 2);
    popup_box(column, 5, width, 6, "Error Window", 1);
    popup_centre_text(7, message, scheme.message_attr);
    popup_wait_button("  OK  ", 36, 9, KEY_ENTER, KEY_ESC);
    popup_box(column, 5, width, 6, "", 0);
    // Why a serial device cannot be used (not there, taken, not allowed, gone) follows.
    serial_notices_show();
}

void serial_notices_show() {
    for (std::string text = host_serial_notice(); !text.empty(); text = host_serial_notice())
        serial_notice_window(text);
}

const std::string& error_window_log() {
    return shown;
}

void error_window_log_clear() {
    shown.clear();
}
