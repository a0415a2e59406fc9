// tools/fontgen on small made-up fonts: PSF1 and PSF2, plain and gzipped, glyphs found
// through the Unicode table or by position, stand-ins last, and no table with a gap.
#include "host/cp437.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the font generator as a separate program and compares the glyph table it writes with fonts
// of known content. A test builds a TestFont, turns it into PSF bytes with psf1 or psf2, stores
// them through write and hands the paths to run as an ordered list of sources. run reads the
// generated C++ back into glyph rows by code and collects the messages. Since pattern puts the
// glyph number and a marker into the rows, an expected value tells both which glyph and which font
// a code was taken from.
constexpr int H = 8;

// A glyph nobody could mistake for another: its number in every row, and a marker byte.
std::vector<uint8_t> pattern(int glyph, uint8_t marker) {
    // The glyph number has to fit a byte. pattern(59, 0xAA) is 0xAA followed by seven rows of 59.
    std::vector<uint8_t> rows(H, uint8_t(glyph));
    rows[0] = marker;
    return rows;
}

// The three vectors run in parallel by glyph index. The writers loop over glyphs.size(), so chars
// and seqs may be longer, but when a table is written they must not be shorter.
struct TestFont {
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<std::vector<uint32_t>> chars; // per glyph, its Unicode entries
    std::vector<std::vector<uint32_t>> seqs;  // per glyph, one sequence (may be empty)
};

// Appends u as one to four UTF-8 bytes; 0x2550 takes three, 0xE2 0x95 0x90. UTF-8 never contains
// 0xFE or 0xFF, which is why psf2 can use them as marks between entries.
void put_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | u >> 18);
        out += char(0x80 | (u >> 12 & 0x3F));
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Lowest byte first: 0xFFFE in 2 bytes becomes 0xFE 0xFF. Bits above the given number of bytes are
// dropped.
void put_le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xFF);
}

// The PSF1 header has no glyph count. With the mode bytes used here a reader takes the font to
// have 256 glyphs, so f needs that many to be a whole font.
std::string psf1(const TestFont& f, bool table) {
    std::string out = {0x36, 0x04, char(table ? 0x06 : 0x00), char(H)};
    for (const auto& g : f.glyphs) out.append(g.begin(), g.end());
    if (!table) return out;
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
        for (uint32_t u : f.chars[g]) put_le(out, u, 2);
        if (!f.seqs[g].empty()) {
            put_le(out, 0xFFFE, 2);
            for (uint32_t u : f.seqs[g]) put_le(out, u, 2);
        }
        // Written even for a glyph without entries, because a reader finds the glyph an entry
        // belongs to by counting these end marks.
        put_le(out, 0xFFFF, 2);
    }
    return out;
}

// Unlike PSF1, this header states the number of glyphs, so a font of a single glyph can be
// written.
std::string psf2(const TestFont& f, bool table = true) {
    std::string out;
    put_le(out, 0x864AB572, 4);
    put_le(out, 0, 4);             // version
    put_le(out, 32, 4);            // header size
    put_le(out, table ? 1 : 0, 4); // has a Unicode table
    put_le(out, uint32_t(f.glyphs.size()), 4);
    put_le(out, H, 4); // bytes a glyph
    put_le(out, H, 4); // height
    put_le(out, 8, 4); // width
    for (const auto& g : f.glyphs) out.append(g.begin(), g.end());
    for (size_t g = 0; table && g < f.glyphs.size(); ++g) {
        for (uint32_t u : f.chars[g]) put_utf8(out, u);
        if (!f.seqs[g].empty()) {
            out += char(0xFE);
            for (uint32_t u : f.seqs[g]) put_utf8(out, u);
        }
        out += char(0xFF);
    }
    return out;
}

class Fontgen : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the name must be a writable array.
        char tmpl[] = "/tmp/fontgen_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string write(const std::string& name, const std::string& data, bool gz = false) {
        std::string path = dir_ + "/" + name;
        if (gz) {
            gzFile f = gzopen(path.c_str(), "wb");
            gzwrite(f, data.data(), unsigned(data.size()));
            gzclose(f);
        } else {
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before the generator opens it.
            std::ofstream(path, std::ios::binary) << data;
        }
        return path;
    }

    // Runs the generator; the glyph rows by code when it succeeds, and its messages.
    bool run(const std::string& sources, std::map<int, std::vector<uint8_t>>& table,
             std::string& text) {
        std::string h = dir_ + "/out.h", cpp = dir_ + "/out.cpp", log = dir_ + "/log";
        std::string cmd = std::string(PELKORA_BINARY_DIR) + "/fontgen " + h + " " + cpp +
                          " --table 8 " + sources + " 2> " + log;
        int status = std::system(cmd.c_str());
        std::ifstream lf(log);
        text.assign(std::istreambuf_iterator<char>(lf), {});
        if (status != 0) return false;
        std::ifstream in(cpp);
        std::string line;
        while (std::getline(in, line)) {
            size_t mark = line.find(" // ");
            // A glyph line is indented hex bytes, then a comment that starts with the code. Other
            // lines of the generated file join the stderr output in text, so a test can search
            // both.
            if (line.rfind("    0x", 0) != 0 || mark == std::string::npos) {
                text += line + "\n";
                continue;
            }
            std::vector<uint8_t> rows;
            std::istringstream bytes(line.substr(0, mark));
            std::string b;
            while (bytes >> b) rows.push_back(uint8_t(std::stoul(b, nullptr, 16)));
            table[std::stoi(line.substr(mark + 4))] = rows;
        }
        return true;
    }

    std::string dir_;
};

// Glyph g holds the character of CP437 code 255 - g: only the table puts them in order.
TestFont reversed_font(uint8_t marker) {
    TestFont f;
    for (int g = 0; g < 256; ++g) {
        f.glyphs.push_back(pattern(g, marker));
        uint32_t u = cp437_to_unicode(uint8_t(255 - g));
        // Glyph 255 would stand for code 0 but gets no entry, so that code has to come from
        // another source.
        f.chars.push_back(255 - g == 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{u});
        // The sequence begins with a plain A, which must not count as an entry for A: code 65 is
        // expected from glyph 190, not from glyph 0 or 7.
        f.seqs.push_back(g % 7 == 0 ? std::vector<uint32_t>{0x41, 0x301} : std::vector<uint32_t>{});
    }
    return f;
}

// 256 glyphs in code order, no table.
TestFont ordered_font(uint8_t marker) {
    TestFont f;
    for (int g = 0; g < 256; ++g) {
        f.glyphs.push_back(pattern(g, marker));
        f.chars.emplace_back();
        f.seqs.emplace_back();
    }
    return f;
}

TEST_F(Fontgen, Psf2ThroughItsUnicodeTable) {
    std::string u = write("u.psf2.gz", psf2(reversed_font(0xAA)), true);
    std::string p = write("p.psf", psf1(ordered_font(0x55), false));
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    ASSERT_TRUE(run("unicode:" + u + " cp437:" + p, t, text)) << text;
    // Checked before the comparisons because t[c] on a missing code would insert empty rows.
    ASSERT_EQ(t.size(), 256u);
    EXPECT_EQ(t[0], pattern(0, 0x55)) << "code 0 has no character: by position";
    for (int c = 1; c < 256; ++c) EXPECT_EQ(t[c], pattern(255 - c, 0xAA)) << "code " << c;
}

// Compression is the other way round from the PSF2 test: the font with the table is plain and the
// positional one gzipped.
TEST_F(Fontgen, Psf1ThroughItsUnicodeTable) {
    std::string u = write("u.psf", psf1(reversed_font(0xAA), true));
    std::string p = write("p.psf.gz", psf1(ordered_font(0x55), false), true);
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    ASSERT_TRUE(run("unicode:" + u + " cp437:" + p, t, text)) << text;
    EXPECT_EQ(t[0], pattern(0, 0x55));
    for (int c = 1; c < 256; ++c) EXPECT_EQ(t[c], pattern(255 - c, 0xAA)) << "code " << c;
}

TEST_F(Fontgen, SourcesInTheOrderGivenAndCodePageDifferencesSkipped) {
    std::string u = write("u.psf", psf1(reversed_font(0xAA), true));
    std::string p = write("p.psf", psf1(ordered_font(0x55), false));
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    // The positional font comes first and supplies every code but the three that differ, which
    // fall through to the Unicode table. Code 155, for one, comes from glyph 100 of u.psf.
    ASSERT_TRUE(run("cp865:" + p + " unicode:" + u, t, text)) << text;
    for (int c = 0; c < 256; ++c) {
        bool differs = c == 0x9B || c == 0x9D || c == 0xAF; // code page 865 has others there
        EXPECT_EQ(t[c], differs ? pattern(255 - c, 0xAA) : pattern(c, 0x55)) << "code " << c;
    }
    EXPECT_NE(text.find("through the Unicode table of u.psf: 155 157 175"), std::string::npos)
        << text;
}

TEST_F(Fontgen, StandInsOnlyWhenNothingElseHasTheCharacter) {
    // The font lacks the double line (205) except as a later entry of the single line (196).
    TestFont f = reversed_font(0xAA);
    f.chars[size_t(255 - 205)] = {0xE000}; // a private character instead
    f.chars[size_t(255 - 196)].push_back(0x2550);
    std::string u = write("u.psf", psf1(f, true));
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    // A positional font with the code has the real glyph, even when it is named after.
    std::string p = write("p.psf", psf1(ordered_font(0x55), false));
    ASSERT_TRUE(run("unicode:" + u + " cp437:" + p, t, text)) << text;
    EXPECT_EQ(t[205], pattern(205, 0x55));
    EXPECT_EQ(t[196], pattern(255 - 196, 0xAA));
    // A positional font of one glyph only gives code 0: then the stand-in is taken, and said so.
    TestFont one = ordered_font(0x55);
    // Cutting glyphs alone is enough, as psf2 takes its count from there and writes no table here.
    one.glyphs.resize(1);
    std::string p1 = write("one.psf2", psf2(one, false));
    // run only overwrites the codes it reads, so rows left from the first run could hide a code
    // missing from the second.
    t.clear();
    ASSERT_TRUE(run("unicode:" + u + " cp437:" + p1, t, text)) << text;
    EXPECT_EQ(t[205], pattern(255 - 196, 0xAA));
    EXPECT_EQ(t[0], pattern(0, 0x55));
    EXPECT_NE(text.find("stand-ins (later Unicode entries) from u.psf: 205"), std::string::npos)
        << text;
}

TEST_F(Fontgen, AGapIsAnError) {
    TestFont f = reversed_font(0xAA);
    f.chars[size_t(255 - 0xDB)] = {0xE000}; // no full block anywhere
    std::string u = write("u.psf", psf1(f, true));
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    EXPECT_FALSE(run("unicode:" + u, t, text));
    // Code 0 is listed beside 219 because reversed_font gives it no character and there is no
    // positional source to fill it.
    EXPECT_NE(text.find("no glyph for CP437 codes 0 219"), std::string::npos) << text;
}

TEST_F(Fontgen, BadInputIsAnError) {
    std::map<int, std::vector<uint8_t>> t;
    std::string text;
    std::string junk = write("junk.psf", "not a font at all");
    EXPECT_FALSE(run("cp437:" + junk, t, text));
    EXPECT_NE(text.find("not a PSF font"), std::string::npos) << text;
    // 100 bytes leave 96 after the 4-byte header, which is 12 glyphs of 8 rows where 256 are
    // expected.
    std::string cut = write("cut.psf", psf1(ordered_font(0x55), false).substr(0, 100));
    EXPECT_FALSE(run("cp437:" + cut, t, text));
    EXPECT_NE(text.find("too short"), std::string::npos) << text;
    // The same bytes serve as a cp437: source in other tests; here the unicode: prefix asks for a
    // table the font does not have.
    std::string plain = write("plain.psf", psf1(ordered_font(0x55), false));
    EXPECT_FALSE(run("unicode:" + plain, t, text));
    EXPECT_NE(text.find("no Unicode table"), std::string::npos) << text;
    EXPECT_FALSE(run("cp437:" + dir_ + "/missing.psf", t, text));
    EXPECT_NE(text.find("cannot open"), std::string::npos) << text;
}

} // namespace
