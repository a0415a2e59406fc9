#include "link/tick.h"

#include <algorithm>

#include "host/clock.h"
#include "host/machine.h"

uint16_t tick_event = TICK_NONE;
uint16_t pause_countdown = 0;
int16_t timeout_ticks = 0;
uint16_t timeout_active = 0;

namespace {

// The handler's own state: written only by tick_handler, cleared by tick_install.
struct TickState {
    uint32_t accumulator = 0;      // 10 ns units since the last quarter-second event
    uint16_t quarters = 0;         // quarter seconds within the current second, 0..3
    uint16_t fives = 0;            // seconds within the current five, 0..4
    uint16_t tens = 0;             // seconds within the current ten, 0..9
    TickVector previous = nullptr; // the vector found at installation
};

TickState tick;

void second_step() {
    tick_event = TICK_SECOND;
    if (pause_countdown > 0) --pause_countdown;
    if (++tick.fives == 5) {
        tick.fives = 0;
        tick_event = TICK_FIVE;
    }
    // The counters start together: every tenth second posts TICK_TEN rather than TICK_FIVE.
    if (++tick.tens == 10) {
        tick.tens = 0;
        tick_event = TICK_TEN;
    }
}

void quarter_step() {
    tick_event = TICK_QUARTER;
    if (++tick.quarters == 4) {
        tick.quarters = 0;
        second_step();
    }
}

// Ticks from now to the next one with work: the next quarter-second event, the link's
// time-out running out, or work of the handler chained to. The ticks between only move the
// counts on, which their delivery on waking does just the same.
int64_t tick_work() {
    int64_t ahead = (TICK_QUARTER_PERIOD - tick.accumulator + TICK_INCREMENT - 1) / TICK_INCREMENT;
    if (timeout_active != 0) ahead = std::min<int64_t>(ahead, std::max<int16_t>(timeout_ticks, 1));
    return std::min(ahead, host_tick_work(tick.previous));
}

} // namespace

void tick_init() {
    tick = TickState{};
    tick_event = TICK_NONE;
    pause_countdown = 0;
    timeout_ticks = 0;
    timeout_active = 0;
}

void tick_install() {
    tick.accumulator = 0;
    tick.quarters = 0;
    tick.fives = 0;
    tick.tens = 0;
    host_irq_disable();
    // Installed again, the handler keeps the vector it found the first time: chaining to
    // itself would never end.
    const TickVector current = host_tick_vector_get();
    if (current != tick_handler) tick.previous = current;
    host_tick_work_set(tick_handler, tick_work);
    host_tick_vector_set(tick_handler);
    host_irq_enable();
}

void tick_handler() {
    tick.accumulator += TICK_INCREMENT;
    // The increment is below the quarter period, so one subtraction is always enough.
    if (tick.accumulator >= TICK_QUARTER_PERIOD) {
        tick.accumulator -= TICK_QUARTER_PERIOD;
        quarter_step();
    }
    if (timeout_active != 0) timeout_ticks = static_cast<int16_t>(timeout_ticks - 1);
    // Other users of the tick keep working only if the chain goes on.
    if (tick.previous != nullptr) tick.previous();
}
