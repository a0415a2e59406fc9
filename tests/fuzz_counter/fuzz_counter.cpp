// The counter link's fuzz entry: whatever comes back over the wire. A UART at COM1 whose
// line status, modem status and received bytes are the fuzz input, on a fresh machine on
// simulated time, under a series of commands and queries chosen by the input. Every call
// must end within the link's time-outs, keep the handshake (a byte goes out only after CTS
// and THRE were seen, RTS is down when the call returns), take a reply only from bytes that
// arrived with DR, and fail by disabling the link, never by crashing or waiting for ever.
//
// Input: a flags byte (bit 0: find the UART by the probe), the number of calls, one selector
// byte a call (and its data bytes), then the bytes the UART's registers give, in the order
// the program reads them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/error_window.h"
#include "app/mainscreen.h"
#include "app/startup.h"
#include "controls/button.h"
#include "graphics/graphics.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/ports.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/tick.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "state/scheme.h"
#include "state/screen_hooks.h"
#include "views/views.h"
#include "window/win.h"

namespace {

// A finding names the check it failed.
void require(bool ok, int line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "fuzz_counter.cpp:%d: check failed\n", line);
    __builtin_trap();
}

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr int MAX_CALLS = 16;
// The longest a call may wait: a query's send (CTS and THRE), its echo and four reply bytes,
// each within the link time-out, and a little for the ticks between them and the error window.
constexpr int64_t MAX_CALL_TICKS = 7 * LINK_TIMEOUT + 40;

// An 8250 whose inputs are the fuzz bytes: each read of the line status, the modem status or
// the receive buffer takes the next byte. When they run out the line is idle, CTS on.
struct FuzzUart : PortDevice {
    const uint8_t* wire = nullptr;
    size_t size = 0, pos = 0;
    uint8_t ier = 0, lcr = 0, mcr = 0, scr = 0, dll = 0, dlm = 0, rbr = 0;
    uint8_t last_lsr = 0, last_msr = 0;
    long accesses = 0;
    std::vector<uint8_t> sent;     // bytes written to the transmit register
    std::vector<uint8_t> received; // receive buffer reads that followed a DR
    bool read_without_dr = false;  // the receive buffer was read without DR since the last send

    int next(uint8_t idle) { return pos < size ? wire[pos++] : idle; }

    uint8_t port_in(uint16_t offset) override {
        ++accesses;
        const bool dlab = (lcr & 0x80) != 0;
        switch (offset) {
        case 0:
            if (dlab) return dll;
            // Without DR the register still holds the byte before: nothing new arrives.
            if ((last_lsr & LSR_DATA_READY) == 0) {
                read_without_dr = true;
                return rbr;
            }
            rbr = static_cast<uint8_t>(next(0));
            received.push_back(rbr);
            last_lsr = 0;
            return rbr;
        case 1: return dlab ? dlm : ier;
        case 2: return 0x01; // nothing pending
        case 3: return lcr;
        case 4: return mcr;
        case 5: return last_lsr = static_cast<uint8_t>(next(LSR_THR_EMPTY | LSR_TX_EMPTY));
        case 6: return last_msr = static_cast<uint8_t>(next(MSR_CLEAR_TO_SEND | 0x20));
        default: return scr;
        }
    }

    void port_out(uint16_t offset, uint8_t value) override {
        ++accesses;
        const bool dlab = (lcr & 0x80) != 0;
        switch (offset) {
        case 0:
            if (dlab) {
                dll = value;
                return;
            }
            // The handshake: CTS on and the transmit register empty, as last read.
            require((last_msr & MSR_CLEAR_TO_SEND) != 0);
            require((last_lsr & LSR_THR_EMPTY) != 0);
            sent.push_back(value);
            read_without_dr = false;
            return;
        case 1:
            if (dlab)
                dlm = value;
            else
                ier = value;
            return;
        case 3: lcr = value; return;
        case 4: mcr = value; return;
        case 7: scr = value; return;
        default: return;
        }
    }
};

std::string script_path() {
    static const std::string path =
        "/tmp/pelkora_fuzz_counter_" + std::to_string(getpid()) + ".txt";
    static bool written = false;
    if (!written) {
        // Time, not input: the machine stays on simulated time through every call.
        std::ofstream(path) << "wait 3600000\nmove 0 0\n";
        written = true;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

// The program's layers under the link, as start-up brings them up, on a fresh machine.
void machine_up() {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script_path();
    for (std::string& com : cfg.com) com = "none";
    host_start(cfg);
    graphics_init();
    StartOptions opt = read_switches({"pelkora"});
    graphics_start(opt); // installs the tick handler
    program_screen_init(opt.colour_scheme);
    screen_hooks.error_window = error_window_show; // its key is typed before each call
    acq = AcqState{};
    reset_acquisition_state();
    reset_counter_values();
    serial_init();
    counter_init();
    counter_set_notice_attr(scheme.alert_attr);
}

struct Call {
    int kind; // 0 query, 1 command, 2 Serial ReLink
    uint8_t code, data;
};

// The calls the program makes, and any code at all.
Call choose_call(const uint8_t*& p, const uint8_t* end) {
    auto take = [&]() -> uint8_t { return p < end ? *p++ : 0; };
    static constexpr uint8_t QUERIES[] = {64, 65, 66, 67, 68, 69, 70, 71, 72};
    static constexpr uint8_t COMMANDS[] = {16, 17, 18, 19, 32, 33, 34, 35,
                                           36, 37, 38, 39, 40, 41, 42};
    const uint8_t s = take();
    const size_t choices = std::size(QUERIES) + std::size(COMMANDS) + 3;
    const size_t i = s % choices;
    if (i < std::size(QUERIES)) return {0, QUERIES[i], 0};
    if (i < std::size(QUERIES) + std::size(COMMANDS)) {
        const uint8_t code = COMMANDS[i - std::size(QUERIES)];
        return {1, code, (code & DATA_FLAG) != 0 ? take() : uint8_t(0)};
    }
    if (i == choices - 3) {
        const uint8_t code = take();
        return {1, code, take()};
    }
    if (i == choices - 2) return {0, take(), 0};
    return {2, 0, 0};
}

void check_call(FuzzUart& uart, const Call& call) {
    const bool was_disabled = acq.link_disabled;
    const long accesses = uart.accesses;
    const size_t sent = uart.sent.size(), received = uart.received.size();
    const int64_t ticks = host_ticks();
    // The error window waits for the operator: a key is there for it.
    host_key_flush();
    host_key_push(KEY_ENTER);

    int result = 1;
    if (call.kind == 0)
        result = counter_query(call.code);
    else if (call.kind == 1)
        result = counter_command(call.code, call.data);
    else
        serial_relink();

    const bool window_shown = !host_key_available();
    host_key_flush();
    require(result == 0 || result == 1);
    require(host_ticks() - ticks <= MAX_CALL_TICKS);
    require(timeout_active == 0);
    if (serial.port_base != 0) require((uart.mcr & MCR_REQUEST_TO_SEND) == 0);
    if (call.kind == 2) {
        require(!acq.link_disabled);
        return;
    }
    // The window for exactly the failure that disables the link, once.
    require(window_shown == (!was_disabled && acq.link_disabled));
    if (window_shown) require(result == 0);
    if (was_disabled) {
        // A disabled link answers at once, without touching the UART.
        require(result == 0 && uart.accesses == accesses && acq.link_disabled);
        return;
    }
    const std::vector<uint8_t> out(uart.sent.begin() + static_cast<long>(sent), uart.sent.end());
    const std::vector<uint8_t> in(uart.received.begin() + static_cast<long>(received),
                                  uart.received.end());
    if (result == 0) {
        // Only a data byte that could not go out fails quietly, after a good echo (a query
        // code with the data flag goes out as a command with its data byte too).
        if (!acq.link_disabled)
            require((call.code & DATA_FLAG) != 0 && out.size() == 1 && !in.empty() &&
                    in.back() == call.code);
        return;
    }
    require(!acq.link_disabled);
    require(!out.empty() && out[0] == call.code);
    require(!uart.read_without_dr);
    if (call.kind == 1) {
        require(out.size() == ((call.code & DATA_FLAG) != 0 ? 2u : 1u));
        if (out.size() == 2) require(out[1] == call.data);
        require(in.size() >= 1 && in.back() == call.code);
        return;
    }
    // A query: the echo, then the four reply bytes, least significant first. A code with the
    // data flag (none the program asks) goes out as a command with data byte 0 first.
    require(out.size() == ((call.code & DATA_FLAG) != 0 ? 2u : 1u));
    if (out.size() == 2) require(out[1] == 0);
    require(in.size() >= 5 && in[in.size() - 5] == call.code);
    const uint8_t* r = &in[in.size() - 4];
    uint32_t u = 0;
    int32_t s = 0;
    int16_t h = 0;
    reply_take(u);
    reply_take(s);
    reply_take(h);
    require(u == (r[0] | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24));
    require(s == static_cast<int32_t>(u));
    require(h == static_cast<int16_t>(r[0] | r[1] << 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        // Error windows and console messages are not the finding; keep the output readable.
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)quiet;
    if (size < 2 || size > PELKORA_FUZZ_MAX_LEN) return 0;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint8_t flags = *p++;
    const int calls = 1 + *p++ % MAX_CALLS;
    std::vector<Call> plan;
    for (int i = 0; i < calls; ++i) plan.push_back(choose_call(p, end));

    machine_up();
    FuzzUart uart;
    uart.wire = p;
    uart.size = static_cast<size_t>(end - p);
    host_ports_attach(COM1, 8, &uart);
    if ((flags & 1) != 0) {
        const int answered = serial_setup();
        require(answered == 0 || serial.port_base == COM1);
    } else {
        serial.port_base = COM1;
        uart_program();
    }
    require(uart.sent.empty());
    for (const Call& call : plan) check_call(uart, call);
    host_ports_detach(COM1);
    host_shutdown();
    return 0;
}
