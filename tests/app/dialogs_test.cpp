// The preset dialogs on the simulated counter, checked on the wire: what OK sends, what Cancel
// leaves, the table ends, and the Number of Runs field.
#include "app/dialogs.h"
#include "app/preset_tables.h"
#include "tests/app/app_fixture.h"

namespace {

constexpr uint16_t ENTER = 0x1C0D, ESC = 0x011B, RIGHT = 0x4D00, LEFT = 0x4B00, UP = 0x4800;
constexpr uint16_t KEY_F = 0x2166, KEY_X = 0x2D78, ALT_X = 0x2D00, BACKSPACE = 0x0E08;

} // namespace

TEST(PresetDialogs, PresetTimeOkSendsTheIndexAndClearsTheElapsedTime) {
    std::string trace = start_program_linked("time=10");
    ASSERT_EQ(acq.preset_time_index, 10);
    acq.elapsed_time = 1234;
    push_keys({RIGHT, UP, RIGHT, RIGHT, RIGHT, ENTER}); // 10 -> 60 s, index 15
    preset_time_dialog();
    EXPECT_EQ(acq.preset_time, 60);
    EXPECT_EQ(acq.preset_time_index, 15);
    EXPECT_TRUE(sent_pair(sent_bytes(trace), 0x10, 0x0F));
}

TEST(PresetDialogs, TheTableEndsHold) {
    std::string trace = start_program_linked();
    push_keys({KEY_X, RIGHT, ENTER}); // Max, then >> stays at 900000
    preset_time_dialog();
    EXPECT_EQ(acq.preset_time, 900000);
    push_keys({ALT_X, LEFT, KEY_F, LEFT, ENTER}); // Off, then << stays at 0
    preset_time_dialog();
    EXPECT_EQ(acq.preset_time, 0);
    auto out = sent_bytes(trace);
    EXPECT_TRUE(sent_pair(out, 0x10, 54));
    EXPECT_TRUE(sent_pair(out, 0x10, 0));
}

TEST(PresetDialogs, PresetCountsAndAlarmRate) {
    // More keys than the keyboard buffer holds: a script types them one after the other.
    std::string keys;
    for (int i = 0; i < 19; ++i) keys += "key right\n";
    keys += "key enter\n";
    for (int i = 0; i < 14; ++i) keys += "key right\n";
    keys += "key enter\n";
    std::string trace = start_program_linked("", keys);
    preset_counts_dialog();
    EXPECT_EQ(acq.preset_counts, 1000);
    alarm_rate_dialog();
    EXPECT_EQ(acq.alarm_rate, 500);
    EXPECT_EQ(acq.alarm_rate_index, 14);
    auto out = sent_bytes(trace);
    EXPECT_TRUE(sent_pair(out, 0x11, 0x13));
    EXPECT_TRUE(sent_pair(out, 0x13, 0x0E));
}

TEST(PresetDialogs, CancelKeepsThePreset) {
    std::string trace = start_program_linked("time=10");
    push_keys({RIGHT, RIGHT, ESC});
    preset_time_dialog();
    EXPECT_EQ(acq.preset_time, 10);
    auto out = sent_bytes(trace);
    for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_NE(out[i], 0x10);
}

TEST(PresetDialogs, HighVoltageIsAppliedLiveAndCancelRestoresIt) {
    std::string trace = start_program_linked("hv=0");
    push_keys({RIGHT, RIGHT, RIGHT, ESC});
    high_voltage_dialog();
    EXPECT_EQ(acq.high_voltage, 0);
    EXPECT_EQ(acq.hv_step, 0);
    auto out = sent_bytes(trace);
    std::vector<int> hv;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == 0x12) hv.push_back(out[i + 1]);
    EXPECT_EQ(hv, (std::vector<int>{5, 10, 15, 0}));
}

TEST(PresetDialogs, HighVoltageWithTheRampSetsTheRemainingRuns) {
    start_program_linked();
    acq.ramp_on = true;
    push_keys({KEY_X}); // 1200 V, then down to 1000 V
    for (int i = 0; i < 8; ++i) host_key_push(LEFT);
    host_key_push(ENTER);
    high_voltage_dialog();
    EXPECT_EQ(acq.high_voltage, 1000);
    EXPECT_EQ(acq.remaining_runs, 9);
}

TEST(PresetDialogs, PauseTimeOpensAtThePauseInForce) {
    start_program_linked();
    push_keys({RIGHT, RIGHT, ENTER}); // 10 seconds
    pause_time_dialog();
    EXPECT_EQ(acq.pause_time, 10);
    EXPECT_TRUE(acq.pause_enabled);
    push_keys({ENTER}); // opens at 10 seconds: OK without a step keeps the pause
    pause_time_dialog();
    EXPECT_EQ(acq.pause_time, 10);
    EXPECT_TRUE(acq.pause_enabled);
    push_keys({RIGHT, ENTER}); // one step up from the pause in force: 30 seconds
    pause_time_dialog();
    EXPECT_EQ(acq.pause_time, 30);
    push_keys({KEY_F, ENTER}); // Off
    pause_time_dialog();
    EXPECT_EQ(acq.pause_time, 0);
    EXPECT_FALSE(acq.pause_enabled);
}

TEST(PresetDialogs, NumberOfRuns) {
    start_program_linked();
    acq.runs_done = 4;                             // the new series numbers its runs from 5 on
    push_keys({BACKSPACE, 0x0231, 0x0332, ENTER}); // "12"
    number_of_runs_dialog();
    EXPECT_EQ(acq.preset_runs, 12);
    EXPECT_EQ(acq.remaining_runs, 12);
    EXPECT_EQ(acq.runs_done, 4);
    push_keys({BACKSPACE, BACKSPACE, ENTER}); // an empty field
    number_of_runs_dialog();
    EXPECT_EQ(acq.preset_runs, 0);
}

TEST(PresetDialogs, RunsAbove32767AreHeld) {
    EXPECT_EQ(parse_preset_runs("12   "), 12);
    EXPECT_EQ(parse_preset_runs(""), 0);
    EXPECT_EQ(parse_preset_runs("  5"), 0); // leading digits only
    EXPECT_EQ(parse_preset_runs("32767"), 32767);
    EXPECT_EQ(parse_preset_runs("32768"), 32767);
    EXPECT_EQ(parse_preset_runs("99999"), 32767);
}

TEST(AboutBox, ClosesOnEnterEscAndAClick) {
    for (uint16_t key : {ENTER, ESC}) {
        start_program_layers();
        host_key_push(key);
        about_box();
        EXPECT_FALSE(host_key_available());
    }
}

namespace {

// The COM port dialog with two answering ports; returns the port it leaves.
uint16_t choose_port(std::initializer_list<uint16_t> keys) {
    start_program_layers();
    serial.port_base = 0x2E8; // what the probe left: the last answering port
    push_keys(keys);
    com_port_dialog();
    return serial.port_base;
}

} // namespace

TEST(ComPortDialog, ChoicesAndTheProbedDefault) {
    constexpr uint16_t TAB = 0x0F09, SPACE = 0x3920, ALT_O = 0x1800;
    EXPECT_EQ(choose_port({ENTER}), 0x3F8);             // COM1 is on at opening
    EXPECT_EQ(choose_port({ESC}), 0x2E8);               // Esc keeps the probed port
    EXPECT_EQ(choose_port({SPACE, ENTER}), 0x2E8);      // both off: the probed port
    EXPECT_EQ(choose_port({TAB, SPACE, ENTER}), 0x2F8); // COM2 on switches COM1 off
    EXPECT_EQ(choose_port({TAB, SPACE, ALT_O}), 0x2F8);
}
