// The counter protocol at the register level: echo, data byte, 4-byte replies paced by RTS,
// the three failures, each reported once, and the disabled link.
#include <random>
#include <vector>

#include "fixture.h"
#include "host/clock.h"
#include "host/mouse.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/tick.h"
#include "screen/board.h"
#include "state/acq_state.h"

namespace {

// The counter is a member because attach() leaves its address in the UART's on_byte callback, so
// it has to outlive every command a test sends. Tests set replies and faults on it directly,
// before or after connect_counter(), and the next byte sent sees the change.
class CounterTest : public LinkTest {
  protected:
    ScriptedCounter counter;
};

} // namespace

// A command without the data flag takes the short path: one byte out, one echo back, RTS dropped,
// time-out switched off. An empty data list shows that the peer was not left expecting a second
// byte.
TEST_F(CounterTest, CommandWithoutDataIsOneByteOutAndItsEcho) {
    ScriptedUart& u = connect_counter(counter);
    int result = 0;
    const std::string shown = shown_during([&] { result = counter_command(CMD_COUNT, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(u.from_pc, std::vector<uint8_t>{0x27});
    EXPECT_TRUE(counter.data.empty());
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(acq.link_disabled);
    EXPECT_EQ(notice_colours(), std::set<uint8_t>{0}) << "no notice on the untouched screen";
    EXPECT_EQ(u.mcr & MCR_REQUEST_TO_SEND, 0) << "RTS is down once the echo is in";
    EXPECT_EQ(timeout_active, 0);
}

TEST_F(CounterTest, CommandWithDataFlagSendsTheDataByteAfterTheEcho) {
    ScriptedUart& u = connect_counter(counter);
    EXPECT_EQ(counter_command(CMD_SET_HIGH_VOLTAGE, 200), 1);
    EXPECT_EQ(u.from_pc, (std::vector<uint8_t>{0x12, 200}));
    EXPECT_EQ(counter.data, std::vector<uint8_t>{200});
    // The data byte follows the echo: the echo was read before the second write.
    int data_reads = 0;
    // Zero stands for "not seen yet". The second write can't be at index 0, since the command
    // byte's write comes before it.
    size_t second_write = 0;
    // connect_counter() cleared the log after setup, so the receiver drain done while programming
    // the port isn't counted. The one data read left before the second write is the echo.
    for (size_t i = 0, writes = 0; i < u.log.size(); ++i) {
        const PortAccess& a = u.log[i];
        if (a.write && a.offset == REG_DATA && ++writes == 2) second_write = i;
        if (!a.write && a.offset == REG_DATA && second_write == 0) ++data_reads;
    }
    EXPECT_EQ(data_reads, 1);
}

TEST_F(CounterTest, DataByteThatCannotGoFailsQuietlyAndKeepsTheLink) {
    ScriptedUart& u = connect_counter(counter);
    // The peer queues the echo and then drops CTS, so the command byte goes through and only the
    // data byte is held back until the time-out. Unlike a failure of the command byte itself, this
    // one returns 0 without a window, a notice or a disabled link.
    counter.faults.cts_after_echo = true;
    int result = 1;
    const int64_t before = host_ticks();
    const std::string shown =
        shown_during([&] { result = counter_command(CMD_SET_HIGH_VOLTAGE, 200); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(u.from_pc, std::vector<uint8_t>{0x12});
    EXPECT_EQ(shown, "") << "no window";
    EXPECT_FALSE(acq.link_disabled);
    EXPECT_EQ(notice_colours(), std::set<uint8_t>{0}) << "no notice";
    EXPECT_GE(host_ticks() - before, LINK_TIMEOUT);
    // The link still works when CTS comes back (and the counter has given up on its data).
    u.cts = true;
    counter.faults.cts_after_echo = false;
    // The peer set this flag when it echoed 0x12. Left on, it would file CMD_STOP under data
    // without an echo, and the last command would fail.
    counter.expect_data = false;
    EXPECT_EQ(counter_command(CMD_STOP, 0), 1);
}

// Each case gets a fresh machine state, one fault and one command or query. The first half checks
// the single report and the time it took; the second half checks that later calls return 0 without
// a port access, a window or a tick passing.
TEST_F(CounterTest, EachFailureShowsItsMessageOnceAndDisablesTheLink) {
    struct Case {
        const char* name;
        std::function<void(ScriptedCounter&, ScriptedUart&)> fault;
        uint8_t code;
        bool query;
        const char* message;
        // Zero where a wrong byte is there to be read at once, LINK_TIMEOUT where the program has
        // to wait for something that never comes.
        int min_ticks;
    };
    // The unasked 0x55 is queued ahead of the true echo 0x27, so it is the byte compared and the
    // command fails without waiting. The short reply stops after two of its four bytes, so the
    // echo passes and the wait for the third byte runs out.
    const Case cases[] = {
        {"CTS never comes", [](ScriptedCounter&, ScriptedUart& u) { u.cts = false; }, CMD_STOP,
         false, MSG_CANT_TRANSMIT, LINK_TIMEOUT},
        {"CTS never comes for a query", [](ScriptedCounter&, ScriptedUart& u) { u.cts = false; },
         QRY_STATUS, true, MSG_CANT_TRANSMIT, LINK_TIMEOUT},
        {"wrong echo 0x27 to 0x28",
         [](ScriptedCounter& c, ScriptedUart&) { c.faults.wrong_echo = 0x27; }, CMD_STOP, false,
         MSG_NO_ECHO, 0},
        {"no echo", [](ScriptedCounter& c, ScriptedUart&) { c.faults.no_echo = true; }, CMD_STOP,
         false, MSG_NO_ECHO, LINK_TIMEOUT},
        {"no echo to a query", [](ScriptedCounter& c, ScriptedUart&) { c.faults.no_echo = true; },
         QRY_ELAPSED_TIME, true, MSG_NO_ECHO, LINK_TIMEOUT},
        {"an unasked byte before the echo",
         [](ScriptedCounter&, ScriptedUart& u) { u.to_pc.push_back(0x55); }, CMD_COUNT, false,
         MSG_NO_ECHO, 0},
        {"third reply byte missing",
         [](ScriptedCounter& c, ScriptedUart&) { c.faults.short_reply_code = QRY_PRESET_TIME; },
         QRY_PRESET_TIME, true, MSG_NO_DATA, LINK_TIMEOUT},
    };
    for (const Case& c : cases) {
        // The host was given a raw pointer to each UART, so they are detached before clear()
        // destroys them.
        for (auto& [base, uart] : uarts) host_ports_detach(base);
        uarts.clear();
        // Assigning in place clears replies and faults but keeps the object's address, which is
        // what attach() captures.
        counter = ScriptedCounter{};
        serial_init();
        reset_acquisition_state();
        ScriptedUart& u = connect_counter(counter);
        // Removes the red notice of the case before, which would otherwise satisfy the colour
        // check even if this case drew nothing.
        link_notice_erase();
        // The fault goes in after connect_counter(), which itself expects the setup to succeed,
        // and so it acts on the command alone.
        c.fault(counter, u);
        int result = 1;
        const int64_t before = host_ticks();
        const std::string shown = shown_during(
            [&] { result = c.query ? counter_query(c.code) : counter_command(c.code, 0); });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(count_of(shown, "Communications Error"), 1) << c.name << ": " << shown;
        EXPECT_EQ(count_of(shown, c.message), 1) << c.name << ": " << shown;
        EXPECT_TRUE(acq.link_disabled) << c.name;
        EXPECT_EQ(notice_colours(), (std::set<uint8_t>{4, 15})) << c.name << ": white on red";
        EXPECT_GE(host_ticks() - before, c.min_ticks) << c.name;
        // The upper bound leaves room for two full waits and two ticks of rounding, so a failure
        // can't go on retrying.
        EXPECT_LE(host_ticks() - before, 2 * LINK_TIMEOUT + 2) << c.name;
        EXPECT_EQ(timeout_active, 0) << c.name;

        // From now on nothing goes out and nothing is shown, at once.
        const size_t accesses = u.log.size();
        const int64_t ticks = host_ticks();
        const std::string later = shown_during([&] {
            EXPECT_EQ(counter_query(QRY_STATUS), 0) << c.name;
            EXPECT_EQ(counter_command(CMD_COUNT, 0), 0) << c.name;
            EXPECT_EQ(counter_command(CMD_SET_HIGH_VOLTAGE, 100), 0) << c.name;
        });
        EXPECT_EQ(later, "") << c.name;
        EXPECT_EQ(u.log.size(), accesses) << c.name << ": the UART is not touched";
        EXPECT_EQ(host_ticks(), ticks) << c.name;
    }
}

// The four bytes are put together low byte first and kept as a signed 32-bit number: E8 03 00 00
// is 0xE8 + 3 * 256 = 232 + 768 = 1000. The last two rows have the top bit set, giving -1 and
// INT32_MIN.
TEST_F(CounterTest, QueryRepliesAreFourBytesLeastSignificantFirst) {
    ScriptedUart& u = connect_counter(counter);
    struct Case {
        uint8_t code;
        std::vector<uint8_t> bytes;
        int32_t value;
    };
    const Case cases[] = {
        {QRY_ELAPSED_TIME, {0xE8, 0x03, 0x00, 0x00}, 1000},
        {QRY_PRESET_TIME, {0x10, 0x27, 0x00, 0x00}, 10000},
        {QRY_GROSS_COUNT, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {QRY_GROSS_COUNT, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {QRY_CPM, {0x00, 0x00, 0x00, 0x80}, INT32_MIN},
    };
    for (const Case& c : cases) {
        counter.replies[c.code] = c.bytes;
        // from_pc grows over the whole test, so it is emptied to leave just this query's code for
        // the check below.
        u.from_pc.clear();
        ASSERT_EQ(counter_query(c.code), 1) << int(c.code);
        int32_t v = 0;
        reply_take(v);
        EXPECT_EQ(v, c.value) << int(c.code);
        EXPECT_EQ(u.from_pc, std::vector<uint8_t>{c.code}) << "a query sends its code alone";
    }
    EXPECT_FALSE(acq.link_disabled);
}

// Bits above the mask and the other three bytes must not leak into the status: 0x11 gives 1, 0xF0
// gives 0, and 01 22 33 44 still gives 1.
TEST_F(CounterTest, StatusIsTheLowFourBitsOfTheFirstByte) {
    connect_counter(counter);
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t status;
    };
    const Case cases[] = {
        {{0x11, 0x00, 0x00, 0x00}, 1},
        {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0xF0, 0xFF, 0xFF, 0xFF}, 0},
        {{0x01, 0x22, 0x33, 0x44}, 1},
    };
    for (const Case& c : cases) {
        counter.replies[QRY_STATUS] = c.bytes;
        ASSERT_EQ(counter_query(QRY_STATUS), 1);
        uint32_t raw = 0;
        reply_take(raw);
        EXPECT_EQ(raw & STATUS_MASK, c.status) << std::hex << int(c.bytes[0]);
    }
}

TEST_F(CounterTest, HighVoltageReplyUsesOnlyItsFirstTwoBytes) {
    connect_counter(counter);
    // The low word is 0x04B0 = 1200. The two bytes after it are non-zero, so a reader that took
    // them in would get another number.
    counter.replies[QRY_HIGH_VOLTAGE] = {0xB0, 0x04, 0x12, 0x34};
    ASSERT_EQ(counter_query(QRY_HIGH_VOLTAGE), 1);
    int16_t volts = 0;
    reply_take(volts);
    EXPECT_EQ(volts, 1200);
}

// Two passes over the log: the first follows the writes to the modem control register, the second
// matches each received byte with the RTS state at that moment.
TEST_F(CounterTest, RtsIsUpOnlyWhileWaitingAndTheOtherModemBitsStay) {
    ScriptedUart& u = connect_counter(counter);
    // Set on the peer directly, so it leaves no entry in the log; both passes start from RTS up
    // for this reason.
    u.mcr = 0x09 | MCR_REQUEST_TO_SEND; // DTR and OUT2 on, RTS left up by someone
    counter.replies[QRY_ELAPSED_TIME] = {0xE8, 0x03, 0x00, 0x00};
    ASSERT_EQ(counter_query(QRY_ELAPSED_TIME), 1);
    int rts_rises = 0;
    bool rts = true;
    bool first_write_lowers = false;
    for (const PortAccess& a : u.log) {
        if (!a.write || a.offset != REG_MCR) continue;
        EXPECT_EQ(a.value & ~MCR_REQUEST_TO_SEND, 0x09) << "only RTS changes";
        if (!first_write_lowers && rts) first_write_lowers = (a.value & MCR_REQUEST_TO_SEND) == 0;
        const bool now = (a.value & MCR_REQUEST_TO_SEND) != 0;
        // Counts a change from down to up, not each write with RTS set, so the old state has to be
        // compared before it is replaced on the next line.
        rts_rises += !rts && now;
        rts = now;
    }
    EXPECT_TRUE(first_write_lowers) << "a command starts with RTS off";
    EXPECT_GE(rts_rises, 5) << "up for the echo and each of the four reply bytes";
    EXPECT_FALSE(rts) << "down once the last byte is in";
    // Every byte the PC took from the counter came while RTS was up.
    bool up = true;
    int taken = 0;
    // The peer moves a byte into its receive register during a line status read, so a status with
    // data ready marks the arrival. One echo and four reply bytes make five.
    for (const PortAccess& a : u.log) {
        if (a.write && a.offset == REG_MCR) up = (a.value & MCR_REQUEST_TO_SEND) != 0;
        if (!a.write && a.offset == REG_LSR && (a.value & LSR_DATA_READY)) {
            EXPECT_TRUE(up);
            ++taken;
        }
    }
    EXPECT_EQ(taken, 5);
}

TEST_F(CounterTest, ReLinkReprogramsTheSamePortWithoutAProbe) {
    ScriptedUart& u = connect_counter(counter);
    // Zero is a real wrong echo here; the peer treats only negative values as "echo correctly".
    counter.faults.wrong_echo = 0x00;
    shown_during([] { counter_command(CMD_COUNT, 0); });
    ASSERT_TRUE(acq.link_disabled);
    ASSERT_EQ(notice_colours(), (std::set<uint8_t>{4, 15}));
    counter.faults.wrong_echo = -1;
    // Drops the setup's own probe and programming from the log, so the counts below belong to the
    // relink alone.
    u.log.clear();
    serial_relink();
    EXPECT_FALSE(acq.link_disabled);
    EXPECT_EQ(notice_colours(), std::set<uint8_t>{15}) << "erased with white spaces";
    EXPECT_EQ(serial.port_base, 0x3F8);
    // One write opens the divisor latch and one closes it with the line format, so two writes mean
    // one full programming.
    EXPECT_EQ(u.writes_to(REG_LCR), 2) << "programmed again";
    EXPECT_EQ(u.dll, 12);
    for (uint16_t reg : {REG_IER, REG_IIR, REG_MCR, REG_LSR, REG_MSR})
        EXPECT_EQ(u.reads_of(reg), 0) << "no probe: register " << reg << " not read";
    std::string shown = shown_during([] { EXPECT_EQ(counter_command(CMD_COUNT, 0), 1); });
    EXPECT_EQ(shown, "");
}

// With no UART attached the setup leaves the port base at 0. The command then reports that it
// can't transmit and disables the link, but within two ticks, without sitting out the time-out.
TEST_F(CounterTest, WithoutAUartTheFirstCommandFailsAndDisablesTheLink) {
    serial_setup();
    ASSERT_EQ(serial.port_base, 0);
    const int64_t before = host_ticks();
    const std::string shown = shown_during([] { EXPECT_EQ(counter_command(CMD_STARTUP, 0), 0); });
    EXPECT_EQ(count_of(shown, MSG_CANT_TRANSMIT), 1);
    EXPECT_TRUE(acq.link_disabled);
    EXPECT_LT(host_ticks() - before, 2);
}

TEST_F(CounterTest, TheNoticeTakesTheSchemesAlertAttribute) {
    ScriptedUart& u = connect_counter(counter);
    u.cts = false;
    // The high half of the attribute is the background and the low half the text, so 0xF0 must
    // leave palette indices 15 and 0 in the notice area.
    counter_set_notice_attr(0xF0); // the monochrome scheme: black on white
    shown_during([] { counter_command(CMD_COUNT, 0); });
    EXPECT_EQ(notice_colours(), (std::set<uint8_t>{0, 15}));
}

// The second argument is the attribute used for erasing, and only its background shows, since the
// area is filled with spaces: 0x0F leaves index 0, 0xF0 leaves index 15. The second erase repaints
// although no notice is up.
TEST_F(CounterTest, TheNoticeIsErasedInTheAttributeGiven) {
    ScriptedUart& u = connect_counter(counter);
    u.cts = false;
    counter_set_notice_attr(0xF0, 0x0F); // monochrome: the line's text is white on black
    shown_during([] { counter_command(CMD_COUNT, 0); });
    link_notice_erase();
    EXPECT_EQ(notice_colours(), (std::set<uint8_t>{0}));
    counter_set_notice_attr(0x4F, 0xF0); // colour: black on white
    link_notice_erase();
    EXPECT_EQ(notice_colours(), (std::set<uint8_t>{15}));
}

TEST_F(CounterTest, TheNoticeSurvivesThePointerLyingOverIt) {
    ScriptedUart& u = connect_counter(counter);
    u.cts = false;
    // Puts the pointer inside the area that notice_colours() samples, so both draw on the same
    // pixels.
    host_mouse_set(LINK_NOTICE_X + 20, LINK_NOTICE_Y + 2, 0);
    mouse_cursor(MC_SHOW);
    ASSERT_TRUE(mouse_cursor_drawn());
    shown_during([] { counter_command(CMD_COUNT, 0); });
    EXPECT_TRUE(mouse_cursor_drawn()) << "the pointer is back";
    host_mouse_set(20, 300, 0);
    // Moving the pointer puts back the pixels saved under it. Had they been saved before the
    // notice was drawn, index 0 from the blank screen would turn up among the colours.
    mouse_cursor(MC_TRACK);
    EXPECT_EQ(notice_colours(), (std::set<uint8_t>{4, 15})) << "moving away restores no old pixels";
}

// Whatever the counter sends back, a query either succeeds with the four bytes that followed
// a true echo, or fails once, with one window, the link down, RTS low and no time-out left on.
TEST_F(CounterTest, AnyAnswerFromTheCounterEndsInOneOfTwoWays) {
    // The fixed seed gives the same 300 rounds on each run, so a failing round number can be
    // repeated.
    std::mt19937 rng(910);
    ScriptedUart& u = connect_counter(counter);
    for (int round = 0; round < 300; ++round) {
        // Brings the link up again after a failed round; without it, one failure would make all
        // later queries return 0 at once.
        serial_relink();
        counter = ScriptedCounter{};
        // A reply of five or six bytes leaves some unread. They would be taken for the next
        // round's echo if the queue and the receive register were not emptied.
        u.to_pc.clear();
        u.rx_full = false;
        u.cts = rng() % 8 != 0;
        const uint8_t code = static_cast<uint8_t>(64 + rng() % 9);
        const int echo_kind = static_cast<int>(rng() % 4); // 0 none, 1 wrong, 2-3 right
        std::vector<uint8_t> answer;
        // XOR with a value from 1 to 255 changes at least one bit, so the wrong echo never equals
        // the code.
        if (echo_kind == 1) answer.push_back(static_cast<uint8_t>(code ^ (1 + rng() % 255)));
        if (echo_kind >= 2) answer.push_back(code);
        const size_t reply_len = rng() % 7;
        for (size_t i = 0; i < reply_len; ++i) answer.push_back(static_cast<uint8_t>(rng()));
        // Replaces the callback set by attach(), so the peer sends this round's answer to whatever
        // byte arrives. With CTS off no byte arrives and nothing is sent.
        u.on_byte = [answer](ScriptedUart& peer, uint8_t) {
            for (uint8_t b : answer) peer.to_pc.push_back(b);
        };
        int result = -1;
        const std::string shown = shown_during([&] { result = counter_query(code); });
        // Four or more reply bytes pass, as the query stops after the fourth. For example, a true
        // echo with three bytes fails and one with six succeeds.
        const bool should_pass = u.cts && echo_kind >= 2 && reply_len >= 4;
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(result, should_pass ? 1 : 0);
        EXPECT_EQ(acq.link_disabled, !should_pass);
        EXPECT_EQ(count_of(shown, "Communications Error"), should_pass ? 0 : 1) << shown;
        EXPECT_EQ(timeout_active, 0);
        EXPECT_EQ(u.mcr & MCR_REQUEST_TO_SEND, 0);
        if (should_pass) {
            uint32_t v = 0;
            reply_take(v);
            // answer[0] is the echo, so the value starts at index 1. The top byte is cast before
            // the shift because a byte of 0x80 or more, promoted to int, would run into the sign
            // bit.
            EXPECT_EQ(v, static_cast<uint32_t>(answer[1] | answer[2] << 8 | answer[3] << 16 |
                                               static_cast<uint32_t>(answer[4]) << 24));
        }
    }
}
