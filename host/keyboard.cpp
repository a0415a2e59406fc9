// The BIOS-style keyboard buffer: a ring of 16 slots, of which 15 can hold a key, as the BIOS
// keeps its head and tail.
#include "host/keyboard.h"

#include <deque>

#include "host/internal.h"
#include "host/machine.h"
#include "host/video.h"

namespace {

// An Alt press or release among the keys: it comes before the key that goes into slot `at`.
struct AltEdge {
    int at;
    bool down;
};

// Written by the back ends (push, shift) and the program (read, flush). The Alt the program
// reads keeps its order with the keys however the window's events were batched into polls
// (one poll may hold Alt down, a key and Alt up together), as a program that looks all the
// time sees them on the PC:
// - the presses and releases of Alt wait among the keys; a key is read only after those
//   before it, and Alt reads as it was at that place;
// - a program watching Alt (one that looks at Alt before each key test, as the menu bar's
//   Alt loop does) sees each Alt state at least once, also the one after a key it read: a key
//   test that finds a press or release next finds no key, the next look takes it;
// - a program that tests for keys without looking (a dialog) passes over them unseen, and a
//   key typed with an Alt it had not seen held uses that Alt up: Alt reads released until it
//   goes down again, so its release is not taken for a lone Alt.
struct KeyboardState {
    uint16_t ring[KBD_DEPTH + 1] = {};
    uint8_t typed_shift[KBD_DEPTH + 1] = {}; // the shift state each buffered key was typed with
    int head = 0, tail = 0;
    uint8_t shift = 0;            // as the back end reports it
    bool alt_down = false;        // Alt as of the last edge given
    std::deque<AltEdge> edges;    // Alt presses and releases the program has not reached
    bool alt_view = false;        // Alt where the program is among the keys and edges
    bool viewed = true;           // a look has read alt_view since it was reached
    bool press_seen = false;      // a look has read Alt held since it last went down there
    bool just_looked = false;     // the last call of the program was a look
    bool alt_used_up = false;     // a key read with an unseen Alt: reads released
    bool close_requested = false; // the window's close button, until the program takes it
} kb;

// More edges than this before the program reads on (a long busy spell) are taken at once.
constexpr size_t MAX_EDGES = 64;

bool edge_next() {
    return !kb.edges.empty() && kb.edges.front().at == kb.head;
}

void take_edge() {
    kb.alt_view = kb.edges.front().down;
    if (kb.alt_view) kb.alt_used_up = kb.press_seen = false;
    kb.edges.pop_front();
    kb.viewed = false;
}

// A key test: true when an Alt edge comes before the next key and the program, watching
// Alt, is to see it first; a program not watching passes over it.
bool edge_holds_keys(bool watching) {
    if (!edge_next()) return false;
    if (watching) return true;
    while (edge_next()) take_edge();
    return false;
}

} // namespace

void keyboard_reset() {
    kb = KeyboardState{};
}

bool keyboard_empty() {
    return kb.head == kb.tail;
}

bool host_key_available() {
    const bool watching = kb.just_looked;
    kb.just_looked = false;
    host_service();
    if (edge_holds_keys(watching)) return false;
    if (!keyboard_empty()) return true;
    host_idle();
    if (edge_holds_keys(watching)) return false;
    return !keyboard_empty();
}

uint16_t host_key_peek() {
    return keyboard_empty() ? 0 : kb.ring[kb.head];
}

uint16_t host_key_read() {
    kb.just_looked = false;
    host_service();
    while (keyboard_empty()) host_idle();
    while (edge_next()) take_edge();
    uint16_t word = kb.ring[kb.head];
    const bool with_alt = kb.typed_shift[kb.head] & KBD_ALT;
    kb.head = (kb.head + 1) % (KBD_DEPTH + 1);
    if (with_alt && kb.alt_view && !kb.press_seen) kb.alt_used_up = true;
    kb.viewed = false;   // the Alt after the key is a state of its own
    host_video_answer(); // what the program draws next answers the key
    return word;
}

uint8_t host_key_shift() {
    host_service();
    if (edge_next() && kb.viewed) take_edge();
    kb.viewed = true;
    kb.just_looked = true;
    const bool alt = kb.alt_view && !kb.alt_used_up;
    if (alt) kb.press_seen = true;
    return uint8_t((kb.shift & ~KBD_ALT) | (alt ? KBD_ALT : 0));
}

void host_key_flush() {
    host_service();
    kb.head = kb.tail;
    while (!kb.edges.empty()) take_edge();
    kb.viewed = true;
}

// A flag read alone: the window's events come in with every other host call, and asking for
// the flag moves no simulated time.
bool host_close_taken() {
    bool requested = kb.close_requested;
    kb.close_requested = false;
    return requested;
}

bool host_close_pending() {
    return kb.close_requested;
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
    kb.tail = next;
}

void host_key_set_shift(uint8_t state) {
    const bool down = state & KBD_ALT;
    if (down != kb.alt_down) {
        kb.alt_down = down;
        if (kb.edges.size() >= MAX_EDGES) take_edge();
        kb.edges.push_back(AltEdge{kb.tail, down});
    }
    kb.shift = state;
}
