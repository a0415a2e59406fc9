// The program on a host serial device: why a device cannot be opened, shown in the window
// after the link's own message, and a stray byte from a counter on a pseudo-terminal, which
// costs one failed exchange that Serial ReLink recovers from, in a script without --real-time
// (a script with a device keeps the real clock by itself).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/common/child.h"
#include "tests/common/pty_counter.h"
#include "tests/faults/child.h"
#include "tests/session/harness.h"

using session::Session;

namespace {

const char NO_OTHER_PORTS[] = " --com2 none --com3 none --com4 none";

enum Failure { MISSING, NOT_A_TTY, BUSY, NOT_ALLOWED };

struct OpenCase {
    const char* name;
    Failure failure;
};

class OpenFailure : public testing::TestWithParam<OpenCase> {};

} // namespace

// The start-up command cannot go ("Can't transmit."); the window then says why the device could
// not be opened and what to do, in the words of standard error, until the operator answers.
TEST_P(OpenFailure, TheReasonFollowsTheLinksMessageInTheWindow) {
    const OpenCase c = GetParam();
    Session s(std::string("serial_open_") + c.name);
    session::ChildOptions opt;
    std::string device, reason;
    int master = -1, holder = -1;
    switch (c.failure) {
    case MISSING:
        device = "nodev";
        reason = "cannot open nodev for COM1: No such file or directory; check that the device is "
                 "there and plugged in, or name another with --com1 DEV (--sim for the simulated "
                 "counter).";
        break;
    case NOT_A_TTY:
        s.write("plain", "not a device\n");
        device = "./plain";
        reason = "./plain is not a serial device; name one with --com1 DEV.";
        break;
    case BUSY:
        // Another program holds the device: here, this test.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        device = ptsname(master);
        holder = open(device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        reason = "cannot open " + device +
                 " for COM1: Device or resource busy; another program has it open; close that "
                 "program first.";
        break;
    case NOT_ALLOWED: {
        // A device of the uucp group, and the program run as a user outside it.
        const group* uucp = getgrnam("uucp");
        if (getuid() != 0 || !uucp) GTEST_SKIP() << "needs root and a uucp group";
        s.write("locked", "");
        ASSERT_EQ(chown(s.file("locked").c_str(), 0, uucp->gr_gid), 0);
        ASSERT_EQ(chmod(s.file("locked").c_str(), 0660), 0);
        ASSERT_EQ(chmod(s.dir.c_str(), 0777), 0);
        opt.unprivileged = true;
        device = "locked";
        reason = "cannot open locked for COM1: Permission denied; add your user to the uucp group "
                 "(sudo usermod -aG uucp $USER) and log in again.";
        break;
    }
    }
    reason += " COM1 is left unconnected.";
    const std::string script = "wait 500\nkey enter\nwait 300\nshot error.png\nkey enter\n"
                               "wait 300\nshot notice.png\nkey enter\nwait 300\nshot after.png\n"
                               "key esc\nwait 300\n";
    const int status = session::run_child(
        s, script, {"--com1", device, "--com2", "none", "--com3", "none", "--com4", "none"}, opt);
    if (holder >= 0) close(holder);
    if (master >= 0) close(master);
    if (status == session::CHILD_NO_UNPRIVILEGED_USER)
        GTEST_SKIP() << "cannot run the program as the user nobody";
    ASSERT_EQ(status, 3) << s.err;
    EXPECT_EQ(s.err, "pelkora: " + reason + "\n");

    const session::Picture error = s.picture("error.png"), notice = s.picture("notice.png");
    EXPECT_TRUE(faults::message_shown(error, "Communications Error: Can't transmit."));
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    EXPECT_NE(session::notice_text(error), reason);
    EXPECT_EQ(session::notice_text(notice), reason);
    const session::Picture after = s.picture("after.png");
    EXPECT_NE(session::notice_text(after), reason);
    EXPECT_FALSE(faults::error_window_shown(after));
}

INSTANTIATE_TEST_SUITE_P(Devices, OpenFailure,
                         testing::Values(OpenCase{"missing", MISSING},
                                         OpenCase{"not_a_tty", NOT_A_TTY}, OpenCase{"busy", BUSY},
                                         OpenCase{"not_allowed", NOT_ALLOWED}),
                         [](const auto& info) { return std::string(info.param.name); });

// A named port besides the link's that cannot be opened: the link is sound, so no error
// window tells it; the window says why after the About box, once, as standard error does.
TEST(SerialDevice, APortThatCannotBeOpenedIsToldAtStartWhenTheLinkIsSound) {
    Session s("serial_open_other_port");
    const std::string reason =
        "cannot open nodev for COM2: No such file or directory; check that the device is there "
        "and plugged in, or name another with --com2 DEV (--sim for the simulated counter). COM2 "
        "is left unconnected.";
    const std::string script = "wait 500\nshot about.png\nkey enter\nwait 300\nshot notice.png\n"
                               "key enter\nwait 300\nshot after.png\nkey esc\nwait 300\n";
    ASSERT_EQ(s.run(script, "--com1 sim --com2 nodev --com3 none --com4 none"), 3) << s.err;
    EXPECT_EQ(s.err, "pelkora: " + reason + "\n");
    std::string shown = reason;
    shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    EXPECT_NE(session::notice_text(s.picture("about.png")), shown);
    EXPECT_EQ(session::notice_text(s.picture("notice.png")), shown);
    EXPECT_NE(session::notice_text(s.picture("after.png")), shown);
}

// The counter's answer to the program's first status query comes after a stray byte: that
// exchange fails, and what the counter sent with it is thrown away, so Serial ReLink finds the
// link sound and a count is then recorded as the counter made it.
TEST(SerialDevice, AStrayByteCostsOneExchangeAndReLinkRecovers) {
    pty::PtyCounter counter({{.spoil = pty::Spoil::STRAY_BYTE, .code = 0x48}});
    ASSERT_TRUE(counter.ok());
    counter.start();
    Session s("serial_stray_byte");
    const std::string script = "wait 1500\nkey enter\nwait 1500\nshot error.png\nkey enter\n"
                               "wait 500\nkey alt+m\nkey s\nwait 1000\nshot relinked.png\n"
                               "key r\nwait 300\nkey c\nwait 3500\n"
                               "key alt+f\nkey s\ntype runs\nkey enter\nwait 500\nkey esc\n"
                               "wait 500\n";
    ASSERT_EQ(s.run(script, "--com1 " + counter.device() + NO_OTHER_PORTS), 3) << s.err;
    EXPECT_TRUE(
        faults::message_shown(s.picture("error.png"), "Communications Error: No command echo."));
    EXPECT_FALSE(faults::error_window_shown(s.picture("relinked.png")));
    EXPECT_TRUE(session::in_order(counter.received(), {0x48, 0x46, 0x43, 0x29, 0x27, 0x48}))
        << counter.received_text();
    const auto rows = session::run_rows(s, "runs.tsv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, "200");
    EXPECT_EQ(rows[0].elapsed, "2.00");
}
