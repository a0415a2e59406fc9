// The CP437 glyph tables built from the console fonts.
#include "host/video.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int HEIGHTS[] = {16, 14, 8};

std::vector<uint8_t> glyph(int height, int code) {
    const uint8_t* t = host_font(height);
    return std::vector<uint8_t>(t + code * height, t + (code + 1) * height);
}

bool blank(const std::vector<uint8_t>& g) {
    for (uint8_t row : g)
        if (row) return false;
    return true;
}

std::string picture(const std::vector<uint8_t>& g) {
    std::string s;
    for (uint8_t row : g) {
        s += '\n';
        for (int b = 7; b >= 0; --b) s += (row >> b & 1) ? '#' : '.';
    }
    return s;
}

// Rows that are set across the whole cell; every other row must be empty.
std::vector<int> full_rows_only(const std::vector<uint8_t>& g) {
    std::vector<int> rows;
    for (size_t r = 0; r < g.size(); ++r) {
        if (g[r] == 0xFF)
            rows.push_back(int(r));
        else if (g[r] != 0)
            return {-1};
    }
    return rows;
}

// First and last row with ink.
std::pair<int, int> ink_rows(const std::vector<uint8_t>& g) {
    int first = -1, last = -1;
    for (size_t r = 0; r < g.size(); ++r) {
        if (!g[r]) continue;
        if (first < 0) first = int(r);
        last = int(r);
    }
    return {first, last};
}

class FontTable : public ::testing::TestWithParam<int> {};

TEST_P(FontTable, BlankCharactersAreBlank) {
    for (int code : {0, 32, 255})
        EXPECT_TRUE(blank(glyph(GetParam(), code)))
            << "code " << code << picture(glyph(GetParam(), code));
}

TEST_P(FontTable, EveryOtherCharacterHasInk) {
    for (int code = 1; code < 255; ++code) {
        if (code == 32) continue;
        EXPECT_FALSE(blank(glyph(GetParam(), code))) << "code " << code;
    }
}

// No character stands in for another (a single line for a double one, say).
TEST_P(FontTable, GlyphsWithInkAreAllDifferent) {
    std::set<std::vector<uint8_t>> seen;
    for (int code = 1; code < 255; ++code) {
        if (code == 32) continue;
        EXPECT_TRUE(seen.insert(glyph(GetParam(), code)).second)
            << "code " << code << " repeats another glyph" << picture(glyph(GetParam(), code));
    }
}

TEST_P(FontTable, BlockCharacters) {
    const int h = GetParam();
    std::vector<uint8_t> full(size_t(h), 0xFF), left(size_t(h), 0xF0), right(size_t(h), 0x0F);
    EXPECT_EQ(glyph(h, 219), full) << picture(glyph(h, 219));
    EXPECT_EQ(glyph(h, 221), left) << picture(glyph(h, 221));
    EXPECT_EQ(glyph(h, 222), right) << picture(glyph(h, 222));
    // Lower and upper half blocks: full rows at the bottom, resp. the top, and nothing else.
    std::vector<int> lower = full_rows_only(glyph(h, 220)), upper = full_rows_only(glyph(h, 223));
    ASSERT_FALSE(lower.empty());
    ASSERT_FALSE(upper.empty());
    EXPECT_EQ(lower.back(), h - 1) << picture(glyph(h, 220));
    EXPECT_EQ(upper.front(), 0) << picture(glyph(h, 223));
    EXPECT_EQ(int(lower.size() + upper.size()), h);
}

TEST_P(FontTable, HorizontalBoxLines) {
    const int h = GetParam();
    std::vector<int> single = full_rows_only(glyph(h, 196)); // ─
    ASSERT_EQ(single.size(), 1u) << picture(glyph(h, 196));
    EXPECT_GT(single[0], 0);
    EXPECT_LT(single[0], h - 1);
    std::vector<int> dbl = full_rows_only(glyph(h, 205)); // ═: two lines with a gap
    ASSERT_EQ(dbl.size(), 2u) << picture(glyph(h, 205));
    EXPECT_GT(dbl[1] - dbl[0], 1) << picture(glyph(h, 205));
}

TEST_P(FontTable, VerticalBoxLines) {
    const int h = GetParam();
    for (int code : {179, 186}) { // │ ║: the same row from top to bottom
        std::vector<uint8_t> g = glyph(h, code);
        EXPECT_EQ(g, std::vector<uint8_t>(size_t(h), g[0])) << "code " << code << picture(g);
        EXPECT_EQ(std::popcount(g[0]), code == 179 ? 2 : 4) << "code " << code << picture(g);
    }
}

TEST_P(FontTable, LetterShapes) {
    const int h = GetParam();
    std::vector<uint8_t> a = glyph(h, 'A');
    auto [top, base] = ink_rows(a);
    EXPECT_TRUE(a[size_t(h - 1)] == 0) << picture(a);
    if (h > 8) {
        EXPECT_GE(top, 2) << "rows blank at the top" << picture(a);
    }
    // The cross bar: a wide row in the middle of the letter.
    bool bar = false;
    for (int r = top + 2; r < base; ++r) bar = bar || std::popcount(a[size_t(r)]) >= 5;
    EXPECT_TRUE(bar) << picture(a);
    // 'g' reaches below the base line of 'A', 'a' does not.
    EXPECT_GT(ink_rows(glyph(h, 'g')).second, base) << picture(glyph(h, 'g'));
    EXPECT_EQ(ink_rows(glyph(h, 'a')).second, base) << picture(glyph(h, 'a'));
}

TEST_P(FontTable, ArrowsPointUpAndDown) {
    const int h = GetParam();
    // The widest row of the arrow head lies before the middle of the ink for 24 (up) and
    // after it for 25 (down).
    for (int code : {24, 25}) {
        std::vector<uint8_t> g = glyph(h, code);
        auto [first, last] = ink_rows(g);
        int widest = first;
        for (int r = first; r <= last; ++r)
            if (std::popcount(g[size_t(r)]) > std::popcount(g[size_t(widest)])) widest = r;
        if (code == 24)
            EXPECT_LT(2 * widest, first + last) << picture(g);
        else
            EXPECT_GT(2 * widest, first + last) << picture(g);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, FontTable, ::testing::ValuesIn(HEIGHTS),
                         [](const auto& info) { return "h" + std::to_string(info.param); });

TEST(Fonts, OnlyTheThreeHeightsHaveTables) {
    for (int h : {0, 9, 12, 15, 32, -16}) EXPECT_EQ(host_font(h), nullptr) << "height " << h;
}

TEST(Fonts, TheThreeTablesAreDifferentFonts) {
    // No table is another one cut short: some glyph differs in the rows they share.
    for (int small : HEIGHTS) {
        for (int large : HEIGHTS) {
            if (small >= large) continue;
            bool differs = false;
            for (int code = 0; code < 256 && !differs; ++code)
                differs = std::memcmp(host_font(small) + code * small,
                                      host_font(large) + code * large, size_t(small)) != 0;
            EXPECT_TRUE(differs) << "8x" << small << " is the top of 8x" << large;
        }
    }
}

} // namespace
