// The window's close button, which is the exit path itself and not a key: with no unsaved runs
// it ends the program; with unsaved runs it asks "Save Data to Disk?", and a close while that
// question is open cancels it (never No), twice in a row too. The whole program runs here on
// simulated time; the closes come as the window would send them, at the moments the screen
// shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/error_window.h"
#include "app/startup.h"
#include "host/clock.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/video.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "tests/app/program_session.h"
#include "tests/faults/child.h"

namespace fs = std::filesystem;

namespace {

// Whether the frame buffer shows a question's title from pixel x of its title bar, white on
// blue.
bool title_shown(const std::string& title, int left) {
    const uint8_t* font = host_font(16);
    for (size_t i = 0; i < title.size(); ++i)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c) {
                const uint8_t bits = font[static_cast<uint8_t>(title[i]) * 16 + r];
                const int want = (bits & (0x80 >> c)) ? 15 : 1;
                const int x = left + static_cast<int>(i) * 8 + c, y = 67 + r;
                if (host_fb()[y * VIDEO_W + x] != want) return false;
            }
    return true;
}

bool question_open() {
    return title_shown("Save Data to Disk?", 248);
}

// "A count is running. Stop it and leave?", in its box at column 18, 44 wide.
bool stop_question_open() {
    return title_shown("A count is running. Stop it and leave?", 168);
}

// The program in a fresh directory on the simulated counter, playing `keys`; `watch` is asked
// at every idle moment whether to press the window's close button now.
class WindowClose : public ProgramSession {
  protected:
    int run(const std::string& keys, std::function<bool()> watch,
            const std::string& sim_set = "time=1,hv=1000") {
        HostConfig cfg = session_config(keys, sim_set);
        host_start(cfg);
        rundata_init();
        error_window_log_clear();
        host_add_due_source([watch] {
            if (watch()) host_close_request();
            return INT64_MAX;
        });
        return pelkora_main({"pelkora"});
    }
};

} // namespace

TEST_F(WindowClose, WithNoUnsavedRunsEndsTheProgram) {
    bool closed = false;
    int64_t ended_us = 0;
    // A late Esc would end the program too; the close must come first.
    const int status = run("wait 500\nkey enter\nwait 1000\nwait 30000\nkey esc\n", [&] {
        if (closed || host_now_us() < 1500000) return false;
        return closed = true;
    });
    ended_us = host_now_us();
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(closed);
    EXPECT_LT(ended_us, 10000000) << "the close did not end the program";
}

TEST_F(WindowClose, AsksWithUnsavedRunsAndACloseAtTheQuestionCancelsIt) {
    // The closes: one to ask, one at the open question, and the same again.
    int phase = 0;
    bool run_file_kept = true;
    auto watch = [&] {
        const bool open = question_open();
        switch (phase) {
        case 0:
        case 2:
            if (acq.runs_done != 1 || open) return false;
            run_file_kept &= fs::exists("raddata.tmp") && acq.run_file != nullptr;
            ++phase;
            return true;
        case 1:
        case 3:
            if (!open) return false;
            ++phase;
            return true;
        case 4:
            if (open) return false;
            run_file_kept &= fs::exists("raddata.tmp") && acq.run_file != nullptr;
            ++phase;
            return false;
        default: return false;
        }
    };
    const int status = run("wait 500\nkey enter\nkey c\nwait 30000\n"
                           "key esc\nwait 300\nkey y\nwait 300\ntype kept\nkey enter\nwait 300\n",
                           watch);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(phase, 5) << "the closes did not ask and cancel the question twice";
    EXPECT_TRUE(run_file_kept) << "a close discarded the runs";
    faults::expect_rows(session::read_file("kept.tsv"), 1);
    EXPECT_FALSE(fs::exists("raddata.tmp"));
}

// A close while an error window is open closes it, as its OK would, and the program then
// leaves as from the main screen.
TEST_F(WindowClose, AtAnErrorWindowClosesItAndLeaves) {
    bool closed = false;
    const int status = run(
        "wait 500\nkey enter\nkey alt+f\nkey s\nwait 30000\nkey enter\nwait 300\nkey esc\n", [&] {
            if (closed || error_window_log().empty()) return false; // Save with nothing to save
            return closed = true;
        });
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(closed) << "no error window was shown";
    EXPECT_LT(host_now_us(), 10000000) << "the close waited for the error window's OK";
}

// A close while the counter counts asks first; a second close at the question means No: the
// count goes on to its preset, and that run is saved on the way out.
TEST_F(WindowClose, DuringACountAsksAndASecondCloseKeepsCounting) {
    int phase = 0;
    bool counted_on = false;
    auto watch = [&] {
        const bool open = stop_question_open();
        switch (phase) {
        case 0:
            if (acq.counter_status != 0 || acq.elapsed_time < 200 || open) return false;
            ++phase;
            return true;
        case 1:
            if (!open) return false;
            ++phase;
            return true;
        case 2:
            if (open) return false;
            counted_on = acq.counter_status == 0 && acq.runs_done == 0;
            ++phase;
            return false;
        default: return false;
        }
    };
    const int status = run("wait 500\nkey enter\nkey c\nwait 15000\nkey esc\nwait 300\nkey y\n"
                           "wait 300\ntype kept\nkey enter\nwait 300\n",
                           watch, "time=10,hv=1000");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(phase, 3) << "the closes did not ask and answer No";
    EXPECT_TRUE(counted_on) << "the count did not go on after the second close";
    faults::expect_rows(session::read_file("kept.tsv"), 1);
    host_shutdown();
    EXPECT_EQ(session::count_of(session::sent(session::read_trace("trace.txt")), 0x28), 0);
}

// Yes at the question the close opened stops the count (Stop on the wire) and leaves: with no
// runs recorded, at once.
TEST_F(WindowClose, DuringACountAnsweredYesStopsTheCountAndLeaves) {
    bool closed = false, asked = false;
    const int status = run(
        "wait 500\nkey enter\nkey c\nwait 3000\nkey y\nwait 30000\nkey esc\n",
        [&] {
            asked |= closed && stop_question_open();
            if (closed || acq.counter_status != 0 || acq.elapsed_time < 200) return false;
            return closed = true;
        },
        "time=10,hv=1000");
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(asked) << "the close did not ask";
    EXPECT_LT(host_now_us(), 6000000) << "the Yes did not leave";
    EXPECT_EQ(acq.runs_done, 0);
    EXPECT_FALSE(fs::exists("raddata.tmp"));
    host_shutdown();
    const auto sent = session::sent(session::read_trace("trace.txt"));
    ASSERT_EQ(session::count_of(sent, 0x28), 1);
    // Only the final values were read after it: no Reset, no Count.
    const auto stop = std::find(sent.begin(), sent.end(), 0x28);
    EXPECT_TRUE(std::all_of(stop + 1, sent.end(), [](int b) { return b >= 0x40; }));
}
