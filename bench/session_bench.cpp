// Benchmarks of the whole program as its users run it: processor use and wake-ups on the real
// clock while it sits on the main screen and while it counts, peak memory, the time from a key
// to the picture that answers it, the time from start to the first picture in a window, and
// the wall time of a 100-run series on simulated time.
//
//   bench_session PELKORA idle|counting|latency|first-frame|series
//                 [--display headless|offscreen|x11] [--counter sim|pty] [--seconds N]
//                 [--max-percent P] [--max-wakeups W] [--max-wakeup-ratio R]
//                 [--max-window-ratio R] [--max-latency-ms L] [--max-worst-ms L] [--presses N]
//                 [--keys xtest|xdotool] [--floor FLOOR]
//
// The program is started as a child with a session script; its processor time and peak memory
// come from the child's resource use (wait4). The idle and counting figures are the difference
// between a session that waits and the same session without the wait, so start-up and exit
// cancel out; the wake-ups are the voluntary context switches of the child (/proc/PID/status,
// every thread) over N seconds of the wait, and the processor time over the same seconds comes
// from the scheduler's own account (/proc/PID/task/*/schedstat). The counter is the simulated
// one on the virtual wire, or the same counter played by the benchmark at the far side of a
// pseudo-terminal. The floor of the wake-ups is what the protocol needs: the four
// quarter-second events of a second, and one wake-up for each byte the counter sends (counted
// from the wire trace of the same run) or, on the pseudo-terminal, for each answer it writes
// (all its bytes arrive together). --max-window-ratio runs the same session headless beside
// the window's, at the same time, three times, and compares the lowest processor time of a
// median second within the sample of each (a busy machine slows single seconds and runs).
// The key latency is measured in a window on Xvfb: keys made by the server through XTest (or
// sent with xdotool), the answer seen in the X server's frame buffer; its floor is FLOOR, a
// bare SDL window answering the same key with the same rectangle, timed the same way in the
// same run. Exits 0 with the figures printed, 1 when a run went wrong or a goal (--max-...)
// was missed.
#include "bench/xtest_keys.h"
#include "host/video.h"
#include "sim/sim.h"
#include "tests/common/process.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

struct Options {
    std::string program;
    std::string what;
    std::string display = "headless";
    double seconds = 10;
    double max_percent = -1;
    double max_wakeups = -1;
    double max_wakeup_ratio = -1;
    double max_window_ratio = -1;
    double max_latency_ms = -1; // the median key to screen
    double max_worst_ms = -1;   // the slowest key to screen
    int presses = 200;          // keys pressed while counting; idle, a quarter as many
    std::string keys = "xtest"; // how keys reach the window: xtest or xdotool
    std::string floor;          // the floor program of the key latency
    std::string counter = "sim";
};

// Where the program's window goes: nowhere, SDL's offscreen driver, or an X server of our own.
struct Display {
    std::string kind;
    pid_t server = -1;
    std::string fb_file; // the X server's screen (Xvfb -fbdir), for the first-frame figure
    proc::Env env;
    std::vector<std::string> args; // for the program

    ~Display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

bool open_display(const std::string& kind, const std::string& dir, Display& d) {
    d.kind = kind;
    if (kind == "headless") {
        d.args = {"--headless"};
        return true;
    }
    if (kind == "offscreen") {
        d.env = {{"SDL_VIDEODRIVER", "offscreen"}};
        d.args = {"--scale", "1"};
        return true;
    }
    if (kind != "x11") return false;
    fs::create_directory(dir + "/fb");
    const int null = open("/dev/null", O_WRONLY);
    const std::string number = proc::start_xvfb(dir + "/fb", 800, 600, null, d.server);
    close(null);
    if (number.empty()) {
        std::fprintf(stderr, "bench_session: Xvfb did not start\n");
        return false;
    }
    d.fb_file = dir + "/fb/Xvfb_screen0";
    d.env = {{"DISPLAY", ":" + number}, {"SDL_VIDEODRIVER", "x11"}};
    d.args = {"--scale", "1"};
    return true;
}

std::string display_name(const std::string& kind) {
    if (kind == "headless") return "headless";
    if (kind == "offscreen") return "window, SDL offscreen driver";
    return "window on X11 (Xvfb)";
}

struct Run {
    int status = -1;
    double wall = 0;         // seconds
    double cpu = 0;          // user + system seconds
    double max_rss = 0;      // MiB
    double wakeups = -1;     // voluntary context switches a second over the sampled window
    double sampled_cpu = -1; // percent of one core over the sampled window
    double median_cpu = -1;  // ... in its median second
    double from = 0, to = 0; // the sampled window, seconds from the start of the child
};

// The sum over every thread of a process of a figure read from the thread's file in /proc
// (read gives it, or false when the file holds none); -1 when the process is gone.
template <typename Read> int64_t sum_over_threads(pid_t pid, const char* file, Read read) {
    int64_t total = 0;
    bool any = false;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / file);
        int64_t value = 0;
        if (read(in, value)) {
            total += value;
            any = true;
        }
    }
    return any ? total : -1;
}

// The voluntary context switches of a process so far: each is a time it went to sleep and
// was woken, by a timer or an event.
int64_t voluntary_switches(pid_t pid) {
    return sum_over_threads(pid, "status", [](std::istream& in, int64_t& value) {
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                value = std::atol(line.c_str() + 24);
                return true;
            }
        return false;
    });
}

// The processor time of a process so far, in nanoseconds, as the scheduler accounts it.
int64_t scheduled_ns(pid_t pid) {
    return sum_over_threads(pid, "schedstat",
                            [](std::istream& in, int64_t& value) { return bool(in >> value); });
}

// A counter at the master side of a pseudo-terminal: the simulated counter's protocol, played
// on the real clock. A pseudo-terminal has no modem lines, so the program's RTS goes nowhere:
// every byte the counter has to send goes out at once, an answer in one write.
class PtyCounter {
  public:
    explicit PtyCounter(const SimConfig& cfg) : sim_(cfg) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        // The slave stays open here too, so the line keeps its settings between sessions.
        keep_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        start_ = Clock::now();
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyCounter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (keep_ >= 0) close(keep_);
        if (master_ >= 0) close(master_);
    }
    const std::string& slave() const { return slave_; }
    // The answers written between a and b (steady clock).
    int answers_between(Clock::time_point a, Clock::time_point b) {
        std::lock_guard<std::mutex> lock(mutex_);
        return int(std::count_if(answers_.begin(), answers_.end(),
                                 [&](Clock::time_point t) { return t >= a && t <= b; }));
    }

  private:
    int64_t now_ns() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    }
    void serve() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t in[64];
            const ssize_t n = read(master_, in, sizeof in);
            if (n <= 0) continue;
            std::vector<uint8_t> out;
            for (ssize_t i = 0; i < n; ++i) {
                const int64_t t = now_ns();
                sim_.rx_start(t);
                sim_.receive(t, in[i]);
                uint8_t b;
                for (;;) {
                    sim_.set_rts(t, false);
                    sim_.set_rts(t, true); // a rise for every byte: the line has no RTS
                    if (!sim_.tx_begin(t, b)) break;
                    sim_.tx_end(t);
                    out.push_back(b);
                }
            }
            if (out.empty()) continue;
            for (size_t done = 0; done < out.size();) {
                const ssize_t w = write(master_, out.data() + done, out.size() - done);
                if (w > 0)
                    done += size_t(w);
                else if (errno != EAGAIN)
                    break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back(Clock::now());
        }
    }

    SimCounter sim_;
    int master_ = -1, keep_ = -1;
    std::string slave_;
    Clock::time_point start_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Clock::time_point> answers_;
};

// The bytes the counter sent within [from_s, to_s] of session time, from a wire trace.
int counter_bytes_in_trace(const std::string& path, double from_s, double to_s) {
    std::ifstream in(path);
    std::string line;
    int bytes = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        double ms = 0;
        std::string direction;
        if (words >> ms >> direction && direction == "<" && ms >= 1000 * from_s &&
            ms <= 1000 * to_s)
            ++bytes;
    }
    return bytes;
}

// When and for how long to count a session's wake-ups, in seconds from its start.
struct Sample {
    double from = -1, length = 0;
};

double cpu_of(const rusage& ru) {
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One session of the program with a script, waited for at most limit seconds.
Run run_session(const Options& o, const Display& d, const std::string& dir,
                const std::string& script, const std::vector<std::string>& extra, double limit,
                Sample sample = {}, Clock::time_point* started = nullptr) {
    std::ofstream(dir + "/script.txt") << script;
    std::vector<std::string> args = {o.program, "--script", "script.txt"};
    args.insert(args.end(), d.args.begin(), d.args.end());
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--com1") == extra.end()) args.push_back("--sim");
    Run r;
    auto start = Clock::now();
    if (started) *started = start;
    pid_t child = proc::spawn(args, dir, -1, -1, d.env);
    int status = 0;
    rusage ru{};
    pid_t done = 0;
    int64_t first = -1, first_ns = -1;
    std::vector<int64_t> second_ns; // the processor time at each whole second of the sample
    auto sample_start = Clock::now();
    while ((done = wait4(child, &status, WNOHANG, &ru)) == 0 && seconds_since(start) < limit) {
        const double t = seconds_since(start);
        if (sample.from >= 0 && first < 0 && t >= sample.from) {
            first = voluntary_switches(child);
            first_ns = scheduled_ns(child);
            second_ns = {first_ns};
            sample_start = Clock::now();
            r.from = t;
        } else if (first >= 0 && r.wakeups < 0 &&
                   seconds_since(sample_start) >= double(second_ns.size()) &&
                   seconds_since(sample_start) < sample.length) {
            second_ns.push_back(scheduled_ns(child));
        } else if (first >= 0 && r.wakeups < 0 && seconds_since(sample_start) >= sample.length) {
            const int64_t last = voluntary_switches(child);
            const int64_t last_ns = scheduled_ns(child);
            const double length = seconds_since(sample_start);
            if (last >= 0) r.wakeups = double(last - first) / length;
            if (last_ns >= 0 && first_ns >= 0)
                r.sampled_cpu = 100.0 * double(last_ns - first_ns) / 1e9 / length;
            r.to = r.from + length;
            // A second of the program is much like the next: the median one is the least moved
            // by the other work of a busy machine.
            std::vector<double> seconds;
            for (size_t i = 1; i < second_ns.size(); ++i)
                if (second_ns[i] >= 0 && second_ns[i - 1] >= 0)
                    seconds.push_back(100.0 * double(second_ns[i] - second_ns[i - 1]) / 1e9);
            if (!seconds.empty()) {
                std::nth_element(seconds.begin(), seconds.begin() + long(seconds.size() / 2),
                                 seconds.end());
                r.median_cpu = seconds[seconds.size() / 2];
            }
        }
        sleep_s(0.002);
    }
    if (done == 0) {
        std::fprintf(stderr, "bench_session: the program ran past %.0f s; ended\n", limit);
        kill(child, SIGKILL);
        wait4(child, &status, 0, &ru);
        return r;
    }
    r.wall = seconds_since(start);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.cpu = cpu_of(ru);
    r.max_rss = double(ru.ru_maxrss) / 1024.0;
    return r;
}

bool ended_normally(const Run& r, const char* what) {
    if (r.status == 3) return true;
    std::fprintf(stderr, "bench_session: the %s session ended with status %d, not 3\n", what,
                 r.status);
    return false;
}

// One measurement on the real clock: a session that waits and the same without the wait, and
// the floor of the wake-ups within the wait.
struct Measured {
    Run base, with;
    double floor = -1;       // wake-ups a second the protocol needs
    double counter_rate = 0; // of which the counter's bytes (or answers on a pty)
};

bool measure(const Options& o, const Display& d, const std::string& dir, bool counting,
             Measured& m) {
    constexpr double SETTLE_S = 2; // from the start to the main screen (or the count) at rest
    constexpr double QUARTERS_A_SECOND = 4;
    const long ms = long((o.seconds + SETTLE_S + 1) * 1000);
    const std::string before = counting ? "key Enter\nkey c\n" : "key Enter\n";
    const std::string after = counting ? "key s\nkey Esc\nkey n\n" : "key Esc\n";
    // A detector at 1000 V counts at the simulated source rate without a preset time, so every
    // display moves for as long as the wait lasts.
    const std::string settings = "time=0,hv=1000";
    const std::string script = before + "wait " + std::to_string(ms) + "\n" + after;
    const Sample sample{SETTLE_S, o.seconds};
    if (o.counter == "pty") {
        SimConfig cfg;
        std::string error;
        if (!sim_parse_settings(settings, cfg.settings, error)) return false;
        auto session = [&](const std::string& text, double limit, Sample at, Run& r) {
            PtyCounter counter(cfg);
            if (counter.slave().empty()) return false;
            const std::vector<std::string> extra = {"--real-time", "--com1", counter.slave(),
                                                    "--com2",      "none",   "--com3",
                                                    "none",        "--com4", "none"};
            Clock::time_point start;
            r = run_session(o, d, dir, text, extra, limit, at, &start);
            if (at.from >= 0 && r.to > r.from) {
                auto to_time = [&](double s) {
                    return start + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(s));
                };
                m.counter_rate =
                    counter.answers_between(to_time(r.from), to_time(r.to)) / (r.to - r.from);
                m.floor = QUARTERS_A_SECOND + m.counter_rate;
            }
            return true;
        };
        if (!session(before + after, 60, Sample{}, m.base) ||
            !session(script, 60 + o.seconds, sample, m.with)) {
            std::fprintf(stderr, "bench_session: no pseudo-terminal for the counter\n");
            return false;
        }
    } else {
        const std::vector<std::string> extra = {"--real-time", "--sim-set", settings, "--sim-trace",
                                                "trace.txt"};
        m.base = run_session(o, d, dir, before + after, extra, 60);
        m.with = run_session(o, d, dir, script, extra, 60 + o.seconds, sample);
        if (m.with.to > m.with.from) {
            m.counter_rate = counter_bytes_in_trace(dir + "/trace.txt", m.with.from, m.with.to) /
                             (m.with.to - m.with.from);
            m.floor = QUARTERS_A_SECOND + m.counter_rate;
        }
    }
    return ended_normally(m.base, "short") && ended_normally(m.with, "waiting");
}

// Processor use on the real clock: the session with the wait less the same without it; the
// wake-ups over o.seconds within the wait, against their floor; in a window, against the same
// session headless.
// The session in a window and, beside it at the same time, the same session headless, so both
// see the same machine however busy it is with other work.
bool measure_beside_headless(const Options& o, const Display& d, const std::string& dir,
                             bool counting, Measured& window, Measured& headless) {
    const std::string headless_dir = dir + "/headless";
    fs::create_directories(headless_dir);
    bool headless_ok = false;
    std::thread beside([&] {
        Display none;
        headless_ok = open_display("headless", headless_dir, none) &&
                      measure(o, none, headless_dir, counting, headless);
    });
    const bool window_ok = measure(o, d, dir, counting, window);
    beside.join();
    return window_ok && headless_ok;
}

int bench_cpu(const Options& o, Display& d, const std::string& dir, bool counting) {
    // The window against headless: of three runs side by side, each side's least disturbed.
    constexpr int BESIDE_RUNS = 3;
    const bool against_headless = o.max_window_ratio >= 0 && d.kind != "headless";
    Measured m, h;
    double window_s = -1, headless_s = -1; // the lowest median seconds, percent of a core
    for (int i = 0; i < (against_headless ? BESIDE_RUNS : 1); ++i) {
        Measured wi, hi;
        if (against_headless ? !measure_beside_headless(o, d, dir, counting, wi, hi)
                             : !measure(o, d, dir, counting, wi))
            return 1;
        if (i == 0) {
            m = wi;
            h = hi;
        }
        auto lowest = [](double& low, double x) {
            if (x > 0 && (low < 0 || x < low)) low = x;
        };
        lowest(window_s, wi.with.median_cpu);
        lowest(headless_s, hi.with.median_cpu);
    }
    const Run &base = m.base, &with = m.with;
    double wall = with.wall - base.wall;
    double percent = 100.0 * (with.cpu - base.cpu) / wall;
    const char* state = counting ? "counting" : "idle on the main screen";
    const char* counter = o.counter == "pty" ? "counter on a pseudo-terminal" : "simulated wire";
    std::printf("%s, %s, %s: %.2f %% of one core (%.1f ms processor per wall second) over "
                "%.1f s\n",
                state, display_name(d.kind).c_str(), counter, percent, 10.0 * percent, wall);
    std::printf("  processor over the sampled %.0f s of the wait: %.3f %% of one core (median "
                "second %.3f %%)\n",
                o.seconds, with.sampled_cpu, with.median_cpu);
    std::printf("  wake-ups (voluntary context switches): %.1f a second over %.0f s\n",
                with.wakeups, o.seconds);
    const double ratio = m.floor > 0 && with.wakeups >= 0 ? with.wakeups / m.floor : -1;
    std::printf("  floor: %.1f a second (4 quarter-second events + %.1f %s); wake-ups %.2f x the "
                "floor\n",
                m.floor, m.counter_rate,
                o.counter == "pty" ? "answers of the counter, from the pseudo-terminal"
                                   : "bytes from the counter, from the wire trace",
                ratio);
    std::printf("  whole session %.2f s processor in %.2f s wall; start-up and exit alone %.2f s "
                "processor in %.2f s wall\n",
                with.cpu, with.wall, base.cpu, base.wall);
    std::printf("  peak memory (ru_maxrss): %.1f MiB\n", std::max(with.max_rss, base.max_rss));
    int result = 0;
    if (o.max_percent >= 0 && percent > o.max_percent) {
        std::fprintf(stderr, "bench_session: %.2f %% is above the goal of %.2f %%\n", percent,
                     o.max_percent);
        result = 1;
    }
    if (with.wakeups < 0) {
        std::fprintf(stderr, "bench_session: the wake-ups could not be counted\n");
        result = 1;
    } else if (o.max_wakeups >= 0 && with.wakeups > o.max_wakeups) {
        std::fprintf(stderr, "bench_session: %.1f wake-ups a second is above the goal of %.0f\n",
                     with.wakeups, o.max_wakeups);
        result = 1;
    }
    if (o.max_wakeup_ratio >= 0 && (ratio < 0 || ratio > o.max_wakeup_ratio)) {
        std::fprintf(stderr, "bench_session: wake-ups at %.2f x the floor; the goal is %.2f x\n",
                     ratio, o.max_wakeup_ratio);
        result = 1;
    }
    if (o.max_window_ratio >= 0) {
        if (!against_headless || window_s <= 0 || headless_s <= 0) {
            std::fprintf(stderr, "bench_session: no window and headless figures to compare\n");
            return 1;
        }
        const double cost = window_s / headless_s;
        std::printf("  the same session headless, beside it: %.3f %% of one core over the sampled "
                    "%.0f s (median second %.3f %%)\n",
                    h.with.sampled_cpu, o.seconds, h.with.median_cpu);
        std::printf(
            "  of %d such pairs the lowest median seconds: window %.3f %%, headless %.3f %% "
            "of one core; the window costs %.2f x headless\n",
            BESIDE_RUNS, window_s, headless_s, cost);
        if (cost > o.max_window_ratio) {
            std::fprintf(stderr,
                         "bench_session: the window costs %.2f x headless; the goal is %.2f x\n",
                         cost, o.max_window_ratio);
            result = 1;
        }
    }
    return result;
}

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// One pixel of the X server's screen from its frame buffer file (XWD, 32 bits a pixel).
bool xwd_pixel(const unsigned char* d, size_t size, int x, int y, uint32_t& rgb) {
    if (size < 100) return false;
    uint32_t header = be32(d), bpp = be32(d + 44), bpl = be32(d + 48), ncolors = be32(d + 76);
    size_t at = header + size_t(ncolors) * 12 + size_t(y) * bpl + size_t(x) * 4;
    if (bpp != 32 || at + 4 > size) return false;
    rgb = (uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16) & 0xFFFFFF;
    return true;
}

uint32_t palette(int index) {
    const Rgb& c = VIDEO_PALETTE[index];
    return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// From the start of the process to the first picture on the X screen (the main screen's frame)
// and to the About box; the window is centred on the 800 x 600 screen.
int bench_first_frame(const Options& o, Display& d, const std::string& dir) {
    if (d.kind != "x11") {
        std::fprintf(stderr, "bench_session: first-frame needs --display x11\n");
        return 1;
    }
    constexpr int WX = (800 - 640) / 2, WY = (600 - 480) / 2;
    std::ofstream(dir + "/script.txt") << "wait 1500\nkey Enter\nkey Esc\n";
    std::vector<std::string> args = {o.program,     "--sim",   "--script", "script.txt",
                                     "--real-time", "--scale", "1"};
    int fd = -1;
    for (int i = 0; i < 100 && (fd = open(d.fb_file.c_str(), O_RDONLY)) < 0; ++i) sleep_s(0.01);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::fprintf(stderr, "bench_session: no frame buffer file %s\n", d.fb_file.c_str());
        return 1;
    }
    size_t size = size_t(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return 1;
    auto* fb = static_cast<const unsigned char*>(map);

    auto start = Clock::now();
    pid_t child = proc::spawn(args, dir, -1, -1, d.env);
    double frame = -1, about = -1;
    while (seconds_since(start) < 20 && about < 0) {
        uint32_t frame_px = 0, about_px = 0;
        // The screen frame's red at the left edge; the About box's blue title bar.
        if (frame < 0 && xwd_pixel(fb, size, WX, WY + 240, frame_px) && frame_px == palette(4))
            frame = seconds_since(start);
        if (xwd_pixel(fb, size, WX + 130, WY + 88, about_px) && about_px == palette(1))
            about = seconds_since(start);
        sleep_s(0.001);
    }
    int status = 0;
    rusage ru{};
    pid_t done = 0;
    while ((done = wait4(child, &status, WNOHANG, &ru)) == 0 && seconds_since(start) < 30)
        sleep_s(0.01);
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    munmap(map, size);
    if (frame < 0 || about < 0) {
        std::fprintf(stderr, "bench_session: the window showed no main screen and About box\n");
        return 1;
    }
    std::printf("start to first frame, %s: %.0f ms to the main screen, %.0f ms to the About "
                "box\n",
                display_name(d.kind).c_str(), 1000 * frame, 1000 * about);
    std::printf("  peak memory (ru_maxrss): %.1f MiB\n", double(ru.ru_maxrss) / 1024.0);
    return 0;
}

// The id of a window on the X server by its title, "" when none shows within 10 s.
std::string find_window(const Display& d, const std::string& title) {
    for (int i = 0; i < 100; ++i) {
        int fds[2];
        if (pipe(fds) != 0) return "";
        pid_t p =
            proc::spawn({"xdotool", "search", "--name", "^" + title + "$"}, "", fds[1], -1, d.env);
        close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        close(fds[0]);
        waitpid(p, nullptr, 0);
        if (size_t nl = out.find('\n'); nl != std::string::npos && nl > 0) return out.substr(0, nl);
        sleep_s(0.1);
    }
    return "";
}

// Keys typed into one window on the X server: made by the server itself through XTest, or
// sent by one xdotool that reads its commands from a pipe (a key costs no process start, but
// each goes through xdotool's own handling and reaches the window as sent events).
class KeySender {
  public:
    explicit KeySender(bool xdotool) : xdotool_(xdotool) {}
    KeySender(const KeySender&) = delete;
    KeySender& operator=(const KeySender&) = delete;
    ~KeySender() {
        if (pipe_) std::fclose(pipe_);
        if (xdo_ > 0) waitpid(xdo_, nullptr, 0);
    }
    // Finds the window titled title and gives it the keyboard.
    bool start(const Display& d, const std::string& title) {
        if (!xdotool_) {
            auto at = std::find_if(d.env.begin(), d.env.end(),
                                   [](const auto& kv) { return kv.first == "DISPLAY"; });
            return at != d.env.end() && xtest_.open(at->second) && xtest_.focus(title, 10);
        }
        window_ = find_window(d, title);
        int fds[2];
        if (window_.empty() || pipe(fds) != 0) return false;
        xdo_ = fork();
        if (xdo_ == 0) {
            dup2(fds[0], 0);
            close(fds[1]);
            for (const auto& [k, v] : d.env) setenv(k.c_str(), v.c_str(), 1);
            execlp("xdotool", "xdotool", "-", nullptr);
            _exit(127);
        }
        close(fds[0]);
        pipe_ = fdopen(fds[1], "w");
        return pipe_ && send("windowfocus --sync " + window_);
    }
    // A key with its modifiers, xdotool's way of writing it ("alt+f", "Escape").
    bool press(const std::string& combo) {
        if (!xdotool_) return xtest_.press(combo);
        return send("key --delay 0 --window " + window_ + " " + combo);
    }

  private:
    bool send(const std::string& command) {
        return std::fprintf(pipe_, "%s\n", command.c_str()) > 0 && std::fflush(pipe_) == 0;
    }
    bool xdotool_;
    XTestKeys xtest_;
    std::string window_;
    pid_t xdo_ = -1;
    FILE* pipe_ = nullptr;
};

// The X server's screen, read where the server draws it (the frame buffer file, mapped).
class ScreenFile {
  public:
    explicit ScreenFile(const std::string& path) {
        int fd = -1;
        for (int i = 0; i < 100 && (fd = open(path.c_str(), O_RDONLY)) < 0; ++i) sleep_s(0.01);
        struct stat st {};
        if (fd < 0) return;
        if (fstat(fd, &st) == 0) {
            void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                fb_ = static_cast<const unsigned char*>(map);
                size_ = size_t(st.st_size);
            }
        }
        close(fd);
    }
    ~ScreenFile() {
        if (fb_) munmap(const_cast<unsigned char*>(fb_), size_);
    }
    ScreenFile(const ScreenFile&) = delete;
    ScreenFile& operator=(const ScreenFile&) = delete;
    bool ok() const { return fb_ != nullptr; }
    bool is(int x, int y, uint32_t rgb) const {
        uint32_t got = 0;
        return xwd_pixel(fb_, size_, x, y, got) && got == rgb;
    }

  private:
    const unsigned char* fb_ = nullptr;
    size_t size_ = 0;
};

// The window is centred on the 800 x 600 screen.
constexpr int WINDOW_X = (800 - 640) / 2, WINDOW_Y = (600 - 480) / 2;

// Whether the main screen's frame (its red left edge) is up.
bool frame_up(const ScreenFile& screen) {
    return screen.is(WINDOW_X, WINDOW_Y + 240, palette(4));
}

// The times from a key to its picture, sorted.
struct Latency {
    std::vector<double> ms;
    double median() const { return ms.empty() ? -1 : ms[ms.size() / 2]; }
    double worst() const { return ms.empty() ? -1 : ms.back(); }
};

// Presses Alt+F with keys, times each until the screen shows the pull-down, then closes it
// with Esc. Each comes at another moment of the program's 55 ms tick and its quarter second, so
// while counting some fall while the counter's queries hold the wire. False when a key went
// unanswered for 2 s.
bool time_presses(KeySender& keys, const ScreenFile& screen, int presses, Latency& out) {
    // Points of the display area that the pull-down covers (dark grey on the main screen).
    auto menu_shown = [&] {
        for (int y : {44, 76, 100, 124})
            for (int x : {20, 40})
                if (!screen.is(WINDOW_X + x, WINDOW_Y + y, palette(8))) return true;
        return false;
    };
    for (int i = 0; i < presses; ++i) {
        if (menu_shown()) return false;
        const auto t0 = Clock::now();
        if (!keys.press("alt+f")) return false;
        while (!menu_shown() && seconds_since(t0) < 2) std::this_thread::yield();
        const double ms = 1000 * seconds_since(t0);
        if (ms >= 2000) return false;
        out.ms.push_back(ms);
        if (!keys.press("Escape")) return false;
        const auto t1 = Clock::now();
        while (menu_shown() && seconds_since(t1) < 2) sleep_s(0.001);
        sleep_s(0.1 + 0.0131 * (i % 20));
    }
    std::sort(out.ms.begin(), out.ms.end());
    return true;
}

// A child on the X server until the end of the scope.
struct Child {
    pid_t pid;
    ~Child() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// The program, idle on the main screen and then counting: Alt+F opens the File pull-down over
// the display area. Esc closes it.
bool program_latency(const Options& o, const Display& d, const std::string& dir,
                     const ScreenFile& screen, Latency& idle, Latency& counting) {
    std::ofstream(dir + "/script.txt") << "key Enter\nwait 280000\nkey Esc\nkey n\n";
    Child program{proc::spawn({o.program, "--sim", "--script", "script.txt", "--real-time",
                               "--scale", "1", "--sim-set", "time=0,hv=1000"},
                              dir, -1, -1, d.env)};
    const auto started = Clock::now();
    while (!frame_up(screen) && seconds_since(started) < 20) sleep_s(0.01);
    KeySender keys(o.keys == "xdotool");
    if (!keys.start(d, "Pelkora")) return false;
    sleep_s(2); // the About box answered, the main screen at rest
    if (!time_presses(keys, screen, std::max(o.presses / 4, 1), idle) || !keys.press("c"))
        return false;
    sleep_s(1.5);
    return time_presses(keys, screen, o.presses, counting) && keys.press("s");
}

// The floor: a bare window of the same size that fills the rectangle the File pull-down
// covers (what Alt+F changes on the main screen) and shows it, timed the same way.
bool floor_latency(const Options& o, const Display& d, const ScreenFile& screen, Latency& floor) {
    const std::string title = "Key floor";
    Child bare{proc::spawn({o.floor, title, "640", "480", "8", "0", "80", "129",
                            std::to_string(palette(8)), std::to_string(palette(4)),
                            std::to_string(palette(7))},
                           "", -1, -1, d.env)};
    const auto started = Clock::now();
    while (!frame_up(screen) && seconds_since(started) < 20) sleep_s(0.01);
    KeySender keys(o.keys == "xdotool");
    if (!frame_up(screen) || !keys.start(d, title)) return false;
    sleep_s(0.5);
    return time_presses(keys, screen, std::max(o.presses / 2, 1), floor);
}

// From a key sent to the window to the picture that answers it, seen in the X server's frame
// buffer: the program idle and counting, then the floor in the same run.
int bench_latency(const Options& o, Display& d, const std::string& dir) {
    if (d.kind != "x11" || o.floor.empty()) {
        std::fprintf(stderr, "bench_session: latency needs --display x11 and --floor\n");
        return 1;
    }
    ScreenFile screen(d.fb_file);
    Latency idle, counting, floor;
    if (!screen.ok()) return 1;
    if (!program_latency(o, d, dir, screen, idle, counting)) {
        std::fprintf(stderr, "bench_session: the window did not answer a key with the pull-down\n");
        return 1;
    }
    if (!floor_latency(o, d, screen, floor)) {
        std::fprintf(stderr, "bench_session: the floor's window did not answer a key\n");
        return 1;
    }
    const char* keys = o.keys == "xdotool" ? "keys through xdotool" : "keys through XTest";
    std::printf("key to screen (Alt+F shows a pull-down), %s, %s:\n", display_name(d.kind).c_str(),
                keys);
    std::printf("  floor (a bare SDL window filling the same rectangle): median %.2f ms, worst "
                "%.1f ms of %zu\n",
                floor.median(), floor.worst(), floor.ms.size());
    int result = 0;
    for (const Latency* l : {&idle, &counting}) {
        std::printf("  the program %s: median %.2f ms (%.2f ms over the floor), worst %.1f ms of "
                    "%zu\n",
                    l == &idle ? "idle" : "counting", l->median(), l->median() - floor.median(),
                    l->worst(), l->ms.size());
        if (o.max_latency_ms >= 0 && l->median() > o.max_latency_ms) {
            std::fprintf(stderr,
                         "bench_session: a median of %.2f ms is above the goal of %.1f ms\n",
                         l->median(), o.max_latency_ms);
            result = 1;
        }
        if (o.max_worst_ms >= 0 && l->worst() > o.max_worst_ms) {
            std::fprintf(stderr, "bench_session: a worst of %.1f ms is above the goal of %.1f ms\n",
                         l->worst(), o.max_worst_ms);
            result = 1;
        }
    }
    return result;
}

// Whether the 8x16 glyph of code stands at (x, y) of an RGB picture, in any two colours.
bool glyph_at(const std::vector<uint32_t>& img, int w, int h, int x, int y, uint8_t code) {
    const uint8_t* g = host_font(16) + size_t(code) * 16;
    bool have_ink = false, have_paper = false;
    uint32_t ink = 0, paper = 0;
    if (x < 0 || y < 0 || x + 8 > w || y + 16 > h) return false;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
            uint32_t p = img[size_t(y + r) * w + x + c];
            bool on = g[r] & (0x80 >> c);
            bool& have = on ? have_ink : have_paper;
            uint32_t& want = on ? ink : paper;
            if (!have) want = p, have = true;
            if (p != want) return false;
        }
    return !(have_ink && have_paper && ink == paper);
}

// The number right of "Runs:" in the status panel of a screenshot, or -1.
int runs_in_screenshot(const std::string& path) {
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return -1;
    pi.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> buf(PNG_IMAGE_SIZE(pi));
    if (!png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) return -1;
    const int w = int(pi.width), h = int(pi.height);
    std::vector<uint32_t> img(size_t(w) * h);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
    const std::string label = "Runs:";
    for (int y = 0; y + 16 <= h; ++y)
        for (int x = 0; x + 8 * int(label.size()) <= w; ++x) {
            size_t i = 0;
            while (i < label.size() && glyph_at(img, w, h, x + 8 * int(i), y, uint8_t(label[i])))
                ++i;
            if (i < label.size()) continue;
            int value = -1;
            for (int dx = 592; dx + 8 <= w; dx += 8) {
                int digit = -1;
                for (int d = 0; d <= 9 && digit < 0; ++d)
                    if (glyph_at(img, w, h, dx, y, uint8_t('0' + d))) digit = d;
                if (digit < 0) break;
                value = (value < 0 ? 0 : value * 10) + digit;
            }
            return value;
        }
    return -1;
}

// A series of 100 one-second runs set up through the menus, on simulated time.
int bench_series(const Options& o, Display& d, const std::string& dir) {
    const std::string script = "key Enter\n"
                               "# Presets > Preset Time...: one step up from 0 is 1 second\n"
                               "click 130 8\nclick 150 40\nkey Right\nkey Enter\n"
                               "# Presets > Preset Runs...: 100\n"
                               "click 130 8\nclick 150 72\nkey Backspace\ntype 100\nkey Enter\n"
                               "key c\n"
                               "wait 3600000\n"
                               "shot series.png\n"
                               "key Esc\nkey n\n";
    Run r = run_session(o, d, dir, script, {"--sim-set", "hv=1000"}, 300);
    if (!ended_normally(r, "series")) return 1;
    int runs = runs_in_screenshot(dir + "/series.png");
    if (runs != 100) {
        std::fprintf(stderr, "bench_session: the series shows %d runs, not 100\n", runs);
        return 1;
    }
    std::printf("100-run series of 1 s counts on simulated time, %s: %.2f s wall, %.2f s "
                "processor\n",
                display_name(d.kind).c_str(), r.wall, r.cpu);
    std::printf("  peak memory (ru_maxrss): %.1f MiB\n", r.max_rss);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: bench_session PELKORA idle|counting|latency|first-frame|series "
                         "[--display headless|offscreen|x11] [--counter sim|pty] [--seconds N] "
                         "[--max-percent P] [--max-wakeups W] [--max-wakeup-ratio R] "
                         "[--max-window-ratio R] [--max-latency-ms L] [--max-worst-ms L] "
                         "[--presses N] [--keys xtest|xdotool] "
                         "[--floor FLOOR]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    Options o;
    o.program = fs::absolute(argv[1]).string();
    o.what = argv[2];
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--display" && i + 1 < argc)
            o.display = argv[++i];
        else if (a == "--seconds" && i + 1 < argc)
            o.seconds = std::atof(argv[++i]);
        else if (a == "--max-percent" && i + 1 < argc)
            o.max_percent = std::atof(argv[++i]);
        else if (a == "--max-wakeups" && i + 1 < argc)
            o.max_wakeups = std::atof(argv[++i]);
        else if (a == "--max-wakeup-ratio" && i + 1 < argc)
            o.max_wakeup_ratio = std::atof(argv[++i]);
        else if (a == "--max-window-ratio" && i + 1 < argc)
            o.max_window_ratio = std::atof(argv[++i]);
        else if (a == "--counter" && i + 1 < argc)
            o.counter = argv[++i];
        else if (a == "--max-latency-ms" && i + 1 < argc)
            o.max_latency_ms = std::atof(argv[++i]);
        else if (a == "--max-worst-ms" && i + 1 < argc)
            o.max_worst_ms = std::atof(argv[++i]);
        else if (a == "--keys" && i + 1 < argc)
            o.keys = argv[++i];
        else if (a == "--floor" && i + 1 < argc)
            o.floor = fs::absolute(argv[++i]).string();
        else if (a == "--presses" && i + 1 < argc)
            o.presses = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (o.seconds <= 0 || o.presses <= 0 || (o.counter != "sim" && o.counter != "pty") ||
        (o.keys != "xtest" && o.keys != "xdotool"))
        return usage();

    // The program writes its run files in its working directory: a scratch one.
    char dir_template[] = "/tmp/pelkora_bench_XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::perror("bench_session: mkdtemp");
        return 1;
    }
    const std::string dir = dir_template;
    int result = 1;
    {
        Display d;
        if (!open_display(o.display, dir, d)) {
            fs::remove_all(dir);
            return usage();
        }
        if (o.what == "idle" || o.what == "counting")
            result = bench_cpu(o, d, dir, o.what == "counting");
        else if (o.what == "latency")
            result = bench_latency(o, d, dir);
        else if (o.what == "first-frame")
            result = bench_first_frame(o, d, dir);
        else if (o.what == "series")
            result = bench_series(o, d, dir);
        else
            result = usage();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}
