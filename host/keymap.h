// Key words of the machine's keyboard: BIOS scan code << 8 | character code, for printable
// characters (with Shift, Ctrl and Alt), the named keys and the function keys.
#pragma once
#include <cstdint>

constexpr int KEYMOD_SHIFT = 1, KEYMOD_CTRL = 2, KEYMOD_ALT = 4;

// A printable CP437 character as typed (Shift already in the character): its key word, the scan
// code from its place on the US keyboard (0 for characters that have none).
uint16_t keymap_char(uint8_t ch);
// Ctrl or Alt with a letter, digit or punctuation key named by its unshifted character;
// 0 when the BIOS gives no word for it.
uint16_t keymap_chord(uint8_t ch, int mods);
// A named key (Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Home, End, Delete, Insert,
// PgUp, PgDn, F1..F10, Space; any case) with modifiers; 0 when unknown.
uint16_t keymap_named(const char* name, int mods);
