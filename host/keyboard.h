// Keyboard: the BIOS-style buffer of 16-bit key words (scan code << 8 | character), 15 keys
// deep, and the shift-state byte. Filled by the window back end or the session script. Also
// the window's close button, which is no key: the program asks whether it was pressed.
#pragma once
#include <cstdint>

constexpr int KBD_DEPTH = 15;
constexpr uint8_t KBD_SHIFT_RIGHT = 0x01, KBD_SHIFT_LEFT = 0x02, KBD_CTRL = 0x04, KBD_ALT = 0x08;

bool host_key_available(); // DOS function 0Bh: a key word is waiting (an empty test is idle)
// The next key word waiting, left in the buffer, or 0 when none. A look alone: it moves no
// simulated time, so a wait may look on every turn and keep its timing.
uint16_t host_key_peek();
uint16_t host_key_read();  // BIOS function 00h: takes the next key word, waiting for one
uint8_t host_key_shift();  // BIOS function 02h: the shift-state byte
void host_key_flush();     // empties the buffer (the head and tail set equal)
bool host_close_taken();   // whether the window was asked to close since the last call
bool host_close_pending(); // the same, leaving the request for host_close_taken

// For the back ends: a key word into the buffer (dropped when it is full) with the shift state
// it was typed with (by default the one in force), and the shift state. The Alt the program
// reads keeps its order with the keys however the window's events were polled: its presses
// and releases wait among the keys, and a program that looks at Alt before each key test sees
// every one of them, as it would on the PC (see keyboard.cpp).
void host_key_push(uint16_t word);
void host_key_push(uint16_t word, uint8_t typed_shift);
void host_key_set_shift(uint8_t state);
void host_close_request(); // the close button, or the desktop asking the program to end
