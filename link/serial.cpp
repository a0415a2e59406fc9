#include "link/serial.h"

#include <iterator>

#include "host/machine.h"
#include "host/ports.h"
#include "link/counter.h"
#include "link/tick.h"
#include "state/acq_state.h"

SerialState serial;

namespace {

PortDialog port_dialog = nullptr; // the COM port choice, registered by start-up

// The screen's answer to input while the link waits: registered by start-up, switched on and
// off by the acquisition cycle.
struct Answering {
    InputAnswer hooks{};
    bool on = false;
};
Answering answering;

// Waits until the register shows one of the bits of mask, within the link time-out. The caller
// clears timeout_active.
bool await_bits(uint16_t port, uint8_t mask) {
    timeout_ticks = LINK_TIMEOUT;
    timeout_active = 1;
    while ((host_inportb(port) & mask) == 0) {
        if (timeout_ticks <= 0) return false;
        serial_wait_turn();
    }
    return true;
}

} // namespace

void serial_init() {
    serial = SerialState{};
    port_dialog = nullptr;
    answering = Answering{};
}

void serial_set_port_dialog(PortDialog dialog) {
    port_dialog = dialog;
}

int uart_probe(uint16_t base) {
    auto reg = [base](uint16_t offset) {
        return host_inportb(static_cast<uint16_t>(base + offset));
    };
    if ((reg(REG_IER) & 0xF0) != 0) return 0;
    if ((reg(REG_IIR) & 0x30) != 0) return 0;
    if ((reg(REG_MCR) & 0xE0) != 0) return 0;
    // A byte or a line error left in the receiver would be read as the counter's answer.
    reg(REG_LSR);
    reg(REG_DATA);
    if ((reg(REG_LSR) & 0x9F) != 0) return 0;
    // The first read clears the delta bits; a second read showing them means lines that move.
    reg(REG_MSR);
    if ((reg(REG_MSR) & 0x0F) != 0) return 0;
    if ((reg(REG_IIR) & 0x31) != 0x01) return 0;
    if ((reg(REG_LSR) & 0x60) != 0x60) return 0;
    return 1;
}

int serial_setup() {
    acq.link_disabled = false;
    int answered = 0;
    // Of several answering ports the last in probe order is the default.
    for (uint16_t base : COM_PORT_BASES) {
        if (uart_probe(base) == 1) {
            serial.port_base = base;
            ++answered;
        }
    }
    if (answered > 1 && port_dialog != nullptr) port_dialog();
    uart_program();
    return answered > 0 ? 1 : 0;
}

void uart_program() {
    const uint16_t b = serial.port_base;
    serial.data = b;
    serial.ier = static_cast<uint16_t>(b + REG_IER);
    serial.iir = static_cast<uint16_t>(b + REG_IIR);
    serial.lcr = static_cast<uint16_t>(b + REG_LCR);
    serial.mcr = static_cast<uint16_t>(b + REG_MCR);
    serial.lsr = static_cast<uint16_t>(b + REG_LSR);
    serial.msr = static_cast<uint16_t>(b + REG_MSR);
    // Without a UART there is nothing to program; the first command then fails and says so.
    if (b == 0) return;
    host_outportb(serial.ier, 0x00);
    host_outportb(serial.lcr, LCR_DIVISOR_LATCH);
    host_outportb(static_cast<uint16_t>(b + REG_DLM), 0x00);
    host_outportb(static_cast<uint16_t>(b + REG_DLL), BAUD_DIVISOR);
    host_outportb(serial.lcr, LCR_8N1);
    host_outportb(serial.ier, 0x00);
    // Whatever the receiver holds from before is not an answer to anything we will send.
    for (int i = 0; i < 3; ++i) host_inportb(serial.data);
}

int serial_send_byte(uint8_t b) {
    if (serial.port_base == 0) return 0;
    if (!await_bits(serial.msr, MSR_CLEAR_TO_SEND)) {
        timeout_active = 0;
        return 0;
    }
    const bool ready = await_bits(serial.lsr, LSR_THR_EMPTY);
    if (ready) host_outportb(serial.data, b);
    timeout_active = 0;
    return ready ? 1 : 0;
}

void serial_relink() {
    acq.link_disabled = false;
    link_notice_erase();
    uart_program();
}

void serial_set_input_answer(InputAnswer hooks) {
    answering.hooks = hooks;
}

void serial_answering(bool on) {
    if (!on) serial_answer_withdraw();
    answering.on = on;
}

void serial_answer_withdraw() {
    if (answering.hooks.withdraw) answering.hooks.withdraw();
}

void serial_wait_turn() {
    const bool answer = answering.on && answering.hooks.answer;
    if (answer) answering.hooks.answer();
    host_idle();
    // Input that woke the wait is answered now, before the next look at the port (which may
    // itself wait for the next byte).
    if (answer) answering.hooks.answer();
}
