// The error window: one message the operator can act on, closed with OK (Enter, Esc or a
// click). It never ends the program; the caller decides what the error means (the link
// disables itself, a save stops).
#pragma once
#include <string>

// Any serial device notice waiting (host_serial_notice) follows it, each in a box of its own.
void error_window(const char* message);
// The same window answered by keys already typed: for tests that type the answer first.
void error_window_show(const char* message);

// What the machine has to say about the serial devices (a device that cannot be opened and
// why, one gone, one connected again), each in a box the operator answers; nothing when none.
void serial_notices_show();

// Every message shown since the last clear, one a line: what the operator was told.
const std::string& error_window_log();
void error_window_log_clear();
