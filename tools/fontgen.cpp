// fontgen: builds the machine's CP437 glyph tables from console fonts (PSF1 or PSF2, gzipped
// or not) and writes them as a C++ header and source.
//
//   fontgen OUT.h OUT.cpp --table HEIGHT SOURCE... [--table HEIGHT SOURCE...]...
//
// A SOURCE is `unicode:FILE` (glyphs found through the font's Unicode table) or `cp437:FILE` /
// `cp865:FILE` (a font laid out in that code page, glyphs taken by position). For each code
// 0..255 the glyph comes from the first source, in the order given, that has it: a unicode
// source when one of its glyphs is made for the code's character (its first Unicode entry), a
// positional source unless its code page puts another character at that code. Failing all, a
// unicode source's glyph that lists the character only as a stand-in (a later entry) is taken.
// Code 0 has no character of its own, so it comes from a positional source. A code that no
// source covers is an error: no glyph is ever invented.
#include "host/cp437.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Font {
    std::string path;
    int height = 0;
    int count = 0;
    std::vector<uint8_t> glyphs;            // count * height bytes, one byte a row
    std::vector<std::vector<uint32_t>> uni; // per glyph its single characters, in table order
};

[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "fontgen: %s\n", msg.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_file(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb"); // reads plain files too
    if (!f) fail("cannot open " + path);
    std::vector<uint8_t> data;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    bool bad = n < 0;
    gzclose(f);
    if (bad) fail("cannot read " + path);
    return data;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// PSF1 table: 16-bit little-endian characters; 0xFFFE starts the glyph's sequences (skipped:
// a sequence is not one character), 0xFFFF ends the glyph's entry.
void read_psf1_table(Font& font, const uint8_t* p, const uint8_t* end) {
    for (int g = 0; g < font.count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (end - p < 2) fail(font.path + ": Unicode table ends early");
            uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            p += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE)
                in_sequence = true;
            else if (!in_sequence)
                font.uni[g].push_back(u);
        }
    }
}

// PSF2 table: UTF-8; 0xFE starts the sequences, 0xFF ends the glyph's entry.
void read_psf2_table(Font& font, const uint8_t* p, const uint8_t* end) {
    for (int g = 0; g < font.count; ++g) {
        bool in_sequence = false;
        for (;;) {
            if (p >= end) fail(font.path + ": Unicode table ends early");
            uint8_t b = *p++;
            if (b == 0xFF) break;
            if (b == 0xFE) {
                in_sequence = true;
                continue;
            }
            int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
            if (more < 0 || end - p < more) fail(font.path + ": bad UTF-8 in Unicode table");
            uint32_t u = more == 0 ? b : b & (0x3F >> more);
            for (int i = 0; i < more; ++i) {
                if ((*p & 0xC0) != 0x80) fail(font.path + ": bad UTF-8 in Unicode table");
                u = u << 6 | (*p++ & 0x3F);
            }
            if (!in_sequence) font.uni[g].push_back(u);
        }
    }
}

Font load_font(const std::string& path) {
    std::vector<uint8_t> d = read_file(path);
    Font font;
    font.path = path;
    const uint8_t* end = d.data() + d.size();
    const uint8_t* table = nullptr;
    bool psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        uint8_t mode = d[2];
        font.height = d[3];
        font.count = (mode & 0x01) ? 512 : 256;
        size_t size = 4 + size_t(font.count) * font.height;
        if (d.size() < size) fail(path + ": file too short");
        font.glyphs.assign(d.begin() + 4, d.begin() + long(size));
        if (mode & 0x06) table = d.data() + size;
    } else if (d.size() >= 32 && le32(&d[0]) == 0x864AB572) {
        uint32_t header = le32(&d[8]), flags = le32(&d[12]), count = le32(&d[16]);
        uint32_t charsize = le32(&d[20]), height = le32(&d[24]), width = le32(&d[28]);
        if (width != 8) fail(path + ": glyphs are not 8 pixels wide");
        if (charsize != height || height == 0 || height > 64 || count == 0 || count > 65536)
            fail(path + ": unexpected glyph size or count");
        font.height = int(height);
        font.count = int(count);
        size_t size = size_t(header) + size_t(count) * charsize;
        if (header < 32 || d.size() < size) fail(path + ": file too short");
        font.glyphs.assign(d.begin() + header, d.begin() + long(size));
        if (flags & 1) table = d.data() + size;
        psf2 = true;
    } else {
        fail(path + ": not a PSF font");
    }
    font.uni.resize(size_t(font.count));
    if (table) {
        if (psf2)
            read_psf2_table(font, table, end);
        else
            read_psf1_table(font, table, end);
    }
    return font;
}

struct Source {
    Font font;
    bool by_unicode = false;
    std::vector<int> differs; // positional sources: codes where its code page is not CP437
};

// Codes where code page 865 puts another character than 437 (o and O with stroke, currency).
constexpr int CP865_DIFFERS[] = {0x9B, 0x9D, 0xAF};

Source make_source(const std::string& arg) {
    size_t colon = arg.find(':');
    if (colon == std::string::npos) fail("source without kind: " + arg);
    std::string kind = arg.substr(0, colon);
    Source s;
    s.font = load_font(arg.substr(colon + 1));
    if (kind == "unicode") {
        s.by_unicode = true;
        bool any = false;
        for (const auto& u : s.font.uni) any = any || !u.empty();
        if (!any) fail(s.font.path + ": no Unicode table");
    } else if (kind == "cp865") {
        s.differs.assign(std::begin(CP865_DIFFERS), std::end(CP865_DIFFERS));
    } else if (kind != "cp437") {
        fail("unknown source kind: " + kind);
    }
    return s;
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Origin { Designed, Position, StandIn };

struct Table {
    int height = 0;
    std::vector<uint8_t> glyphs;                     // 256 * height
    std::map<std::string, std::vector<int>> origins; // "how, from which file" -> codes
};

// Finds the glyph index of character u in a unicode source; designed: only first entries.
int find_glyph(const Font& font, uint32_t u, bool designed) {
    for (int g = 0; g < font.count; ++g) {
        const auto& list = font.uni[size_t(g)];
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] != u) continue;
            if (designed ? i == 0 : i > 0) return g;
        }
    }
    return -1;
}

Table build_table(int height, const std::vector<Source>& sources) {
    Table t;
    t.height = height;
    t.glyphs.resize(size_t(256 * height));
    for (const Source& s : sources)
        if (s.font.height != height)
            fail(s.font.path + ": glyphs are " + std::to_string(s.font.height) + " rows, not " +
                 std::to_string(height));
    std::vector<int> missing;
    for (int code = 0; code < 256; ++code) {
        uint32_t u = cp437_to_unicode(uint8_t(code));
        const Source* from = nullptr;
        int glyph = -1;
        Origin origin = Origin::Designed;
        for (const Source& s : sources) {
            if (s.by_unicode) {
                if (code == 0 || (glyph = find_glyph(s.font, u, true)) < 0) continue;
                origin = Origin::Designed;
            } else {
                bool differs = false;
                for (int d : s.differs) differs = differs || d == code;
                if (differs || s.font.count <= code) continue;
                glyph = code;
                origin = Origin::Position;
            }
            from = &s;
            break;
        }
        for (const Source& s : sources) {
            if (from) break;
            if (!s.by_unicode || code == 0) continue;
            if ((glyph = find_glyph(s.font, u, false)) >= 0) {
                from = &s;
                origin = Origin::StandIn;
            }
        }
        if (!from) {
            missing.push_back(code);
            continue;
        }
        std::memcpy(&t.glyphs[size_t(code * height)], &from->font.glyphs[size_t(glyph * height)],
                    size_t(height));
        const char* how = origin == Origin::Designed   ? "through the Unicode table of"
                          : origin == Origin::Position ? "by position from"
                                                       : "stand-ins (later Unicode entries) from";
        t.origins[std::string(how) + " " + base_name(from->font.path)].push_back(code);
    }
    if (!missing.empty()) {
        std::string list;
        for (int c : missing) list += " " + std::to_string(c);
        fail("8x" + std::to_string(height) + ": no glyph for CP437 codes" + list);
    }
    return t;
}

void write_code_list(FILE* f, const std::map<std::string, std::vector<int>>& m) {
    for (const auto& [how, codes] : m) {
        std::string line = "//   " + how + ":";
        for (int c : codes) {
            std::string item = " " + std::to_string(c);
            if (line.size() + item.size() > 98) {
                std::fprintf(f, "%s\n", line.c_str());
                line = "//    ";
            }
            line += item;
        }
        std::fprintf(f, "%s\n", line.c_str());
    }
}

void write_outputs(const std::string& h_path, const std::string& cpp_path,
                   const std::vector<Table>& tables, const std::vector<std::string>& sources) {
    FILE* h = std::fopen(h_path.c_str(), "w");
    if (!h) fail("cannot write " + h_path);
    std::fprintf(h, "// Generated by tools/fontgen from console fonts; do not edit.\n"
                    "#pragma once\n#include <cstdint>\n\n");
    for (const Table& t : tables)
        std::fprintf(h, "extern const uint8_t FONT_8X%d[256 * %d];\n", t.height, t.height);
    if (std::fclose(h) != 0) fail("cannot write " + h_path);

    FILE* c = std::fopen(cpp_path.c_str(), "w");
    if (!c) fail("cannot write " + cpp_path);
    std::fprintf(c,
                 "// Generated by tools/fontgen; do not edit. CP437 glyphs, one byte a row, bit 7 "
                 "leftmost.\n// Fonts:");
    for (const std::string& s : sources) std::fprintf(c, " %s", base_name(s).c_str());
    std::fprintf(c, "\n#include \"%s\"\n", base_name(h_path).c_str());
    for (const Table& t : tables) {
        std::fprintf(c, "\n// 8x%d\n", t.height);
        write_code_list(c, t.origins);
        std::fprintf(c, "const uint8_t FONT_8X%d[256 * %d] = {\n", t.height, t.height);
        for (int code = 0; code < 256; ++code) {
            std::fprintf(c, "   ");
            for (int r = 0; r < t.height; ++r)
                std::fprintf(c, " 0x%02X,", t.glyphs[size_t(code * t.height + r)]);
            std::fprintf(c, " // %d\n", code);
        }
        std::fprintf(c, "};\n");
    }
    if (std::fclose(c) != 0) fail("cannot write " + cpp_path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) fail("usage: fontgen OUT.h OUT.cpp --table HEIGHT SOURCE... ...");
    std::vector<Table> tables;
    std::vector<std::string> names;
    int i = 3;
    while (i < argc) {
        if (std::strcmp(argv[i], "--table") != 0 || i + 2 >= argc)
            fail(std::string("expected --table HEIGHT SOURCE..., got ") + argv[i]);
        int height = std::atoi(argv[i + 1]);
        if (height <= 0 || height > 32) fail(std::string("bad height ") + argv[i + 1]);
        std::vector<Source> sources;
        for (i += 2; i < argc && std::strcmp(argv[i], "--table") != 0; ++i) {
            sources.push_back(make_source(argv[i]));
            const std::string& path = sources.back().font.path;
            if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(path);
        }
        if (sources.empty()) fail("a table without sources");
        tables.push_back(build_table(height, sources));
    }
    write_outputs(argv[1], argv[2], tables, names);
    return 0;
}
