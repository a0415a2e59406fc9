// Running the built program on a session script in a fresh directory, and reading back what it
// left: exit status, screenshots as palette indices, files, standard output and error.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/video.h"

namespace session {

// A picture as palette indices, one byte a pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    int at(int x, int y) const { return px.at(static_cast<size_t>(y) * width + x); }
};

// Reads a screenshot written by the program; palette colours are mapped back to indices.
inline bool read_png(const std::string& path, Picture& pic) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_palette_to_rgb(png);
    png_set_strip_alpha(png);
    png_read_update_info(png, info);
    pic.width = static_cast<int>(png_get_image_width(png, info));
    pic.height = static_cast<int>(png_get_image_height(png, info));
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    pic.px.assign(static_cast<size_t>(pic.width) * pic.height, 255);
    for (int y = 0; y < pic.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t* c = &row[x * 3];
            for (int i = 0; i < 16; ++i)
                if (VIDEO_PALETTE[i].r == c[0] && VIDEO_PALETTE[i].g == c[1] &&
                    VIDEO_PALETTE[i].b == c[2])
                    pic.px[static_cast<size_t>(y) * pic.width + x] = static_cast<uint8_t>(i);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// Whether the 8x16 glyph ch is drawn at pixel (x, y) in the attribute's colours.
inline bool shows_glyph_at(const Picture& p, int x, int y, char ch, uint8_t attr) {
    const uint8_t* glyph = host_font(16) + static_cast<uint8_t>(ch) * 16;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
            int want = (glyph[r] & (0x80 >> c)) ? (attr & 15) : (attr >> 4);
            if (p.at(x + c, y + r) != want) return false;
        }
    return true;
}

// The text of `length` 8x16 cells from text column `column` of text row `row`, each read as
// the glyph drawn there in the attribute's colours ('?' where none is), trailing spaces cut.
inline std::string cells_text(const Picture& p, int column, int row, int length, uint8_t attr) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        char found = '?';
        for (int ch = 32; ch < 127 && found == '?'; ++ch)
            if (shows_glyph_at(p, (column + i) * 8, row * 16, static_cast<char>(ch), attr))
                found = static_cast<char>(ch);
        text += found;
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// What the serial device notice box says: its text rows (from column 8 of row 7, 64 cells
// each, red on white) up to the first empty one, joined by spaces as they were broken.
inline std::string notice_text(const Picture& p) {
    std::string text;
    for (int row = 7; p.height == 480 && row < 29; ++row) {
        const std::string line = cells_text(p, 8, row, 64, 0xF4);
        if (line.empty()) break;
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One run of the program in its own directory under the build tree.
struct Session {
    std::filesystem::path dir;
    int status = -1;
    std::string out, err;

    explicit Session(const std::string& name) {
        dir = std::filesystem::path(PELKORA_BINARY_DIR) / "sessions" / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    std::filesystem::path file(const std::string& name) const { return dir / name; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs pelkora --headless --script script.txt with the extra arguments, in dir.
    int run(const std::string& script, const std::string& args = "") {
        write("script.txt", script);
        std::string cmd = "cd '" + dir.string() + "' && '" PELKORA_BINARY_DIR "/pelkora' " +
                          "--headless --script script.txt " + args + " > stdout.txt 2> stderr.txt";
        int rc = std::system(cmd.c_str());
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        out = read_file(dir / "stdout.txt");
        err = read_file(dir / "stderr.txt");
        return status;
    }

    Picture picture(const std::string& name) const {
        Picture pic;
        read_png((dir / name).string(), pic);
        return pic;
    }
};

} // namespace session

namespace session {

// One byte of the wire trace: when it arrived, which way, and the byte.
struct WireByte {
    double ms;
    bool to_counter; // '>' from the PC to the counter
    int byte;
};

inline std::vector<WireByte> read_trace(const std::filesystem::path& path) {
    std::vector<WireByte> bytes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        WireByte b{};
        std::string dir, hex;
        if (!(ls >> b.ms >> dir >> hex)) continue;
        b.to_counter = dir == ">";
        b.byte = std::stoi(hex, nullptr, 16);
        bytes.push_back(b);
    }
    return bytes;
}

// The bytes the PC sent, in order.
inline std::vector<int> sent(const std::vector<WireByte>& trace) {
    std::vector<int> out;
    for (const WireByte& b : trace)
        if (b.to_counter) out.push_back(b.byte);
    return out;
}

// Whether `want` occurs in `seq` in this order, not necessarily adjacent.
inline bool in_order(const std::vector<int>& seq, const std::vector<int>& want) {
    size_t i = 0;
    for (int b : seq)
        if (i < want.size() && b == want[i]) ++i;
    return i == want.size();
}

} // namespace session

namespace session {

// Whether the PC sent these bytes one after the other (a command and its data byte).
inline bool sent_run(const std::vector<int>& seq, const std::vector<int>& run) {
    return std::search(seq.begin(), seq.end(), run.begin(), run.end()) != seq.end();
}

inline int count_of(const std::vector<int>& seq, int byte) {
    return static_cast<int>(std::count(seq.begin(), seq.end(), byte));
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The tab-separated fields of a row.
inline std::vector<std::string> fields_of(const std::string& row) {
    std::vector<std::string> out(1);
    for (char c : row) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// A row of a run file: its number and the voltage, count and elapsed time as written.
struct RunRow {
    int run;
    std::string volts, count, elapsed;
};

// The rows of a saved file; the header must be the run data file's own.
inline std::vector<RunRow> run_rows(const Session& s, const std::string& file) {
    auto lines = lines_of(read_file(s.file(file)));
    std::vector<RunRow> rows;
    if (lines.empty()) return rows;
    EXPECT_EQ(lines[0], "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f(1);
        for (char c : lines[i]) {
            if (c == '\t')
                f.emplace_back();
            else
                f.back() += c;
        }
        EXPECT_EQ(f.size(), 6u) << lines[i];
        if (f.size() < 4) continue;
        for (std::string* v : {&f[1], &f[2], &f[3]})
            while (!v->empty() && v->back() == ' ') v->pop_back();
        rows.push_back({std::stoi(f[0]), f[1], f[2], f[3]});
    }
    return rows;
}

} // namespace session
