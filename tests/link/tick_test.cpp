// The timer tick: the event grid, the pause countdown, the link time-out and the chain to the
// handler that was there before.
#include <vector>

#include "fixture.h"
#include "host/clock.h"
#include "host/machine.h"
#include "link/tick.h"

namespace {

// What the handler left after one tick, seen by the previous handler it chains to.
struct TickRecord {
    int64_t tick;
    uint16_t event;
    uint16_t pause;
};
std::vector<TickRecord> records;

// Stands in for the handler that held the vector before: records and takes the event.
void recording_vector() {
    records.push_back({host_ticks(), tick_event, pause_countdown});
    tick_event = TICK_NONE;
}

class TickTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        records.clear();
        // Hook the recorder underneath the tick handler, as a resident program would be.
        host_tick_vector_set(recording_vector);
        tick_install();
    }
    // The events posted, in order, leaving out ticks without one.
    static std::vector<TickRecord> posted() {
        std::vector<TickRecord> out;
        for (const TickRecord& r : records)
            if (r.event != TICK_NONE) out.push_back(r);
        return out;
    }
};

} // namespace

TEST_F(TickTest, FirstSecondIsFourQuartersOnTicksFiveTenFourteenNineteen) {
    run_ticks(19);
    std::vector<TickRecord> ev = posted();
    ASSERT_EQ(ev.size(), 4u);
    const int64_t start = records.front().tick - 1;
    const int64_t ticks[] = {5, 10, 14, 19};
    const uint16_t kinds[] = {TICK_QUARTER, TICK_QUARTER, TICK_QUARTER, TICK_SECOND};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ev[i].tick - start, ticks[i]) << "event " << i;
        EXPECT_EQ(ev[i].event, kinds[i]) << "event " << i;
    }
}

TEST_F(TickTest, TenthSecondsPostTenFifthSecondsPostFiveOthersSecond) {
    // 120 quarters end on tick 547 (546.2 ticks of 54.92 ms).
    run_ticks(547);
    std::vector<TickRecord> ev = posted();
    ASSERT_EQ(ev.size(), 120u);
    int second = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (i % 4 != 3) {
            EXPECT_EQ(ev[i].event, TICK_QUARTER) << "quarter event " << i;
            continue;
        }
        ++second;
        const uint16_t want =
            second % 10 == 0 ? TICK_TEN : (second % 5 == 0 ? TICK_FIVE : TICK_SECOND);
        EXPECT_EQ(ev[i].event, want) << "second " << second;
    }
    EXPECT_EQ(second, 30);
}

TEST_F(TickTest, QuartersComeFourOrFiveTicksApart) {
    run_ticks(2000);
    std::vector<TickRecord> ev = posted();
    ASSERT_GT(ev.size(), 100u);
    for (size_t i = 1; i < ev.size(); ++i) {
        const int64_t gap = ev[i].tick - ev[i - 1].tick;
        EXPECT_TRUE(gap == 4 || gap == 5) << "gap " << gap << " before event " << i;
    }
    // 2000 ticks are 109.85 s: 439 quarters on the 250 ms grid.
    EXPECT_EQ(ev.size(), 439u);
}

TEST_F(TickTest, PauseCountdownStepsOncePerSecondAndStopsAtZero) {
    struct Case {
        uint16_t start;
        std::vector<uint16_t> after_seconds; // the countdown after seconds 1, 2, ...
    };
    const Case cases[] = {
        {0, {0, 0, 0}},
        {3, {2, 1, 0, 0, 0}},
        {1, {0, 0}},
    };
    for (const Case& c : cases) {
        records.clear();
        tick_install(); // a fresh grid: the recorder stays underneath
        pause_countdown = c.start;
        run_ticks(static_cast<int>(c.after_seconds.size()) * 19 + 1);
        std::vector<uint16_t> seen;
        for (const TickRecord& r : posted())
            if (r.event != TICK_QUARTER && seen.size() < c.after_seconds.size())
                seen.push_back(r.pause);
        EXPECT_EQ(seen, c.after_seconds) << "start " << c.start;
        EXPECT_LE(pause_countdown, c.start) << "start " << c.start;
    }
}

TEST_F(TickTest, TimeoutCountsDownOnlyWhileActive) {
    timeout_ticks = 10;
    timeout_active = 1;
    run_ticks(4);
    EXPECT_EQ(timeout_ticks, 6);
    timeout_active = 0;
    run_ticks(4);
    EXPECT_EQ(timeout_ticks, 6);
    timeout_active = 1;
    run_ticks(8);
    EXPECT_EQ(timeout_ticks, -2); // the waits test for 0 or below
}

TEST_F(TickTest, ChainsToThePreviousVectorOnEveryTick) {
    EXPECT_EQ(host_tick_vector_get(), &tick_handler);
    run_ticks(37);
    ASSERT_EQ(records.size(), 37u);
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_EQ(records[i].tick, records[i - 1].tick + 1) << "tick " << i;
}

TEST_F(TickTest, InstallKeepsTheSharedWordsAndRestartsTheGrid) {
    run_ticks(12); // two quarters in, part of the way to the third
    pause_countdown = 7;
    timeout_ticks = 5;
    tick_event = TICK_QUARTER;
    tick_install();
    EXPECT_EQ(pause_countdown, 7);
    EXPECT_EQ(timeout_ticks, 5);
    EXPECT_EQ(tick_event, TICK_QUARTER);
    tick_event = TICK_NONE;
    records.clear();
    run_ticks(19);
    std::vector<TickRecord> ev = posted();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev.front().tick - records.front().tick + 1, 5);
    EXPECT_EQ(ev.back().event, TICK_SECOND);
}

TEST_F(TickTest, RestoringTheSavedVectorRemovesTheHook) {
    host_tick_vector_set(recording_vector); // what the exit path writes back
    run_ticks(19);
    ASSERT_EQ(records.size(), 19u);
    for (const TickRecord& r : records) EXPECT_EQ(r.event, TICK_NONE);
}

namespace {

// The handler alone on the vector, over the machine's own: the idle machine is to wake only
// for the ticks on which it does work, and to have delivered every tick by then.
class TickWakeTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // Past the script's first command, which wakes the machine too; then a fresh grid.
        host_advance_to(300000);
        host_service();
        tick_install();
    }
    // The tick count at each of the next n wake-ups of an idle machine, with the event posted.
    static std::vector<TickRecord> wakes(int n) {
        std::vector<TickRecord> out;
        for (int i = 0; i < n; ++i) {
            host_idle();
            out.push_back({host_ticks(), tick_event, pause_countdown});
            tick_event = TICK_NONE;
        }
        return out;
    }
};

} // namespace

TEST_F(TickWakeTest, AnIdleMachineWakesOnTheQuarterTicksOnly) {
    const int64_t start = host_ticks();
    const std::vector<TickRecord> seen = wakes(8);
    const int64_t quarters[] = {5, 10, 14, 19, 23, 28, 32, 37};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].tick - start, quarters[i]) << "wake-up " << i;
        EXPECT_NE(seen[i].event, TICK_NONE) << "wake-up " << i;
    }
    EXPECT_EQ(seen[3].event, TICK_SECOND);
}

TEST_F(TickWakeTest, AnIdleMachineWakesWhenTheLinkTimeOutRunsOut) {
    struct Case {
        int16_t timeout; // ticks left when the wait begins
        int64_t wake;    // the tick of the first wake-up
        int16_t left;    // timeout_ticks then
    };
    const Case cases[] = {{2, 2, 0}, {1, 1, 0}, {0, 1, -1}, {-3, 1, -4}, {7, 5, 2}};
    for (const Case& c : cases) {
        tick_install(); // a fresh grid: the next quarter is five ticks away
        const int64_t start = host_ticks();
        timeout_ticks = c.timeout;
        timeout_active = 1;
        const std::vector<TickRecord> seen = wakes(1);
        EXPECT_EQ(seen[0].tick - start, c.wake) << "time-out " << c.timeout;
        EXPECT_EQ(timeout_ticks, c.left) << "time-out " << c.timeout;
        timeout_active = 0;
    }
}

TEST_F(TickWakeTest, APollerOfTheClockIsWokenOnTheNextTick) {
    const int64_t start = host_ticks();
    host_poll_each_tick();
    EXPECT_EQ(wakes(1)[0].tick - start, 1);
    EXPECT_EQ(wakes(1)[0].tick - start, 5); // asked for once, not from then on
}

TEST_F(TickWakeTest, AChainedHandlerWithoutAnAccountIsWokenForOnEveryTick) {
    host_tick_vector_set(recording_vector);
    tick_install();
    records.clear();
    const int64_t start = host_ticks();
    const std::vector<TickRecord> seen = wakes(3);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].tick - start, int64_t(i) + 1);
}
