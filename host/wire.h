// The virtual wire: a serial endpoint whose far end is the simulated counter. Every byte
// takes its real time on the line (start, data, parity and stop bits at the programmed
// speed), on the machine's session time; the counter reacts the moment a byte has arrived
// or RTS has risen. Optionally every byte is written to a trace, one line each:
// "<milliseconds, 3 decimals> <'>' PC to counter | '<' counter to PC> <hex>", at the session
// time the byte had fully arrived at the other end.
#pragma once
#include <cstdio>

#include "host/uart.h"
#include "sim/sim.h"

class WireEndpoint : public SerialEndpoint {
  public:
    WireEndpoint(const SimConfig& cfg, std::FILE* trace); // trace may be null; not owned

    void line_settings(uint16_t divisor, uint8_t lcr) override;
    void write_byte(uint8_t byte) override;
    bool tx_holding_empty() override;
    bool tx_empty() override;
    bool rx_ready() override;
    uint8_t rx_take() override;
    uint8_t rx_errors() override;
    void modem_out(bool dtr, bool rts) override;
    uint8_t modem_in() override;
    int64_t next_due_us() override;

    SimCounter& counter() { return sim_; }
    // The bytes the PC has handed over still arrive (and are traced) when the machine stops.
    void finish();

  private:
    void sync(); // brings the wire up to the session time now
    void process_until(int64_t t_ns);
    void start_pc_byte(int64_t t_ns);
    void start_sim_byte(int64_t t_ns);
    void sample_cts();
    void trace(int64_t t_ns, char direction, uint8_t byte);

    SimCounter sim_;
    std::FILE* trace_;
    int64_t now_ns_ = 0;

    // The PC's line settings; the counter listens at 9600 bit/s, 8N1 only.
    int64_t pc_byte_ns_ = 0;
    bool line_matches_ = true;

    // PC to counter: the transmit holding register and the byte on the line.
    bool thr_full_ = false;
    uint8_t thr_ = 0;
    bool pc_busy_ = false;
    uint8_t pc_byte_ = 0;
    int64_t pc_done_ns_ = 0;

    // Counter to PC: the byte on the line and the PC's receive buffer.
    bool sim_busy_ = false;
    uint8_t sim_byte_ = 0;
    int64_t sim_done_ns_ = 0;
    bool dr_ = false;
    uint8_t rbr_ = 0;
    uint8_t errors_ = 0;

    // Modem lines.
    bool rts_ = false;
    bool cts_ = false;
    uint8_t cts_deltas_ = 0;
};
