// The BIOS-style keyboard buffer: a ring of 16 slots, of which 15 can hold a key, as the BIOS
// keeps its head and tail.
#include "host/keyboard.h"

#include "host/clock.h"
#include "host/internal.h"
#include "host/machine.h"

namespace {

// Written by the back ends (push, shift) and the program (read, flush). The Alt state the
// program reads follows the keys in the order they were typed, however the window's events
// were batched into polls (one poll may hold Alt down, a key and Alt up together):
// - while the next key to read was typed with Alt, Alt reads held;
// - Alt tapped alone within one poll reads held once, if the program is watching Alt;
// - a key typed with Alt that the program read before it had seen Alt held (both came in
//   the poll of that read) used that Alt up: Alt reads released until it goes up, so the
//   release is not taken for a lone Alt.
struct KeyboardState {
    uint16_t ring[KBD_DEPTH + 1] = {};
    uint8_t typed_shift[KBD_DEPTH + 1] = {}; // the shift state each buffered key was typed with
    int head = 0, tail = 0;
    uint8_t shift = 0;               // as the back end reports it
    bool alt_seen = false;           // the program has seen Alt held since it went down
    bool alt_chord = false;          // a key was typed with Alt since it went down
    bool alt_tap_late = false;       // a lone tap the program is still to see
    bool alt_used_up = false;        // read with a key before it was seen: reads released
    int64_t last_look_us = -1000000; // when the program last read the shift state
    bool close_requested = false;    // the window's close button, until the program takes it
} kb;

// A program that read the shift state this recently is watching Alt (the menu bar looks at
// every turn of the main loop, which waits at most a timer tick between turns); one that has
// not (a dialog reading keys) never sees a tap, as on the PC.
constexpr int64_t WATCHING_US = 200000;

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
    if (with_alt && (kb.shift & KBD_ALT) && !kb.alt_seen) kb.alt_used_up = true;
    return word;
}

uint8_t host_key_shift() {
    host_service();
    uint8_t state = kb.alt_used_up ? uint8_t(kb.shift & ~KBD_ALT) : kb.shift;
    if (!keyboard_empty() && (kb.typed_shift[kb.head] & KBD_ALT)) {
        state |= KBD_ALT;
    } else if (kb.alt_tap_late) {
        kb.alt_tap_late = false;
        state |= KBD_ALT;
    }
    if (state & KBD_ALT) kb.alt_seen = true;
    kb.last_look_us = host_now_us();
    return state;
}

void host_key_flush() {
    host_service();
    kb.head = kb.tail;
    kb.alt_tap_late = false;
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
    host_key_push(word, kb.shift);
}

void host_key_push(uint16_t word, uint8_t typed_shift) {
    int next = (kb.tail + 1) % (KBD_DEPTH + 1);
    if (next == kb.head) return; // full: the BIOS beeps and drops the key
    kb.ring[kb.tail] = word;
    kb.typed_shift[kb.tail] = typed_shift;
    if (typed_shift & KBD_ALT) kb.alt_chord = true;
    kb.tail = next;
}

void host_key_set_shift(uint8_t state) {
    const bool was = kb.shift & KBD_ALT, now = state & KBD_ALT;
    if (!was && now) kb.alt_seen = kb.alt_chord = kb.alt_used_up = false;
    if (was && !now) {
        if (!kb.alt_seen && !kb.alt_chord && host_now_us() - kb.last_look_us < WATCHING_US)
            kb.alt_tap_late = true;
        kb.alt_used_up = false;
    }
    kb.shift = state;
}
