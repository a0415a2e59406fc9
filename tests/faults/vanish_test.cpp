// The serial device disappearing in the middle of a count: the program on a pseudo-terminal
// whose master side the test plays as the counter, closed while the second run counts. The
// link must fail the normal way (the error window, "Serial Link Disabled"), the run already
// recorded must be kept, and the program must end normally when the operator quits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/session/harness.h"

using session::Session;

namespace {

using Clock = std::chrono::steady_clock;

// A counter at the master side of a pseudo-terminal. A pseudo-terminal has no modem lines:
// the program takes CTS as on and its RTS goes nowhere, so the counter answers at once. It
// echoes every command, takes the data byte of a set command, answers queries with 4 bytes
// least significant first, and stops by itself at its 2-second preset. After the Count of the
// second run it waits a moment and closes its side: the device is gone.
class PtyCounter {
  public:
    PtyCounter() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The program must not hold the master side too, or closing it here ends nothing.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
    }
    ~PtyCounter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
    }

    const std::string& slave() const { return slave_; }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    bool closed() const { return closed_; }
    std::vector<uint8_t> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    static constexpr int PRESET_HUNDREDTHS = 200;
    static constexpr int RATE = 100; // counts per second
    static constexpr auto CLOSE_AFTER = std::chrono::milliseconds(700);

    int elapsed_hundredths() {
        if (!counting_) return frozen_;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
        int h = frozen_ + static_cast<int>(ms.count() / 10);
        if (h >= PRESET_HUNDREDTHS) {
            counting_ = false; // stops by itself at the preset
            frozen_ = h = PRESET_HUNDREDTHS;
        }
        return h;
    }

    void send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return;
        }
    }

    static std::vector<uint8_t> le32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    }

    void answer(uint8_t b) {
        if (expect_data_) {
            expect_data_ = false; // a data byte is not echoed
            return;
        }
        std::vector<uint8_t> out{b};
        if (b < 0x40 && (b & 0x10) != 0) expect_data_ = true;
        const int elapsed = elapsed_hundredths();
        switch (b) {
        case 0x27:
            if (!counting_) started_ = Clock::now();
            counting_ = true;
            if (++counts_started_ == 2) close_at_ = Clock::now() + CLOSE_AFTER;
            break;
        case 0x28:
            frozen_ = elapsed;
            counting_ = false;
            break;
        case 0x29:
            frozen_ = 0;
            started_ = Clock::now();
            break;
        case 0x40: append(out, le32(elapsed * RATE / 100)); break;
        case 0x42: append(out, le32(elapsed)); break;
        case 0x43: append(out, le32(PRESET_HUNDREDTHS)); break;
        case 0x44: append(out, le32(counting_ ? RATE : 0)); break;
        case 0x45: append(out, le32(counting_ ? RATE * 60 : 0)); break;
        case 0x46: append(out, le32(1000)); break;
        case 0x48: append(out, le32(counting_ ? 0 : 1)); break;
        default:
            if (b >= 0x40 && b <= 0x48) append(out, le32(0));
            break;
        }
        send(out);
    }

    static void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
        out.insert(out.end(), more.begin(), more.end());
    }

    void serve() {
        while (!stop_) {
            if (close_at_ && Clock::now() >= *close_at_) {
                close(master_);
                master_ = -1;
                closed_ = true;
                return;
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
            uint8_t b;
            if (read(master_, &b, 1) != 1) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(b);
            }
            answer(b);
        }
    }

    int master_ = -1;
    std::string slave_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, closed_{false};
    std::mutex mutex_;
    std::vector<uint8_t> received_;
    bool expect_data_ = false, counting_ = false;
    int frozen_ = 0, counts_started_ = 0;
    Clock::time_point started_ = Clock::now();
    std::optional<Clock::time_point> close_at_;
};

// The colours found where the "Serial Link Disabled" notice is written.
std::vector<int> notice_area(const session::Picture& pic) {
    std::vector<int> px;
    for (int y = 20; y < 36; ++y)
        for (int x = 472; x < 632; ++x) px.push_back(pic.at(x, y));
    return px;
}

} // namespace

TEST(SerialDevice, GoneDuringACountFailsTheLinkAndKeepsTheRecordedRun) {
    PtyCounter counter;
    ASSERT_FALSE(counter.slave().empty());
    counter.start();
    Session s("fault_device_gone");
    // Run 1 counts 2 s and is recorded; after Reset the device goes 0.7 s into run 2. The failing
    // command then waits out its time-out (75 ticks, 4.1 s) before the error window opens.
    const std::string script = "wait 1500\nkey enter\nkey c\nwait 4000\nshot before.png\n"
                               "key r\nkey c\nwait 8000\nshot error.png\nkey enter\nwait 1000\n"
                               "shot after.png\nkey esc\nwait 300\nkey y\nwait 300\n"
                               "type kept\nkey enter\nwait 500\n";
    const std::string args = "--real-time --com1 " + counter.slave() +
                             " --com2 none --com3 none --com4 none --clock \"1995-01-05 14:05:09\"";
    ASSERT_EQ(s.run(script, args), 3) << s.err;
    ASSERT_TRUE(counter.closed());
    EXPECT_NE(s.err.find("has gone away"), std::string::npos) << s.err;

    // The program talked to the counter: the start-up command, the first run and the second.
    const auto sent = counter.received();
    EXPECT_TRUE(session::in_order(std::vector<int>(sent.begin(), sent.end()),
                                  {0x2A, 0x46, 0x43, 0x27, 0x48, 0x29, 0x27}));

    // The error window is open over the main screen, and afterwards the notice is shown.
    auto error = s.picture("error.png");
    ASSERT_EQ(error.height, 480);
    EXPECT_EQ(error.at(121, 81), 1); // the title bar of the box at column 15, row 5
    auto before = s.picture("before.png"), after = s.picture("after.png");
    ASSERT_EQ(after.height, 480);
    EXPECT_NE(notice_area(before), notice_area(after));
    const auto notice = notice_area(after);
    EXPECT_NE(std::count(notice.begin(), notice.end(), 4), 0);  // red ground
    EXPECT_NE(std::count(notice.begin(), notice.end(), 15), 0); // white letters

    // The run recorded before the device went is saved; the interrupted one is no run.
    const auto lines = session::lines_of(session::read_file(s.file("kept.tsv")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("1   \t1000  \t200    \t2.00  \t", 0), 0u) << lines[1];
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}
