// The real program in a real window: Pelkora on an X server of its own (Xvfb) on the real
// clock with the simulated counter, driven by xdotool as a user's keyboard and mouse would,
// checked on the picture the X server shows (its frame buffer file), on the files written and
// on the exit status. The X keyboard layout is German, so typed characters must come from the
// layout and not from a US key table.
#include "host/cp437.h"
#include "host/video.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 800, SCREEN_H = 600; // the X screen; the window is 640 x 480 on it
constexpr double WAIT_S = 10;                 // the longest any one step may take to show

// ---- processes ----------------------------------------------------------------------------

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Runs a command to its end (at most timeout_s), returning its exit status and its output.
int run(const std::vector<std::string>& args, std::string* out = nullptr, double timeout_s = 10) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = proc::spawn(args, "", fds[1]);
    close(fds[1]);
    std::string text;
    auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, left) <= 0) break;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        sleep_s(0.005);
    }
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- pictures -----------------------------------------------------------------------------

struct Image {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB
    uint32_t at(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0xFFFFFFFFu : rgb[size_t(y) * w + x];
    }
    Image crop(int x0, int y0, int cw, int ch) const {
        Image c;
        c.w = cw;
        c.h = ch;
        c.rgb.resize(size_t(cw) * ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) c.rgb[size_t(y) * cw + x] = at(x0 + x, y0 + y);
        return c;
    }
};

uint32_t palette(int index) {
    const Rgb& c = VIDEO_PALETTE[index];
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The X server's screen as Xvfb keeps it in its frame buffer file (XWD: a big-endian header,
// a colour map, then the pixels in the server's byte order).
std::optional<Image> read_xwd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    if (d.size() < 100) return std::nullopt;
    uint32_t header_size = be32(&d[0]), w = be32(&d[16]), h = be32(&d[20]);
    uint32_t byte_order = be32(&d[28]), bpp = be32(&d[44]), bpl = be32(&d[48]);
    uint32_t ncolors = be32(&d[76]);
    size_t off = header_size + size_t(ncolors) * 12;
    if (bpp != 32 || off + size_t(bpl) * h > d.size()) return std::nullopt;
    Image img;
    img.w = int(w);
    img.h = int(h);
    img.rgb.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const unsigned char* p = &d[off + size_t(y) * bpl + x * 4];
            uint32_t v = byte_order == 0
                             ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16
                             : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16;
            img.rgb[size_t(y) * w + x] = v & 0xFFFFFF;
        }
    return img;
}

std::optional<Image> read_png(const std::string& path) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return std::nullopt;
    pi.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) return std::nullopt;
    Image img;
    img.w = int(pi.width);
    img.h = int(pi.height);
    img.rgb.resize(size_t(img.w) * img.h);
    for (size_t i = 0; i < img.rgb.size(); ++i)
        img.rgb[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
    return img;
}

void write_png(const Image& img, const std::string& path) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    pi.width = png_uint_32(img.w);
    pi.height = png_uint_32(img.h);
    pi.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(img.rgb.size() * 3);
    for (size_t i = 0; i < img.rgb.size(); ++i) {
        buf[i * 3] = uint8_t(img.rgb[i] >> 16);
        buf[i * 3 + 1] = uint8_t(img.rgb[i] >> 8);
        buf[i * 3 + 2] = uint8_t(img.rgb[i]);
    }
    png_image_write_to_file(&pi, path.c_str(), 0, buf.data(), 0, nullptr);
}

// ---- the character layer, read back from pixels ---------------------------------------------

constexpr int GLYPH_W = 8, GLYPH_H = 16;

// Whether the 8x16 glyph of code stands at (x, y) in two colours (any two: hot letters and
// selected items have their own).
bool glyph_at(const Image& img, int x, int y, uint8_t code) {
    const uint8_t* g = host_font(GLYPH_H) + size_t(code) * GLYPH_H;
    uint32_t ink = 0xFFFFFFFFu, paper = 0xFFFFFFFFu;
    for (int r = 0; r < GLYPH_H; ++r)
        for (int c = 0; c < GLYPH_W; ++c) {
            uint32_t p = img.at(x + c, y + r);
            uint32_t& want = (g[r] & (0x80 >> c)) ? ink : paper;
            if (want == 0xFFFFFFFFu) want = p;
            if (p != want) return false;
        }
    return ink != paper;
}

std::vector<uint8_t> cp437_of(const std::string& utf8) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = uint8_t(utf8[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        uint32_t u = len == 1 ? c : c & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + k < utf8.size(); ++k) u = u << 6 | (utf8[i + k] & 0x3F);
        i += size_t(len);
        int code = u < 0x80 ? int(u) : unicode_to_cp437(u);
        out.push_back(uint8_t(code < 0 ? '?' : code));
    }
    return out;
}

struct Where {
    int x = -1, y = -1;
    bool found() const { return x >= 0; }
};

// Where text stands on the picture (text drawn in 8x16 cells at any pixel position).
Where find_text(const Image& img, const std::string& text) {
    std::vector<uint8_t> codes = cp437_of(text);
    int n = int(codes.size());
    for (int y = 0; y + GLYPH_H <= img.h; ++y)
        for (int x = 0; x + GLYPH_W * n <= img.w; ++x) {
            int i = 0;
            while (i < n && glyph_at(img, x + i * GLYPH_W, y, codes[i])) ++i;
            if (i == n) return {x, y};
        }
    return {};
}

// ---- the session --------------------------------------------------------------------------

class RealWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir_template[] = "/tmp/pelkora_realwindow_XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        fs::create_directory(dir_ + "/fb");
        start_x_server();
    }

    void TearDown() override {
        if (::testing::Test::HasFailure()) keep_failure_picture();
        stop(program_);
        stop(server_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    void start_x_server() {
        int log = ::open((dir_ + "/xvfb.log").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string number = proc::start_xvfb(dir_ + "/fb", SCREEN_W, SCREEN_H, log, server_);
        close(log);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (see " << dir_ << "/xvfb.log)";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }

    Image screen() {
        for (int i = 0; i < 50; ++i) {
            if (auto img = read_xwd(dir_ + "/fb/Xvfb_screen0")) return *img;
            sleep_s(0.05);
        }
        ADD_FAILURE() << "cannot read the X server's frame buffer";
        return {};
    }

    // What the window shows: its 640 x 480 of the screen.
    Image window() { return screen().crop(win_x_, win_y_, 640, 480); }

    // Polls the window until pred holds; false after WAIT_S seconds.
    bool wait_for(const std::function<bool(const Image&)>& pred, double limit = WAIT_S) {
        auto deadline = Clock::now() + std::chrono::duration<double>(limit);
        do {
            if (pred(window())) return true;
            sleep_s(0.1);
        } while (Clock::now() < deadline);
        return false;
    }
    bool wait_text(const std::string& text) {
        return wait_for([&](const Image& w) { return find_text(w, text).found(); });
    }
    bool wait_no_text(const std::string& text) {
        return wait_for([&](const Image& w) { return !find_text(w, text).found(); });
    }

    void xdo(const std::vector<std::string>& args) {
        std::vector<std::string> cmd = {"xdotool"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::string out;
        int status = run(cmd, &out);
        ASSERT_EQ(status, 0) << "xdotool " << args[0] << " failed: " << out;
    }
    // A key as a hand presses it: down, a moment, up.
    void key(const std::string& name) { xdo({"key", "--delay", "60", name}); }
    // A click held for a moment, as a hand clicks (the program samples the buttons).
    void click(int x, int y) {
        xdo({"mousemove", "--window", window_id_, std::to_string(x), std::to_string(y)});
        xdo({"mousedown", "1", "sleep", "0.12", "mouseup", "1", "sleep", "0.3"});
        // Out of the way of the texts the next steps look for, a moment after the release (a
        // release and a move that arrive together are one release at the new place).
        xdo({"mousemove", "--window", window_id_, "630", "300"});
    }
    void click_text(const std::string& text) {
        Where w = find_text(window(), text);
        ASSERT_TRUE(w.found()) << "no \"" << text << "\" to click";
        click(w.x + 4 * int(text.size()), w.y + 8);
    }

    void start_program(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {PELKORA_PROGRAM, "--sim",  "--real-time", "--scale", "1",
                                         "--screenshot",  "end.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        int log = ::open((dir_ + "/pelkora.log").c_str(), O_WRONLY | O_CREAT, 0644);
        program_ = proc::spawn(args, dir_, log);
        close(log);
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (window_id_.empty() && Clock::now() < deadline) {
            std::string out;
            if (run({"xdotool", "search", "--name", "^Pelkora$"}, &out) == 0)
                window_id_ = out.substr(0, out.find('\n'));
            else
                sleep_s(0.1);
        }
        ASSERT_FALSE(window_id_.empty()) << "no window titled Pelkora appeared";
        xdo({"windowfocus", "--sync", window_id_});
        std::string geometry;
        ASSERT_EQ(run({"xdotool", "getwindowgeometry", "--shell", window_id_}, &geometry), 0);
        int w = 0, h = 0;
        std::istringstream lines(geometry);
        for (std::string line; std::getline(lines, line);) {
            auto value = [&](const char* name) {
                return line.rfind(name, 0) == 0 ? std::stoi(line.substr(std::strlen(name))) : -1;
            };
            if (int v = value("X="); v >= 0) win_x_ = v;
            if (int v = value("Y="); v >= 0) win_y_ = v;
            if (int v = value("WIDTH="); v >= 0) w = v;
            if (int v = value("HEIGHT="); v >= 0) h = v;
        }
        ASSERT_EQ(w, 640) << "--scale 1 makes the window the screen's own size";
        ASSERT_EQ(h, 480);
    }

    // The program's exit status, waiting at most limit seconds; -1 if it is still running.
    int exit_status(double limit) {
        auto deadline = Clock::now() + std::chrono::duration<double>(limit);
        int status = 0;
        while (Clock::now() < deadline) {
            pid_t r = waitpid(program_, &status, WNOHANG);
            if (r == program_) {
                program_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            sleep_s(0.05);
        }
        return -1;
    }

    void keep_failure_picture() {
        Image img = screen();
        if (img.w == 0) return;
        std::string path = std::string(PELKORA_BINARY_DIR) + "/realwindow_failure.png";
        write_png(img, path);
        std::printf("The X screen at the failure: %s\n", path.c_str());
        std::ifstream log(dir_ + "/pelkora.log");
        std::printf("Program output:\n%s\n", std::string(std::istreambuf_iterator<char>(log),
                                                         std::istreambuf_iterator<char>())
                                                 .c_str());
    }

    std::string dir_;
    pid_t server_ = -1, program_ = -1;
    std::string window_id_;
    int win_x_ = 0, win_y_ = 0;
};

// The lamps of Count, Stop and Reset: lit is white, unlit the dark grey of the panel.
constexpr int LAMP_X[3] = {118, 318, 518};
constexpr int LAMP_Y = 388;
bool lamp_lit(const Image& w, int lamp) {
    return w.at(LAMP_X[lamp], LAMP_Y) == palette(15);
}
bool only_lamp(const Image& w, int lamp) {
    for (int i = 0; i < 3; ++i)
        if (lamp_lit(w, i) != (i == lamp)) return false;
    return true;
}

// The digit right of "Runs:" in the status panel.
int runs_shown(const Image& w) {
    Where label = find_text(w, "Runs:");
    if (!label.found()) return -1;
    for (int d = 0; d <= 9; ++d)
        if (glyph_at(w, 592, label.y, uint8_t('0' + d))) return d;
    return -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(RealWindow, KeyboardMouseAndLayoutFromStartToSavedExit) {
    // A German layout: keys in US places type other characters (z and y change places; + and
    // - sit where ] and / are; AltGr+q is @).
    ASSERT_EQ(run({"setxkbmap", "de"}), 0);
    std::string query;
    ASSERT_EQ(run({"setxkbmap", "-query"}, &query), 0);
    ASSERT_NE(query.find("layout:     de"), std::string::npos) << query;

    // A preset time of 3 s: a count ends by itself and is recorded as a run.
    ASSERT_NO_FATAL_FAILURE(start_program({"--sim-set", "time=3"}));

    ASSERT_TRUE(wait_text("About Pelkora")) << "the About box";
    {
        Image w = window();
        EXPECT_TRUE(find_text(w, "VORANDEX Model 910 Radiation Counter").found());
        EXPECT_EQ(w.at(0, 240), palette(4)) << "the screen's frame";
        EXPECT_EQ(w.at(1, 240), palette(4));
        EXPECT_EQ(w.at(4, 240), palette(15)) << "the screen's fill";
        EXPECT_EQ(w.at(20, 300), palette(8)) << "the empty display area";
    }
    key("Return");
    ASSERT_TRUE(wait_no_text("About Pelkora")) << "Enter answers the About box";
    ASSERT_TRUE(wait_text("Preset Time:")) << "the status panel";
    ASSERT_TRUE(wait_for([](const Image& w) { return only_lamp(w, 1); })) << "Stop lamp at start";

    // Alt pressed and released alone opens the File menu; Esc closes it.
    xdo({"keydown", "Alt_L"});
    sleep_s(0.12);
    xdo({"keyup", "Alt_L"});
    ASSERT_TRUE(wait_text("Exit")) << "Alt alone opens the File menu";
    EXPECT_TRUE(find_text(window(), "Print").found());
    key("Escape");
    ASSERT_TRUE(wait_no_text("Exit")) << "Esc closes the menu";

    // A menu by mouse: Presets, then Preset Runs..., a dialog with a text field.
    click_text("Presets");
    ASSERT_TRUE(wait_text("Preset Runs...")) << "a click on Presets opens its menu";
    click_text("Preset Runs...");
    ASSERT_TRUE(wait_text("Set Number of Runs")) << "a click on the entry opens the dialog";
    ASSERT_TRUE(wait_text("Enter Preset Runs:"));
    // The keys of US y and z: the layout makes them z and y.
    key("29");
    key("52");
    EXPECT_TRUE(wait_text("0zy")) << "the field shows the characters of the German layout";
    key("Escape");
    ASSERT_TRUE(wait_no_text("Set Number of Runs")) << "Esc cancels the dialog";
    EXPECT_EQ(runs_shown(window()), 0);

    // c counts, s stops: the lamps follow, and a stopped count is no run.
    key("c");
    ASSERT_TRUE(wait_for([](const Image& w) { return only_lamp(w, 0); })) << "c lights Count";
    key("s");
    ASSERT_TRUE(wait_for([](const Image& w) { return only_lamp(w, 1); })) << "s lights Stop";
    sleep_s(0.5);
    EXPECT_EQ(runs_shown(window()), 0) << "a count the operator stopped is no run";

    // A count that reaches its preset is run 1.
    key("c");
    ASSERT_TRUE(wait_for([](const Image& w) { return only_lamp(w, 0); })) << "c lights Count";
    ASSERT_TRUE(wait_for([](const Image& w) { return runs_shown(w) == 1 && only_lamp(w, 1); }))
        << "the count ends at its preset and is recorded";

    // Esc with a run unsaved asks; Yes leads to the name, typed on the German layout.
    key("Escape");
    ASSERT_TRUE(wait_text("Save Data to Disk?")) << "Esc offers to save the run";
    key("y");
    ASSERT_TRUE(wait_text("Enter File:")) << "Yes asks for the file name";
    key("29");                  // z
    key("52");                  // y
    key("35");                  // +
    key("61");                  // -
    key("ISO_Level3_Shift+24"); // AltGr+q: @
    ASSERT_TRUE(wait_text("zy+-@")) << "the name as the layout typed it";
    key("Return");

    int status = exit_status(WAIT_S);
    ASSERT_EQ(status, 3) << "the normal end after the save";

    std::string saved = read_file(dir_ + "/zy+-@.tsv");
    EXPECT_EQ(saved.rfind("Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\n", 0), 0u)
        << "the saved file under the typed name: " << saved;
    EXPECT_NE(saved.find("\r\n1   \t"), std::string::npos) << "holds run 1: " << saved;
    EXPECT_FALSE(fs::exists(dir_ + "/raddata.tmp")) << "the run data file moved to the name";

    // The screenshot at exit is the last picture, at the screen's own size.
    std::optional<Image> end = read_png(dir_ + "/end.png");
    ASSERT_TRUE(end.has_value()) << "the exit screenshot";
    EXPECT_EQ(end->w, 640);
    EXPECT_EQ(end->h, 480);
    EXPECT_EQ(end->at(0, 240), palette(4));
    EXPECT_TRUE(only_lamp(*end, 1));
    EXPECT_EQ(runs_shown(*end), 1);
}

// The EGA switch: the 350-line picture fills the same 4:3 window, as the monitors showed it.
TEST_F(RealWindow, EgaPictureShownAtFourByThree) {
    ASSERT_NO_FATAL_FAILURE(start_program({"E"}));
    // The About box's title bar: 350-line rows 70..83, so window rows 96..114.
    ASSERT_TRUE(wait_for([](const Image& w) { return w.at(130, 105) == palette(1); }))
        << "the About box's title bar where the 350-line picture puts it";
    Image w = window();
    EXPECT_EQ(w.at(130, 92), palette(8)) << "the display area just above the box";
    EXPECT_EQ(w.at(320, 479), palette(4)) << "the frame's bottom row is the window's last";
    EXPECT_EQ(w.at(320, 476), palette(15)) << "the screen's fill above it";
    EXPECT_EQ(w.at(0, 240), palette(4)) << "the frame's left edge";

    key("Return");
    ASSERT_TRUE(wait_for([](const Image& w) { return w.at(130, 105) == palette(8); }))
        << "Enter answers the About box";
    key("Escape");
    ASSERT_EQ(exit_status(WAIT_S), 3) << "Esc with no runs ends at once";
    std::optional<Image> end = read_png(dir_ + "/end.png");
    ASSERT_TRUE(end.has_value()) << "the exit screenshot";
    EXPECT_EQ(end->w, 640);
    EXPECT_EQ(end->h, 350) << "a screenshot is the picture at its own size";
}

} // namespace
