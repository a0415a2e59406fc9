// Keyboard: the BIOS-style buffer of 16-bit key words (scan code << 8 | character), 15 keys
// deep, and the shift-state byte. Filled by the window back end or the session script.
#pragma once
#include <cstdint>

constexpr int KBD_DEPTH = 15;
constexpr uint8_t KBD_SHIFT_RIGHT = 0x01, KBD_SHIFT_LEFT = 0x02, KBD_CTRL = 0x04, KBD_ALT = 0x08;

bool host_key_available(); // DOS function 0Bh: a key word is waiting (an empty test is idle)
uint16_t host_key_read();  // BIOS function 00h: takes the next key word, waiting for one
uint8_t host_key_shift();  // BIOS function 02h: the shift-state byte
void host_key_flush();     // empties the buffer (the head and tail set equal)

// For the back ends: a key word into the buffer (dropped when it is full) with the shift state
// it was typed with (by default the one in force), and the shift state. While a key typed
// with Alt is unread, and once more after it is read when Alt went up meanwhile, the shift
// state reads Alt held: the key and the release keep their order however they were polled.
void host_key_push(uint16_t word);
void host_key_push(uint16_t word, uint8_t typed_shift);
void host_key_set_shift(uint8_t state);
