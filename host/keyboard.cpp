// The BIOS-style keyboard buffer: a ring of 16 slots, of which 15 can hold a key, as the BIOS
// keeps its head and tail.
#include "host/keyboard.h"

#include "host/internal.h"
#include "host/machine.h"

namespace {

// Written by the back ends (push, shift) and the program (read, flush).
struct KeyboardState {
    uint16_t ring[KBD_DEPTH + 1] = {};
    uint8_t typed_shift[KBD_DEPTH + 1] = {}; // the shift state each buffered key was typed with
    int head = 0, tail = 0;
    uint8_t shift = 0;
    // Alt went up while a key typed with it was still unread: the program sees the release
    // once after it has read that key, as it would had the events come one at a time.
    bool alt_release_late = false;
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
    const bool with_alt = kb.typed_shift[kb.head] & KBD_ALT;
    kb.head = (kb.head + 1) % (KBD_DEPTH + 1);
    if (with_alt && !(kb.shift & KBD_ALT)) kb.alt_release_late = true;
    return word;
}

uint8_t host_key_shift() {
    host_service();
    // A key typed with Alt reads as typed with Alt however the window's events were batched:
    // while it is unread, Alt is held.
    if (!keyboard_empty() && (kb.typed_shift[kb.head] & KBD_ALT)) return kb.shift | KBD_ALT;
    if (kb.alt_release_late) {
        kb.alt_release_late = false;
        return kb.shift | KBD_ALT;
    }
    return kb.shift;
}

void host_key_flush() {
    host_service();
    kb.head = kb.tail;
    kb.alt_release_late = false;
}

void host_key_push(uint16_t word) {
    host_key_push(word, kb.shift);
}

void host_key_push(uint16_t word, uint8_t typed_shift) {
    int next = (kb.tail + 1) % (KBD_DEPTH + 1);
    if (next == kb.head) return; // full: the BIOS beeps and drops the key
    kb.ring[kb.tail] = word;
    kb.typed_shift[kb.tail] = typed_shift;
    kb.tail = next;
}

void host_key_set_shift(uint8_t state) {
    kb.shift = state;
}
