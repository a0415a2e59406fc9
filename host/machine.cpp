// The machine: start-up from the configuration, the service step of every host call, the idle
// jump of simulated time, and the one shutdown chain of every exit.
#include "host/machine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <poll.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/console.h"
#include "host/internal.h"
#include "host/uart.h"
#include "host/video.h"

namespace {

// A script that has run out ends the session after this much more session time.
constexpr int64_t SCRIPT_GRACE_US = 60LL * 1000000;
// On the real clock an idle program sleeps until the next thing that is due (a timer tick, a
// byte on the wire, a script step), woken at once by a window event or a serial device. A
// tick due this little before something else is delivered with it, a wake-up saved.
constexpr int64_t TICK_SLACK_US = 2000;
// A wait at least this long, or one for the timer (not one between two bytes of a reply),
// first shows the picture; so does any wait after the program has drawn its answer to the
// operator.
constexpr int64_t PRESENT_WAIT_US = 5000;
// A program that has not waited this long keeps its picture moving from the service step.
constexpr int64_t BUSY_PRESENT_US = 50000;
// An idle wait with nothing foreseen (no tick has work, no byte or step due) still ends this
// often.
constexpr int64_t LONGEST_WAIT_US = 1000000;

volatile std::sig_atomic_t pending_signal = 0;

// Written by host_start, the service step and the shutdown chain.
struct MachineState {
    HostConfig cfg;
    bool started = false;
    bool shutting_down = false;
    std::vector<std::function<void()>> shutdown_steps;
    std::map<int, DueSource> due;
    int next_due_id = 1;
    int64_t script_deadline = INT64_MAX; // when the grace after the script's end runs out
    bool has_script = false;
    int64_t last_events_us = -1000000;
    int64_t last_wait_us = 0;  // the end of the last real wait that showed the picture
    std::vector<int> wait_fds; // the devices an idle wait watches, kept between waits
} m;

void on_signal(int sig) {
    pending_signal = sig;
}

// Everything due but the timer tick. Of the ticks, only those whose handler has work are due:
// the others pass unseen and are delivered, in order, when the machine next wakes.
int64_t next_other_due_us() {
    int64_t t = std::min({script_next_us(), m.script_deadline, mouse_next_change_us()});
    for (auto& [id, source] : m.due) t = std::min(t, source());
    return t;
}

int64_t next_due_us() {
    return std::min(clock_next_wake_us(), next_other_due_us());
}

// The real clock's idle wait: until the next due time (or the moment a held-back picture may
// go), on the window's events and the serial devices.
void real_wait() {
    const int64_t now = host_now_us();
    const int64_t tick = clock_next_wake_us(), other = next_other_due_us();
    int64_t until = other > tick && other - tick <= TICK_SLACK_US ? other : std::min(tick, other);
    until = std::min(until, now + LONGEST_WAIT_US);
    DisplayBackend* display = video_backend();
    if (display && (until - now >= PRESENT_WAIT_US || until == tick || video_answer_waiting())) {
        const int64_t held = video_present_before_wait();
        if (held != INT64_MAX) until = std::min(until, host_now_us() + held);
        m.last_wait_us = until;
    }
    const int64_t timeout = until - host_now_us();
    if (timeout <= 0) return;
    std::vector<int>& fds = m.wait_fds;
    fds.clear();
    serial_ports_wait_fds(fds);
    if (display) {
        display->wait_event(timeout, fds);
        // What woke the wait may be the window's events: they are taken at once, not a
        // millisecond after the last look (the back end tells cheaply when nothing came).
        m.last_events_us = INT64_MIN / 2;
        return;
    }
    pollfd wait[4]; // one serial device a port at most
    nfds_t count = 0;
    for (int fd : fds)
        if (count < std::size(wait)) wait[count++] = pollfd{fd, POLLIN, 0};
    timespec t{time_t(timeout / 1000000), long(timeout % 1000000) * 1000};
    ppoll(wait, count, &t, nullptr); // a signal ends it too
}

void check_script_end() {
    if (!m.has_script) return;
    if (m.script_deadline == INT64_MAX && script_next_us() == INT64_MAX)
        m.script_deadline = host_now_us() + SCRIPT_GRACE_US;
    if (host_now_us() >= m.script_deadline) {
        std::fprintf(stderr, "pelkora: the session script ended and the program was still running "
                             "60 s later; ending it (status 124)\n");
        host_exit(124);
    }
}

} // namespace

const HostConfig& host_config() {
    return m.cfg;
}

std::vector<std::string> host_init(int argc, char** argv) {
    HostConfig cfg;
    std::vector<std::string> args = host_parse_options(argc, argv, cfg);
    host_start(cfg);
    return args;
}

void host_start(const HostConfig& cfg) {
    if (m.started) host_shutdown();
    m = MachineState{};
    m.cfg = cfg;
    m.started = true;
    pending_signal = 0;
    clock_start(cfg.virtual_time(), cfg.clock);
    keyboard_reset();
    video_reset();
    console_reset();
    mouse_start(!cfg.no_mouse, host_video_height());
    script_reset();
    if (!cfg.script.empty()) {
        std::string error;
        if (!script_load(cfg.script, error)) {
            std::fprintf(stderr, "pelkora: %s\n", host_printable(error).c_str());
            std::exit(2);
        }
        m.has_script = true;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    host_file_size_limit_is_an_error(); // no half row written when a file reaches the limit
    serial_ports_attach(cfg);
    // A real serial device answers in real time: a script with one keeps the real clock, or
    // its time-outs would run out before the device could answer.
    if (m.cfg.virtual_time() && serial_ports_have_device()) {
        m.cfg.real_time = true;
        clock_start(false, cfg.clock);
    }
}

void host_file_size_limit_is_an_error() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void host_on_shutdown(std::function<void()> step) {
    m.shutdown_steps.push_back(std::move(step));
}

void host_shutdown() {
    if (m.shutting_down) return;
    m.shutting_down = true;
    host_tick_vector_set(nullptr);
    while (!m.shutdown_steps.empty()) {
        auto step = std::move(m.shutdown_steps.back());
        m.shutdown_steps.pop_back();
        step();
    }
    if (!m.cfg.screenshot.empty() && !host_screenshot(m.cfg.screenshot.c_str()))
        std::fprintf(stderr, "pelkora: cannot write the screenshot %s\n", m.cfg.screenshot.c_str());
    video_close();
    m.due.clear();
    m.started = false;
    m.shutting_down = false;
}

[[noreturn]] void host_exit(int status) {
    host_shutdown();
    std::fflush(nullptr);
    _exit(status);
}

void host_signal_check() {
    if (pending_signal) host_exit(128 + pending_signal);
}

void host_service() {
    host_signal_check();
    if (m.shutting_down) return;
    clock_step();
    clock_deliver_ticks();
    script_run_due();
    if (DisplayBackend* display = video_backend()) {
        int64_t now = host_now_us();
        if (m.cfg.virtual_time() || now - m.last_events_us >= 1000) {
            m.last_events_us = now;
            display->poll_events();
        }
        // On the real clock the picture goes out when the program waits; a program busy
        // longer than that still shows its picture from here.
        if (m.cfg.virtual_time() || now - m.last_wait_us >= BUSY_PRESENT_US)
            video_present_if_changed();
    }
    check_script_end();
}

void host_idle() {
    if (m.shutting_down) return;
    if (m.cfg.virtual_time()) {
        int64_t t = next_due_us();
        // Nothing foreseen at all: simulated time still moves, a tick at a time.
        host_advance_to(t != INT64_MAX ? t : clock_next_tick_us());
    } else {
        real_wait();
    }
    clock_wait_done();
    host_service();
}

int host_add_due_source(DueSource source) {
    int id = m.next_due_id++;
    m.due[id] = std::move(source);
    return id;
}

void host_remove_due_source(int id) {
    m.due.erase(id);
}

void host_irq_disable() {
    clock_set_irq(false);
}

void host_irq_enable() {
    clock_set_irq(true);
    clock_deliver_ticks();
}

std::string host_program_dir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) return {};
    *slash = '\0';
    return path;
}

std::string host_data_dir() {
    const std::string dir = host_program_dir();
    if (dir.empty()) return {};
    return (std::filesystem::path(dir).parent_path() / "share" / "pelkora").string();
}
