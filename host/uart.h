// The serial ports of the machine: an 8250 UART register model bound to an endpoint (the
// simulated counter on a virtual wire, or a host serial device), and the attachment of
// COM1-COM4 from the configuration.
//
// Sections: register bits · endpoint · the UART · attachment
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "host/ports.h"

struct HostConfig;
class SimCounter;

// ---- register bits ------------------------------------------------------------------------

enum : uint16_t { UART_DATA, UART_IER, UART_IIR, UART_LCR, UART_MCR, UART_LSR, UART_MSR, UART_SCR };
constexpr uint16_t UART_FCR = UART_IIR; // written: a 16550's FIFO control (an 8250 ignores it)

enum : uint8_t {
    FCR_CLEAR_RECEIVER = 0x02, // what was received and not read is thrown away
};

enum : uint8_t {
    LCR_DLAB = 0x80,
    LCR_BREAK = 0x40,
    MCR_DTR = 0x01,
    MCR_RTS = 0x02,
    MCR_OUT1 = 0x04,
    MCR_OUT2 = 0x08,
    MCR_LOOP = 0x10,
    LSR_DR = 0x01,
    LSR_OE = 0x02,
    LSR_PE = 0x04,
    LSR_FE = 0x08,
    LSR_BI = 0x10,
    LSR_THRE = 0x20,
    LSR_TEMT = 0x40,
    MSR_DCTS = 0x01,
    MSR_DDSR = 0x02,
    MSR_TERI = 0x04,
    MSR_DDCD = 0x08,
    MSR_CTS = 0x10,
    MSR_DSR = 0x20,
    MSR_RI = 0x40,
    MSR_DCD = 0x80,
};

constexpr uint16_t COM_BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int32_t UART_CLOCK_BPS = 115200; // bit rate at divisor 1

// Bit rate and bits a character takes on the line (start, data, parity, stop) from a divisor
// (0 counts as 65536) and a line control value.
double uart_bit_rate(uint16_t divisor);
double uart_frame_bits(uint8_t lcr);

// ---- endpoint -----------------------------------------------------------------------------

// What is behind a UART: the far side of its transmitter, receiver and modem lines.
struct SerialEndpoint {
    virtual ~SerialEndpoint() = default;
    // Speed and format: the port was programmed (given again when the program sets up the
    // same settings, which is how it starts afresh).
    virtual void line_settings(uint16_t divisor, uint8_t lcr) = 0;
    virtual void write_byte(uint8_t byte) = 0;      // the PC wrote the transmit register
    virtual bool tx_holding_empty() = 0;            // another byte may be written (THRE)
    virtual bool tx_empty() = 0;                    // everything written has left (TEMT)
    virtual bool rx_ready() = 0;                    // a received byte waits (DR)
    virtual uint8_t rx_take() = 0;                  // takes it
    virtual uint8_t rx_errors() = 0;                // LSR_OE/PE/FE/BI since the last call
    virtual void modem_out(bool dtr, bool rts) = 0; // the PC's modem control outputs
    // The modem inputs as MSR bits 4-7, plus in bits 0-3 the changes the endpoint saw since
    // the last call that the levels alone may not show (a short pulse).
    virtual uint8_t modem_in() = 0;
    // The receiver was cleared (FCR): what came and was not read is not an answer to anything.
    virtual void discard_input() {}
    // Session time in microseconds of the next thing that will change on the line, for the
    // machine's idle jump (INT64_MAX: nothing foreseen).
    virtual int64_t next_due_us() { return INT64_MAX; }
    // A descriptor the machine's idle wait also watches: readable when a byte the program is
    // waiting for has come (-1: none).
    virtual int wait_fd() { return -1; }
};

// ---- the UART -----------------------------------------------------------------------------

// An 8250 with a scratch register, polled: IIR reports what would interrupt, but no
// interrupt is raised. Of the FIFO control only the receiver reset is kept (an 8250 ignores
// the write): it clears the endpoint's input. The endpoint is given the line settings
// whenever the divisor latch closes, and when the format changes with the latch closed. Loop-back
// mode connects the transmitter to the receiver at once and the modem outputs to the inputs. A poll
// that keeps finding nothing (LSR without a byte, MSR unchanged) lets the machine idle, so
// simulated time jumps to the next event.
class Uart8250 : public PortDevice {
  public:
    explicit Uart8250(SerialEndpoint* endpoint); // the endpoint is not owned
    uint8_t port_in(uint16_t offset) override;
    void port_out(uint16_t offset, uint8_t value) override;

  private:
    uint8_t line_status();
    void sample_modem();
    void give_settings(bool programmed); // to the endpoint when they differ or were programmed
    void activity() { lsr_polls_ = msr_polls_ = 0; }

    SerialEndpoint* ep_;
    uint8_t rbr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
    uint16_t divisor_ = 12;
    uint8_t lsr_errors_ = 0; // OE PE FE BI held until LSR is read
    uint8_t msr_levels_ = 0; // MSR bits 4-7 at the last sample
    uint8_t msr_deltas_ = 0; // MSR bits 0-3 gathered since the last MSR read
    bool msr_sampled_ = false;
    bool thre_acked_ = false;   // the THRE interrupt was reported by IIR (until THR is written)
    uint16_t sent_divisor_ = 0; // the line settings the endpoint was last given
    uint8_t sent_lcr_ = 0;
    bool loop_dr_ = false; // loop-back: a byte is in RBR
    int lsr_polls_ = 0, msr_polls_ = 0;
};

// ---- attachment ---------------------------------------------------------------------------

// Attaches COM1-COM4 from cfg.com: "sim" the simulated counter on a virtual wire, a path a
// host serial device, "none" or empty nothing; a port marked cfg.com_default gets the device
// chosen from the serial ports found (host/serial_list.h), or nothing, without a word when
// that device has gone. Detaches what was attached before, and adds
// the detach to the machine's shutdown chain. A bad --sim-set or --sim-fault, or a
// --sim-trace that cannot be written, ends the program with status 2.
void serial_ports_attach(const HostConfig& cfg);

// Detaches every port, restores and closes host devices, closes the wire trace.
void serial_ports_detach();

// Whether a host serial device is attached (and was opened): a session script then keeps
// the real clock, since the device answers in real time.
bool serial_ports_have_device();

// The descriptors of the attached host devices that the idle wait is to watch.
void serial_ports_wait_fds(std::vector<int>& fds);

// The simulated counter behind COMn (index 0-3), or nullptr: for tests.
SimCounter* serial_port_sim(int index);
