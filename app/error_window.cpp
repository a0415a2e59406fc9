#include "app/error_window.h"

#include <algorithm>
#include <cstring>

#include "app/mainscreen.h"
#include "host/keyboard.h"
#include "input/input.h"
#include "state/scheme.h"

namespace {
std::string shown; // written by error_window only
}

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
}

const std::string& error_window_log() {
    return shown;
}

void error_window_log_clear() {
    shown.clear();
}
