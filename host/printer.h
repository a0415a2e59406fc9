// The PRN stream: handed to the system's lp (started without a shell) or appended to the file
// of --printer. Every call reports failure, so a printer that cannot be reached is seen.
#pragma once
#include <cstddef>

bool host_printer_open(); // false when no printer can be reached
bool host_printer_write(const char* data, size_t size);
bool host_printer_close();        // false when the job was not accepted
const char* host_printer_error(); // why the last call failed
