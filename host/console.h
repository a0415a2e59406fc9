// The console: what the program prints goes to standard output and is also drawn on the
// screen (light grey on black from the top left, as a text console would), so a window user
// sees why the program stops.
#pragma once
#include <string>
#include <string_view>

void host_console_write(const char* text);
void host_console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void host_console_wait_key(); // waits for a key in the window (or from the script)

// Text as a terminal may be given it: each control byte but newline, tab and bell (the
// console's own) as \xNN, so a bad line quoted in a message cannot drive the terminal.
std::string host_printable(std::string_view text);
