// The end of the run count: run numbers are signed 16-bit, so a series stops at run 32767 with
// a message, a later count is not recorded, and no run number below 1 is ever written. A
// session of 32767 runs on simulated time, every run checked in the saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

// The message of an error window, centred on text row 7.
bool message_shown(const Picture& p, const std::string& text) {
    const int x0 = 320 - 4 * static_cast<int>(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!session::shows_glyph_at(p, x0 + 8 * static_cast<int>(i), 7 * 16, text[i], 0xF4))
            return false;
    return true;
}

bool panel_runs(const Picture& p, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (!session::shows_glyph_at(p, 592 + 8 * static_cast<int>(i), 460, text[i], 0xF4))
            return false;
    return true;
}

// A directory in memory-backed storage for a session with many rows: each recorded row is
// synced to the disk, which on a real disk costs more than the whole series' simulation.
struct MemoryDir {
    std::filesystem::path path;
    explicit MemoryDir(const std::string& name)
        : path("/dev/shm/pelkora_" + name + "_" + std::to_string(getpid())) {
        std::filesystem::remove_all(path);
        if (!std::filesystem::create_directories(path)) path.clear();
    }
    ~MemoryDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

} // namespace

TEST(RunCount, EndsAt32767) {
    Session s("runs_32767");
    MemoryDir shm("runs_32767");
    if (!shm.path.empty()) s.dir = shm.path;
    // One run; then a series of 32767 more, which the run count cuts at run 32767; then
    // Reset and Count once more.
    std::string script = std::string("wait 500\nkey enter\nkey c\nwait 2000\n") +
                         "key alt+p\nkey r\nkey backspace\ntype 32767\nkey enter\n" +
                         "key r\nkey c\nwait 50000000\nshot full.png\nkey enter\nwait 500\n" +
                         "key r\nwait 300\nkey c\nwait 2000\nshot again.png\nkey enter\n" +
                         "key alt+f\nkey s\ntype r\nkey enter\nwait 500\nkey esc\n";
    // Each count ends at once at a preset of 10 counts: a run costs the exchanges around it.
    ASSERT_EQ(s.run(script, "--sim --sim-seed 7 --sim-set time=0,counts=10 --sim-rate 100000"), 3)
        << s.err;
    const std::string msg = "The run count is full: save, then choose New.";
    EXPECT_TRUE(message_shown(s.picture("full.png"), msg));
    EXPECT_TRUE(message_shown(s.picture("again.png"), msg)); // and the count is not recorded
    EXPECT_TRUE(panel_runs(s.picture("again.png"), "32767"));
    // Every run once, in order, from 1: none wrapped below it.
    auto lines = session::lines_of(session::read_file(s.file("r.tsv")));
    ASSERT_EQ(lines.size(), 32768u);
    for (int i = 1; i <= 32767; ++i) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%-4d\t", i);
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    }
}
