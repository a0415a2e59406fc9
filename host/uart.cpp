// The 8250 register model and the attachment of the serial ports.
#include "host/uart.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/machine.h"
#include "host/serial_list.h"
#include "host/serial_tty.h"
#include "host/wire.h"

// ---- register model -----------------------------------------------------------------------

double uart_bit_rate(uint16_t divisor) {
    // With divisor 12 the rate is 115200 / 12 = 9600 bit/s; a latch of 0 gives 115200 / 65536,
    // about 1.76 bit/s, and no division by zero.
    return static_cast<double>(UART_CLOCK_BPS) / (divisor ? divisor : 65536);
}

// Adds one start bit, 5 to 8 data bits, an optional parity bit and the stop bits. 0x03 gives 1 + 8
// + 0 + 1 = 10; 0x0E gives 1 + 7 + 1 + 2 = 11. The result is a double because five data bits with
// the long stop take 1.5 stop bits.
double uart_frame_bits(uint8_t lcr) {
    int data = 5 + (lcr & 0x03);
    double stop = (lcr & 0x04) ? (data == 5 ? 1.5 : 2.0) : 1.0;
    return 1 + data + ((lcr & 0x08) ? 1 : 0) + stop;
}

Uart8250::Uart8250(SerialEndpoint* endpoint) : ep_(endpoint) {
    // The endpoint hears the power-on settings at once, and the sent copies match them, so
    // give_settings later passes on only a difference or a new programming. The modem outputs
    // start off to agree with mcr_ = 0, since port_out drops an MCR write that changes nothing.
    sent_divisor_ = divisor_;
    sent_lcr_ = lcr_;
    ep_->line_settings(divisor_, lcr_);
    ep_->modem_out(false, false);
}

uint8_t Uart8250::line_status() {
    uint8_t v;
    if (mcr_ & MCR_LOOP) {
        // Looped bytes arrive the moment they are written, so the transmitter always reads as
        // empty and the endpoint is not asked.
        v = static_cast<uint8_t>((loop_dr_ ? LSR_DR : 0) | LSR_THRE | LSR_TEMT);
    } else {
        v = ep_->rx_ready() ? LSR_DR : 0;
        // rx_errors forgets what it reports, so the bits are gathered here and outlive an IIR
        // read; only an LSR read clears them.
        lsr_errors_ |= ep_->rx_errors() & (LSR_OE | LSR_PE | LSR_FE | LSR_BI);
        if (ep_->tx_holding_empty()) v |= LSR_THRE;
        if (ep_->tx_empty()) v |= LSR_TEMT;
    }
    return v | lsr_errors_;
}

void Uart8250::sample_modem() {
    uint8_t in, extra = 0;
    if (mcr_ & MCR_LOOP) {
        in = static_cast<uint8_t>(
            ((mcr_ & MCR_RTS) ? MSR_CTS : 0) | ((mcr_ & MCR_DTR) ? MSR_DSR : 0) |
            ((mcr_ & MCR_OUT1) ? MSR_RI : 0) | ((mcr_ & MCR_OUT2) ? MSR_DCD : 0));
    } else {
        uint8_t raw = ep_->modem_in();
        in = raw & 0xF0;
        extra = raw & 0x0F;
    }
    // The first sample has no earlier levels to compare with and must not report changes. After
    // it, CTS, DSR and DCD count in both directions, but RI only when it goes off.
    if (msr_sampled_) {
        uint8_t changed = in ^ msr_levels_;
        if (changed & MSR_CTS) msr_deltas_ |= MSR_DCTS;
        if (changed & MSR_DSR) msr_deltas_ |= MSR_DDSR;
        if (changed & MSR_DCD) msr_deltas_ |= MSR_DDCD;
        if ((msr_levels_ & MSR_RI) && !(in & MSR_RI)) msr_deltas_ |= MSR_TERI;
    }
    // Added even when the levels match: a pulse that came and went between two samples shows only
    // here.
    msr_deltas_ |= extra;
    msr_levels_ = in;
    msr_sampled_ = true;
}

uint8_t Uart8250::port_in(uint16_t offset) {
    bool dlab = lcr_ & LCR_DLAB;
    switch (offset) {
    case UART_DATA:
        activity();
        if (dlab) return static_cast<uint8_t>(divisor_ & 0xFF);
        if (mcr_ & MCR_LOOP) {
            loop_dr_ = false;
        } else if (ep_->rx_ready()) {
            // Errors are collected before the byte is taken, so the next LSR read still reports
            // them.
            lsr_errors_ |= ep_->rx_errors() & (LSR_OE | LSR_PE | LSR_FE | LSR_BI);
            rbr_ = ep_->rx_take();
        }
        return rbr_; // with nothing received, the last byte again
    case UART_IER: activity(); return dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    // Causes are tested in the 8250's order of priority: line errors, received byte, transmitter
    // empty, modem change. Only those enabled in IER count, and 0x01 means none is pending.
    case UART_IIR: {
        activity();
        uint8_t lsr = line_status();
        if (ier_ & 0x08) sample_modem();
        if ((ier_ & 0x04) && (lsr & (LSR_OE | LSR_PE | LSR_FE | LSR_BI))) return 0x06;
        if ((ier_ & 0x01) && (lsr & LSR_DR)) return 0x04;
        if ((ier_ & 0x02) && (lsr & LSR_THRE) && !thre_acked_) {
            thre_acked_ = true; // reading IIR clears the THRE interrupt it reports
            return 0x02;
        }
        if ((ier_ & 0x08) && msr_deltas_) return 0x00;
        return 0x01;
    }
    case UART_LCR: activity(); return lcr_;
    case UART_MCR: return mcr_; // read, change RTS, write back: part of a poll
    case UART_LSR: {
        msr_polls_ = 0;
        uint8_t v = line_status();
        if (v & LSR_DR) {
            // A byte ends the run of empty looks. Without one, the second LSR read in a row idles
            // the machine; activity() and an MSR read restart the count, so a program doing other
            // work between looks is not held up.
            lsr_polls_ = 0;
        } else if (++lsr_polls_ >= 2) {
            // Still nothing received: let the machine idle to the next event.
            host_idle();
            // The idle may have brought a byte, so the status is taken again; errors from the
            // first look are still in lsr_errors_.
            v = line_status();
            if (v & LSR_DR) lsr_polls_ = 0;
        }
        lsr_errors_ = 0;
        return v;
    }
    case UART_MSR: {
        lsr_polls_ = 0;
        // Kept before sample_modem overwrites the levels, to tell whether this look found anything
        // new.
        uint8_t before = msr_levels_;
        bool known = msr_sampled_;
        sample_modem();
        // The deltas are tested too, because a short pulse leaves the levels as they were.
        if ((!known || msr_levels_ == before) && msr_deltas_ == 0) {
            // CTS and the other inputs stay as they were: idle from the third look on.
            if (++msr_polls_ >= 3) {
                host_idle();
                // Picks up what changed during the idle, so this same read reports it.
                sample_modem();
            }
        } else {
            msr_polls_ = 0;
        }
        // If CTS drops while DSR stays on, the levels go from 0x30 to 0x20 and the read gives
        // 0x21; the next gives 0x20 if nothing more changes.
        uint8_t v = msr_deltas_ | msr_levels_;
        msr_deltas_ = 0;
        return v;
    }
    case UART_SCR: activity(); return scr_;
    default: return 0xFF;
    }
}

void Uart8250::port_out(uint16_t offset, uint8_t value) {
    bool dlab = lcr_ & LCR_DLAB;
    // MCR is left out because a poll may rewrite it unchanged; its case calls activity() only for
    // a real change.
    if (offset != UART_MCR) activity();
    switch (offset) {
    case UART_DATA:
        if (dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
            return; // the endpoint is given it when the latch closes
        }
        thre_acked_ = false;
        if (mcr_ & MCR_LOOP) {
            // A looped byte not yet read is overwritten by the new one, which counts as an
            // overrun.
            if (loop_dr_) lsr_errors_ |= LSR_OE;
            rbr_ = value;
            loop_dr_ = true;
        } else {
            ep_->write_byte(value);
        }
        return;
    case UART_IER:
        if (dlab) {
            divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
            return;
        }
        // Switching the transmitter interrupt on makes IIR report an empty transmitter again, even
        // if it was acknowledged before.
        if ((value & 0x02) && !(ier_ & 0x02)) thre_acked_ = false;
        ier_ = value & 0x0F;
        return;
    case UART_LCR: {
        // Closing the divisor latch ends a programming of the port, changed or not.
        const bool programmed = (lcr_ & LCR_DLAB) && !(value & LCR_DLAB);
        lcr_ = value;
        if (!(lcr_ & LCR_DLAB)) give_settings(programmed);
        return;
    }
    case UART_MCR: {
        // Masked before the comparison, so a write differing only in the unused upper bits changes
        // nothing.
        value &= 0x1F;
        if (value == mcr_) return; // a write that changes nothing is part of a poll
        activity();
        mcr_ = value;
        bool loop = mcr_ & MCR_LOOP;
        // In loop-back mode the outputs are cut off from the line.
        ep_->modem_out(!loop && (mcr_ & MCR_DTR), !loop && (mcr_ & MCR_RTS));
        return;
    }
    case UART_SCR: scr_ = value; return;
    case UART_FCR:
        if (value & FCR_CLEAR_RECEIVER) {
            loop_dr_ = false;
            ep_->discard_input();
        }
        return;
    default: return; // LSR and MSR are not written
    }
}

void Uart8250::give_settings(bool programmed) {
    // DLAB is not part of the format. The break bit stays in, so turning break on or off reaches
    // the endpoint as a change.
    const uint8_t format = lcr_ & static_cast<uint8_t>(~LCR_DLAB);
    if (!programmed && divisor_ == sent_divisor_ && format == sent_lcr_) return;
    sent_divisor_ = divisor_;
    sent_lcr_ = format;
    ep_->line_settings(divisor_, format);
}

// ---- attachment ---------------------------------------------------------------------------

namespace {

// The attached ports. Written by serial_ports_attach and serial_ports_detach.
struct SerialPorts {
    // Each uart holds a plain pointer to the endpoint of the same index, which must outlive it.
    // wire points to that same endpoint when it is simulated and is null for a host device.
    std::unique_ptr<SerialEndpoint> endpoint[4];
    std::unique_ptr<Uart8250> uart[4];
    WireEndpoint* wire[4] = {};
    int due_id[4] = {};
    std::FILE* trace = nullptr;
} ports;

[[noreturn]] void option_error(const char* option, const std::string& reason) {
    std::fprintf(stderr, "pelkora: %s: %s\n", option, reason.c_str());
    std::exit(2);
}

} // namespace

void serial_ports_attach(const HostConfig& cfg) {
    serial_ports_detach();
    SimConfig sim;
    std::string error;
    if (!sim_parse_settings(cfg.sim.set, sim.settings, error)) option_error("--sim-set", error);
    if (!sim_parse_fault(cfg.sim.fault, sim.fault, error)) option_error("--sim-fault", error);
    sim.rate = cfg.sim.rate;

    // Cleared before any device is opened, so the notices of this attachment are kept.
    serial_tty_notices_clear();

    // The ports without a --comN get their devices from the serial ports found, which also
    // tell what is known of a device beyond its path.
    ComDevices devices;
    bool list = false;
    for (int i = 0; i < 4; ++i) {
        // Ports left to the default stay empty here, so serial_list_named is given only the
        // devices the operator chose. The search is skipped when every port is explicitly sim,
        // none or empty.
        devices[i] = cfg.com_default[i] ? "" : cfg.com[i];
        list = list || cfg.com_default[i] ||
               (devices[i] != "sim" && devices[i] != "none" && !devices[i].empty());
    }
    const std::vector<SerialFound> found = list ? serial_list_found() : std::vector<SerialFound>{};
    const ComDevices defaults = serial_list_defaults(found, serial_list_named(found, devices));
    for (int i = 0; i < 4; ++i)
        if (cfg.com_default[i]) devices[i] = defaults[i];

    for (int i = 0; i < 4; ++i) {
        const std::string& what = devices[i];
        std::string name = "COM" + std::to_string(i + 1);
        if (what.empty() || what == "none") continue;
        if (what == "sim") {
            if (!cfg.sim.trace.empty() && !ports.trace) {
                ports.trace = std::fopen(cfg.sim.trace.c_str(), "w");
                // A session without the trace asked for would pass for one that sent nothing.
                if (!ports.trace)
                    option_error("--sim-trace",
                                 "cannot write " + cfg.sim.trace + ": " + std::strerror(errno));
                std::setvbuf(ports.trace, nullptr, _IOLBF, 0);
            }
            SimConfig c = sim;
            // Each simulated port gets its own seed: with 7 configured, COM1 uses 7 and COM3 uses
            // 9.
            c.seed = cfg.sim.seed + static_cast<uint32_t>(i);
            auto wire = std::make_unique<WireEndpoint>(c, ports.trace);
            ports.wire[i] = wire.get();
            ports.endpoint[i] = std::move(wire);
        } else {
            ports.endpoint[i] =
                serial_tty_open(what, name, !cfg.com_default[i], serial_list_match(found, what));
            if (!ports.endpoint[i]) continue; // reported; the port does not answer the probe
        }
        SerialEndpoint* ep = ports.endpoint[i].get();
        ports.uart[i] = std::make_unique<Uart8250>(ep);
        // The callback keeps a plain endpoint pointer, so the source must be removed before the
        // endpoint is destroyed, as serial_ports_detach does.
        ports.due_id[i] = host_add_due_source([ep] { return ep->next_due_us(); });
        host_ports_attach(COM_BASES[i], 8, ports.uart[i].get());
    }
    host_on_shutdown([] { serial_ports_detach(); });
}

void serial_ports_detach() {
    for (int i = 0; i < 4; ++i) {
        if (!ports.uart[i]) continue;
        // Lets bytes still on the wire arrive while the trace is open, so they are written to it.
        if (ports.wire[i]) ports.wire[i]->finish();
        host_ports_detach(COM_BASES[i]);
        host_remove_due_source(ports.due_id[i]);
        ports.uart[i].reset();
        ports.endpoint[i].reset(); // a host device is restored and closed here
        ports.wire[i] = nullptr;
        ports.due_id[i] = 0;
    }
    // Closed only after the loop, because the simulated ports share this one file. Cleared
    // pointers make a second detach harmless.
    if (ports.trace) {
        std::fclose(ports.trace);
        ports.trace = nullptr;
    }
}

bool serial_ports_have_device() {
    for (int i = 0; i < 4; ++i)
        if (ports.endpoint[i] && !ports.wire[i]) return true;
    return false;
}

void serial_ports_wait_fds(std::vector<int>& fds) {
    for (const auto& ep : ports.endpoint)
        if (ep)
            if (int fd = ep->wait_fd(); fd >= 0) fds.push_back(fd);
}

SimCounter* serial_port_sim(int index) {
    if (index < 0 || index > 3 || !ports.wire[index]) return nullptr;
    return &ports.wire[index]->counter();
}
