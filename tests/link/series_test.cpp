// The rules of a series: from a fresh session, the operator's commands and what the counter
// reports at the cycle's looks, and the state they leave (runs recorded, runs to come, the
// counter's status as the cycle knows it, the ramp).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "host/clock.h"
#include "link/acq.h"
#include "link/counter.h"
#include "link/serial.h"
#include "link/series.h"
#include "link/tick.h"
#include "rundata/rates.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "tests/common/run_dir.h"

namespace {

enum Event {
    TURN,     // a turn of the main loop with no timer event
    FINISHED, // the counter reaches its preset and stops; the cycle's next look finds it
    COUNT,    // the operator's commands
    STOP,
    RESET,
    RAMP_ON,
    RAMP_OFF,
    RUNS_3, // Number of Runs: 3
    NEW,
};

class SeriesTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        acq = AcqState{}; // each case from a fresh session
        reset_acquisition_state();
        reset_counter_values();
        taken = 0;
        counting = false;
        run_dir.enter("pelkora_series_" + std::to_string(getpid()));
        rundata_init();
        counter = ScriptedCounter{};
        connect_counter(counter);
    }
    void TearDown() override {
        run_dir.leave();
        LinkTest::TearDown();
    }

    // The counter counts from a Count it took until a Stop or its preset.
    void poll(uint16_t event) {
        for (; taken < counter.commands.size(); ++taken) {
            if (counter.commands[taken] == CMD_COUNT) counting = true;
            if (counter.commands[taken] == CMD_STOP) counting = false;
        }
        counter.replies[QRY_STATUS] = {static_cast<uint8_t>(counting ? 0 : 1), 0, 0, 0};
        tick_event = event;
        acq_poll();
    }

    void play(Event e) {
        switch (e) {
        case TURN: poll(TICK_NONE); break;
        case FINISHED:
            poll(TICK_NONE); // whatever the counter was told comes first
            counting = false;
            poll(TICK_QUARTER);
            break;
        case COUNT: series_count(); break;
        case STOP: series_stop(); break;
        case RESET: series_reset(); break;
        case RAMP_ON: series_ramp(true); break;
        case RAMP_OFF: series_ramp(false); break;
        case RUNS_3: series_set_runs(3); break;
        case NEW: series_new(); break;
        }
    }

    long resets() const {
        return std::count(counter.commands.begin(), counter.commands.end(), CMD_RESET);
    }

    ScriptedCounter counter;
    size_t taken = 0;
    bool counting = false;
    RunDir run_dir; // the runs are recorded in a directory of the test's own
};

// A query's reply: the value in four bytes, low first.
std::vector<uint8_t> value(int32_t v) {
    return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

} // namespace

TEST_F(SeriesTest, EventsLeaveTheSeriesInItsState) {
    const struct Case {
        const char* name;
        std::vector<Event> events;
        int runs_done, remaining_runs;
        uint32_t counter_status;
        bool stop_by_user, ramp_on;
        int volts;
        long resets;
    } cases[] = {
        {"a session's stopped counter records nothing", {TURN}, 0, 0, 1, false, false, 0, 0},
        {"a count the counter ends is a run", {TURN, COUNT, FINISHED}, 1, 0, 1, false, false, 0, 0},
        {"a Stop is known before the cycle looks", {TURN, COUNT, STOP}, 0, 0, 1, true, false, 0, 0},
        {"a count ended by Stop is no run", {TURN, COUNT, STOP, TURN}, 0, 0, 1, false, false, 0, 0},
        {"Stop on a stopped counter swallows no later run",
         {TURN, STOP, TURN, COUNT, FINISHED},
         1,
         0,
         1,
         false,
         false,
         0,
         0},
        {"a count without a reset since the last run is no run",
         {TURN, COUNT, FINISHED, COUNT, FINISHED},
         1,
         0,
         1,
         false,
         false,
         0,
         0},
        {"a Reset makes the next count a run",
         {TURN, COUNT, FINISHED, RESET, COUNT, FINISHED},
         2,
         0,
         1,
         false,
         false,
         0,
         1},
        {"a counting counter is not reset", {TURN, COUNT, RESET}, 0, 0, 0, false, false, 0, 0},
        {"a series goes on by itself",
         {TURN, RUNS_3, COUNT, FINISHED},
         1,
         2,
         0,
         false,
         false,
         0,
         1},
        {"a series ends after its last run",
         {TURN, RUNS_3, COUNT, FINISHED, FINISHED, FINISHED},
         3,
         0,
         1,
         false,
         false,
         0,
         2},
        {"a Stop in a series records nothing and starts no run",
         {TURN, RUNS_3, COUNT, STOP, TURN},
         0,
         3,
         1,
         false,
         false,
         0,
         0},
        {"New forgets the runs and counts the series anew",
         {TURN, RUNS_3, COUNT, FINISHED, NEW},
         0,
         3,
         0,
         false,
         false,
         0,
         2},
        {"the ramp's runs go up to 1200 V", {TURN, RAMP_ON}, 0, 49, 1, false, true, 0, 0},
        {"a ramp off leaves no run to come",
         {TURN, RAMP_ON, RAMP_OFF},
         0,
         0,
         1,
         false,
         false,
         0,
         0},
        {"a ramp run steps the voltage",
         {TURN, RAMP_ON, COUNT, FINISHED},
         1,
         48,
         0,
         false,
         true,
         25,
         1},
        {"the number of runs does not shorten a ramp",
         {TURN, RAMP_ON, RUNS_3},
         0,
         49,
         1,
         false,
         true,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (Event e : c.events) play(e);
        EXPECT_EQ(acq.runs_done, c.runs_done);
        EXPECT_EQ(acq.remaining_runs, c.remaining_runs);
        EXPECT_EQ(acq.counter_status, c.counter_status);
        EXPECT_EQ(acq.stop_by_user, c.stop_by_user);
        EXPECT_EQ(acq.ramp_on, c.ramp_on);
        EXPECT_EQ(acq.high_voltage, c.volts);
        EXPECT_EQ(resets(), c.resets);
    }
}

// The refresh after the counter stopped fails: the run waits with nothing recorded, and Serial
// ReLink records it with the values the stopped counter gives then; a counter that no longer
// holds the count (switched off meanwhile) has lost it, and a link that fails again keeps it
// waiting.
TEST_F(SeriesTest, AWaitingRunIsRecordedAtReLinkWithTheStoppedCountersValues) {
    const struct {
        const char* name;
        int32_t elapsed, count; // what the counter answers at ReLink
        bool link_fails_again;
        int runs_done;
        bool waiting;
        const char* shown;
    } cases[] = {
        {"the counter holds the count", 1000, 5016, false, 1, false, ""},
        {"the counter lost the count", 0, 0, false, 0, false,
         "Run 1 was lost: the counter no longer holds its count.\n"},
        {"the link fails again", 1000, 5016, true, 0, true,
         "Communications Error: No data returned.\n"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        play(TURN);
        play(COUNT);
        counter.replies[QRY_ELAPSED_TIME] = value(500);
        counter.replies[QRY_GROSS_COUNT] = value(2500);
        poll(TICK_SECOND); // a reading while it counts
        counter.replies[QRY_ELAPSED_TIME] = value(1000);
        counter.replies[QRY_GROSS_COUNT] = value(5016);
        counter.faults.short_reply_code = QRY_ELAPSED_TIME;
        play(FINISHED);
        EXPECT_TRUE(acq.run_waiting) << c.name;
        EXPECT_EQ(acq.runs_done, 0) << c.name;
        EXPECT_EQ(history_size(), 0) << c.name;
        EXPECT_EQ(acq.gross_count, 2500) << c.name; // only the reading from before the end

        if (!c.link_fails_again) counter.faults.short_reply_code = -1;
        counter.replies[QRY_ELAPSED_TIME] = value(c.elapsed);
        counter.replies[QRY_GROSS_COUNT] = value(c.count);
        const std::string shown = shown_during([] {
            serial_relink();
            series_relinked();
        });
        EXPECT_EQ(shown, c.shown) << c.name;
        EXPECT_EQ(acq.runs_done, c.runs_done) << c.name;
        EXPECT_EQ(acq.run_waiting, c.waiting) << c.name;
        ASSERT_EQ(history_size(), c.runs_done) << c.name;
        if (c.runs_done == 1) {
            EXPECT_EQ(history_run(0).count, 5016) << c.name;
            EXPECT_EQ(history_run(0).elapsed, 1000) << c.name;
        }
    }
}

// A count the link lost sight of: a status query fails while it counts, the counter ends it
// in the outage, and the first ReLink finds it ended but cannot read its values. The next
// ReLink records it stamped when the counter stopped (its start and its 10 s), not when a
// ReLink found it, half a minute and more later.
TEST_F(SeriesTest, ACountThatEndedInAnOutageIsStampedWhenItEnded) {
    play(TURN);
    const HostDateTime start = host_local_time();
    ASSERT_EQ(std::vector<int>({start.hour, start.minute}), std::vector<int>({0, 0}));
    ASSERT_LT(start.second, 49);
    play(COUNT);
    counter.faults.short_reply_code = QRY_STATUS;
    poll(TICK_QUARTER);
    ASSERT_TRUE(acq.link_disabled);
    counting = false;
    counter.replies[QRY_STATUS] = value(1);
    counter.replies[QRY_ELAPSED_TIME] = value(1000);
    counter.replies[QRY_GROSS_COUNT] = value(5016);
    run_ticks(546); // half a minute
    counter.faults.short_reply_code = QRY_ELAPSED_TIME;
    shown_during([] {
        serial_relink();
        series_relinked();
    });
    EXPECT_TRUE(acq.run_waiting);
    EXPECT_EQ(history_size(), 0);
    run_ticks(546);
    counter.faults.short_reply_code = -1;
    shown_during([] {
        serial_relink();
        series_relinked();
    });
    ASSERT_EQ(history_size(), 1);
    EXPECT_EQ(history_run(0).count, 5016);
    // Minutes and seconds: the hour of the session's first minute is no matter here.
    const int ended = start.second + 10;
    const std::string time = history_run(0).time_of_day;
    EXPECT_EQ(time.substr(time.find(':')),
              ":00:" + std::to_string(ended / 10) + std::to_string(ended % 10) + " am");
}

// The cycle's readings of the count rate: one each second while the counter counts, the final
// values when the count ends, none of values a failed query left, and none after New.
TEST_F(SeriesTest, EachSecondOfACountIsAReadingAndNewClearsThem) {
    auto values = [&](uint8_t elapsed_cs, uint8_t counts) {
        counter.replies[QRY_ELAPSED_TIME] = {elapsed_cs, 0, 0, 0};
        counter.replies[QRY_GROSS_COUNT] = {counts, 0, 0, 0};
        counter.replies[QRY_CPS] = {50, 0, 0, 0};
        counter.replies[QRY_CPM] = {200, 11, 0, 0};
    };
    play(TURN); // the stopped counter a session starts with
    play(COUNT);
    poll(TICK_QUARTER);
    for (uint8_t s = 1; s <= 3; ++s) {
        values(static_cast<uint8_t>(s * 50), static_cast<uint8_t>(s * 20));
        poll(s == 2 ? TICK_FIVE : TICK_SECOND);
        ASSERT_EQ(rate_readings_count(), s);
        EXPECT_EQ(rate_reading(s - 1).elapsed, s * 50);
        EXPECT_EQ(rate_reading(s - 1).counts, s * 20);
        EXPECT_EQ(rate_reading(s - 1).cpm, 200 + 11 * 256);
        EXPECT_EQ(rate_reading(s - 1).run, 1);
    }
    poll(TICK_QUARTER);
    EXPECT_EQ(rate_readings_count(), 3) << "no reading at the quarter seconds";
    values(200, 90);
    play(FINISHED);
    ASSERT_EQ(acq.runs_done, 1);
    ASSERT_EQ(rate_readings_count(), 4) << "the count's final values";
    EXPECT_EQ(rate_reading(3).elapsed, 200);
    EXPECT_EQ(rate_reading(3).run, 1) << "under the run it became";

    play(RESET);
    play(COUNT);
    poll(TICK_QUARTER);
    values(50, 10);
    acq.link_disabled = true; // no query answers: the values are the last ones read
    poll(TICK_SECOND);
    EXPECT_EQ(rate_readings_count(), 4);
    play(NEW);
    EXPECT_EQ(rate_readings_count(), 0);
}
