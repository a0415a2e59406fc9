// The serial port: finds an 8250 UART at the COM1..COM4 bases, programs it for 9600 bit/s,
// 8 data bits, no parity, 1 stop bit with its interrupts off, and sends single bytes with the
// CTS handshake. Everything is polled; no serial interrupt is used.
//
// Sections: registers · state · operations · waits
#pragma once
#include <cstdint>

// ---- registers ----------------------------------------------------------------------------

constexpr uint16_t COM_PORT_BASES[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8}; // probe order, COM1..COM4

// Register offsets from the base; DLL and DLM while the divisor latch is open.
constexpr uint16_t REG_DATA = 0, REG_IER = 1, REG_IIR = 2, REG_LCR = 3, REG_MCR = 4, REG_LSR = 5,
                   REG_MSR = 6;
constexpr uint16_t REG_DLL = 0, REG_DLM = 1;

constexpr uint8_t LSR_DATA_READY = 0x01, LSR_THR_EMPTY = 0x20, LSR_TX_EMPTY = 0x40;
constexpr uint8_t MSR_CLEAR_TO_SEND = 0x10;
constexpr uint8_t MCR_REQUEST_TO_SEND = 0x02;
constexpr uint8_t FCR_RESET_RECEIVER = 0x02; // written at IIR's address: received input dropped
constexpr uint8_t LCR_DIVISOR_LATCH = 0x80;
constexpr uint8_t LCR_8N1 = 0x03;    // 8 data bits, no parity, 1 stop bit
constexpr uint8_t BAUD_DIVISOR = 12; // 115200 / 12 = 9600 bit/s

// ---- state --------------------------------------------------------------------------------

// The UART in use: port_base written by serial_setup and the port dialog, the register
// addresses by uart_program. port_base stays 0 while no UART answered.
struct SerialState {
    uint16_t port_base = 0;
    uint16_t data = 0, ier = 0, iir = 0, lcr = 0, mcr = 0, lsr = 0, msr = 0;
};
extern SerialState serial;

// The COM port choice, shown by serial_setup when more than one UART answered; it may change
// serial.port_base. Start-up registers the dialog; without one the probe's default stands.
using PortDialog = void (*)();
void serial_set_port_dialog(PortDialog dialog);

// ---- operations ---------------------------------------------------------------------------

void serial_init();              // fresh state: no port, no dialog (tests)
int uart_probe(uint16_t base);   // 1 when a UART answers at base; reads registers only
int serial_setup();              // probes, lets the operator choose, programs; 1 if any answered
void uart_program();             // 9600 8N1, interrupts off, receive buffer drained
int serial_send_byte(uint8_t b); // 1 when b went into the transmit register, 0 after a time-out
void serial_relink(); // Serial ReLink: link enabled, notice erased, same port reprogrammed

// ---- waits --------------------------------------------------------------------------------

// Every wait of the link (for CTS, the transmitter, a byte from the counter) takes its turns
// in serial_wait_turn. While answering is on (the acquisition cycle turns it on over its own
// queries), each turn first lets the screen answer input that sends nothing to the counter,
// such as a key that opens a pull-down; the key itself stays waiting for the command loop, so
// any command it causes goes out after the queries. The answer comes down again before
// anything else draws: when answering goes off, and before a failure is reported.
struct InputAnswer {
    void (*answer)();   // draws the answer to the input waiting now, if any; every turn
    void (*withdraw)(); // puts back what was under the answer
};
void serial_set_input_answer(InputAnswer hooks); // start-up, before the command loop
void serial_answering(bool on);                  // off also withdraws the answer
void serial_answer_withdraw();
void serial_wait_turn(); // the answer's turn, then the machine's idle wait
