// Code page 437: the machine's character set. The glyph tables are built from it and the
// window's typed text is turned into it.
#pragma once
#include <cstdint>

// The Unicode character of a CP437 code. Codes 1..31 and 127 are their graphic symbols
// (1 is U+263A, 127 is U+2302), as the video BIOS draws them; code 0 is U+0000 (blank).
uint32_t cp437_to_unicode(uint8_t code);
// The CP437 code of a Unicode character, -1 when the code page has none. Besides the table's
// own characters, U+0000..U+001F and U+007F stand for themselves and a few look-alikes
// (Greek beta, micro, ohm) map to the characters that served for them.
int unicode_to_cp437(uint32_t ch);
