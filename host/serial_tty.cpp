// A host serial device behind a UART: termios raw mode, a one-byte look-ahead for DR, the
// output queue for THRE and TEMT, the modem lines through TIOCMGET/TIOCMBIS/TIOCMBIC.
#include "host/serial_tty.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include "host/clock.h"

namespace {

// While the program waits for a byte the machine's idle wait watches the device; a write the
// device did not take, or CTS that the program found off, is looked at again this often.
constexpr int64_t TTY_RETRY_US = 1000;
// The program waits for something from the device this long after it sent or found CTS off.
constexpr int64_t TTY_EXPECT_US = 100000;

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

void report_open_failure(const std::string& path, const std::string& port, int err) {
    std::string advice;
    switch (err) {
    case EACCES:
    case EPERM:
        advice = "add your user to the dialout group (sudo usermod -aG dialout $USER) and log "
                 "in again";
        break;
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
    std::fprintf(stderr, "pelkora: cannot open %s for %s: %s; %s. %s is left unconnected.\n",
                 path.c_str(), port.c_str(), std::strerror(err), advice.c_str(), port.c_str());
}

class TtyEndpoint : public SerialEndpoint {
  public:
    TtyEndpoint(int fd, std::string path, std::string port, const termios& saved)
        : fd_(fd), path_(std::move(path)), port_(std::move(port)), saved_(saved) {
        int bits = 0;
        modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
        dtr_ = bits & TIOCM_DTR;
        rts_ = bits & TIOCM_RTS;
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

    ~TtyEndpoint() override {
        if (!dead_) {
#ifdef __linux__
            if (have_serial_) ioctl(fd_, TIOCSSERIAL, &saved_serial_);
#endif
            tcsetattr(fd_, TCSANOW, &saved_);
            ioctl(fd_, TIOCNXCL);
        }
        close(fd_);
    }

    void line_settings(uint16_t divisor, uint8_t lcr) override {
        if (dead_) return;
        termios t = saved_;
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[lcr & 0x03];
        if (lcr & 0x04) t.c_cflag |= CSTOPB;
        if (lcr & 0x08) {
            t.c_cflag |= PARENB;
            if (!(lcr & 0x10)) t.c_cflag |= PARODD;
#ifdef CMSPAR
            if (lcr & 0x20) t.c_cflag |= CMSPAR;
#endif
        }
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        speed_t speed = nearest_speed(uart_bit_rate(divisor));
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd_, TCSANOW, &t) != 0 && errno == EIO) vanished(errno);
        bool brk = lcr & 0x40;
        if (brk != break_) {
            break_ = brk;
            ioctl(fd_, brk ? TIOCSBRK : TIOCCBRK);
        }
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
    // the way it does with a silent counter.
    void vanished(int err) {
        if (dead_) return;
        dead_ = true;
        std::fprintf(stderr, "pelkora: the serial device %s (%s) has gone away: %s\n",
                     path_.c_str(), port_.c_str(), std::strerror(err));
    }

    int fd_;
    std::string path_, port_;
    termios saved_;
#ifdef __linux__
    serial_struct saved_serial_{};
#endif
    bool have_serial_ = false;
    bool modem_lines_ = false;
    bool dead_ = false;
    bool dtr_ = false, rts_ = false, break_ = false;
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

std::unique_ptr<SerialEndpoint> serial_tty_open(const std::string& path, const std::string& port,
                                                bool named) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const bool absent = err == ENOENT || err == ENXIO || err == ENODEV;
        if (named || !absent) report_open_failure(path, port, err);
        return nullptr;
    }
    if (!isatty(fd)) {
        std::fprintf(stderr,
                     "pelkora: %s is not a serial device; name one with --com%s DEV. %s is "
                     "left unconnected.\n",
                     path.c_str(), port.substr(3).c_str(), port.c_str());
        close(fd);
        return nullptr;
    }
    // Exclusive: no second program may open the port while we use it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        report_open_failure(path, port, EBUSY);
        close(fd);
        return nullptr;
    }
    ioctl(fd, TIOCEXCL);
    termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        report_open_failure(path, port, errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<TtyEndpoint>(fd, path, port, saved);
}
