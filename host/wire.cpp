// The virtual wire between a UART and the simulated counter.
#include "host/wire.h"

#include <algorithm>
#include <cmath>

#include "host/clock.h"

namespace {

// The counter's own line: 9600 bit/s, 8 data bits, no parity, 1 stop bit.
constexpr uint16_t SIM_DIVISOR = 12;
constexpr uint8_t SIM_LCR = 0x03;

int64_t byte_ns(uint16_t divisor, uint8_t lcr) {
    return std::llround(uart_frame_bits(lcr) * 1e9 / uart_bit_rate(divisor));
}

int64_t ceil_us(int64_t t_ns) {
    return (t_ns + 999) / 1000;
}

} // namespace

WireEndpoint::WireEndpoint(const SimConfig& cfg, std::FILE* trace)
    : sim_(cfg), trace_(trace), pc_byte_ns_(byte_ns(SIM_DIVISOR, SIM_LCR)) {
    now_ns_ = host_now_us() * 1000;
    sim_.advance(now_ns_);
    cts_ = sim_.cts();
}

void WireEndpoint::trace(int64_t t_ns, char direction, uint8_t byte) {
    if (!trace_) return;
    int64_t us = ceil_us(t_ns);
    std::fprintf(trace_, "%lld.%03lld %c %02X\n", static_cast<long long>(us / 1000),
                 static_cast<long long>(us % 1000), direction, byte);
}

void WireEndpoint::sample_cts() {
    bool c = sim_.cts();
    if (c != cts_) cts_deltas_ |= MSR_DCTS;
    cts_ = c;
}

void WireEndpoint::start_pc_byte(int64_t t_ns) {
    if (pc_busy_ || !thr_full_) return;
    pc_byte_ = thr_;
    thr_full_ = false;
    pc_busy_ = true;
    pc_done_ns_ = t_ns + pc_byte_ns_;
    if (line_matches_) sim_.rx_start(t_ns);
}

void WireEndpoint::start_sim_byte(int64_t t_ns) {
    if (sim_busy_) return;
    uint8_t b;
    if (!sim_.tx_begin(t_ns, b)) return;
    sim_byte_ = b;
    sim_busy_ = true;
    sim_done_ns_ = t_ns + byte_ns(SIM_DIVISOR, SIM_LCR);
}

// Handles, in time order, every arrival and every change the counter foresaw up to t.
void WireEndpoint::process_until(int64_t t_ns) {
    for (;;) {
        int64_t pc_at = pc_busy_ ? pc_done_ns_ : INT64_MAX;
        int64_t sim_at = sim_busy_ ? sim_done_ns_ : INT64_MAX;
        int64_t own_at = sim_.next_event_ns();
        int64_t at = std::min({pc_at, sim_at, own_at});
        if (at > t_ns) break;
        if (at == pc_at) {
            pc_busy_ = false;
            trace(at, '>', pc_byte_);
            // A counter listening at another speed or format sees only framing errors.
            if (line_matches_) sim_.receive(at, pc_byte_);
            start_pc_byte(at);
        } else if (at == sim_at) {
            sim_busy_ = false;
            trace(at, '<', sim_byte_);
            if (dr_) errors_ |= LSR_OE; // the byte not read yet is lost
            rbr_ = sim_byte_;
            dr_ = true;
            sim_.tx_end(at);
        } else {
            sim_.advance(at);
            if (sim_.next_event_ns() <= at) break; // nothing moved: never spin
        }
        start_sim_byte(at);
        sample_cts();
    }
    sim_.advance(t_ns);
    start_sim_byte(t_ns);
    sample_cts();
    now_ns_ = t_ns;
}

void WireEndpoint::finish() {
    sync();
    while (pc_busy_) process_until(pc_done_ns_);
}

void WireEndpoint::sync() {
    process_until(std::max(now_ns_, host_now_us() * 1000));
}

void WireEndpoint::line_settings(uint16_t divisor, uint8_t lcr) {
    sync();
    pc_byte_ns_ = byte_ns(divisor, lcr);
    line_matches_ = divisor == SIM_DIVISOR && (lcr & 0x7F) == SIM_LCR;
}

void WireEndpoint::write_byte(uint8_t byte) {
    sync();
    thr_ = byte; // a byte still waiting in the holding register is overwritten
    thr_full_ = true;
    start_pc_byte(now_ns_);
}

bool WireEndpoint::tx_holding_empty() {
    sync();
    return !thr_full_;
}

bool WireEndpoint::tx_empty() {
    sync();
    return !thr_full_ && !pc_busy_;
}

bool WireEndpoint::rx_ready() {
    sync();
    return dr_;
}

uint8_t WireEndpoint::rx_take() {
    sync();
    dr_ = false;
    return rbr_;
}

uint8_t WireEndpoint::rx_errors() {
    uint8_t e = errors_;
    errors_ = 0;
    return e;
}

void WireEndpoint::modem_out(bool, bool rts) {
    sync();
    if (rts == rts_) return;
    rts_ = rts;
    sim_.set_rts(now_ns_, rts);
    start_sim_byte(now_ns_);
    sample_cts();
}

uint8_t WireEndpoint::modem_in() {
    sync();
    sim_.cts_seen(now_ns_);
    sample_cts();
    // The counter is switched on: DSR on; it has no carrier and no ring.
    uint8_t v = static_cast<uint8_t>((cts_ ? MSR_CTS : 0) | MSR_DSR | cts_deltas_);
    cts_deltas_ = 0;
    return v;
}

int64_t WireEndpoint::next_due_us() {
    sync();
    int64_t t = sim_.next_event_ns();
    // While the PC holds RTS on it waits for the counter's answer, which starts the moment
    // the counter has the byte: the byte on its way is due when the answer can have come
    // back (a wake-up saved for every command). Otherwise its leaving the line (TEMT), or the
    // holding register emptying behind it, is what the PC may be waiting for.
    if (pc_busy_)
        t = std::min(t, rts_ && !thr_full_ ? pc_done_ns_ + byte_ns(SIM_DIVISOR, SIM_LCR)
                                           : pc_done_ns_);
    if (sim_busy_) t = std::min(t, sim_done_ns_);
    return t == INT64_MAX ? INT64_MAX : ceil_us(t);
}
