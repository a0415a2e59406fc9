#include "app/error_window.h"

#include "app/mainscreen.h"
#include "app/scheme.h"

namespace {
std::string shown; // written by error_window only
}

void error_window(const char* message)
{
    shown += message;
    shown += '\n';
    popup_box(15, 5, 50, 6, "Error Window", 1);
    popup_centre_text(7, message, scheme.message_attr);
    popup_wait_button("  OK  ", 36, 9, 13, 27);
    popup_box(15, 5, 50, 6, "", 0);
}

const std::string& error_window_log() { return shown; }

void error_window_log_clear() { shown.clear(); }
