// The console: what the program prints goes to standard output and is also drawn on the
// screen (light grey on black from the top left, as a text console would), so a window user
// sees why the program stops.
#pragma once

void host_console_write(const char* text);
void host_console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void host_console_wait_key(); // waits for a key in the window (or from the script)
