// A host serial device behind COM1, played by a pseudo-terminal whose master side the test
// drives: bytes both ways, modem lines of a device that has none, line settings and their
// restoration, input left over thrown away, the real clock it brings, and the devices that
// cannot be used with what the operator is told.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/clock.h"
#include "host/machine.h"
#include "host/ports.h"
#include "host/serial_tty.h"
#include "host/uart.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;

std::string script_file() {
    std::string path = "tty_test_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << "wait 100000000\nmove 1 1\n";
    return path;
}

HostConfig tty_config(const std::string& com1, const std::string& com2 = "none") {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = script_file();
    cfg.com[0] = com1;
    cfg.com[1] = com2;
    cfg.com[2] = "none";
    cfg.com[3] = "none";
    return cfg;
}

// The program's set-up of the port (start-up and Serial ReLink), with its three reads of the
// receive buffer.
void program_uart(uint16_t base, uint8_t divisor) {
    host_outportb(base + 1, 0x00);
    host_outportb(base + 3, 0x80);
    host_outportb(base + 1, 0x00);
    host_outportb(base + 0, divisor);
    host_outportb(base + 3, 0x03);
    for (int i = 0; i < 3; ++i) host_inportb(base);
}

// Polls LSR as the program does until a byte is there, for at most a second of wall time.
bool wait_received(uint16_t base) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until)
        if (host_inportb(base + 5) & 0x01) return true;
    return false;
}

class Tty : public testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override {
        host_shutdown();
        if (master >= 0) close(master);
    }

    // The next byte the device sent, within a second.
    int read_master() {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return -1;
        uint8_t b;
        return read(master, &b, 1) == 1 ? b : -1;
    }

    termios line() {
        termios t{};
        EXPECT_EQ(tcgetattr(master, &t), 0);
        return t;
    }

    // The counter's side sends these bytes, and they have reached the device.
    void from_counter(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_TRUE(wait_received(COM1));
    }

    int master = -1;
    std::string slave;
};

// How many devices the machine's idle wait watches now.
size_t watched() {
    std::vector<int> fds;
    serial_ports_wait_fds(fds);
    return fds.size();
}

} // namespace

TEST_F(Tty, BytesGoBothWays) {
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    host_outportb(COM1, 0x27);
    EXPECT_EQ(read_master(), 0x27);
    host_outportb(COM1, 0x42);
    host_outportb(COM1, 0x00);
    EXPECT_EQ(read_master(), 0x42);
    EXPECT_EQ(read_master(), 0x00);
    EXPECT_EQ(host_inportb(COM1 + 5) & 0x20, 0x20);

    EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0);
    const uint8_t reply[] = {0xE8, 0x03, 0x00, 0x0A};
    ASSERT_EQ(write(master, reply, sizeof reply), 4);
    for (uint8_t expected : reply) {
        ASSERT_TRUE(wait_received(COM1)) << int(expected);
        EXPECT_EQ(host_inportb(COM1), expected);
    }
    EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0);
}

TEST_F(Tty, ADeviceWithoutModemLinesHasCtsOn) {
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    host_inportb(COM1 + 6);
    EXPECT_EQ(host_inportb(COM1 + 6) & 0x1F, 0x10); // CTS on, no delta
    host_outportb(COM1 + 4, 0x03);                  // DTR and RTS: ignored, harmless
    host_outportb(COM1 + 4, 0x00);
    EXPECT_EQ(host_inportb(COM1 + 6) & 0x10, 0x10);
    host_outportb(COM1, 0x48);
    EXPECT_EQ(read_master(), 0x48);
}

TEST_F(Tty, LineSettingsFollowTheUartAndAreRestoredAtShutdown) {
    termios before = line();
    ASSERT_TRUE(before.c_lflag & ICANON);
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    termios t = line();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    program_uart(COM1, 6);
    t = line();
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    // 2 stop bits (a pseudo-terminal keeps 8 data bits without parity whatever it is told).
    host_outportb(COM1 + 3, 0x07);
    t = line();
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    host_shutdown();
    t = line();
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before));
}

TEST_F(Tty, ASecondUserOfTheDeviceIsRefused) {
    testing::internal::CaptureStderr();
    host_start(tty_config(slave, slave));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open " + slave + " for COM2"), std::string::npos) << err;
    EXPECT_NE(err.find("another program"), std::string::npos) << err;
    EXPECT_EQ(host_inportb(0x2F8 + 5), 0xFF);
    EXPECT_NE(host_inportb(COM1 + 5), 0xFF);
    EXPECT_EQ("pelkora: " + host_serial_notice() + "\n", err) << "the window is told the same";
    EXPECT_EQ(host_serial_notice(), "");
}

// A device that went away says so; ReLink, with it still gone, looks for it again and says
// why it cannot be had. (It is named by a link, which goes with it: a new pseudo-terminal of
// another test could take the old one's name.)
TEST_F(Tty, AVanishedDeviceAnswersNothingAndNothingCrashes) {
    const std::string link = "tty_test_link_" + std::to_string(getpid());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slave, link);
    host_start(tty_config(link));
    program_uart(COM1, 12);
    host_outportb(COM1, 0x27);
    EXPECT_EQ(read_master(), 0x27);
    close(master);
    master = -1;
    std::filesystem::remove(link);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0);
    host_outportb(COM1, 0x28);
    host_outportb(COM1 + 4, 0x02);
    EXPECT_EQ(host_inportb(COM1 + 6) & 0x10, 0); // no CTS from a device that is gone
    EXPECT_EQ(host_inportb(COM1 + 5) & 0x61, 0x60);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("has gone away"), std::string::npos) << err;
    const std::string gone = host_serial_notice();
    EXPECT_EQ(gone.rfind("the serial device " + link + " (COM1) has gone away: ", 0), 0u) << gone;
    EXPECT_NE(gone.find("plug it in again and choose Serial ReLink"), std::string::npos) << gone;

    testing::internal::CaptureStderr();
    program_uart(COM1, 12);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_serial_notice(), serial_tty_open_failure(link, "COM1", ENOENT));
    EXPECT_EQ(host_inportb(COM1 + 6) & 0x10, 0);
}

// Whatever came from the device and was not read is no answer to what the program sends next:
// it is thrown away when the port is programmed (at start-up and Serial ReLink, also with the
// same settings) and when the receiver is reset after a failed exchange, more than the
// program's three reads of the receive buffer could take; what comes afterwards is received.
TEST_F(Tty, InputLeftOverIsThrownAway) {
    const struct {
        const char* when;
        void (*clear)();
    } cases[] = {
        {"Serial ReLink", [] { program_uart(COM1, 12); }},
        {"the divisor latch closed, no reads",
         [] {
             host_outportb(COM1 + 3, 0x80);
             host_outportb(COM1, 12);
             host_outportb(COM1 + 3, 0x03);
         }},
        {"the receiver reset", [] { host_outportb(COM1 + 2, FCR_CLEAR_RECEIVER); }},
    };
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    for (const auto& c : cases) {
        from_counter({0x48, 0x01, 0x00, 0x00, 0x00, 0xA5, 0x27, 0x27}); // a reply, a stray byte
        c.clear();
        EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0) << c.when;
        host_outportb(COM1, 0x27);
        EXPECT_EQ(read_master(), 0x27) << c.when;
        from_counter({0x27});
        EXPECT_EQ(host_inportb(COM1), 0x27) << c.when;
        EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0) << c.when;
    }
    EXPECT_EQ(host_serial_notice(), "") << "a device that is there is not opened again";
}

// A script with a host serial device runs on the real clock by itself: the device answers in
// real time. The simulated counter alone keeps simulated time.
TEST_F(Tty, AScriptWithADeviceKeepsTheRealClock) {
    const struct {
        std::string com1;
        bool simulated;
    } cases[] = {{slave, false}, {"sim", true}, {"none", true}};
    for (const auto& c : cases) {
        host_start(tty_config(c.com1));
        EXPECT_EQ(host_config().virtual_time(), c.simulated) << c.com1;
        const int64_t t = host_now_us();
        host_advance_to(t + 10000000);
        EXPECT_EQ(host_now_us() >= t + 10000000, c.simulated) << c.com1;
        host_shutdown();
    }
}

TEST(TtyOpen, DevicesThatCannotBeUsedAreReportedAndNotAttached) {
    std::string plain = "tty_test_plain_" + std::to_string(getpid());
    std::ofstream(plain) << "not a device\n";
    struct Case {
        std::string path, message;
    } cases[] = {
        {"/nonexistent/ttyUSB7", "cannot open /nonexistent/ttyUSB7 for COM1: No such file"},
        {plain, plain + " is not a serial device"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        host_start(tty_config(c.path));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
        EXPECT_NE(err.find("COM1 is left unconnected"), std::string::npos) << err;
        EXPECT_EQ(host_inportb(COM1 + 5), 0xFF) << c.path;
        EXPECT_EQ(host_inportb(COM1 + 2), 0xFF) << c.path;
        EXPECT_EQ("pelkora: " + host_serial_notice() + "\n", err) << "the window is told the same";
        host_shutdown();
    }
    unlink(plain.c_str());
}

// What the operator is told for each reason a device cannot be opened; a device that may not be
// used names its own group to join.
TEST(TtyOpen, EachFailureSaysWhatToDo) {
    const std::string file = "tty_test_group_" + std::to_string(getpid());
    std::ofstream(file) << "";
    const struct {
        int err;
        const char* group; // the device's group, for a permission failure (these come last)
        std::string text;
    } cases[] = {
        {ENOENT, nullptr,
         "cannot open " + file +
             " for COM2: No such file or directory; check that the device is "
             "there and plugged in, or name another with --com2 DEV (--sim for the simulated "
             "counter). COM2 is left unconnected."},
        {EBUSY, nullptr,
         "cannot open " + file +
             " for COM2: Device or resource busy; another program has it "
             "open; close that program first. COM2 is left unconnected."},
        {EINVAL, nullptr, "Invalid argument; name another device with --com2 DEV."},
        {EACCES, "uucp",
         "cannot open " + file +
             " for COM2: Permission denied; add your user to the uucp group "
             "(sudo usermod -aG uucp $USER) and log in again. COM2 is left unconnected."},
        {EACCES, "plugdev", "add your user to the plugdev group (sudo usermod -aG plugdev $USER)"},
        {EACCES, "root", "ask the administrator for read and write access to " + file + "."},
    };
    for (const auto& c : cases) {
        if (c.group) {
            const group* g = getgrnam(c.group);
            if (!g || chown(file.c_str(), getuid(), g->gr_gid) != 0) {
                unlink(file.c_str());
                GTEST_SKIP() << "cannot give a file the group " << c.group
                             << ": the permission cases need root";
            }
        }
        const std::string text = serial_tty_open_failure(file, "COM2", c.err);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    unlink(file.c_str());
}

// The machine's idle wait watches the device while a reply may come (after the program sent),
// so a byte wakes it at once; one that came and that the program does not look at holds the
// wait once, not on every turn; long after the last byte sent nothing is watched.
TEST_F(Tty, TheIdleWaitWatchesTheDeviceWhileAReplyMayCome) {
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    EXPECT_EQ(watched(), 0u) << "nothing sent, nothing to wait for";
    host_outportb(COM1, 0x27);
    EXPECT_EQ(read_master(), 0x27);
    EXPECT_EQ(watched(), 1u);
    const uint8_t echo = 0x27;
    ASSERT_EQ(write(master, &echo, 1), 1); // a pseudo-terminal passes it on at once
    EXPECT_EQ(watched(), 1u) << "the byte has come: the wait returns at once";
    EXPECT_EQ(watched(), 0u) << "the program did not look: it waits for something else";
    EXPECT_EQ(host_inportb(COM1 + 5) & 0x01, 0x01);
    EXPECT_EQ(host_inportb(COM1), 0x27);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(watched(), 0u) << "long after the last byte sent";
}

// A device without modem lines (a pseudo-terminal) ignores RTS, but the program's RTS still
// says that it waits for a byte: the device is watched for as long as it is on, so a late
// answer wakes the wait too.
TEST_F(Tty, ADeviceWithoutModemLinesIsWatchedWhileTheProgramHoldsRtsOn) {
    host_start(tty_config(slave));
    program_uart(COM1, 12);
    host_outportb(COM1, 0x27);
    EXPECT_EQ(read_master(), 0x27);
    host_outportb(COM1 + 4, 0x02); // RTS on: the program waits for the echo
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(watched(), 1u) << "RTS on, long after the byte sent";
    host_outportb(COM1 + 4, 0x00);
    EXPECT_EQ(watched(), 0u) << "RTS off, long after the byte sent";
}

// On the real clock the idle wait ends when the reply comes, not at the next look of a poll:
// a program waiting 30 ms for a byte idles a few times (the timer's ticks), not every few
// hundred microseconds.
TEST(TtyRealClock, AReplyEndsTheIdleWait) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    HostConfig cfg;
    cfg.headless = true;
    cfg.com[0] = ptsname(master);
    host_start(cfg);
    program_uart(COM1, 12);
    host_outportb(COM1, 0x27);
    std::thread counter([master] {
        uint8_t b = 0;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 1000) == 1 && read(master, &b, 1) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            (void)!write(master, &b, 1);
        }
    });
    int idles = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(host_inportb(COM1 + 5) & 0x01) && std::chrono::steady_clock::now() < until) {
        host_idle();
        ++idles;
    }
    counter.join();
    EXPECT_EQ(host_inportb(COM1), 0x27);
    EXPECT_LE(idles, 4);
    host_shutdown();
    close(master);
}
