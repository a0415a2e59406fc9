// Code page 437 and Unicode, both ways.
#include "host/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Checks the two conversions between code page 437 and Unicode against fixed values and against
// each other. The pairs and the sweep over all 256 codes need both directions to agree. The later
// tests cover characters that only convert towards the code page, and those it lacks.
struct Pair {
    uint8_t code;
    uint32_t ch;
};
constexpr Pair PAIRS[] = {
    {0x01, 0x263A}, {0x03, 0x2665}, {0x10, 0x25BA}, {0x18, 0x2191}, {0x1F, 0x25BC}, {0x20, 0x0020},
    {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9}, {0x81, 0x00FC},
    {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xA9, 0x2310}, {0xAF, 0x00BB}, {0xB0, 0x2591}, {0xB3, 0x2502},
    {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE3, 0x03C0},
    {0xE6, 0x00B5}, {0xF8, 0x00B0}, {0xFD, 0x00B2}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
};

TEST(Cp437, KnownCharacters) {
    for (const Pair& p : PAIRS) {
        EXPECT_EQ(cp437_to_unicode(p.code), p.ch) << "code " << int(p.code);
        EXPECT_EQ(unicode_to_cp437(p.ch), p.code) << "U+" << std::hex << p.ch;
    }
}

TEST(Cp437, EveryCodeHasItsOwnCharacterAndComesBack) {
    std::set<uint32_t> seen;
    for (int c = 0; c < 256; ++c) {
        uint32_t u = cp437_to_unicode(uint8_t(c));
        // insert reports false for a character already in the set, so two codes sharing one
        // character fail here.
        EXPECT_TRUE(seen.insert(u).second) << "code " << c;
        EXPECT_EQ(unicode_to_cp437(u), c) << "code " << c;
    }
}

// 0x7F and 0x2302 both give code 0x7F, but that code converts back to 0x2302 alone.
TEST(Cp437, ControlCodesAndLookAlikes) {
    EXPECT_EQ(unicode_to_cp437(0x0D), 0x0D);
    EXPECT_EQ(unicode_to_cp437(0x1B), 0x1B);
    EXPECT_EQ(unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(unicode_to_cp437(0x03B2), 0xE1); // beta
    EXPECT_EQ(unicode_to_cp437(0x03BC), 0xE6); // mu
    EXPECT_EQ(unicode_to_cp437(0x2126), 0xEA); // ohm
}

TEST(Cp437, CharactersOutsideTheCodePage) {
    for (uint32_t u :
         {0x0080u, 0x00A4u, 0x00F8u, 0x0100u, 0x20ACu, 0xFFFDu, 0x1F600u, 0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(unicode_to_cp437(u), -1) << "U+" << std::hex << u;
}

} // namespace
