// Keys typed while the acquisition cycle's queries hold the wire. A key that opens a pull-down
// is drawn at once, between the bytes, and the menu then opens the very same pull-down; a key
// whose command goes to the counter waits until the queries are over. Either way the queries'
// bytes and their times are those of the same session without the key. The whole program runs
// here on simulated time; the key comes at the moment the cycle's second has begun its queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/video.h"
#include "link/counter.h"
#include "link/tick.h"
#include "rundata/rundata.h"
#include "screen/board.h"
#include "state/acq_state.h"
#include "tests/app/program_session.h"
#include "tests/session/harness.h"
#include "window/win.h"

using session::WireByte;

namespace {

constexpr uint16_t WORD_ALT_F = 0x2100, WORD_ALT_S = 0x1F00; // scan code, no character
constexpr uint16_t WORD_ESC = 0x011B;
constexpr uint8_t STOP = 0x28, STATUS = 0x48;

// Whether the File pull-down's first entry stands in the character layer.
bool file_pulldown_drawn() {
    return cell_char(2, 2) == 'N' && cell_char(3, 2) == 'e' && cell_char(4, 2) == 'w';
}

// The top left of the picture, where the File title and its pull-down are drawn.
std::vector<uint8_t> menu_area() {
    std::vector<uint8_t> area;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 120; ++x) area.push_back(host_fb()[y * VIDEO_W + x]);
    return area;
}

// What a session saw of the key: when it was pressed, when the pull-down was first drawn, and
// the menu area then and once the menu had opened it for real.
struct Seen {
    int64_t pressed_us = -1;
    int64_t drawn_us = -1;
    bool drawn_before = false;
    std::vector<uint8_t> early, opened;
    int drawn_after_close = -1; // whether the pull-down was still there once the menu closed
};

// The index of the last byte of the queries going on at t: the counter's last reply byte to
// the first status query sent after t (a second's queries end with the status query), or the
// trace's size when there is none.
size_t queries_end(const std::vector<WireByte>& trace, double t_ms) {
    size_t i = 0;
    while (i < trace.size() &&
           !(trace[i].to_counter && trace[i].byte == STATUS && trace[i].ms > t_ms))
        ++i;
    return i + 5 < trace.size() ? i + 5 : trace.size(); // after the echo and four reply bytes
}

// Whether two traces hold the same bytes from the PC and as many from the counter, in the same
// order, up to the one at index `last`, at the same times but for the few microseconds the
// program spends on a key that woke it. What the counter replies may differ: it counts to the
// microsecond.
::testing::AssertionResult same_wire(const std::vector<WireByte>& a, const std::vector<WireByte>& b,
                                     size_t last) {
    if (last >= a.size() || last >= b.size())
        return ::testing::AssertionFailure() << "the traces end before byte " << last;
    for (size_t i = 0; i <= last; ++i)
        if (a[i].to_counter != b[i].to_counter || (a[i].to_counter && a[i].byte != b[i].byte) ||
            std::abs(a[i].ms - b[i].ms) > 0.05)
            return ::testing::AssertionFailure()
                   << "byte " << i << ": " << a[i].ms << (a[i].to_counter ? " > " : " < ")
                   << a[i].byte << " against " << b[i].ms << (b[i].to_counter ? " > " : " < ")
                   << b[i].byte;
    return ::testing::AssertionSuccess();
}

class KeysOnTheWire : public ProgramSession {
  protected:
    // A count without a preset time, stopped before the program is left; key (0: none) is
    // pressed at the first moment after 3 s at which the link waits inside a second's
    // queries. Returns the wire trace.
    std::vector<WireByte> run(uint16_t key, Seen& seen) {
        HostConfig cfg = session_config(
            "wait 500\nkey enter\nkey c\nwait 6000\nkey s\nwait 500\nkey esc\n", "time=0,hv=1000");
        host_start(cfg);
        rundata_init();
        host_add_due_source([key, &seen] {
            const bool in_second =
                tick_event == TICK_SECOND || tick_event == TICK_FIVE || tick_event == TICK_TEN;
            if (key != 0 && seen.pressed_us < 0 && host_now_us() > 3000000 &&
                acq.counter_status == 0 && in_second && timeout_active != 0) {
                seen.drawn_before = file_pulldown_drawn();
                host_key_push(key);
                seen.pressed_us = host_now_us();
                return seen.pressed_us; // the key wakes the machine, as a window event does
            } else if (seen.pressed_us >= 0 && seen.drawn_us < 0 && file_pulldown_drawn()) {
                seen.drawn_us = host_now_us();
                seen.early = menu_area();
            } else if (seen.opened.empty() && win_menu_active != 0) {
                seen.opened = menu_area();
                host_key_push(WORD_ESC); // the pull-down closes again
            } else if (!seen.opened.empty() && seen.drawn_after_close < 0 && win_menu_active == 0) {
                seen.drawn_after_close = file_pulldown_drawn();
            }
            return INT64_MAX;
        });
        EXPECT_EQ(pelkora_main({"pelkora"}), 3);
        host_shutdown(); // the trace is complete
        return session::read_trace("trace.txt");
    }

    // The session without a key and with key, and where the queries the key came in end.
    void press(uint16_t key) {
        Seen none;
        quiet = run(0, none);
        trace = run(key, seen);
        ASSERT_GE(seen.pressed_us, 0) << "no second's queries after 3 s";
        pressed_ms = seen.pressed_us / 1000.0;
        end = queries_end(trace, pressed_ms);
        ASSERT_LT(end, trace.size()) << "no status query after the key";
        end_ms = trace[end].ms;
    }

    Seen seen;
    std::vector<WireByte> trace, quiet;
    size_t end = 0; // the index of the queries' last byte
    double pressed_ms = 0, end_ms = 0;
};

} // namespace

TEST_F(KeysOnTheWire, APullDownKeyIsDrawnBetweenTheBytesAndTheMenuOpensTheSame) {
    ASSERT_NO_FATAL_FAILURE(press(WORD_ALT_F));
    EXPECT_FALSE(seen.drawn_before);
    ASSERT_GE(seen.drawn_us, 0) << "the pull-down was never drawn";
    EXPECT_LT(seen.drawn_us / 1000.0, end_ms) << "the pull-down waited for the queries";
    EXPECT_LT(seen.drawn_us - seen.pressed_us, 1000) << "not within a millisecond";
    ASSERT_FALSE(seen.opened.empty()) << "the menu never opened the pull-down";
    EXPECT_EQ(seen.early, seen.opened) << "the early pull-down is not the menu's own";
    EXPECT_EQ(seen.drawn_after_close, 0) << "the pull-down stayed after the menu closed";
    EXPECT_TRUE(same_wire(trace, quiet, end)) << "the queries changed on the wire";
}

TEST_F(KeysOnTheWire, AStopKeyGoesOutOnlyAfterTheQueriesThatHeldTheWire) {
    ASSERT_NO_FATAL_FAILURE(press(WORD_ALT_S));
    double stop_ms = -1;
    for (const WireByte& b : trace)
        if (b.to_counter && b.byte == STOP && stop_ms < 0) stop_ms = b.ms;
    ASSERT_GT(stop_ms, pressed_ms) << "Stop never went out";
    EXPECT_GT(stop_ms, end_ms) << "Stop went out in the middle of the queries";
    EXPECT_LT(stop_ms - end_ms, 5.0) << "Stop waited longer than the queries";
    EXPECT_TRUE(same_wire(trace, quiet, end)) << "the queries changed on the wire";
    EXPECT_EQ(seen.drawn_us, -1) << "a key with a command drew a pull-down";
}
