// Host serial devices as UART endpoints: a tty in raw mode at the programmed speed and format,
// opened exclusively with low latency requested, and restored when it is closed. Input left
// over from before is thrown away whenever the port is programmed, and a device that went
// away is looked for again then. What the operator must know about a device waits for the
// window as well.
//
// Sections: opening · notices
#pragma once
#include <memory>
#include <string>

#include "host/uart.h"

struct SerialFound;

// ---- opening ------------------------------------------------------------------------------

// Opens the device at path for the port named port ("COM1"); found is what the serial ports
// found tell of it (its by-id name, its USB serial number), or nullptr. When it cannot be
// opened, says why and what to do (a notice) and returns nullptr: the port then stays empty. A
// device the operator did not name (named false) that is simply not there is passed over
// without a word. A device that goes away is opened again the next time the program programs
// the port (Serial ReLink): by its by-id name, at the node that now has its USB serial number,
// or by path when neither is known (a node name is taken by whatever is plugged in next).
std::unique_ptr<SerialEndpoint> serial_tty_open(const std::string& path, const std::string& port,
                                                bool named = true,
                                                const SerialFound* found = nullptr);

// Why the device cannot be opened and what to do, as the operator is told: err is the errno of
// the failure (EBUSY: another program has it). Permission advice names the device's group.
std::string serial_tty_open_failure(const std::string& path, const std::string& port, int err);

// ---- notices ------------------------------------------------------------------------------

// What the operator must know about the serial devices: a device that cannot be opened (the
// reason and what to do), one that has gone away, one connected again. Each goes to standard
// error as it happens and waits here for the window: the oldest first, one a call, "" when
// none waits.
std::string host_serial_notice();
void serial_tty_notices_clear(); // none waiting: a fresh machine
