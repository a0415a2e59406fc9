#include "link/counter.h"

#include "host/machine.h"
#include "host/ports.h"
#include "link/serial.h"
#include "link/tick.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/screen_hooks.h"

namespace {

// Written by the protocol operations; the reply buffer is shared by all queries.
struct CounterState {
    uint8_t reply[REPLY_SIZE] = {};
    uint8_t notice_attr = 0x4F;
    uint8_t notice_erase_attr = LINK_NOTICE_ERASE_ATTR;
};

CounterState ctr;

void rts(bool on) {
    const uint8_t mcr = host_inportb(serial.mcr);
    host_outportb(serial.mcr, on ? static_cast<uint8_t>(mcr | MCR_REQUEST_TO_SEND)
                                 : static_cast<uint8_t>(mcr & ~MCR_REQUEST_TO_SEND));
}

// Waits for one byte from the counter, holding RTS on while waiting: the counter sends a byte
// only then. Returns the byte, or -1 when none came within the link time-out.
int await_byte() {
    if (serial.port_base == 0) return -1;
    timeout_ticks = LINK_TIMEOUT;
    timeout_active = 1;
    while (timeout_ticks > 0) {
        rts(true);
        if ((host_inportb(serial.lsr) & LSR_DATA_READY) != 0) {
            rts(false);
            timeout_active = 0;
            return host_inportb(serial.data);
        }
        serial_wait_turn();
    }
    // The wait is over: RTS goes down with it, so the counter sends nothing unasked.
    rts(false);
    timeout_active = 0;
    return -1;
}

// The notice is drawn with the pointer out of the way, so the pointer's saved pixels cannot
// paint over it later.
void notice_draw(const char* text, uint8_t attr) {
    const bool pointer = mouse_cursor_drawn();
    if (pointer) mouse_cursor(MC_HIDE);
    gtext_at(LINK_NOTICE_X, LINK_NOTICE_Y, text, attr);
    if (pointer) mouse_cursor(MC_SHOW);
}

// Every failure is reported once, by the operation that met it; the link then stays down.
void link_fail(const char* message) {
    serial_answer_withdraw();
    if (serial.port_base != 0) host_outportb(serial.iir, FCR_RESET_RECEIVER); // leftovers go
    screen_hooks.error_window(message);
    acq.link_disabled = true;
    notice_draw(LINK_NOTICE, ctr.notice_attr);
}

// What the counter has been told, for the end of count to know a count it made: a Count it
// took starts one; a Reset, or a new preset time (which starts a new measurement and clears
// the elapsed time), makes the next one a fresh count.
void note_taken(uint8_t code) {
    if (code == CMD_COUNT) acq.count_started = true;
    if (code == CMD_RESET || code == CMD_SET_PRESET_TIME) acq.reset_since_run = true;
}

} // namespace

void counter_init() {
    ctr = CounterState{};
}

void counter_set_notice_attr(uint8_t attr, uint8_t erase_attr) {
    ctr.notice_attr = attr;
    ctr.notice_erase_attr = erase_attr;
}

void link_notice_erase() {
    notice_draw("                    ", ctr.notice_erase_attr);
}

int counter_command(uint8_t code, uint8_t data) {
    if (acq.link_disabled) return 0;
    if (serial.port_base != 0) rts(false);
    if (serial_send_byte(code) == 0) {
        link_fail(MSG_CANT_TRANSMIT);
        return 0;
    }
    // The echo must match the command; a stray byte from the counter fails it.
    if (await_byte() != code) {
        link_fail(MSG_NO_ECHO);
        return 0;
    }
    timeout_active = 0;
    // A data byte that cannot go out fails the command quietly; the link stays up.
    if ((code & DATA_FLAG) != 0 && serial_send_byte(data) == 0) return 0;
    note_taken(code);
    return 1;
}

int counter_query(uint8_t code) {
    if (acq.link_disabled) return 0;
    if (serial.port_base != 0) rts(false);
    if (counter_command(code, 0) == 0) return 0;
    for (uint8_t& byte : ctr.reply) {
        const int b = await_byte();
        if (b < 0) {
            link_fail(MSG_NO_DATA);
            return 0;
        }
        byte = static_cast<uint8_t>(b);
    }
    timeout_active = 0;
    return 1;
}

void reply_take(uint32_t& destination) {
    destination = static_cast<uint32_t>(ctr.reply[0]) | static_cast<uint32_t>(ctr.reply[1]) << 8 |
                  static_cast<uint32_t>(ctr.reply[2]) << 16 |
                  static_cast<uint32_t>(ctr.reply[3]) << 24;
}

void reply_take(int32_t& destination) {
    uint32_t v;
    reply_take(v);
    destination = static_cast<int32_t>(v); // two's complement, as the counter sends it
}

void reply_take(int16_t& destination) {
    destination = static_cast<int16_t>(ctr.reply[0] | ctr.reply[1] << 8);
}
