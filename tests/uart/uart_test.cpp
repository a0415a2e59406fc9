// The 8250 register model against an endpoint the test controls, and the attachment of the
// serial ports from the configuration.
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "host/clock.h"
#include "host/machine.h"
#include "host/ports.h"
#include "host/uart.h"
#include "sim/sim.h"

namespace {

// An endpoint whose lines the test sets and whose calls it records.
struct FakeEndpoint : SerialEndpoint {
    std::vector<std::pair<uint16_t, uint8_t>> settings;
    std::vector<uint8_t> written;
    std::vector<uint8_t> incoming;
    uint8_t errors = 0, modem = MSR_CTS | MSR_DSR, pulses = 0;
    bool thre = true, temt = true, dtr = false, rts = false;
    int modem_out_calls = 0;
    int discards = 0;

    void line_settings(uint16_t d, uint8_t l) override { settings.push_back({d, l}); }
    void write_byte(uint8_t b) override { written.push_back(b); }
    bool tx_holding_empty() override { return thre; }
    bool tx_empty() override { return temt; }
    bool rx_ready() override { return !incoming.empty(); }
    uint8_t rx_take() override {
        uint8_t b = incoming.front();
        incoming.erase(incoming.begin());
        return b;
    }
    uint8_t rx_errors() override {
        uint8_t e = errors;
        errors = 0;
        return e;
    }
    void modem_out(bool d, bool r) override {
        dtr = d;
        rts = r;
        ++modem_out_calls;
    }
    uint8_t modem_in() override {
        uint8_t v = modem | pulses;
        pulses = 0;
        return v;
    }
    void discard_input() override { ++discards; }
};

std::string script_file() {
    // The process id keeps test processes running side by side in one directory from overwriting
    // each other's script.
    std::string path = "uart_test_" + std::to_string(getpid()) + ".txt";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed on. The long wait stands before the move and holds the script back
    // while a test runs.
    std::ofstream(path) << "wait 100000000\nmove 1 1\n";
    return path;
}

class UartModel : public testing::Test {
  protected:
    void SetUp() override {
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = script_file();
        host_start(cfg);
        unlink(cfg.script.c_str()); // read in whole at the start
        uart = std::make_unique<Uart8250>(&ep);
        host_ports_attach(BASE, 8, uart.get());
    }
    void TearDown() override {
        // The port range was attached with a bare pointer to uart, so it is detached here, before
        // the fixture's members are destroyed.
        host_ports_detach(BASE);
        host_shutdown();
    }
    uint8_t in(uint16_t reg) { return host_inportb(BASE + reg); }
    void out(uint16_t reg, uint8_t v) { host_outportb(BASE + reg, v); }

    static constexpr uint16_t BASE = 0x2E8;
    // Declared before uart and so destroyed after it, because the UART is given this object's
    // address.
    FakeEndpoint ep;
    std::unique_ptr<Uart8250> uart;
};

} // namespace

TEST_F(UartModel, DivisorLatchSharesTheFirstTwoRegisters) {
    ep.settings.clear();
    // Bit 7 of LCR opens the divisor latch: offsets 0 and 1 then hold the low and high divisor
    // bytes, here 0x0C and 0x00 for a divisor of 12.
    out(UART_LCR, 0x80);
    out(UART_DATA, 0x0C);
    out(UART_IER, 0x00);
    EXPECT_EQ(in(UART_DATA), 0x0C);
    EXPECT_EQ(in(UART_IER), 0x00);
    // Clearing bit 7 closes the latch. The endpoint's latest setting must then pair the whole
    // divisor with the new LCR value.
    out(UART_LCR, 0x03);
    EXPECT_EQ(in(UART_LCR), 0x03);
    ASSERT_FALSE(ep.settings.empty());
    EXPECT_EQ(ep.settings.back(), std::make_pair(uint16_t{12}, uint8_t{0x03}));
    // Latch closed: the data register transmits, IER keeps only its four bits.
    out(UART_DATA, 0x42);
    ASSERT_EQ(ep.written.size(), 1u);
    EXPECT_EQ(ep.written[0], 0x42);
    out(UART_IER, 0xFF);
    EXPECT_EQ(in(UART_IER), 0x0F);
    out(UART_IER, 0x00);
    // A divisor of 1 and seven data bits with even parity reach the endpoint as such.
    out(UART_LCR, 0x80);
    // Only the low byte is rewritten. The high byte is still 0 from above, which makes the divisor
    // 1.
    out(UART_DATA, 0x01);
    // 0x1A is binary 11010: the low bits 10 give seven data bits, bit 3 turns parity on and bit 4
    // makes it even.
    out(UART_LCR, 0x1A);
    EXPECT_EQ(ep.settings.back(), std::make_pair(uint16_t{1}, uint8_t{0x1A}));
    EXPECT_EQ(in(UART_DATA), 0x00); // no byte received: the empty receive buffer
}

// The endpoint hears of the settings when the program has set them: at the end of each
// programming (the divisor latch closed), even with nothing changed, which is how the program
// starts the port afresh; and when the format changes outside a programming. Never in between.
TEST_F(UartModel, TheEndpointIsGivenTheSettingsAtEachProgramming) {
    struct Step {
        uint16_t reg;
        uint8_t value;
        size_t given; // settings the endpoint has been given after the write
    } steps[] = {
        {UART_LCR, 0x80, 0}, {UART_DATA, 12, 0},  {UART_IER, 0, 0},
        {UART_LCR, 0x03, 1}, {UART_LCR, 0x03, 1}, // the same format again, latch closed: no news
        {UART_LCR, 0x80, 1}, {UART_DATA, 12, 1},  {UART_LCR, 0x03, 2}, // ReLink: unchanged
        {UART_LCR, 0x07, 3},                                           // two stop bits
        {UART_LCR, 0x87, 3}, {UART_DATA, 6, 3},   {UART_LCR, 0x07, 4},
    };
    ep.settings.clear();
    for (size_t i = 0; i < std::size(steps); ++i) {
        out(steps[i].reg, steps[i].value);
        EXPECT_EQ(ep.settings.size(), steps[i].given) << "step " << i;
    }
    ASSERT_EQ(ep.settings.size(), 4u);
    EXPECT_EQ(ep.settings[1], std::make_pair(uint16_t{12}, uint8_t{0x03}));
    EXPECT_EQ(ep.settings[3], std::make_pair(uint16_t{6}, uint8_t{0x07}));
}

// Of the FIFO control written at IIR's address, the receiver reset empties the endpoint's
// input; the other bits, and a read of IIR, leave it.
TEST_F(UartModel, TheReceiverResetDiscardsTheEndpointsInput) {
    const struct {
        uint8_t fcr;
        int discards;
    } cases[] = {{0x00, 0}, {0x01, 0}, {0x04, 0}, {0x02, 1}, {0x07, 1}};
    for (const auto& c : cases) {
        ep.discards = 0;
        out(UART_FCR, c.fcr);
        in(UART_IIR);
        EXPECT_EQ(ep.discards, c.discards) << "FCR " << int(c.fcr);
    }
    EXPECT_EQ(in(UART_IIR), 0x01); // IIR reads as before
}

TEST_F(UartModel, ScratchRegisterReadsBackWhatWasWritten) {
    // 0x55 and 0xAA between them set and clear each bit, so a stuck or masked bit would show.
    for (int v : {0x00, 0x55, 0xAA, 0xFF, 0x3C}) {
        out(UART_SCR, static_cast<uint8_t>(v));
        EXPECT_EQ(in(UART_SCR), v);
    }
}

TEST_F(UartModel, LineStatusBits) {
    struct Case {
        bool byte, thre, temt;
        uint8_t errors, lsr;
    } cases[] = {
        {false, true, true, 0, 0x60},      {true, true, true, 0, 0x61},
        {false, true, false, 0, 0x20},     {false, false, false, 0, 0x00},
        {true, true, true, LSR_OE, 0x63},  {false, true, true, LSR_FE | LSR_PE, 0x6C},
        {false, true, true, LSR_BI, 0x70},
    };
    for (const Case& c : cases) {
        ep.incoming.clear();
        if (c.byte) ep.incoming.push_back(0x99);
        ep.thre = c.thre;
        ep.temt = c.temt;
        ep.errors = c.errors;
        // The expected value is the error bits plus 0x01 for a waiting byte, 0x20 for thre and
        // 0x40 for temt. Framing 0x08 and parity 0x04 on an idle transmitter give 0x6C.
        EXPECT_EQ(in(UART_LSR), c.lsr) << "case lsr " << int(c.lsr);
        // Errors are cleared by reading LSR; DR stays until the byte is read.
        EXPECT_EQ(in(UART_LSR), c.lsr & 0x61) << "case lsr " << int(c.lsr);
        if (c.byte) {
            EXPECT_EQ(in(UART_DATA), 0x99);
            EXPECT_EQ(in(UART_LSR)&LSR_DR, 0);
        }
    }
}

TEST_F(UartModel, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
    ep.modem = MSR_CTS | MSR_DSR;
    // This read takes away deltas left from before, so the next one shows the bare levels.
    in(UART_MSR);
    EXPECT_EQ(in(UART_MSR), MSR_CTS | MSR_DSR);
    struct Case {
        uint8_t lines, msr;
    } cases[] = {
        {MSR_DSR, MSR_DSR | MSR_DCTS},                            // CTS dropped
        {MSR_DSR | MSR_CTS, MSR_CTS | MSR_DSR | MSR_DCTS},        // and rose
        {MSR_CTS | MSR_DSR | MSR_RI, MSR_CTS | MSR_DSR | MSR_RI}, // ring rises: no delta
        {MSR_CTS | MSR_DSR, MSR_CTS | MSR_DSR | MSR_TERI},        // its trailing edge
        {MSR_CTS | MSR_DCD, MSR_CTS | MSR_DCD | MSR_DDSR | MSR_DDCD},
    };
    // The cases build on each other, since a delta compares the lines with those at the previous
    // read. In the last case DSR falls and DCD rises, which sets both their deltas, while CTS is
    // unchanged and sets none.
    for (const Case& c : cases) {
        ep.modem = c.lines;
        EXPECT_EQ(in(UART_MSR), c.msr) << "lines " << int(c.lines);
        EXPECT_EQ(in(UART_MSR), c.lines) << "lines " << int(c.lines);
    }
    // A pulse the endpoint saw between two reads shows as a delta with the levels unchanged.
    ep.pulses = MSR_DCTS;
    EXPECT_EQ(in(UART_MSR), (MSR_CTS | MSR_DCD | MSR_DCTS));
    EXPECT_EQ(in(UART_MSR), (MSR_CTS | MSR_DCD));
}

TEST_F(UartModel, ModemControlDrivesTheOutputsAndLoopBack) {
    // MCR keeps its low five bits, and 0xFF includes the loop-back bit 0x10.
    out(UART_MCR, 0xFF);
    EXPECT_EQ(in(UART_MCR), 0x1F);
    EXPECT_FALSE(ep.rts); // loop-back cuts the outputs off the line
    EXPECT_FALSE(ep.dtr);
    // Loop-back: the outputs come back as inputs, a sent byte comes back received.
    in(UART_MSR);
    // In loop-back RTS returns as CTS and OUT2 as DCD. The mask 0xF0 below leaves out the deltas.
    out(UART_MCR, MCR_LOOP | MCR_RTS | MCR_OUT2);
    EXPECT_EQ(in(UART_MSR)&0xF0, MSR_CTS | MSR_DCD);
    // Counted first, because the looped byte must turn up in the receive buffer without reaching
    // the endpoint.
    size_t sent = ep.written.size();
    out(UART_DATA, 0x5A);
    EXPECT_EQ(ep.written.size(), sent);
    EXPECT_EQ(in(UART_LSR)&0x61, 0x61);
    EXPECT_EQ(in(UART_DATA), 0x5A);
    out(UART_MCR, MCR_DTR | MCR_RTS);
    EXPECT_TRUE(ep.rts);
    EXPECT_TRUE(ep.dtr);
    int calls = ep.modem_out_calls;
    out(UART_MCR, MCR_DTR | MCR_RTS); // unchanged: nothing reaches the line
    EXPECT_EQ(ep.modem_out_calls, calls);
    out(UART_MCR, MCR_DTR);
    EXPECT_FALSE(ep.rts);
    EXPECT_TRUE(ep.dtr);
}

TEST_F(UartModel, InterruptIdentificationByPriority) {
    // A set bit 0 means that nothing is pending. Otherwise the value names the highest-ranking
    // enabled cause: 0x06 line status, then 0x04 received data, then 0x02 transmitter empty.
    EXPECT_EQ(in(UART_IIR), 0x01);
    ep.incoming = {0x11};
    EXPECT_EQ(in(UART_IIR), 0x01); // nothing enabled: nothing pending
    out(UART_IER, 0x01);
    EXPECT_EQ(in(UART_IIR), 0x04);
    ep.errors = LSR_OE;
    // 0x05 enables received data and line status while both causes are present, so the answer
    // shows which one wins.
    out(UART_IER, 0x05);
    EXPECT_EQ(in(UART_IIR), 0x06);
    in(UART_LSR); // clears the error
    EXPECT_EQ(in(UART_IIR), 0x04);
    in(UART_DATA);
    out(UART_IER, 0x02);
    EXPECT_EQ(in(UART_IIR), 0x02); // transmitter empty, reported once
    EXPECT_EQ(in(UART_IIR), 0x01);
    // The endpoint still reports an empty holding register, so sending a byte raises the
    // transmitter-empty cause again after a read of IIR has cleared it.
    out(UART_DATA, 0x00);
    EXPECT_EQ(in(UART_IIR), 0x02);
    out(UART_IER, 0x00);
}

TEST_F(UartModel, FruitlessPollsLetTheMachineIdle) {
    ep.incoming.clear();
    int64_t t0 = host_now_us();
    in(UART_LSR);
    EXPECT_LT(host_now_us() - t0, 100); // a single look costs a service step
    // Whole microseconds, rounded down. The check below compares the absolute machine time with
    // one tick, not the time passed since t0.
    int64_t tick = TICK_NUM_US / TICK_DEN;
    in(UART_LSR);
    EXPECT_GE(host_now_us(), tick); // the second look jumped to the next tick
    // Two looks at MSR (as a probe does) do not idle; a third one does.
    in(UART_DATA);
    int64_t t1 = host_now_us();
    in(UART_MSR);
    in(UART_MSR);
    EXPECT_LT(host_now_us() - t1, 100);
    in(UART_MSR);
    EXPECT_GE(host_now_us() - t1, 1000);
    // A byte in waiting is never idled over.
    ep.incoming = {0x01};
    int64_t t2 = host_now_us();
    // Reading LSR leaves the byte queued, so DR is set in all five reads.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(in(UART_LSR)&LSR_DR, LSR_DR);
    EXPECT_LT(host_now_us() - t2, 100);
}

// ---- attachment ---------------------------------------------------------------------------

namespace {

HostConfig ports_config(const char* com1, const char* com2, const char* com3, const char* com4) {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script_file();
    const char* com[4] = {com1, com2, com3, com4};
    for (int i = 0; i < 4; ++i) cfg.com[i] = com[i];
    return cfg;
}

// The program's probe: reads only.
bool probe(uint16_t b) {
    // An absent port reads 0xFF and fails here at once, because the upper four bits of IER must be
    // 0.
    if (host_inportb(b + 1) & 0xF0) return false;
    if (host_inportb(b + 2) & 0x30) return false;
    if (host_inportb(b + 4) & 0xE0) return false;
    // This read drops old errors and the next takes a waiting byte. Only then can the following
    // look at LSR demand 0 in the data-ready and error bits.
    host_inportb(b + 5);
    host_inportb(b);
    if (host_inportb(b + 5) & 0x9F) return false;
    // The first read clears the deltas, so the second must find the low four bits 0.
    host_inportb(b + 6);
    if (host_inportb(b + 6) & 0x0F) return false;
    if ((host_inportb(b + 2) & 0x31) != 0x01) return false;
    return (host_inportb(b + 5) & 0x60) == 0x60;
}

} // namespace

// An empty name leaves the port absent, as "none" does. A device that cannot be opened costs only
// its own port: COM2 in the last case still answers.
TEST(SerialPorts, AttachedFromTheConfiguration) {
    struct Case {
        const char* com[4];
        bool answers[4];
    } cases[] = {
        {{"sim", "none", "", "none"}, {true, false, false, false}},
        {{"none", "sim", "none", "sim"}, {false, true, false, true}},
        {{"", "", "", ""}, {false, false, false, false}},
        {{"/nonexistent/ttyS9", "sim", "none", "none"}, {false, true, false, false}},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        host_start(ports_config(c.com[0], c.com[1], c.com[2], c.com[3]));
        testing::internal::GetCapturedStderr();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(probe(COM_BASES[i]), c.answers[i]) << "COM" << i + 1 << " " << c.com[i];
            EXPECT_EQ(serial_port_sim(i) != nullptr, std::string(c.com[i]) == "sim")
                << "COM" << i + 1;
        }
        host_shutdown();
        // The shutdown chain takes every port away.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(host_inportb(COM_BASES[i] + 5), 0xFF) << "COM" << i + 1;
            EXPECT_EQ(serial_port_sim(i), nullptr);
        }
    }
}

TEST(SerialPorts, DetachAndAttachAgainGiveAFreshCounter) {
    HostConfig cfg = ports_config("sim", "none", "none", "none");
    cfg.sim.set = "hv=900";
    host_start(cfg);
    ASSERT_NE(serial_port_sim(0), nullptr);
    serial_ports_detach();
    EXPECT_EQ(serial_port_sim(0), nullptr);
    // 0x3FD is the line status register of the port at 0x3F8, and an address with nothing attached
    // reads 0xFF.
    EXPECT_EQ(host_inportb(0x3FD), 0xFF);
    serial_ports_attach(cfg);
    ASSERT_NE(serial_port_sim(0), nullptr);
    // The microsecond clock is scaled by 1000 to nanoseconds. The 900 shows that the new simulator
    // got the option too.
    EXPECT_EQ(serial_port_sim(0)->state(host_now_us() * 1000).hv_volts, 900);
    EXPECT_TRUE(probe(0x3F8));
    host_shutdown();
}

TEST(SerialPortsDeathTest, BadSimulatorOptionsEndWithStatusTwo) {
    HostConfig cfg = ports_config("sim", "none", "none", "none");
    cfg.sim.fault = "sparks@2";
    EXPECT_EXIT(host_start(cfg), testing::ExitedWithCode(2), "--sim-fault: unknown fault");
    // Cleared so that the second start meets a single bad option. Each start runs in a child
    // process, so the first exit leaves this process as it was.
    cfg.sim.fault = "";
    cfg.sim.set = "time=15";
    EXPECT_EXIT(host_start(cfg), testing::ExitedWithCode(2), "--sim-set: time=15");
}

TEST(SerialPorts, FrameBitsAndBitRates) {
    EXPECT_DOUBLE_EQ(uart_bit_rate(12), 9600.0);
    EXPECT_DOUBLE_EQ(uart_bit_rate(1), 115200.0);
    // A divisor of 0 counts as 65536.
    EXPECT_DOUBLE_EQ(uart_bit_rate(0), 115200.0 / 65536);
    struct Case {
        uint8_t lcr;
        double bits;
    } cases[] = {{0x03, 10}, {0x00, 7}, {0x04, 7.5}, {0x07, 11}, {0x1B, 11}, {0x0F, 12}};
    // A frame is a start bit, five to eight data bits, an optional parity bit and the stop bits.
    // 0x04 gives 1 + 5 + 1.5 = 7.5, and 0x0F gives 1 + 8 + 1 + 2 = 12.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(uart_frame_bits(c.lcr), c.bits) << int(c.lcr);
}
