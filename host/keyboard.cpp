// The BIOS-style keyboard buffer: a ring of 16 slots, of which 15 can hold a key, as the BIOS
// keeps its head and tail.
#include "host/keyboard.h"

#include "host/internal.h"
#include "host/machine.h"

namespace {

// Written by the back ends (push, shift) and the program (read, flush).
struct KeyboardState {
    uint16_t ring[KBD_DEPTH + 1] = {};
    int head = 0, tail = 0;
    uint8_t shift = 0;
    bool close_requested = false; // the window's close button, until the program takes it
} kb;

} // namespace

void keyboard_reset() {
    kb = KeyboardState{};
}

bool keyboard_empty() {
    return kb.head == kb.tail;
}

bool host_key_available() {
    host_service();
    if (!keyboard_empty()) return true;
    host_idle();
    return !keyboard_empty();
}

uint16_t host_key_read() {
    host_service();
    while (keyboard_empty()) host_idle();
    uint16_t word = kb.ring[kb.head];
    kb.head = (kb.head + 1) % (KBD_DEPTH + 1);
    return word;
}

uint8_t host_key_shift() {
    host_service();
    return kb.shift;
}

void host_key_flush() {
    host_service();
    kb.head = kb.tail;
}

// A flag read alone: the window's events come in with every other host call, and asking for
// the flag moves no simulated time.
bool host_close_taken() {
    bool requested = kb.close_requested;
    kb.close_requested = false;
    return requested;
}

void host_close_request() {
    kb.close_requested = true;
}

void host_key_push(uint16_t word) {
    int next = (kb.tail + 1) % (KBD_DEPTH + 1);
    if (next == kb.head) return; // full: the BIOS beeps and drops the key
    kb.ring[kb.tail] = word;
    kb.tail = next;
}

void host_key_set_shift(uint8_t state) {
    kb.shift = state;
}
