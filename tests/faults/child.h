// What the fault tests share: the error window on the program's screenshots, the bytes of a
// run file, screenshots through named pipes (which also hold the program at a known moment),
// and directories the program may not write to.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/video.h"
#include "tests/common/child.h"

namespace faults {

// Whether the error window (the box at column 15, row 5, six rows high, with its message in
// the error colour on text row 7) is on the screenshot.
inline bool error_window_shown(const session::Picture& pic) {
    if (pic.height != 480 || pic.at(121, 81) != 1) return false;
    int red = 0;
    for (int y = 7 * 16; y < 8 * 16; ++y)
        for (int x = 128; x < 512; ++x) red += pic.at(x, y) == 4;
    return red > 0;
}

// Whether the pop-up message on text row 7, centred as the program centres it, reads `text`
// (8x16 glyphs, red on white).
inline bool message_shown(const session::Picture& pic, const std::string& text) {
    if (pic.height != 480) return false;
    const int left = 320 - 4 * static_cast<int>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!session::shows_glyph_at(pic, left + static_cast<int>(i) * 8, 7 * 16, text[i], 0xF4))
            return false;
    return true;
}

// The About box answered, and `runs` runs asked for through Presets > Preset Runs.
inline std::string set_runs(int runs) {
    return "wait 500\nkey enter\nkey alt+p\nkey r\nkey backspace\ntype " + std::to_string(runs) +
           "\nkey enter\n";
}

// File > Save under the name typed.
inline std::string save_as(const std::string& name) {
    return "key alt+f\nkey s\ntype " + name + "\nkey enter\nwait 300\n";
}

// Whether the question box titled `title` (at column 23, 35 columns wide, the title centred
// in whole cells, white on blue) is open.
inline bool question_shown(const session::Picture& pic, const std::string& title) {
    if (pic.height != 480) return false;
    const int left = (23 + (35 - static_cast<int>(title.size())) / 2) * 8;
    for (size_t i = 0; i < title.size(); ++i)
        if (!session::shows_glyph_at(pic, left + static_cast<int>(i) * 8, 67, title[i], 0x1F))
            return false;
    return true;
}

// Whether the "Save Data to Disk?" question is open.
inline bool save_question_shown(const session::Picture& pic) {
    return question_shown(pic, "Save Data to Disk?");
}

constexpr const char HEADER[] = "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate";

// The bytes of run rows: (the header when `header`, then) rows numbered 1..runs in order,
// each whole (six fields) and ending in CR LF, and nothing else.
inline void expect_rows(const std::string& text, int runs, bool header = true) {
    auto lines = session::lines_of(text);
    const int first = header ? 1 : 0;
    ASSERT_EQ(static_cast<int>(lines.size()), runs + first) << text;
    if (header) {
        EXPECT_EQ(lines[0], HEADER);
    }
    for (int i = 1; i <= runs; ++i) {
        const std::string& line = lines[i - 1 + first];
        EXPECT_EQ(std::stoi(line), i) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), runs + first) << text;
    size_t crlf = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++crlf;
    EXPECT_EQ(crlf, static_cast<size_t>(runs + first)) << text;
    if (runs + first > 0) {
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
}

// A screenshot through a named pipe, kept here as a file. The program's "shot" waits until
// the pipe is opened for reading, so a test can hold the program there: `before` runs before
// the pipe is opened. Pipes are also untouched by a limit on the size of files. A shot whose
// `before` waits for another is finished after that one (finish, in order).
class PipedShot {
  public:
    PipedShot(const session::Session& s, const std::string& name,
              std::function<void()> before = nullptr)
        : pipe_(s.file(name + ".fifo")), file_(s.file(name)) {
        if (mkfifo(pipe_.c_str(), 0666) != 0) return;
        chmod(pipe_.c_str(), 0666);
        reader_ = std::thread([this, before] {
            if (before) before();
            int fd = open(pipe_.c_str(), O_RDONLY);
            if (fd < 0) {
                finished_ = true;
                return;
            }
            std::string data;
            char buf[4096];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, n);
            close(fd);
            if (!data.empty()) std::ofstream(file_, std::ios::binary) << data;
            finished_ = true;
        });
    }
    // Lets the reader go when the program never opened the pipe.
    ~PipedShot() { finish(); }
    void finish() {
        if (!reader_.joinable()) return;
        // A reader still waiting in its open is let go by a writer that writes nothing.
        while (!finished_) {
            int fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reader_.join();
    }
    std::string name() const { return pipe_.filename().string(); }
    // Waits until the program has taken the shot (or finish let the reader go).
    void wait_done() const {
        while (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

  private:
    std::filesystem::path pipe_, file_;
    std::thread reader_;
    std::atomic<bool> finished_{false};
};

// The runs unprivileged: the program as nobody when the tests run as root.
inline int run_unprivileged(session::Session& s, const std::string& script,
                            const std::vector<std::string>& args) {
    session::ChildOptions opt;
    opt.unprivileged = true;
    return session::run_child(s, script, args, opt);
}

#define SKIP_WITHOUT_UNPRIVILEGED_USER(status)                                                     \
    if ((status) == session::CHILD_NO_UNPRIVILEGED_USER)                                           \
    GTEST_SKIP() << "cannot run the program as the user nobody (setuid refused, or the build "     \
                    "tree is closed to it), so a directory it may not write cannot be made"

// A directory anyone may write, for files the unprivileged program writes outside its own.
inline std::filesystem::path open_dir(const session::Session& s, const std::string& name) {
    std::filesystem::path dir = s.file(name);
    std::filesystem::create_directories(dir);
    chmod(dir.c_str(), 0777);
    return dir;
}

#ifdef PELKORA_FAULT_SHIM
// The program with system calls that fail (fault_shim.c): the rules of PELKORA_FAULT. The
// sanitizer build accepts a library loaded before its own.
inline session::ChildOptions with_faults(const std::string& rules, session::ChildOptions opt = {}) {
    opt.env.push_back(std::string("LD_PRELOAD=") + PELKORA_FAULT_SHIM);
    opt.env.push_back("PELKORA_FAULT=" + rules);
    const char* asan = std::getenv("ASAN_OPTIONS");
    opt.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    return opt;
}
#endif

// The names in a directory (files, links, anything).
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A directory that the program, run unprivileged, may not change: its mode is 0555 for the
// guard's lifetime (and 0755 again after, so that it can be removed).
class ReadOnlyDir {
  public:
    explicit ReadOnlyDir(const std::filesystem::path& dir) : dir_(dir) {
        chmod(dir_.c_str(), 0555);
    }
    ~ReadOnlyDir() { chmod(dir_.c_str(), 0755); }
    ReadOnlyDir(const ReadOnlyDir&) = delete;
    ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  private:
    std::filesystem::path dir_;
};

} // namespace faults
