// Host serial devices as UART endpoints: a tty in raw mode at the programmed speed and format,
// opened exclusively with low latency requested, and restored when it is closed.
#pragma once
#include <memory>
#include <string>

#include "host/uart.h"

// Opens the device at path for the port named port ("COM1"). When it cannot be opened, says
// why and what to do on standard error and returns nullptr: the port then stays empty. A
// device the operator did not name (named false) that is simply not there is passed over
// without a word.
std::unique_ptr<SerialEndpoint> serial_tty_open(const std::string& path, const std::string& port,
                                                bool named = true);
