// The machine the program runs on: its configuration from the command line, start-up,
// the service step every host call makes, and the one shutdown chain of every exit.
//
// Sections: configuration · start and exit · service and idle · interrupts
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- configuration ------------------------------------------------------------------------

struct SimOptions {
    uint32_t seed = 1;   // --sim-seed
    double rate = 500.0; // --sim-rate, counts per second on the plateau
    std::string set;     // --sim-set K=V,... as given
    std::string trace;   // --sim-trace FILE
    std::string fault;   // --sim-fault KIND[@N[-M]]
};

struct HostConfig {
    bool headless = false;  // --headless: no window
    std::string script;     // --script FILE
    bool real_time = false; // --real-time: real clock even with a script (and with a device)
    std::string clock;      // --clock "YYYY-MM-DD HH:MM:SS"
    std::string screenshot; // --screenshot FILE, taken at exit
    int scale = 0;          // --scale N, 0 = largest that fits
    bool no_mouse = false;  // --no-mouse
    std::string com[4];     // per COM port: a device path, "sim", "none" or "" (nothing)
    // Per COM port: its device is chosen from the serial ports found (no --comN given).
    bool com_default[4] = {false, false, false, false};
    SimOptions sim;
    std::string printer = "lp"; // --printer lp|FILE
    std::string menu_file;      // --menu FILE
    // --report FILE.tsv|- ...: analyse saved run files instead ("-": standard input), in order
    std::vector<std::string> report;
    std::vector<std::string> plot; // --plot OUT, once per file: its figure (.svg, .png or .pdf)
    bool json = false;             // --format json (else text)
    double dead_time = 0;          // --dead-time SECONDS: every rate corrected, n = m / (1 - m tau)
    std::string rate_log;          // --rate-log FILE: each reading of the count rate appended
    bool virtual_time() const { return !script.empty() && !real_time; }
};

// The configuration in force (read-only for the program).
const HostConfig& host_config();

// The directory the running program's file is in, or "" when it cannot be told: the help
// file is looked for next to the program.
std::string host_program_dir();

// The installed data directory, found from where the program is: share/pelkora beside the
// directory of the program (PREFIX/bin/pelkora reads PREFIX/share/pelkora), or "" when the
// program's place cannot be told. Found at run time, so the prefix is no part of the build.
std::string host_data_dir();

// Parses the long options of argv into a configuration. Returns the arguments left for the
// program's own switch rule (argv[0] first). On --help/--version prints and exits 0; on an
// unknown or incomplete option prints the reason on standard error and exits 2.
std::vector<std::string> host_parse_options(int argc, char** argv, HostConfig& cfg);

// A file that reaches the size limit is then a write error to report, as a full disk is, not
// the end of the process (SIGXFSZ ignored). host_start does it; the report calls it alone.
void host_file_size_limit_is_an_error();

// ---- start and exit -----------------------------------------------------------------------

// Parses options and brings the machine up (clock, keyboard, mouse, ports, script, signals).
// The display opens at the first graphics mode set. Returns the program's arguments.
std::vector<std::string> host_init(int argc, char** argv);

// Starts the machine from a configuration already made (tests use this with a fresh one). A
// script with a host serial device attached runs on the real clock, as with --real-time.
void host_start(const HostConfig& cfg);

// Runs the shutdown chain (tick vector restored, serial devices restored and closed,
// screenshot, window closed) and ends the process with status.
[[noreturn]] void host_exit(int status);

// Adds a step to the shutdown chain; steps run last-added first, each once.
void host_on_shutdown(std::function<void()> step);

// Runs the shutdown chain without ending the process (tests).
void host_shutdown();

// ---- service and idle ---------------------------------------------------------------------

// Every host entry point calls this: advances simulated time by one small step, delivers due
// timer ticks, takes window events or script input, and handles a pending signal.
void host_service();

// Only the pending-signal part of host_service: long file reads and copies call it (at least
// every 64 KiB) so that SIGINT, SIGTERM and SIGHUP end the program with 128 + signal there too.
void host_signal_check();

// The program's poll found nothing to do (no key, no received byte, CTS unchanged): on
// simulated time the clock jumps to the next due event; on the real clock the machine shows
// the picture and sleeps until the next due event (a timer tick, a byte on the wire), woken
// at once by a window event or a serial device that has something for the program.
void host_idle();

// A source of due events for the idle jump: returns the session time in microseconds of its
// next event, or INT64_MAX when it has none. Devices such as the UART wire register here.
using DueSource = std::function<int64_t()>;
int host_add_due_source(DueSource source);
void host_remove_due_source(int id);

// ---- interrupts ---------------------------------------------------------------------------

// "Interrupts off" around vector changes: no tick is delivered in between.
void host_irq_disable();
void host_irq_enable();
