// Bitmap text in the built-in font.
#include "controls/bitmap_text.h"

#include "host/video.h"
#include "input/input.h"
#include "screen/board.h"
#include "screen/vga.h"

// Draws strings by setting screen pixels straight from the host's 16-row font: the string routine
// steps along the text and hands each visible character to the glyph routine.
const unsigned char* bitmap_font() {
    return host_font(16);
}

void bitmap_char(int x, int y, int ch, int colour) {
    // Masking keeps the index within the 256 glyphs; 'A', 65, starts at byte 1040.
    const unsigned char* glyph = bitmap_font() + 16 * (ch & 0xFF);
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 8; ++col) {
            if (glyph[row] & (0x80 >> col)) vga_pixel(x + col, y + row, colour);
        }
    }
}

void bitmap_text(int x, int y, const char* text, int colour) {
    VisiblePointerOff off;
    int k = 0;
    bool hot = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '^') {
            hot = true;
            continue;
        }
        bitmap_char(x + 8 * k, y, static_cast<unsigned char>(*p), colour);
        if (hot) draw_line_raw(x + 8 * k, y + 13, x + 8 * k + 6, y + 13, colour);
        hot = false;
        ++k;
    }
}
