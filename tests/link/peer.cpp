/*
 * Plays the far end of the serial line: register reads and writes act on the UART's fields and are
 * logged, and a byte written for transmission goes straight to the on_byte callback. The counter
 * installs that callback and queues its echo and reply in to_pc. From there one byte at a time
 * reaches the receive register, and only when the program reads the line status, so a program that
 * doesn't poll receives nothing new.
 */
#include "peer.h"

#include "link/counter.h"

namespace {

// A byte moves only into an empty receive register and, when paced, only with RTS (0x02) on;
// nothing is overwritten or lost while the program is slow.
void deliver(ScriptedUart& u) {
    if (!u.rx_full && !u.to_pc.empty() && (!u.paced || (u.mcr & 0x02) != 0)) {
        u.rbr = u.to_pc.front();
        u.to_pc.pop_front();
        u.rx_full = true;
    }
}

} // namespace

uint8_t ScriptedUart::port_in(uint16_t offset) {
    uint8_t v = 0xFF;
    const bool dlab = (lcr & 0x80) != 0;
    switch (offset) {
    case 0:
        if (dlab) {
            v = dll;
        } else {
            // The byte stays in rbr after the read, so reading again without a status poll returns
            // the same value.
            v = rbr;
            rx_full = false;
        }
        break;
    case 1: v = dlab ? dlm : ier; break;
    case 2: v = iir; break;
    case 3: v = lcr; break;
    case 4: v = mcr; break;
    case 5:
        deliver(*this);
        v = static_cast<uint8_t>((thr_empty ? 0x60 : 0x00) | lsr_errors | (rx_full ? 0x01 : 0));
        break;
    case 6: v = static_cast<uint8_t>((cts ? 0x10 : 0x00) | msr_delta); break;
    case 7: v = scr; break;
    }
    log.push_back({false, offset, v});
    return v;
}

void ScriptedUart::port_out(uint16_t offset, uint8_t value) {
    // Logged before the callback runs, so the log keeps the order in which the program acted.
    log.push_back({true, offset, value});
    const bool dlab = (lcr & 0x80) != 0;
    switch (offset) {
    case 0:
        if (dlab) {
            dll = value;
        } else {
            from_pc.push_back(value);
            if (on_byte) on_byte(*this, value);
        }
        break;
    case 1:
        if (dlab)
            dlm = value;
        else
            ier = value;
        break;
    case 3: lcr = value; break;
    case 4: mcr = value; break;
    case 7: scr = value; break;
    }
}

int ScriptedUart::writes_to(uint16_t offset) const {
    int n = 0;
    for (const PortAccess& a : log) n += a.write && a.offset == offset;
    return n;
}

int ScriptedUart::reads_of(uint16_t offset) const {
    int n = 0;
    for (const PortAccess& a : log) n += !a.write && a.offset == offset;
    return n;
}

// The callback holds this object's address, so the counter must outlive its use by the UART.
void ScriptedCounter::attach(ScriptedUart& uart) {
    uart.on_byte = [this](ScriptedUart& u, uint8_t b) {
        if (expect_data) {
            data.push_back(b);
            expect_data = false;
            return;
        }
        commands.push_back(b);
        if (faults.no_echo) return;
        u.to_pc.push_back(faults.wrong_echo >= 0 ? static_cast<uint8_t>(faults.wrong_echo) : b);
        if (faults.cts_after_echo) u.cts = false;
        if ((b & DATA_FLAG) != 0) {
            expect_data = true;
            return;
        }
        // Only codes 64 to 72 are queries; other commands end with the echo.
        if (b < 64 || b > 72) return;
        std::vector<uint8_t> reply(4, 0);
        if (auto it = replies.find(b); it != replies.end()) reply = it->second;
        if (b == faults.short_reply_code) reply.resize(2);
        for (uint8_t r : reply) u.to_pc.push_back(r);
    };
}
