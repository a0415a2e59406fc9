/*
 * Handles the last steps before the process ends, with save_timer_vector needed first: until it
 * runs, the stored vector is null and restore_timer_vector changes nothing.
 */
#include "screen/fatal.h"

#include "host/clock.h"
#include "host/machine.h"
#include "input/input.h"
#include "screen/board.h"

namespace {
TickVector saved_timer_vector = nullptr; // interrupt vector 0x1C as found at start
}

void error_screen_clear() {
    VisiblePointerOff off;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_cols; ++c)
            cell_put(static_cast<int16_t>(c), static_cast<int16_t>(r), fill_char, 7);
}

void save_timer_vector() {
    saved_timer_vector = host_tick_vector_get();
}

void restore_timer_vector() {
    if (!saved_timer_vector) return;
    // No tick can be delivered while the vector is being replaced.
    host_irq_disable();
    host_tick_vector_set(saved_timer_vector);
    host_irq_enable();
}

[[noreturn]] void fatal_exit(int status) {
    restore_timer_vector();
    host_exit(status);
}
