// The link against the simulated counter on COM1: the same protocol over the virtual wire,
// with its real byte timing, its RTS pacing and its faults.
#include <vector>

#include "app/settings.h"
#include "fixture.h"
#include "host/clock.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/tick.h"
#include "state/acq_state.h"

namespace {

class SimLinkTest : public LinkTest {
  protected:
    // The two strings are read here while the machine is being set up, so start() has to assign
    // them before it calls SetUp().
    void configure(HostConfig& cfg) override {
        cfg.com[0] = "sim";
        cfg.sim.set = set;
        cfg.sim.fault = fault;
    }
    // Brings the machine up with the counter's switch-on settings and a fault.
    void start(const std::string& with_set, const std::string& with_fault = "") {
        // Googletest has already run SetUp() once before the test body. That machine is taken down
        // first, and the TearDown() after the test then belongs to the one started here.
        TearDown();
        set = with_set;
        fault = with_fault;
        SetUp();
        // A failed ASSERT leaves only start(), not the test that called it.
        ASSERT_EQ(serial_setup(), 1);
        // 0x3F8 is the usual base address of COM1, the port given to the simulated counter.
        ASSERT_EQ(serial.port_base, 0x3F8);
    }
    std::string set, fault;
};

} // namespace

TEST_F(SimLinkTest, StartUpReadsTheCountersSettingsBack) {
    start("time=100,counts=1000,alarm=500,hv=1200");
    const std::string shown = shown_during([] {
        EXPECT_EQ(counter_command(CMD_STARTUP, 0), 1);
        read_counter_settings();
        EXPECT_EQ(counter_command(CMD_DISPLAY_COUNTS, 0), 1);
    });
    // The text gathered during all three steps must be empty, so neither command nor any query
    // reported an error.
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(acq.link_disabled);
    EXPECT_EQ(acq.high_voltage, 1200);
    EXPECT_EQ(acq.hv_step, 48);
    EXPECT_EQ(acq.preset_time, 100);
    EXPECT_EQ(acq.preset_time_index, 19);
    EXPECT_EQ(acq.preset_counts, 1000);
    EXPECT_EQ(acq.preset_counts_index, 19);
    EXPECT_EQ(acq.alarm_rate, 500);
    EXPECT_EQ(acq.alarm_rate_index, 14);
    // No count was started, so elapsed time and gross count are still 0.
    EXPECT_EQ(acq.elapsed_time, 0);
    EXPECT_EQ(acq.gross_count, 0);
}

TEST_F(SimLinkTest, ACountRunsToItsPresetAndStops) {
    start("time=2,hv=1000");
    ASSERT_EQ(counter_command(CMD_SET_PRESET_TIME, 2), 1); // index 2: 2 seconds
    ASSERT_EQ(counter_command(CMD_COUNT, 0), 1);
    ASSERT_EQ(counter_query(QRY_STATUS), 1);
    // The 9 has bit 0 set, so if the reply were not stored, the check for 0 below would fail
    // instead of passing by chance.
    uint32_t status = 9;
    reply_take(status);
    EXPECT_EQ(status & STATUS_MASK, 0u) << "counting";
    // 57 ticks of about 54.9 ms are 3.13 s, enough to pass the 2 s preset.
    run_ticks(19 * 3); // about three seconds
    ASSERT_EQ(counter_query(QRY_STATUS), 1);
    reply_take(status);
    EXPECT_EQ(status & STATUS_MASK, 1u) << "stopped at the preset";
    ASSERT_EQ(counter_query(QRY_ELAPSED_TIME), 1);
    int32_t elapsed = 0;
    reply_take(elapsed);
    // The value is in hundredths, so 200 is 2.00 s. More time than that has gone by, which shows
    // that the clock stopped at the preset.
    EXPECT_EQ(elapsed, 200);
    ASSERT_EQ(counter_query(QRY_GROSS_COUNT), 1);
    int32_t count = 0;
    reply_take(count);
    EXPECT_GT(count, 0) << "the detector counts on its plateau at 1000 V";
}

TEST_F(SimLinkTest, AQueryCostsWireTimeNotTimeouts) {
    start("time=10");
    const int64_t before = host_now_us();
    ASSERT_EQ(counter_query(QRY_PRESET_TIME), 1);
    const int64_t took = host_now_us() - before;
    // Five bytes from the counter and one to it, 1.04 ms each at 9600 bit/s.
    EXPECT_GE(took, 6 * 1040);
    // A byte takes ten bits on the wire, 1041.7 us, hence 1040 for the lower limit and 1042 here.
    // The limit comes to 6252 * 5 / 4 = 7815 us, multiplied before dividing to keep the integer
    // result exact.
    EXPECT_LE(took, 6 * 1042 * 5 / 4) << "at most a quarter over the wire time";
    RecordProperty("query_us", static_cast<int>(took));
    int32_t hundredths = 0;
    reply_take(hundredths);
    // The counter was started with 10 s and replies in hundredths.
    EXPECT_EQ(hundredths, 1000);
}

TEST_F(SimLinkTest, FaultsOnTheWireFailTheWayTheyShould) {
    struct Case {
        const char* fault;
        // True sends the code with counter_query, which takes no data, so data matters only for
        // the commands.
        bool query;
        uint8_t code, data;
        const char* message; // nullptr: fails quietly, the link stays up
    };
    const Case cases[] = {
        {"no-cts", false, CMD_COUNT, 0, MSG_CANT_TRANSMIT},
        {"no-echo", false, CMD_STOP, 0, MSG_NO_ECHO},
        {"wrong-echo", false, CMD_STOP, 0, MSG_NO_ECHO},
        {"chatter", true, QRY_STATUS, 0, MSG_NO_ECHO},
        {"short-reply", true, QRY_ELAPSED_TIME, 0, MSG_NO_DATA},
        {"cts-after-echo", false, CMD_SET_HIGH_VOLTAGE, 200, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a new machine. A failure disables the link, and that must not carry over
        // into the next case.
        start("", c.fault);
        // Starting from the success value means that the 0 checked below has to come from the call
        // itself.
        int result = 1;
        const std::string shown = shown_during(
            [&] { result = c.query ? counter_query(c.code) : counter_command(c.code, c.data); });
        EXPECT_EQ(result, 0) << c.fault;
        // The quiet case still returns 0, so a caller learns of it only from the result: no
        // message appears and the link stays enabled.
        if (c.message == nullptr) {
            EXPECT_EQ(shown, "") << c.fault;
            EXPECT_FALSE(acq.link_disabled) << c.fault;
        } else {
            EXPECT_EQ(count_of(shown, "Communications Error"), 1) << c.fault << ": " << shown;
            EXPECT_EQ(count_of(shown, c.message), 1) << c.fault << ": " << shown;
            EXPECT_TRUE(acq.link_disabled) << c.fault;
        }
    }
}

TEST_F(SimLinkTest, ReLinkAfterAPassingFaultWorksAgain) {
    start("hv=800", "no-echo@1-1");
    // The error text is expected here and thrown away. The command is sent only to get the link
    // disabled.
    shown_during([] { counter_command(CMD_STARTUP, 0); });
    ASSERT_TRUE(acq.link_disabled);
    // This has to come before the settings are read, because read_counter_settings() sends nothing
    // while link_disabled is set.
    serial_relink();
    const std::string shown = shown_during([] { read_counter_settings(); });
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(acq.link_disabled);
    EXPECT_EQ(acq.high_voltage, 800);
}
