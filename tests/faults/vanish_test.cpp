// The serial device disappearing in the middle of a count and coming back: the program on a
// pseudo-terminal standing for a USB adapter, in a device tree standing for /dev, whose
// counter closes its side 0.7 s into the second run and comes back 1.5 s later as a new
// terminal at a new node, its by-id link moved there. The link must fail the normal way (the
// error window, the reason, "Serial Link Disabled"), the run already recorded must be kept,
// and Serial ReLink must find the device again by its by-id name and say so; a run counted
// then is recorded. The script has no --real-time: a device keeps the real clock by itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/pty_counter.h"
#include "tests/faults/child.h"
#include "tests/session/harness.h"

using session::Session;
namespace fs = std::filesystem;

namespace {

// The colours found where the "Serial Link Disabled" notice is written.
std::vector<int> notice_area(const session::Picture& pic) {
    std::vector<int> px;
    for (int y = 20; y < 36; ++y)
        for (int x = 472; x < 632; ++x) px.push_back(pic.at(x, y));
    return px;
}

// A long path may be broken anywhere in the window: texts are compared without their spaces.
std::string unspaced(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

} // namespace

TEST(SerialDevice, GoneDuringACountAndBackAtANewNodeIsFoundByItsByIdName) {
    Session s("fault_device_gone");
    const fs::path tree = s.file("dev");
    fs::create_directories(tree / "serial" / "by-id");
    const fs::path by_id = tree / "serial" / "by-id" / "usb-FTDI_FT232R_A1-if00-port0";
    pty::PtyCounter counter(
        {{.spoil = pty::Spoil::VANISH, .code = 0x27, .nth = 2, .gone_ms = 700, .back_ms = 1500}});
    ASSERT_TRUE(counter.ok());
    // Each time the adapter comes, it is the next ttyUSBn, with its by-id link and its line in
    // what the serial library reports.
    counter.on_plug([&](const std::string& terminal, int n) {
        const std::string node = "ttyUSB" + std::to_string(n);
        fs::remove(tree / ("ttyUSB" + std::to_string(n - 1)));
        fs::create_symlink(terminal, tree / node);
        fs::remove(by_id);
        fs::create_symlink("../../" + node, by_id);
        std::ofstream(tree / "ports") << node << "\tusb\tFT232R USB UART (FTDI, serial A1)\tA1\n";
    });
    counter.start();
    // Run 1 counts 2 s and is recorded; after Reset the device goes 0.7 s into run 2. The failing
    // command then waits out its time-out (75 ticks, 4.1 s) before the error window opens, and
    // the reason follows it. Serial ReLink after the device is back; then Reset and Count.
    const std::string script = "wait 1500\nkey enter\nkey c\nwait 4000\nshot before.png\n"
                               "key r\nkey c\nwait 7000\nshot error.png\nkey enter\nwait 300\n"
                               "shot gone.png\nkey enter\nwait 500\nshot after.png\n"
                               "key alt+m\nkey s\nwait 1500\nshot back.png\nkey enter\nwait 500\n"
                               "key r\nwait 300\nkey c\nwait 3500\nkey esc\nwait 300\nkey y\n"
                               "wait 300\ntype kept\nkey enter\nwait 500\n";
    setenv("PELKORA_SERIAL_TREE", tree.c_str(), 1);
    const int status = s.run(script, "--clock \"1995-01-05 14:05:09\"");
    unsetenv("PELKORA_SERIAL_TREE");
    ASSERT_EQ(status, 3) << s.err;
    ASSERT_EQ(counter.vanished(), 1);
    ASSERT_EQ(counter.plugs(), 2);
    EXPECT_NE(s.err.find("has gone away"), std::string::npos) << s.err;

    // The program talked to the counter: the start-up command, the first run, the second, and
    // after ReLink the settings read back and a third.
    EXPECT_TRUE(session::in_order(counter.received(),
                                  {0x2A, 0x46, 0x43, 0x27, 0x48, 0x29, 0x27, 0x46, 0x29, 0x27}))
        << counter.received_text();

    // The error window is open over the main screen, then the reason; afterwards the notice.
    auto error = s.picture("error.png");
    ASSERT_EQ(error.height, 480);
    EXPECT_TRUE(faults::error_window_shown(error));
    const std::string first = (tree / "ttyUSB0").string();
    const std::string gone = unspaced(session::notice_text(s.picture("gone.png")));
    const std::string reason = unspaced("The serial device " + first + " (COM1) has gone away: ");
    const std::string remedy = unspaced("; plug it in again and choose Serial ReLink.");
    EXPECT_EQ(gone.rfind(reason, 0), 0u) << gone;
    EXPECT_EQ(gone.find(remedy, reason.size()), gone.size() - remedy.size()) << gone;
    auto before = s.picture("before.png"), after = s.picture("after.png");
    ASSERT_EQ(after.height, 480);
    EXPECT_NE(notice_area(before), notice_area(after));
    const auto notice = notice_area(after);
    EXPECT_NE(std::count(notice.begin(), notice.end(), 4), 0);  // red ground
    EXPECT_NE(std::count(notice.begin(), notice.end(), 15), 0); // white letters

    // Serial ReLink found it by its by-id name, at the new node, and said so.
    EXPECT_EQ(unspaced(session::notice_text(s.picture("back.png"))),
              unspaced("COM1 is connected again, to " + by_id.string() + " (" + counter.terminal() +
                       ")."));

    // The run recorded before the device went is kept; the run counted after it came back is
    // recorded as the counter made it.
    const auto rows = session::run_rows(s, "kept.tsv");
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows.front().run, 1);
    EXPECT_EQ(rows.front().volts, "1000");
    EXPECT_EQ(rows.front().count, "200");
    EXPECT_EQ(rows.front().elapsed, "2.00");
    EXPECT_EQ(rows.back().count, "200");
    EXPECT_EQ(rows.back().elapsed, "2.00");
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
}
