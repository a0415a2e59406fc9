// A scripted 8250 at the far end of the wire for the link's tests: the registers the program
// reads and writes, a log of every access, the CTS line, and a counter that answers commands
// from a table of replies. Bytes to the PC go into the receive buffer only while RTS is on
// (unless pacing is off), as the counter sends them.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/ports.h"

struct PortAccess {
    bool write;
    uint16_t offset;
    uint8_t value;
};

struct ScriptedUart : PortDevice {
    // Registers.
    uint8_t ier = 0, iir = 0x01, lcr = 0, mcr = 0, scr = 0, dll = 0, dlm = 0;
    uint8_t lsr_errors = 0; // overrun, parity, framing, break bits shown in the line status
    bool thr_empty = true;  // transmit holding register and transmitter empty
    uint8_t msr_delta = 0;  // delta bits, shown on every read (a line that keeps moving)
    bool cts = true;
    bool paced = true; // the counter sends only while RTS is on
    bool rx_full = false;
    uint8_t rbr = 0;

    std::deque<uint8_t> to_pc;    // bytes the counter still has to send
    std::vector<uint8_t> from_pc; // bytes the PC wrote to the transmit register
    std::vector<PortAccess> log;  // every register access in order
    std::function<void(ScriptedUart&, uint8_t)> on_byte; // the counter's reaction to a byte

    uint8_t port_in(uint16_t offset) override;
    void port_out(uint16_t offset, uint8_t value) override;

    int writes_to(uint16_t offset) const;
    int reads_of(uint16_t offset) const;
};

// How the scripted counter misbehaves.
struct CounterFaults {
    int wrong_echo = -1;         // echo this byte instead of the command
    bool no_echo = false;        // never answer
    bool cts_after_echo = false; // drop CTS once the echo is queued
    int short_reply_code = -1;   // this query's reply stops after two bytes
};

// The counter: echoes every command, takes the data byte of a DATA_FLAG command, answers a
// query with its 4 bytes from `replies` (zeros when the code is not in the table).
struct ScriptedCounter {
    std::map<uint8_t, std::vector<uint8_t>> replies;
    CounterFaults faults;
    std::vector<uint8_t> commands; // command bytes received, in order
    std::vector<uint8_t> data;     // data bytes received
    bool expect_data = false;

    void attach(ScriptedUart& uart);
};
