// The simulated counter on the virtual wire, as the program meets it: byte timing, echo and
// replies paced by RTS, presets by index, counting, and every fault.
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

#include "host/uart.h"
#include "pc_link.h"
#include "sim/detector.h"
#include "sim/sim.h"

namespace {

constexpr int64_t BYTE_NS = 1041667; // 10 bits at 9600 bit/s

class Wire : public testing::Test {
  protected:
    void start(const std::string& set = "", const std::string& fault = "", uint32_t seed = 1,
               double rate = 500) {
        HostConfig cfg = sim_config(set, fault, seed);
        cfg.sim.rate = rate;
        trace = test_file("wire_trace") + ".txt";
        cfg.sim.trace = trace;
        host_start(cfg);
        std::remove(cfg.script.c_str()); // read in whole at the start
        pc.program();
    }
    void TearDown() override {
        host_shutdown();
        std::remove(trace.c_str());
    }

    // Lets session time pass while the PC asks for the state four times a second, as the
    // acquisition cycle does; returns the status when the counter stopped or time ran out.
    uint32_t poll_status_until_stopped(int64_t limit_us) {
        int64_t until = host_now_us() + limit_us;
        uint32_t status = 0;
        while (host_now_us() < until) {
            int64_t next = host_now_us() + 250000;
            status = pc.ask(SIM_Q_STATUS);
            if ((status & 0x0F) == SIM_STATUS_STOPPED) break;
            while (host_now_us() < next) host_idle();
        }
        return status;
    }

    std::vector<std::string> trace_lines() {
        host_shutdown(); // closes the trace
        return read_lines(trace);
    }

    PcLink pc;
    std::string trace;
};

struct TraceLine {
    int64_t us;
    char dir;
    unsigned byte;
};

TraceLine parse_trace(const std::string& line) {
    static const std::regex form(R"(^(\d+)\.(\d{3}) ([<>]) ([0-9A-F]{2})$)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, form)) << "trace line '" << line << "'";
    if (m.empty()) return {0, '?', 0};
    return {std::stoll(m[1]) * 1000 + std::stoll(m[2]), m[3].str()[0],
            static_cast<unsigned>(std::stoul(m[4], nullptr, 16))};
}

} // namespace

TEST_F(Wire, ByteArrivesTenBitTimesAfterItWasWritten) {
    start();
    pc.rts(false);
    int64_t t0 = host_now_us();
    host_outportb(0x3F8, SIM_START);
    // THRE at once (the byte went on to the shift register), TEMT only when it has left.
    EXPECT_EQ(host_inportb(0x3FD) & 0x60, 0x20);
    while (!(host_inportb(0x3FD) & 0x40)) {
    }
    int64_t gone = host_now_us();
    EXPECT_GE(gone * 1000, t0 * 1000 + BYTE_NS);
    EXPECT_LE(gone, t0 + 1042 + 10);
    // With RTS off the counter holds its echo back, however long the PC waits.
    int64_t until = host_now_us() + 200000;
    while (host_now_us() < until) EXPECT_EQ(host_inportb(0x3FD) & 0x01, 0);
    int64_t t1 = host_now_us();
    pc.rts(true);
    while (!(host_inportb(0x3FD) & 0x01)) {
    }
    int64_t seen = host_now_us();
    EXPECT_EQ(host_inportb(0x3F8), SIM_START);
    EXPECT_GE(seen * 1000, t1 * 1000 + BYTE_NS);
    EXPECT_LE(seen, t1 + 1042 + 20);

    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 2u);
    TraceLine out = parse_trace(lines[0]), back = parse_trace(lines[1]);
    EXPECT_EQ(out.dir, '>');
    EXPECT_EQ(out.byte, SIM_START);
    EXPECT_GE(out.us * 1000, t0 * 1000 + BYTE_NS);
    EXPECT_LE(out.us, t0 + 1042 + 4);
    EXPECT_EQ(back.dir, '<');
    EXPECT_EQ(back.byte, SIM_START);
    EXPECT_GE(back.us * 1000, t1 * 1000 + BYTE_NS);
    EXPECT_LE(back.us, t1 + 1042 + 4);
}

TEST_F(Wire, QueryReplyIsPacedByRtsAndCostsItsWireTime) {
    start("time=60");
    int64_t t0 = host_now_us();
    uint32_t v = 0;
    ASSERT_EQ(pc.query(SIM_Q_PRESET_TIME, v), 4);
    int64_t cost = host_now_us() - t0;
    EXPECT_EQ(v, 6000u); // hundredths of a second
    EXPECT_GE(cost * 1000, 6 * BYTE_NS);
    EXPECT_LE(cost, 6 * 1042 * 5 / 4) << "a query took " << cost << " us";
    RecordProperty("query_us", static_cast<int>(cost));

    // Echo taken, then RTS held off: no reply byte moves until the PC raises RTS.
    ASSERT_EQ(pc.command(SIM_Q_PRESET_TIME), 0);
    int64_t until = host_now_us() + 500000;
    while (host_now_us() < until) ASSERT_EQ(host_inportb(0x3FD) & 0x01, 0);
    uint8_t b[4];
    for (uint8_t& x : b) ASSERT_TRUE(pc.receive(x));
    EXPECT_EQ(b[0], 0x70);
    EXPECT_EQ(b[1], 0x17);
    EXPECT_EQ(b[2], 0x00);
    EXPECT_EQ(b[3], 0x00);

    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 12u);
    const char* expect[] = {"> 43", "< 43", "< 70", "< 17", "< 00", "< 00",
                            "> 43", "< 43", "< 70", "< 17", "< 00", "< 00"};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find(expect[i]), std::string::npos) << i << ": " << lines[i];
    // The second reply's first byte came only after the half second without RTS.
    EXPECT_GE(parse_trace(lines[8]).us - parse_trace(lines[7]).us, 500000);
}

TEST_F(Wire, SwitchOnSettingsAndPresetsByIndex) {
    start("time=10,counts=1000,alarm=500,hv=900");
    EXPECT_EQ(pc.ask(SIM_Q_PRESET_TIME), 1000u);
    EXPECT_EQ(pc.ask(SIM_Q_PRESET_COUNTS), 1000u);
    EXPECT_EQ(pc.ask(SIM_Q_ALARM), 500u);
    EXPECT_EQ(pc.ask(SIM_Q_HV), 900u);
    EXPECT_EQ(pc.ask(SIM_Q_STATUS) & 0x0F, SIM_STATUS_STOPPED);

    struct Case {
        uint8_t command, data, query;
        uint32_t value;
    } cases[] = {
        {SIM_SET_TIME, 15, SIM_Q_PRESET_TIME, 6000},     // 60 s
        {SIM_SET_TIME, 54, SIM_Q_PRESET_TIME, 90000000}, // 900000 s
        {SIM_SET_TIME, 55, SIM_Q_PRESET_TIME, 90000000}, // not in the table: unchanged
        {SIM_SET_COUNTS, 19, SIM_Q_PRESET_COUNTS, 1000},
        {SIM_SET_COUNTS, 45, SIM_Q_PRESET_COUNTS, 900000},
        {SIM_SET_ALARM, 14, SIM_Q_ALARM, 500},
        {SIM_SET_ALARM, 0, SIM_Q_ALARM, 0},
        {SIM_SET_HV, 200, SIM_Q_HV, 1000},
        {SIM_SET_HV, 240, SIM_Q_HV, 1200},
        {SIM_SET_HV, 241, SIM_Q_HV, 1200}, // above 1200 V: unchanged
        {SIM_SET_HV, 5, SIM_Q_HV, 25},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pc.command(c.command, c.data), 0) << int(c.command) << " " << int(c.data);
        EXPECT_EQ(pc.ask(c.query), c.value) << int(c.command) << " " << int(c.data);
    }
    // The high voltage reply: the volts in the first two bytes, least significant first.
    ASSERT_EQ(pc.command(SIM_SET_HV, 240), 0);
    ASSERT_EQ(pc.command(SIM_Q_HV), 0);
    uint8_t b[4];
    for (uint8_t& x : b) ASSERT_TRUE(pc.receive(x));
    EXPECT_EQ(b[0], 0xB0);
    EXPECT_EQ(b[1], 0x04);
}

TEST_F(Wire, DisplayAndStartUpCommandsAreTakenAndRemembered) {
    start();
    SimCounter* sim = serial_port_sim(0);
    ASSERT_NE(sim, nullptr);
    EXPECT_FALSE(sim->state(host_now_us() * 1000).started_up);
    ASSERT_EQ(pc.command(SIM_STARTUP), 0);
    EXPECT_TRUE(sim->state(host_now_us() * 1000).started_up);
    for (uint8_t code = 32; code <= 38; ++code) {
        ASSERT_EQ(pc.command(code), 0) << int(code);
        EXPECT_EQ(sim->state(host_now_us() * 1000).display, code - 32) << int(code);
    }
}

TEST_F(Wire, CountsUntilThePresetTimeThenStopsByItself) {
    start("time=10,hv=900", "", 11);
    int64_t t0 = host_now_us();
    ASSERT_EQ(pc.command(SIM_START), 0);
    uint32_t status = poll_status_until_stopped(20'000'000);
    EXPECT_EQ(status & 0x0F, SIM_STATUS_STOPPED);
    int64_t took = host_now_us() - t0;
    EXPECT_GE(took, 10'000'000);
    EXPECT_LE(took, 10'300'000); // seen at the next quarter-second poll
    EXPECT_EQ(pc.ask(SIM_Q_ELAPSED), 1000u);
    double expected = det_rate(500, 900) * 10;
    double count = pc.ask(SIM_Q_COUNT);
    EXPECT_NEAR(count, expected, 5 * std::sqrt(expected));
    // Stopped means stopped: nothing changes while time passes.
    int64_t until = host_now_us() + 5'000'000;
    while (host_now_us() < until) host_idle();
    EXPECT_EQ(pc.ask(SIM_Q_COUNT), static_cast<uint32_t>(count));
    EXPECT_EQ(pc.ask(SIM_Q_ELAPSED), 1000u);
    // A counter at its preset stays stopped until it is reset.
    ASSERT_EQ(pc.command(SIM_START), 0);
    EXPECT_EQ(pc.ask(SIM_Q_STATUS) & 0x0F, SIM_STATUS_STOPPED);
    ASSERT_EQ(pc.command(SIM_RESET), 0);
    EXPECT_EQ(pc.ask(SIM_Q_COUNT), 0u);
    EXPECT_EQ(pc.ask(SIM_Q_ELAPSED), 0u);
    ASSERT_EQ(pc.command(SIM_START), 0);
    EXPECT_EQ(pc.ask(SIM_Q_STATUS) & 0x0F, SIM_STATUS_COUNTING);
}

TEST_F(Wire, StopsAtThePresetCountExactly) {
    start("counts=1000,hv=900", "", 5);
    ASSERT_EQ(pc.command(SIM_START), 0);
    EXPECT_EQ(poll_status_until_stopped(10'000'000) & 0x0F, SIM_STATUS_STOPPED);
    EXPECT_EQ(pc.ask(SIM_Q_COUNT), 1000u);
    double seconds = pc.ask(SIM_Q_ELAPSED) / 100.0;
    double expected = 1000 / det_rate(500, 900);
    EXPECT_NEAR(seconds, expected, 5 * expected / std::sqrt(1000.0));
}

TEST_F(Wire, RatesPerSecondAndPerMinuteArePlausible) {
    start("time=0,hv=1000", "", 21, 300);
    ASSERT_EQ(pc.command(SIM_START), 0);
    double rate = det_rate(300, 1000);
    int64_t until = host_now_us() + 70'000'000;
    while (host_now_us() < until) host_idle();
    double cps = pc.ask(SIM_Q_CPS), cpm = pc.ask(SIM_Q_CPM);
    EXPECT_NEAR(cps, rate, 5 * std::sqrt(rate));
    EXPECT_NEAR(cpm, 60 * rate, 5 * std::sqrt(60 * rate));
    ASSERT_EQ(pc.command(SIM_STOP), 0);
    uint32_t count = pc.ask(SIM_Q_COUNT);
    double elapsed = pc.ask(SIM_Q_ELAPSED) / 100.0;
    EXPECT_GE(elapsed, 70.0);
    EXPECT_NEAR(count / elapsed, rate, 5 * std::sqrt(rate / elapsed));
    EXPECT_EQ(pc.ask(SIM_Q_STATUS) & 0x0F, SIM_STATUS_STOPPED);
}

TEST_F(Wire, NoVoltageNoCounts) {
    start("time=5,hv=0");
    ASSERT_EQ(pc.command(SIM_START), 0);
    EXPECT_EQ(poll_status_until_stopped(10'000'000) & 0x0F, SIM_STATUS_STOPPED);
    EXPECT_EQ(pc.ask(SIM_Q_COUNT), 0u);
    EXPECT_EQ(pc.ask(SIM_Q_ELAPSED), 500u);
}

TEST_F(Wire, SameSeedSameBytesOtherSeedOtherCounts) {
    auto session = [this](uint32_t seed) {
        start("time=5,hv=950", "", seed);
        pc.command(SIM_START);
        poll_status_until_stopped(10'000'000);
        pc.ask(SIM_Q_COUNT);
        auto lines = trace_lines();
        std::string all;
        for (auto& l : lines) all += l + "\n";
        return all;
    };
    std::string a = session(9), b = session(9), c = session(10);
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(Wire, AProbeOfTheSimulatedPortSucceeds) {
    start();
    const uint16_t b = 0x3F8;
    EXPECT_EQ(host_inportb(b + 1) & 0xF0, 0);
    EXPECT_EQ(host_inportb(b + 2) & 0x30, 0);
    EXPECT_EQ(host_inportb(b + 4) & 0xE0, 0);
    host_inportb(b + 5);
    host_inportb(b);
    EXPECT_EQ(host_inportb(b + 5) & 0x9F, 0);
    host_inportb(b + 6);
    EXPECT_EQ(host_inportb(b + 6) & 0x0F, 0);
    EXPECT_EQ(host_inportb(b + 2) & 0x31, 0x01);
    EXPECT_EQ(host_inportb(b + 5) & 0x60, 0x60);
    EXPECT_EQ(host_inportb(0x2F8 + 5), 0xFF); // nothing on COM2
}

// ---- faults -------------------------------------------------------------------------------

TEST_F(Wire, NoCtsKeepsEveryByteBack) {
    start("", "no-cts");
    int64_t t0 = host_now_us();
    EXPECT_EQ(pc.command(SIM_START), 1);
    EXPECT_GE(host_now_us() - t0, LINK_WAIT_US);
    EXPECT_EQ(pc.command(SIM_START), 1);
    EXPECT_TRUE(trace_lines().empty());
}

TEST_F(Wire, NoCtsForOneCommandThenTheLinkWorksAgain) {
    start("", "no-cts@2-2");
    EXPECT_EQ(pc.command(SIM_STARTUP), 0); // command 1
    EXPECT_EQ(pc.command(SIM_START), 1);   // command 2 cannot go
    // The counter holds CTS off a while longer than the PC waits, then is ready again.
    int64_t until = host_now_us() + 2'000'000;
    while (host_now_us() < until) host_idle();
    EXPECT_EQ(pc.command(SIM_START), 0);
    EXPECT_EQ(serial_port_sim(0)->state(host_now_us() * 1000).commands, 3);
}

TEST_F(Wire, EchoFaultsFailTheCommandsTheyCover) {
    struct Case {
        const char* fault;
        std::vector<int> results; // of five commands 0x2A, 0x20, 0x21, 0x22, 0x23
    } cases[] = {
        {"no-echo", {2, 2, 2, 2, 2}},      {"no-echo@2-3", {0, 2, 2, 0, 0}},
        {"wrong-echo@4", {0, 0, 0, 2, 2}}, {"chatter@1-1", {2, 0, 0, 0, 0}},
        {"chatter@3-4", {0, 0, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        start("", c.fault);
        std::vector<int> results;
        for (uint8_t code : {0x2A, 0x20, 0x21, 0x22, 0x23}) results.push_back(pc.command(code));
        EXPECT_EQ(results, c.results) << c.fault;
        host_shutdown();
    }
}

TEST_F(Wire, WrongEchoIsTheCodeBelowAndChatterAnUnaskedByte) {
    start("", "wrong-echo");
    pc.rts(false);
    ASSERT_TRUE(pc.send(SIM_STOP));
    uint8_t b = 0;
    ASSERT_TRUE(pc.receive(b));
    EXPECT_EQ(b, SIM_START); // 0x27 for 0x28
    host_shutdown();

    start("", "chatter");
    pc.rts(false);
    ASSERT_TRUE(pc.send(SIM_STOP));
    ASSERT_TRUE(pc.receive(b));
    EXPECT_EQ(b, SIM_CHATTER_BYTE);
}

// The reply stops after two bytes, or after as many as the fault says; the bytes that come
// are the reply's first ones.
TEST_F(Wire, ShortReplyWithholdsTheRestOfTheReply) {
    const struct {
        const char* fault;
        int bytes;
    } cases[] = {{"short-reply@2-2", 2},
                 {"short-reply:0@2-2", 0},
                 {"short-reply:1@2-2", 1},
                 {"short-reply:2@2-2", 2},
                 {"short-reply:3@2-2", 3}};
    for (const auto& c : cases) {
        start("time=100", c.fault);
        EXPECT_EQ(pc.ask(SIM_Q_PRESET_TIME), 10000u) << c.fault;
        uint32_t v;
        int64_t t0 = host_now_us();
        EXPECT_EQ(pc.query(SIM_Q_PRESET_TIME, v), c.bytes) << c.fault;
        EXPECT_EQ(v, 10000u & ((1ull << (8 * c.bytes)) - 1)) << c.fault;
        EXPECT_GE(host_now_us() - t0, LINK_WAIT_US) << c.fault;
        EXPECT_EQ(pc.ask(SIM_Q_PRESET_TIME), 10000u) << c.fault; // the next query is whole again
        host_shutdown();
    }
}

TEST_F(Wire, CtsAfterEchoStopsTheDataByte) {
    start("hv=800", "cts-after-echo@1-1");
    EXPECT_EQ(pc.command(SIM_SET_HV, 200), 3); // echoed, but the data byte cannot go
    int64_t until = host_now_us() + 2'000'000;
    while (host_now_us() < until) host_idle();
    EXPECT_EQ(pc.ask(SIM_Q_HV), 800u); // the voltage did not change
    EXPECT_EQ(pc.command(SIM_SET_HV, 200), 0);
    EXPECT_EQ(pc.ask(SIM_Q_HV), 1000u);
}

// The fault is about the data byte: a command or query without one, even inside the fault's
// range, leaves CTS up, so the commands after the range go out at once.
TEST_F(Wire, CtsAfterEchoSparesCommandsWithoutData) {
    start("hv=800", "cts-after-echo@1-2");
    EXPECT_EQ(pc.command(SIM_STARTUP), 0); // command 1: no data byte to hold back
    EXPECT_EQ(pc.ask(SIM_Q_HV), 800u);     // command 2: a query, answered whole
    const int64_t t0 = host_now_us();
    EXPECT_EQ(pc.command(SIM_START), 0); // command 3, outside the range
    EXPECT_LT(host_now_us() - t0, 10'000) << "CTS was up: no wait for it";
}

TEST_F(Wire, LineAtTheWrongSpeedReachesNoCounter) {
    start();
    host_outportb(0x3FB, 0x80);
    host_outportb(0x3F8, 6); // 19200 bit/s
    host_outportb(0x3FB, 0x03);
    EXPECT_EQ(pc.command(SIM_START), 2);
    auto lines = trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("> 27"), std::string::npos);
}
