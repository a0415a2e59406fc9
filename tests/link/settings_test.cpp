// Reading the counter's settings back: the order of the queries, what each reply becomes, the
// table indices, and a failed query that leaves its variable alone.
#include <vector>

#include "app/preset_tables.h"
#include "app/settings.h"
#include "fixture.h"
#include "link/counter.h"
#include "link/series.h"
#include "state/acq_state.h"

namespace {

// Plays a scripted counter against read_counter_settings() and checks what ends up in the global
// acq. SetUp() gives the queries default replies, four bytes with the low one first as le32()
// builds them. A test then replaces or cuts short the reply it studies, connects the counter,
// reads the settings and compares acq and the bytes sent. The connection has to come before the
// read, but replies can still change after it, which the table of cases relies on. The last test
// needs no counter and probes the constant tables that the indices point into.
std::vector<uint8_t> le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

class SettingsTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // Low byte first: 0xB0 + 0x04 * 256 = 176 + 1024 = 1200. The preset time below is 0x2710 =
        // 10000 hundredths of a second.
        counter.replies[QRY_HIGH_VOLTAGE] = {0xB0, 0x04, 0x00, 0x00}; // 1200 V
        counter.replies[QRY_PRESET_TIME] = {0x10, 0x27, 0x00, 0x00};  // 100.00 s
        counter.replies[QRY_ELAPSED_TIME] = le32(4321);
        counter.replies[QRY_PRESET_COUNTS] = le32(1000);
        counter.replies[QRY_ALARM] = le32(500);
        counter.replies[QRY_GROSS_COUNT] = le32(98765);
        counter.replies[QRY_CPS] = le32(512);
        counter.replies[QRY_CPM] = le32(30720);
    }
    ScriptedCounter counter;
};

} // namespace

TEST_F(SettingsTest, QueriesInOrderAndStoresEveryReply) {
    connect_counter(counter);
    read_counter_settings();
    // The codes stand as plain numbers, so a changed QRY_ constant fails here although the
    // scripted replies would follow it.
    EXPECT_EQ(counter.commands, (std::vector<uint8_t>{70, 67, 66, 65, 71, 64, 68, 69}));
    EXPECT_EQ(acq.high_voltage, 1200);
    // 1200 / 25 = 48, which is also the highest step.
    EXPECT_EQ(acq.hv_step, 48);
    EXPECT_EQ(acq.preset_time, 100);
    // Entry 19 of PRESET_TIME_TABLE is 100, the value in seconds after the division by 100.
    EXPECT_EQ(acq.preset_time_index, 19);
    EXPECT_EQ(acq.elapsed_time, 4321);
    EXPECT_EQ(acq.preset_counts, 1000);
    EXPECT_EQ(acq.preset_counts_index, 19);
    EXPECT_EQ(acq.alarm_rate, 500);
    // The alarm rate is looked up in the counts table, where entry 14 is 500; the time table has
    // only reached 100 by entry 19.
    EXPECT_EQ(acq.alarm_rate_index, 14);
    EXPECT_EQ(acq.gross_count, 98765);
    EXPECT_EQ(acq.counts_per_second, 512);
    EXPECT_EQ(acq.counts_per_minute, 30720);
    EXPECT_FALSE(acq.link_disabled);
}

TEST_F(SettingsTest, ValuesConvertAndIndicesFollowTheTables) {
    struct Case {
        const char* name;
        uint8_t code;
        std::vector<uint8_t> reply;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"voltage rounds down to its 25 V step", QRY_HIGH_VOLTAGE, le32(1010),
         [] {
             // The voltage is kept as read and only the step is rounded: 1010 / 25 = 40.4 gives
             // 40.
             EXPECT_EQ(acq.high_voltage, 1010);
             EXPECT_EQ(acq.hv_step, 40);
         }},
        {"voltage off the 25 V steps rounds down", QRY_HIGH_VOLTAGE, le32(1160),
         [] {
             EXPECT_EQ(acq.high_voltage, 1160);
             EXPECT_EQ(acq.hv_step, 46);
         }},
        {"voltage above 1200 V holds the top step", QRY_HIGH_VOLTAGE, le32(1325),
         [] {
             // 1325 / 25 = 53 would lie past the top step, so the step stops at 48 while the
             // voltage itself is not limited.
             EXPECT_EQ(acq.high_voltage, 1325);
             EXPECT_EQ(acq.hv_step, 48);
         }},
        {"negative voltage holds step 0",
         QRY_HIGH_VOLTAGE,
         {0xFB, 0xFF, 0x00, 0x00},
         [] {
             // The low 16 bits are taken as a signed number: 0xFFFB = 65531, and 65531 - 65536 =
             // -5. The upper two bytes are zero here, so the sign can only come from the low word.
             EXPECT_EQ(acq.high_voltage, -5);
             EXPECT_EQ(acq.hv_step, 0);
         }},
        {"voltage high bytes ignored",
         QRY_HIGH_VOLTAGE,
         {0x20, 0x03, 0xFF, 0xFF},
         [] { EXPECT_EQ(acq.high_voltage, 800); }},
        {"preset time 1000 hundredths is 10 s", QRY_PRESET_TIME, le32(1000),
         [] {
             EXPECT_EQ(acq.preset_time, 10);
             EXPECT_EQ(acq.preset_time_index, 10);
         }},
        {"preset time divides down", QRY_PRESET_TIME, le32(6099),
         [] {
             // 6099 / 100 = 60.99 loses its fraction and becomes 60, which is in the table at
             // entry 15.
             EXPECT_EQ(acq.preset_time, 60);
             EXPECT_EQ(acq.preset_time_index, 15);
         }},
        {"preset time 0 is no preset", QRY_PRESET_TIME, le32(0),
         [] {
             EXPECT_EQ(acq.preset_time, 0);
             EXPECT_EQ(acq.preset_time_index, 0);
         }},
        {"preset time not in the table keeps the index", QRY_PRESET_TIME, le32(1234500),
         [] {
             // The value is stored even without a table entry; the index is still the 7 that the
             // loop below planted.
             EXPECT_EQ(acq.preset_time, 12345);
             EXPECT_EQ(acq.preset_time_index, 7);
         }},
        {"preset time at the top", QRY_PRESET_TIME, le32(90000000),
         [] { EXPECT_EQ(acq.preset_time_index, 54); }},
        {"counts not in the table keep the index", QRY_PRESET_COUNTS, le32(1234),
         [] {
             EXPECT_EQ(acq.preset_counts, 1234);
             EXPECT_EQ(acq.preset_counts_index, 7);
         }},
        {"counts at the top", QRY_PRESET_COUNTS, le32(900000),
         [] { EXPECT_EQ(acq.preset_counts_index, 45); }},
        {"alarm 0", QRY_ALARM, le32(0), [] { EXPECT_EQ(acq.alarm_rate_index, 0); }},
        {"negative count", QRY_GROSS_COUNT, le32(0xFFFFFFFE),
         [] { EXPECT_EQ(acq.gross_count, -2); }},
    };
    connect_counter(counter);
    for (const Case& c : cases) {
        // 7 is the index of none of the cases that find their value in a table, so a 7 afterwards
        // means that the lookup left the index alone.
        acq.preset_time_index = 7;
        acq.preset_counts_index = 7;
        acq.alarm_rate_index = 7;
        // The reply stays in place for the cases that follow, so a check may only look at
        // variables fed by its own query code.
        counter.replies[c.code] = c.reply;
        read_counter_settings();
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// A counter read back above the ramp's top: the ramp makes its one run there and ends, and
// the voltage command never carries more than 240 (1200 V) in its byte.
TEST_F(SettingsTest, ARampFromAboveTheTopEndsAfterOneRun) {
    // 240 for 1200 V makes 5 V per unit. 1325 V would need 265, which does not fit in the
    // command's byte.
    counter.replies[QRY_HIGH_VOLTAGE] = le32(1325);
    connect_counter(counter);
    read_counter_settings();
    EXPECT_EQ(ramp_runs(acq.high_voltage), 1);
    acq.ramp_on = true;
    // Drops the queries sent by the read, so that only the command of the ramp's run is left to
    // compare.
    counter.commands.clear();
    next_run();
    EXPECT_FALSE(acq.ramp_on);
    // The single run ends with the voltage back at 0, and that 0 is the data byte sent with the
    // command.
    EXPECT_EQ(acq.high_voltage, 0);
    EXPECT_EQ(counter.commands, (std::vector<uint8_t>{CMD_SET_HIGH_VOLTAGE}));
    EXPECT_EQ(counter.data, (std::vector<uint8_t>{0}));
}

TEST_F(SettingsTest, AFailedQueryLeavesItsVariableAndTheRestUnchanged) {
    ScriptedUart& u = connect_counter(counter);
    // The planted values differ from the scripted replies, 777 against 4321 for example, so a
    // variable that was written after all would show.
    acq.elapsed_time = 777;
    acq.preset_counts = 55;
    acq.preset_counts_index = 3;
    acq.alarm_rate = 66;
    acq.gross_count = 88;
    acq.counts_per_second = 11;
    acq.counts_per_minute = 22;
    counter.faults.short_reply_code = QRY_ELAPSED_TIME;
    const std::string shown = shown_during([] { read_counter_settings(); });
    // One message for the whole read: the queries after the failed one are not tried, so they add
    // no errors of their own.
    EXPECT_EQ(count_of(shown, MSG_NO_DATA), 1) << shown;
    EXPECT_EQ(count_of(shown, "Communications Error"), 1) << shown;
    EXPECT_TRUE(acq.link_disabled);
    // The two queries before the failure took effect.
    EXPECT_EQ(acq.high_voltage, 1200);
    EXPECT_EQ(acq.preset_time, 100);
    // The failed one and all after it, which never went out, changed nothing.
    EXPECT_EQ(acq.elapsed_time, 777);
    EXPECT_EQ(acq.preset_counts, 55);
    EXPECT_EQ(acq.preset_counts_index, 3);
    EXPECT_EQ(acq.alarm_rate, 66);
    EXPECT_EQ(acq.gross_count, 88);
    EXPECT_EQ(acq.counts_per_second, 11);
    EXPECT_EQ(acq.counts_per_minute, 22);
    // The bytes sent stop at 66, the elapsed time query that got the short reply.
    EXPECT_EQ(u.from_pc, (std::vector<uint8_t>{70, 67, 66}));
}

TEST_F(SettingsTest, WithTheLinkDownNothingChanges) {
    ScriptedUart& u = connect_counter(counter);
    acq.link_disabled = true;
    // Unlike the scripted 1200 V and 100 s, so a reply taken in by mistake would be noticed.
    acq.high_voltage = 325;
    acq.preset_time = 30;
    read_counter_settings();
    EXPECT_EQ(acq.high_voltage, 325);
    EXPECT_EQ(acq.preset_time, 30);
    // Nothing at all passed over the line, so the disabled link is noticed before the first query
    // is sent.
    EXPECT_TRUE(u.log.empty());
}

TEST(PresetTables, EntriesAndIndices) {
    const int time_probe[][2] = {{0, 0},   {1, 1},    {9, 9},       {10, 10},
                                 {15, 60}, {19, 100}, {46, 100000}, {54, 900000}};
    for (auto [i, v] : time_probe) EXPECT_EQ(PRESET_TIME_TABLE[i], v) << "time index " << i;
    const int counts_probe[][2] = {{0, 0},    {1, 10},    {9, 90},      {10, 100},
                                   {14, 500}, {19, 1000}, {37, 100000}, {45, 900000}};
    for (auto [i, v] : counts_probe) EXPECT_EQ(COUNTS_TABLE[i], v) << "counts index " << i;
    // Strictly rising entries also mean that no value occurs twice, so looking up a value can give
    // only one index.
    for (size_t i = 1; i < PRESET_TIME_TABLE.size(); ++i)
        EXPECT_LT(PRESET_TIME_TABLE[i - 1], PRESET_TIME_TABLE[i]) << i;
    for (size_t i = 1; i < COUNTS_TABLE.size(); ++i)
        EXPECT_LT(COUNTS_TABLE[i - 1], COUNTS_TABLE[i]) << i;
    // The labels are filled with blanks to ten characters, as in "1 minute  " with eight
    // characters and two blanks.
    for (const PauseEntry& p : PAUSE_TABLE)
        EXPECT_EQ(std::string(p.label).size(), 10u) << p.seconds;
    EXPECT_EQ(PAUSE_TABLE[5].seconds, 60);
    EXPECT_STREQ(PAUSE_TABLE[5].label, "1 minute  ");
    EXPECT_EQ(PAUSE_TABLE[13].seconds, 43200);
    EXPECT_STREQ(PAUSE_TABLE[13].label, "12 hours  ");
}
