// A counter at the master side of a pseudo-terminal, for the tests that run the program on a
// host serial device. A pseudo-terminal has no modem lines: the program takes CTS as on and
// its RTS goes nowhere, so the counter answers at once. It echoes every command, takes the
// data byte of a set command, answers queries with 4 bytes least significant first, and stops
// by itself at its 2-second preset, counting 100 a second. It spoils what the test asks: no
// echo, a reply cut after some of its bytes, a stray byte before the echo, or the device
// vanishing (its side closed) and coming back as a new pseudo-terminal behind the same link.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pty {

enum class Spoil {
    NO_ECHO,    // nothing comes back
    CUT_REPLY,  // the echo and only `keep` of the 4 reply bytes
    STRAY_BYTE, // an unasked byte, then the echo and reply as usual
    VANISH,     // answered, then the device goes `gone_ms` later, for `back_ms` (-1: for good)
};

struct Fault {
    Spoil spoil;
    uint8_t code;    // the command or query it spoils
    int nth = 1;     // the how-manieth of the session's bytes with that code
    int keep = 0;    // CUT_REPLY
    int gone_ms = 0; // VANISH
    int back_ms = -1;
};

constexpr uint8_t STRAY = 0xA5;
constexpr int PRESET_HUNDREDTHS = 200;
constexpr int RATE = 100; // counts per second: a whole run counts 200

class PtyCounter {
  public:
    // link: a symbolic link the program is given as the device, re-pointed at each new
    // pseudo-terminal ("": the device is the terminal itself).
    explicit PtyCounter(std::vector<Fault> faults = {}, std::string link = "")
        : faults_(std::move(faults)), link_(std::move(link)) {
        plug();
    }
    ~PtyCounter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) close(master_);
    }

    // The path the program opens: the link, or the terminal.
    std::string device() const { return link_.empty() ? terminal_ : link_; }
    const std::string& terminal() const { return terminal_; }
    // Called now and at every new pseudo-terminal with its path and how many came before, for
    // a test whose links are its own (a device tree standing for /dev).
    void on_plug(std::function<void(const std::string&, int)> plugged) {
        plugged_ = std::move(plugged);
        plugged_(terminal_, 0);
    }
    void start() {
        thread_ = std::thread([this] { serve(); });
    }
    bool ok() const { return master_ >= 0; }
    int vanished() const { return vanished_; } // how often the device went
    int plugs() const { return plugs_; }       // how many pseudo-terminals it had
    std::vector<int> received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::vector<int>(received_.begin(), received_.end());
    }
    // The bytes received, in hex, for a failure message.
    std::string received_text() {
        std::string text;
        char hex[4];
        for (int b : received()) {
            std::snprintf(hex, sizeof hex, "%02x ", b);
            text += hex;
        }
        return text;
    }

  private:
    using Clock = std::chrono::steady_clock;

    void plug() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        terminal_ = ptsname(master_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The program must not hold the master side too, or closing it here ends nothing.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        if (!link_.empty()) {
            const std::string fresh = link_ + ".new";
            std::filesystem::remove(fresh);
            std::filesystem::create_symlink(terminal_, fresh);
            std::filesystem::rename(fresh, link_);
        }
        if (plugged_) plugged_(terminal_, plugs_);
        ++plugs_;
    }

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
        while (done < bytes.size() && master_ >= 0) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return;
        }
    }

    static void le32(std::vector<uint8_t>& out, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        out.insert(out.end(), {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
    }

    const Fault* fault_for(uint8_t code) {
        const int nth = ++seen_[code];
        for (const Fault& f : faults_)
            if (f.code == code && f.nth == nth) return &f;
        return nullptr;
    }

    void answer(uint8_t b) {
        if (expect_data_) {
            expect_data_ = false; // a data byte is not echoed
            return;
        }
        const Fault* fault = fault_for(b);
        if (fault && fault->spoil == Spoil::NO_ECHO) return;
        std::vector<uint8_t> out;
        if (fault && fault->spoil == Spoil::STRAY_BYTE) out.push_back(STRAY);
        out.push_back(b);
        if (b < 0x40 && (b & 0x10) != 0) expect_data_ = true;
        const int elapsed = elapsed_hundredths();
        switch (b) {
        case 0x27:
            if (!counting_) started_ = Clock::now();
            counting_ = elapsed < PRESET_HUNDREDTHS;
            break;
        case 0x28:
            frozen_ = elapsed;
            counting_ = false;
            break;
        case 0x29:
            frozen_ = 0;
            started_ = Clock::now();
            break;
        case 0x40: le32(out, elapsed * RATE / 100); break;
        case 0x42: le32(out, elapsed); break;
        case 0x43: le32(out, PRESET_HUNDREDTHS); break;
        case 0x44: le32(out, counting_ ? RATE : 0); break;
        case 0x45: le32(out, counting_ ? RATE * 60 : 0); break;
        case 0x46: le32(out, 1000); break;
        case 0x48: le32(out, counting_ ? 0 : 1); break;
        default:
            if (b >= 0x40 && b <= 0x48) le32(out, 0);
            break;
        }
        if (fault && fault->spoil == Spoil::CUT_REPLY && b >= 0x40)
            out.resize(out.size() - 4 + static_cast<size_t>(fault->keep));
        if (fault && fault->spoil == Spoil::VANISH) {
            gone_at_ = Clock::now() + std::chrono::milliseconds(fault->gone_ms);
            back_ms_ = fault->back_ms;
        }
        send(out);
    }

    void serve() {
        while (!stop_) {
            if (gone_at_ && Clock::now() >= *gone_at_) {
                close(master_);
                master_ = -1;
                gone_at_.reset();
                ++vanished_;
                if (back_ms_ >= 0) back_at_ = Clock::now() + std::chrono::milliseconds(back_ms_);
            }
            if (back_at_ && Clock::now() >= *back_at_) {
                back_at_.reset();
                plug();
            }
            if (master_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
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

    std::vector<Fault> faults_;
    std::string link_, terminal_;
    std::function<void(const std::string&, int)> plugged_;
    int master_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> vanished_{0}, plugs_{0};
    std::mutex mutex_;
    std::vector<uint8_t> received_;
    std::map<uint8_t, int> seen_;
    bool expect_data_ = false, counting_ = false;
    int frozen_ = 0;
    Clock::time_point started_ = Clock::now();
    std::optional<Clock::time_point> gone_at_, back_at_;
    int back_ms_ = -1;
};

} // namespace pty
