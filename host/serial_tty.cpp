// A host serial device behind a UART: termios raw mode, a one-byte look-ahead for DR, the
// output queue for THRE and TEMT, the modem lines through TIOCMGET/TIOCMBIS/TIOCMBIC.
#include "host/serial_tty.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include "host/clock.h"
#include "host/serial_list.h"

namespace {

// While the program waits for a byte the machine's idle wait watches the device; a write the
// device did not take, or CTS that the program found off, is looked at again this often.
constexpr int64_t TTY_RETRY_US = 1000;
// The program waits for something from the device this long after it sent or found CTS off.
constexpr int64_t TTY_EXPECT_US = 100000;
// Input thrown away is drained until nothing has come for this long (more than a USB
// adapter's latency timer and a byte on the line), for a device that never stops talking at
// most this long.
constexpr int64_t TTY_QUIET_US = 20000;
constexpr int64_t TTY_DRAIN_MAX_US = 250000;
// Notices the window has not taken are kept up to this many, the oldest dropped.
constexpr size_t NOTICES_KEPT = 16;

// Written by tell, taken by host_serial_notice.
struct TtyNotices {
    std::deque<std::string> waiting;
} notices;

// Says it on standard error now and keeps it for the window.
void tell(const std::string& text) {
    std::fprintf(stderr, "pelkora: %s\n", text.c_str());
    if (notices.waiting.size() >= NOTICES_KEPT) notices.waiting.pop_front();
    notices.waiting.push_back(text);
}

// Wall-clock microseconds for the drain, which waits on the device itself.
int64_t wall_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

constexpr struct {
    int bps;
    speed_t code;
} TTY_SPEEDS[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The standard speed nearest to a bit rate (by ratio): a device has no other.
speed_t nearest_speed(double bps) {
    speed_t best = B9600;
    double best_err = 1e300;
    for (const auto& s : TTY_SPEEDS) {
        double err = std::fabs(std::log(bps / s.bps));
        if (err < best_err) {
            best_err = err;
            best = s.code;
        }
    }
    return best;
}

// Who may use the device: the members of its group, which the operator can join (dialout,
// the usual one, when the device cannot be looked at; root's group is no group to join).
std::string permission_advice(const std::string& path) {
    std::string name = "dialout";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        std::vector<char> buffer(4096);
        group entry{};
        group* found = nullptr;
        if (st.st_gid == 0 ||
            getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return "ask the administrator for read and write access to " + path;
        name = found->gr_name;
    }
    return "add your user to the " + name + " group (sudo usermod -aG " + name +
           " $USER) and log in again";
}

// A device opened and locked, with the settings to restore; or why it could not be.
struct Opened {
    int fd = -1;
    termios saved{};
    std::string failure; // what the operator is told
    bool absent = false; // simply not there
};

Opened open_device(const std::string& path, const std::string& port) {
    Opened o;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        o.absent = err == ENOENT || err == ENXIO || err == ENODEV;
        o.failure = serial_tty_open_failure(path, port, err);
        return o;
    }
    if (!isatty(fd)) {
        o.failure = path + " is not a serial device; name one with --com" + port.substr(3) +
                    " DEV. " + port + " is left unconnected.";
        close(fd);
        return o;
    }
    int err = 0;
    // Exclusive: no second program may open the port while we use it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        err = EBUSY;
    } else {
        ioctl(fd, TIOCEXCL);
        if (tcgetattr(fd, &o.saved) != 0) err = errno;
    }
    if (err == 0) {
        o.fd = fd;
        return o;
    }
    o.failure = serial_tty_open_failure(path, port, err);
    close(fd);
    return o;
}

class TtyEndpoint : public SerialEndpoint {
  public:
    TtyEndpoint(const Opened& opened, std::string path, std::string port, const SerialFound* found)
        : path_(std::move(path)), port_(std::move(port)) {
        place_ = path_;
        if (found) {
            by_id_ = found->by_id_path;
            usb_serial_ = found->usb_serial;
        }
        adopt(opened);
    }

    ~TtyEndpoint() override {
        if (!dead_) {
#ifdef __linux__
            if (have_serial_) ioctl(fd_, TIOCSSERIAL, &saved_serial_);
#endif
            tcsetattr(fd_, TCSANOW, &saved_);
            ioctl(fd_, TIOCNXCL);
        }
        if (fd_ >= 0) close(fd_);
    }

    // The port was programmed: a device that went away is looked for again, and whatever
    // came before is no answer to what the program will send now.
    void line_settings(uint16_t divisor, uint8_t lcr) override {
        divisor_ = divisor;
        lcr_ = lcr;
        if (dead_ && !reopen()) return;
        apply_settings();
        discard_input();
    }

    void write_byte(uint8_t byte) override {
        if (dead_) return; // a vanished device swallows what is sent
        flush_pending();
        pending_byte_ = byte; // a byte still waiting is overwritten, as in the register
        pending_ = true;
        flush_pending();
        last_write_us_ = host_now_us();
    }

    bool tx_holding_empty() override {
        flush_pending();
        return !pending_;
    }

    bool tx_empty() override {
        flush_pending();
        if (pending_) return false;
        if (dead_) return true;
        int queued = 0;
        if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
#ifdef TIOCSERGETLSR
        unsigned int lsr = 0;
        if (ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) return lsr & TIOCSER_TEMT;
#endif
        return true;
    }

    bool rx_ready() override {
        if (look_) return true;
        if (dead_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            offered_ = false;
            return false;
        }
        if (p.revents & POLLIN) {
            uint8_t b;
            ssize_t n = read(fd_, &b, 1);
            if (n == 1) {
                look_byte_ = b;
                look_ = true;
                return true;
            }
            // A hung-up device (unplugged) reads as end of file or fails.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
                (n == 0 && (p.revents & (POLLHUP | POLLERR)))) {
                vanished(n == 0 ? ENODEV : errno);
            }
            return false;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) vanished(ENODEV);
        return false;
    }

    uint8_t rx_take() override {
        rx_ready();
        look_ = false;
        return look_byte_;
    }

    uint8_t rx_errors() override {
        return 0;
    }

    void modem_out(bool dtr, bool rts) override {
        dtr_wanted_ = dtr;
        rts_wanted_ = rts;                  // the program waits for a byte while it holds RTS on
        if (dead_ || !modem_lines_) return; // a device without modem lines ignores them
        set_line(TIOCM_DTR, dtr, dtr_);
        set_line(TIOCM_RTS, rts, rts_);
    }

    uint8_t modem_in() override {
        if (dead_) return 0;
        // Without modem lines (a pseudo-terminal) the far end is taken as ready.
        if (!modem_lines_) return MSR_CTS | MSR_DSR | MSR_DCD;
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) {
            vanished(errno);
            return 0;
        }
        if (!(bits & TIOCM_CTS)) last_cts_off_us_ = host_now_us();
        return static_cast<uint8_t>(
            ((bits & TIOCM_CTS) ? MSR_CTS : 0) | ((bits & TIOCM_DSR) ? MSR_DSR : 0) |
            ((bits & TIOCM_RNG) ? MSR_RI : 0) | ((bits & TIOCM_CAR) ? MSR_DCD : 0));
    }

    // The kernel's input queue is the receiver's FIFO: it is emptied, and the line is drained
    // until it stays quiet, so the rest of a reply still on its way goes with it.
    void discard_input() override {
        look_ = false;
        offered_ = false;
        if (dead_) return;
        tcflush(fd_, TCIFLUSH);
        const int64_t until = wall_us() + TTY_DRAIN_MAX_US;
        for (;;) {
            const int64_t left = std::min(TTY_QUIET_US, until - wall_us());
            if (left <= 0) return;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>((left + 999) / 1000)) <= 0) return; // quiet
            uint8_t buffer[256];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
            if (n < 0 || (p.revents & (POLLHUP | POLLERR))) vanished(n < 0 ? errno : ENODEV);
            return;
        }
    }

    int64_t next_due_us() override {
        // A modem line cannot be waited on with the data: while the program waits for CTS, and
        // while a byte waits to be taken by the device, look again soon.
        if (dead_) return INT64_MAX;
        int64_t now = host_now_us();
        if (pending_ || now - last_cts_off_us_ < TTY_EXPECT_US) return now + TTY_RETRY_US;
        return INT64_MAX;
    }

    int wait_fd() override {
        // A reply may come while the program holds RTS on, or just after it sent; a byte
        // already looked ahead at is the program's to take first.
        if (dead_ || look_) return -1;
        if (!rts_wanted_ && host_now_us() - last_write_us_ >= TTY_EXPECT_US) return -1;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return fd_;
        // Something came since the program last looked: the wait returns at once, once. A
        // program that still does not look is waiting for something else.
        if (offered_) return -1;
        offered_ = true;
        return fd_;
    }

  private:
    // A device freshly opened: its modem lines, low latency, nothing looked at yet.
    void adopt(const Opened& opened) {
        fd_ = opened.fd;
        saved_ = opened.saved;
        dead_ = false;
        int bits = 0;
        modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
        dtr_ = bits & TIOCM_DTR;
        rts_ = bits & TIOCM_RTS;
        break_ = look_ = offered_ = pending_ = have_serial_ = false;
#ifdef __linux__
        // USB adapters otherwise hold each received byte for up to 16 ms.
        if (ioctl(fd_, TIOCGSERIAL, &saved_serial_) == 0) {
            have_serial_ = true;
            serial_struct ss = saved_serial_;
            ss.flags |= ASYNC_LOW_LATENCY;
            ioctl(fd_, TIOCSSERIAL, &ss);
        }
#endif
    }

    void apply_settings() {
        termios t = saved_;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[lcr_ & 0x03];
        if (lcr_ & 0x04) t.c_cflag |= CSTOPB;
        if (lcr_ & 0x08) {
            t.c_cflag |= PARENB;
            if (!(lcr_ & 0x10)) t.c_cflag |= PARODD;
#ifdef CMSPAR
            if (lcr_ & 0x20) t.c_cflag |= CMSPAR;
#endif
        }
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t speed = nearest_speed(uart_bit_rate(divisor_));
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0 && errno == EIO) {
            vanished(errno);
            return;
        }
        bool brk = lcr_ & 0x40;
        if (brk != break_) {
            break_ = brk;
            ioctl(fd_, brk ? TIOCSBRK : TIOCCBRK);
        }
    }

    // The device went away: it is looked for where it can be now, by what is known of it. A
    // node name is taken by whatever is plugged in next, so it counts only when nothing else
    // is known.
    bool reopen() {
        std::vector<std::string> places;
        if (!by_id_.empty()) places.push_back(by_id_);
        if (!usb_serial_.empty())
            for (const SerialFound& p : serial_list_found())
                if (p.kind == SERIAL_USB && p.usb_serial == usb_serial_) places.push_back(p.device);
        if (by_id_.empty() && usb_serial_.empty()) places.push_back(path_);
        std::string failure = serial_tty_open_failure(path_, port_, ENODEV);
        for (size_t i = 0; i < places.size(); ++i) {
            Opened o = open_device(places[i], port_);
            if (o.fd < 0) {
                if (i == 0) failure = o.failure;
                continue;
            }
            adopt(o);
            place_ = places[i];
            std::error_code ec;
            const std::string node = std::filesystem::canonical(place_, ec).string();
            tell(port_ + " is connected again, to " + place_ +
                 (!ec && node != place_ ? " (" + node + ")" : "") + ".");
            modem_out(dtr_wanted_, rts_wanted_);
            return true;
        }
        tell(failure);
        return false;
    }

    void set_line(int bit, bool on, bool& state) {
        if (on == state) return;
        if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
            state = on;
        else if (errno == EIO)
            vanished(errno);
    }

    void flush_pending() {
        if (!pending_ || dead_) {
            pending_ = false;
            return;
        }
        ssize_t n = write(fd_, &pending_byte_, 1);
        if (n == 1) {
            pending_ = false;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            pending_ = false;
            vanished(errno);
        }
    }

    // The device went away (unplugged): from now on it answers nothing, and the link fails
    // the way it does with a silent counter. Its node is let go at once, so that the device
    // plugged in again can have it back.
    void vanished(int err) {
        if (dead_) return;
        dead_ = true;
        tell("the serial device " + place_ + " (" + port_ + ") has gone away: " +
             std::strerror(err) + "; plug it in again and choose Serial ReLink.");
        close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string path_, port_;
    std::string place_;      // where the device was opened: the path, or where it was found again
    std::string by_id_;      // its /dev/serial/by-id link, "" when it has none
    std::string usb_serial_; // its USB serial number, "" when it has none
    termios saved_{};
#ifdef __linux__
    serial_struct saved_serial_{};
#endif
    bool have_serial_ = false;
    bool modem_lines_ = false;
    bool dead_ = false;
    uint16_t divisor_ = 12;
    uint8_t lcr_ = 0x03;
    bool dtr_ = false, rts_ = false, break_ = false;
    bool dtr_wanted_ = false;
    bool rts_wanted_ = false; // RTS as the program sets it, also on a device without the line
    bool look_ = false;
    uint8_t look_byte_ = 0;
    bool offered_ = false; // the idle wait returned for a byte the program has not looked at
    bool pending_ = false;
    uint8_t pending_byte_ = 0;
    int64_t last_write_us_ = INT64_MIN / 2;
    int64_t last_cts_off_us_ = INT64_MIN / 2;
};

} // namespace

std::string serial_tty_open_failure(const std::string& path, const std::string& port, int err) {
    std::string advice;
    switch (err) {
    case EACCES:
    case EPERM: advice = permission_advice(path); break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
        advice = "check that the device is there and plugged in, or name another with --com" +
                 port.substr(3) + " DEV (--sim for the simulated counter)";
        break;
    case EBUSY:
    case EWOULDBLOCK: advice = "another program has it open; close that program first"; break;
    default: advice = "name another device with --com" + port.substr(3) + " DEV"; break;
    }
    return "cannot open " + path + " for " + port + ": " + std::strerror(err) + "; " + advice +
           ". " + port + " is left unconnected.";
}

std::unique_ptr<SerialEndpoint> serial_tty_open(const std::string& path, const std::string& port,
                                                bool named, const SerialFound* found) {
    const Opened opened = open_device(path, port);
    if (opened.fd < 0) {
        if (named || !opened.absent) tell(opened.failure);
        return nullptr;
    }
    return std::make_unique<TtyEndpoint>(opened, path, port, found);
}

std::string host_serial_notice() {
    if (notices.waiting.empty()) return "";
    std::string text = std::move(notices.waiting.front());
    notices.waiting.pop_front();
    return text;
}

void serial_tty_notices_clear() {
    notices.waiting.clear();
}
