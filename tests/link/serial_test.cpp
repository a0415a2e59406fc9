// The serial port: the probe, the choice of port, the UART's programming and sending a byte
// with the CTS handshake and the link time-out.
#include <functional>
#include <vector>

#include "fixture.h"
#include "host/clock.h"
#include "link/serial.h"
#include "link/tick.h"
#include "state/acq_state.h"

namespace {

// These live outside the fixture because the dialog is a free function; SetUp() resets them so
// that no test inherits a count or a choice.
int dialog_runs = 0;
uint16_t dialog_choice = 0; // what the operator picks; 0 keeps the probed port

void counting_dialog() {
    ++dialog_runs;
    if (dialog_choice != 0) serial.port_base = dialog_choice;
}

class SerialTest : public LinkTest {
  protected:
    void SetUp() override {
        // The base setup comes first because it calls serial_init(); the dialog is registered on
        // the initialised port state.
        LinkTest::SetUp();
        dialog_runs = 0;
        dialog_choice = 0;
        serial_set_port_dialog(counting_dialog);
    }
};

} // namespace

TEST_F(SerialTest, ProbeTakesOnlyAQuietIdleUart) {
    struct Case {
        const char* name;
        std::function<void(ScriptedUart&)> make;
        int expected;
    };
    // Each row changes one thing on an otherwise idle UART, so a wrong result points at the one
    // check responsible. The rows expecting 1 guard against a probe that is too strict.
    const Case cases[] = {
        {"idle UART", [](ScriptedUart&) {}, 1},
        {"interrupt enable bits 4-7", [](ScriptedUart& u) { u.ier = 0x10; }, 0},
        {"identification bits 4-5", [](ScriptedUart& u) { u.iir = 0x21; }, 0},
        {"modem control bits 5-7", [](ScriptedUart& u) { u.mcr = 0x20; }, 0},
        {"modem control DTR, RTS, OUT2 only", [](ScriptedUart& u) { u.mcr = 0x0B; }, 1},
        {"received byte still pending at the second read",
         [](ScriptedUart& u) {
             // RTS is off during the probe, so pacing has to be off too or the bytes would never
             // reach the receive register. The first status read brings in 0x41, the probe's data
             // read takes it, and the next status read brings in 0x42: still pending, so the port
             // is refused.
             u.paced = false;
             u.to_pc = {0x41, 0x42};
         },
         0},
        {"one stale byte, drained by the probe's read",
         [](ScriptedUart& u) {
             u.paced = false;
             // With a single byte the probe's data read empties the receiver, the second status is
             // quiet and the port is accepted.
             u.to_pc = {0x41};
         },
         1},
        {"framing error", [](ScriptedUart& u) { u.lsr_errors = 0x08; }, 0},
        {"receiver FIFO error", [](ScriptedUart& u) { u.lsr_errors = 0x80; }, 0},
        {"modem lines that keep changing", [](ScriptedUart& u) { u.msr_delta = 0x01; }, 0},
        {"interrupt pending", [](ScriptedUart& u) { u.iir = 0x00; }, 0},
        {"transmitter busy", [](ScriptedUart& u) { u.thr_empty = false; }, 0},
        {"CTS off is no fault", [](ScriptedUart& u) { u.cts = false; }, 1},
    };
    for (const Case& c : cases) {
        ScriptedUart& u = attach_uart(0x2F8);
        c.make(u);
        EXPECT_EQ(uart_probe(0x2F8), c.expected) << c.name;
        // Offsets 0, 1, 3 and 4 are the data, interrupt enable, line control and modem control
        // registers, where a write could disturb a device that isn't a free UART.
        EXPECT_EQ(u.writes_to(0) + u.writes_to(1) + u.writes_to(3) + u.writes_to(4), 0)
            << c.name << ": the probe only reads";
    }
}

TEST_F(SerialTest, ProbeOfAnEmptyBaseReadsTheFloatingBus) {
    for (uint16_t base : COM_PORT_BASES) EXPECT_EQ(uart_probe(base), 0) << std::hex << base;
}

// dialog_choice stays 0, so the dialog is counted but leaves the default in place. With 0x3F8 and
// 0x2E8 answering, the later one in probe order, 0x2E8, is kept and the dialog runs once; with one
// port or none it doesn't run.
TEST_F(SerialTest, SetupDefaultsToTheLastAnsweringPortAndAsksWhenThereAreSeveral) {
    struct Case {
        std::vector<uint16_t> answering;
        int result;
        uint16_t port;
        int dialogs;
    };
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{0x2F8}, 1, 0x2F8, 0},
        {{0x3F8}, 1, 0x3F8, 0},
        {{0x3F8, 0x2E8}, 1, 0x2E8, 1},
        {{0x3F8, 0x2F8, 0x3E8, 0x2E8}, 1, 0x2E8, 1},
        {{0x2F8, 0x3E8}, 1, 0x3E8, 1},
    };
    for (const Case& c : cases) {
        for (auto& [base, uart] : uarts) host_ports_detach(base);
        uarts.clear();
        serial_init();
        // Registered again after serial_init(), in the same order as in SetUp().
        serial_set_port_dialog(counting_dialog);
        dialog_runs = 0;
        for (uint16_t base : c.answering) attach_uart(base);
        // Set beforehand so that the check below proves the setup clears it, even when no port
        // answers.
        acq.link_disabled = true;
        const int result = serial_setup();
        const std::string name = "answering: " + std::to_string(c.answering.size()) + " ports";
        EXPECT_EQ(result, c.result) << name;
        EXPECT_EQ(serial.port_base, c.port) << name;
        EXPECT_EQ(dialog_runs, c.dialogs) << name;
        EXPECT_FALSE(acq.link_disabled) << name;
        // A fresh UART has a line control of 0, so a non-zero value on another base would mean
        // that a port not chosen was programmed.
        for (auto& [base, uart] : uarts)
            EXPECT_EQ(uart->lcr, base == c.port ? LCR_8N1 : 0) << name << " base " << base;
    }
}

TEST_F(SerialTest, TheChosenPortIsTheOneProgrammed) {
    ScriptedUart& com1 = attach_uart(0x3F8);
    ScriptedUart& com4 = attach_uart(0x2E8);
    // Without this choice the default would be 0x2E8. The test passes only if the port is
    // programmed after the dialog has returned.
    dialog_choice = 0x3F8;
    EXPECT_EQ(serial_setup(), 1);
    EXPECT_EQ(dialog_runs, 1);
    EXPECT_EQ(serial.port_base, 0x3F8);
    EXPECT_EQ(com1.writes_to(REG_LCR), 2);
    EXPECT_EQ(com4.writes_to(REG_LCR), 0);
}

TEST_F(SerialTest, ProgrammingSets9600EightNoneOneAndDrainsTheReceiver) {
    ScriptedUart& u = attach_uart(0x2F8);
    u.mcr = 0x09; // DTR and OUT2 as another program left them
    serial.port_base = 0x2F8;
    u.log.clear();
    uart_program();
    std::vector<PortAccess> writes, reads;
    for (const PortAccess& a : u.log) (a.write ? writes : reads).push_back(a);
    // The order matters because offsets 0 and 1 change meaning with bit 7 of the line control.
    // 0x80 opens the divisor latch, 0x0C goes in as the divisor (115200 / 12 = 9600), and 0x03
    // closes the latch and selects 8N1. The last write therefore reaches the interrupt enable
    // register, not the divisor.
    const PortAccess expected[] = {
        {true, REG_IER, 0x00}, {true, REG_LCR, 0x80}, {true, REG_DLM, 0x00},
        {true, REG_DLL, 0x0C}, {true, REG_LCR, 0x03}, {true, REG_IER, 0x00},
    };
    // Stops the test on a different count, since the loop below indexes the expected table by the
    // number of writes seen.
    ASSERT_EQ(writes.size(), std::size(expected));
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].offset, expected[i].offset) << "write " << i;
        EXPECT_EQ(writes[i].value, expected[i].value) << "write " << i;
    }
    ASSERT_EQ(reads.size(), 3u);
    for (const PortAccess& r : reads) EXPECT_EQ(r.offset, REG_DATA);
    EXPECT_EQ(u.dll, 12);
    EXPECT_EQ(u.dlm, 0);
    EXPECT_EQ(u.mcr, 0x09) << "the modem control register is left alone";
    // The status register addresses follow from the base: 0x2F8 + 6 and 0x2F8 + 5.
    EXPECT_EQ(serial.msr, 0x2FE);
    EXPECT_EQ(serial.lsr, 0x2FD);
}

TEST_F(SerialTest, SendWaitsForCtsAndTheTransmitRegister) {
    ScriptedUart& u = attach_uart(0x3F8);
    serial_setup();
    const int64_t before = host_ticks();
    EXPECT_EQ(serial_send_byte(0x27), 1);
    EXPECT_EQ(u.from_pc, std::vector<uint8_t>{0x27});
    // Allows for one tick boundary falling inside the call, but not for a wait.
    EXPECT_LT(host_ticks() - before, 2);
    EXPECT_EQ(timeout_active, 0);
}

TEST_F(SerialTest, SendGivesUpAfterTheLinkTimeoutWritingNothing) {
    struct Case {
        const char* name;
        bool cts, thr_empty;
    };
    const Case cases[] = {{"CTS low", false, true}, {"transmit register full", true, false}};
    for (const Case& c : cases) {
        ScriptedUart& u = attach_uart(0x3F8);
        serial_setup();
        // Programming writes the divisor's low byte at offset 0, the same offset as the transmit
        // register, and would otherwise count as a data write below.
        u.log.clear();
        u.cts = c.cts;
        // Set after the setup, because the probe refuses a UART whose transmitter is busy.
        u.thr_empty = c.thr_empty;
        const int64_t before = host_ticks();
        EXPECT_EQ(serial_send_byte(0x27), 0) << c.name;
        const int64_t waited = host_ticks() - before;
        EXPECT_GE(waited, LINK_TIMEOUT) << c.name;
        EXPECT_LE(waited, LINK_TIMEOUT + 1) << c.name;
        EXPECT_TRUE(u.from_pc.empty()) << c.name;
        EXPECT_EQ(u.writes_to(REG_DATA), 0) << c.name;
        EXPECT_EQ(timeout_active, 0) << c.name;
    }
}

TEST_F(SerialTest, CtsComingLateIsStillInTime) {
    ScriptedUart& u = attach_uart(0x3F8);
    serial_setup();
    u.cts = false;
    // CTS comes up 60 ticks into the wait.
    static ScriptedUart* late;
    // These are static so that the tick handler can reach them without captures.
    static int64_t due;
    late = &u;
    due = host_ticks() + 60;
    static TickVector under;
    under = host_tick_vector_get();
    host_tick_vector_set([] {
        // The handler that was installed before runs first, so the link's own time-out goes on
        // counting while this one is hooked in.
        under();
        if (host_ticks() >= due) late->cts = true;
    });
    // Succeeds only if CTS is read again during the wait and the byte goes out once it rises.
    EXPECT_EQ(serial_send_byte(0x41), 1);
    EXPECT_EQ(u.from_pc, std::vector<uint8_t>{0x41});
}

// A port base of 0 makes the send fail at once; under two ticks shows that it doesn't wait for a
// CTS that can't come.
TEST_F(SerialTest, WithoutAUartNothingIsSentAndNoPortIsTouched) {
    EXPECT_EQ(serial_setup(), 0);
    EXPECT_EQ(serial.port_base, 0);
    const int64_t before = host_ticks();
    EXPECT_EQ(serial_send_byte(0x27), 0);
    EXPECT_LT(host_ticks() - before, 2);
}
