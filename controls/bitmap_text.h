// Text drawn pixel by pixel from the built-in 8x16 font, in one colour on a transparent
// background, with the hot-letter underline: the help viewer's title and the scroll bar's
// arrows.
#pragma once

// The built-in font: 256 glyphs of 16 rows, one byte a row, bit 7 the leftmost pixel.
const unsigned char* bitmap_font();

// Character i at x + 8i; a caret is not drawn and underlines the character after it.
void bitmap_text(int x, int y, const char* text, int colour);
// The glyph's 1 bits set pixels (x + column, y + row); its 0 bits leave the screen as it was.
void bitmap_char(int x, int y, int ch, int colour);
