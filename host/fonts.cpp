// The CP437 glyph tables, generated at build time from the system's console fonts.
#include "host/video.h"

#include "font_tables.h"

const uint8_t* host_font(int height) {
    switch (height) {
    case 16: return FONT_8X16;
    case 14: return FONT_8X14;
    case 8: return FONT_8X8;
    default: return nullptr; // no table of that height
    }
}
