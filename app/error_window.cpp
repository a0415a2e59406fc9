#include "app/error_window.h"

#include "host/console.h"

// Until the pop-up box exists the message goes to the console, one line of its own.
void error_window(const char* message) {
    host_console_write(message);
    host_console_write("\n");
}
