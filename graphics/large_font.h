// The LARGE font's data as the build generates it from an outline font: printable ASCII
// glyphs, each a set of closed contours already flattened into straight segments, in the
// source font's own units (y upwards from the baseline).
#pragma once
#include <cstdint>

constexpr int LARGE_FIRST_CHAR = 32;
constexpr int LARGE_CHAR_COUNT = 95; // ' ' .. '~'

struct LargeGlyph {
    int16_t advance;        // pen advance in font units
    uint16_t first_contour; // index into contour_ends
    uint16_t contour_count;
};

struct LargeFontData {
    int units_per_em;             // 0 when the font could not be read at build time
    int cap_height;               // height of "H" in font units
    int ascender, descender;      // the line's extent above and below the baseline (descender < 0)
    const LargeGlyph* glyphs;     // LARGE_CHAR_COUNT entries, or null
    const uint32_t* contour_ends; // one past the last point of each contour
    const int16_t* points;        // x, y pairs
};

extern const LargeFontData LARGE_FONT_DATA; // generated at build time
