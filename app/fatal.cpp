/*
 * Keeps the timer tick vector found at start and writes it back before the process ends; if none
 * was saved, only the write is skipped.
 */
#include "app/fatal.h"

#include "app/startup.h"
#include "host/clock.h"
#include "host/machine.h"

namespace {
TickVector saved_timer_vector = nullptr; // interrupt vector 0x1C as found at start
}

void save_timer_vector() {
    saved_timer_vector = host_tick_vector_get();
}

void restore_timer_vector() {
    if (!saved_timer_vector) return;
    // Interrupts are off so that no tick arrives during the change.
    host_irq_disable();
    host_tick_vector_set(saved_timer_vector);
    host_irq_enable();
}

[[noreturn]] void fatal_exit(int status) {
    restore_timer_vector();
    host_exit(status);
}
