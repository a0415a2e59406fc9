// The long options of the command line. Everything that begins with "--" belongs to the
// machine; the rest is left for the program's own switch rule.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/machine.h"
#include "host/serial_list.h"

namespace {

// Plain text printed by print_usage and not built from LONG_OPTIONS, so an option added to the
// table, or a changed default or limit, has to be entered here by hand as well.
const char USAGE[] =
    "Usage: pelkora [E|V|G|M ...] [options]\n"
    "       pelkora --report FILE.tsv|- ... [--format text|json] [--dead-time SECONDS]\n"
    "               [--plot OUT.svg|OUT.png|OUT.pdf ...]\n"
    "\n"
    "Switches (first character of an argument, any case):\n"
    "  E  EGA, 640x350        V  VGA, 640x480 (the default on this machine)\n"
    "  G  EGA monochrome      M  monochrome colour scheme\n"
    "\n"
    "Options:\n"
    "  --sim                  the simulated counter on COM1, no serial device\n"
    "  --com1 DEV ... --com4 DEV\n"
    "                         a serial device path, 'sim' or 'none' (default: ttyS0..3 where\n"
    "                         the port is there, else the next USB serial device)\n"
    "  --list-ports           list the serial ports found, their by-id names and the COM\n"
    "                         port of each, and exit\n"
    "  --headless             no window\n"
    "  --script FILE          play a session script (simulated time)\n"
    "  --real-time            keep the real clock with a script (a serial device does)\n"
    "  --clock \"YYYY-MM-DD HH:MM:SS\"  start value of the clock\n"
    "  --screenshot FILE      save the screen as PNG at exit\n"
    "  --sim-seed N           seed of the simulated counter\n"
    "  --sim-rate CPS         source rate on the plateau, counts per second\n"
    "  --sim-set K=V,...      time=S,counts=N,alarm=N,hv=V held at switch-on\n"
    "                         (default time=10,counts=0,alarm=0,hv=900)\n"
    "  --sim-trace FILE       write every byte on the wire\n"
    "  --sim-fault KIND[@N[-M]]  no-cts, no-echo, wrong-echo, short-reply, chatter,\n"
    "                         cts-after-echo; short-reply:K sends K (0-3) reply bytes\n"
    "  --printer lp|FILE      where printing goes (default lp)\n"
    "  --menu FILE            read the menu descriptor from FILE\n"
    "  --scale N              window scale (default: the largest that fits)\n"
    "  --no-mouse             a machine without a mouse\n"
    "  --rate-log FILE        append each reading of the count rate (every second while\n"
    "                         counting) to FILE as a tab-separated line\n"
    "  --report FILE.tsv ...  print the plateau, counting statistics and decay of saved\n"
    "                         run files, each in turn, then exit (no window, no counter);\n"
    "                         - reads standard input\n"
    "  --format text|json     with --report: plain text (default) or one JSON object a file\n"
    "  --plot OUT             with --report: also draw the plot as OUT.svg, .png or .pdf;\n"
    "                         with several files, one --plot for each, in the same order\n"
    "  --dead-time SECONDS    correct every rate for the counter's dead time (report and views)\n"
    "  -h, --help, --version\n"
    "\n"
    "Exit status: 3 normal end, 1 graphics start-up failed, 255 fatal error,\n"
    "124 session script ended without the program ending, 2 bad option or session script.\n"
    "With --report: 0, or 2 when a file cannot be read, a line is not a run, the dead time\n"
    "is too long for a run, or the report or a figure cannot be written.\n";

// Being noreturn, it lets the readers below test a value, call this and go straight on to store it
// without an else branch. The reason goes to standard error, so output piped from the program
// stays free of it.
[[noreturn]] void bad_option(const std::string& why) {
    std::fprintf(stderr, "pelkora: %s\nTry 'pelkora --help'.\n", why.c_str());
    std::exit(2);
}

// Help that was asked for is a normal result, hence standard output and status 0, unlike the hint
// in bad_option.
[[noreturn]] void print_usage() {
    std::fputs(USAGE, stdout);
    std::exit(0);
}

// Accepts a decimal number only if strtol used the whole string: "12x" leaves end at the 'x' and
// fails. An empty string would otherwise pass as 0, since end then points at the terminator. errno
// is cleared first because strtol sets it on overflow but does not reset it on success. On failure
// out keeps its old value.
bool parse_int(const std::string& s, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || v < min || v > max) return false;
    out = v;
    return true;
}

// One long option being read: its name, its value when given as --name=value, and the
// arguments after it, from which a value given apart is taken.
struct OptionArg {
    int argc;
    char** argv;
    int& i; // the option's own argument; moves on past a value taken from the next one
    std::string name, value;
    bool has_value;

    // Gives the value from either form, "--scale=2" or "--scale 2". In the second form the next
    // argument is taken whatever it looks like, so "--script --headless" names a file
    // "--headless". Call it once per option: a second call in that form would swallow a further
    // argument.
    std::string take() {
        if (!has_value) {
            if (i + 1 >= argc) bad_option("option " + name + " needs a value");
            value = argv[++i];
        }
        // An empty file name or setting would switch the option off without a word.
        if (value.empty()) bad_option("option " + name + " needs a value");
        return value;
    }
    // Tests has_value and not the text, so "--sim=" is refused as well as "--sim=1".
    void flag() const {
        if (has_value) bad_option("option " + name + " takes no value");
    }
};

// What the options build up: the configuration, and what is settled only after the last one.
struct Parsed {
    HostConfig& cfg;
    // Only noted while reading, because both act on the finished set of options: --sim may stand
    // before or after a --comN without changing the outcome.
    bool sim = false, list_ports = false;
    bool com_given[4] = {false, false, false, false};
};

void clock_option(OptionArg& a, Parsed& p) {
    p.cfg.clock = a.take();
    int y, mo, d, h, mi, s;
    char tail;
    // The trailing %c makes sscanf return 7 when anything follows the seconds, so exactly 6 means
    // a complete match. That test must come first: after a shorter match some of the fields are
    // unset. The month is checked before host_days_in_month is given it. The tests below zero
    // matter because %d also reads a sign.
    if (std::sscanf(p.cfg.clock.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) !=
            6 ||
        y < 1980 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > host_days_in_month(y, mo) ||
        h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
        bad_option("--clock wants \"YYYY-MM-DD HH:MM:SS\", not \"" + p.cfg.clock + "\"");
}

void sim_rate_option(OptionArg& a, Parsed& p) {
    std::string v = a.take();
    char* end = nullptr;
    double r = std::strtod(v.c_str(), &end);
    // Written as !(r >= 0.0) so that "nan", which strtod accepts, is refused too; r < 0.0 would
    // let it through. "inf" fails the upper limit. Zero is a valid rate, and forms such as "1e3"
    // are read as 1000.
    if (v.empty() || *end != '\0' || !(r >= 0.0) || r > 1e7)
        bad_option("--sim-rate wants counts per second (0 to 10000000)");
    p.cfg.sim.rate = r;
}

void report_option(OptionArg& a, Parsed& p) {
    // With "--report a.tsv b.tsv --format json" this takes a.tsv, the loop adds b.tsv and stops at
    // "--format". A lone "-" has one dash and so counts as a file. The form "--report=a.tsv" takes
    // just that one file. A repeated --report adds to the list, and the order is kept for pairing
    // with the figures.
    p.cfg.report.push_back(a.take());
    // The files after it, up to the next option, are reported too.
    while (!a.has_value && a.i + 1 < a.argc && std::strncmp(a.argv[a.i + 1], "--", 2) != 0 &&
           a.argv[a.i + 1][0] != '\0')
        p.cfg.report.push_back(a.argv[++a.i]);
}

void plot_option(OptionArg& a, Parsed& p) {
    std::string plot = a.take();
    // More than four characters are required, so a bare ".svg" with no name before it is refused.
    // Only this copy of the ending is lowered for the comparison: "OUT.PNG" passes and is stored
    // as typed.
    std::string ext = plot.size() > 4 ? plot.substr(plot.size() - 4) : "";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".svg" && ext != ".png" && ext != ".pdf")
        bad_option("--plot wants a file ending in .svg, .png or .pdf");
    p.cfg.plot.push_back(plot);
}

void dead_time_option(OptionArg& a, Parsed& p) {
    std::string v = a.take();
    char* end = nullptr;
    double tau = std::strtod(v.c_str(), &end);
    // Both limits are negated comparisons, so "nan" fails as well as numbers out of range. An
    // empty string would pass the *end test, but take() has already refused it.
    if (*end != '\0' || !(tau >= 0.0) || !(tau < 1.0))
        bad_option("--dead-time wants seconds, at least 0 and below 1 (100e-6, 0.0001)");
    p.cfg.dead_time = tau;
}

// PORT counts from 0, so --com2 fills com[1]. As a template parameter it gives each port a plain
// function of the type the table holds. The com_given mark keeps the defaults set after the last
// option from overwriting this value.
template <int PORT> void com_option(OptionArg& a, Parsed& p) {
    p.cfg.com[PORT] = a.take();
    p.com_given[PORT] = true;
}

// The reader is a bare function pointer, so a lambda in the table must capture nothing; all it
// works on comes through the two arguments.
struct LongOption {
    const char* name;
    void (*read)(OptionArg&, Parsed&);
};

// Every long option with what it does; --help and --version end the program at once.
constexpr LongOption LONG_OPTIONS[] = {
    {"--help", [](OptionArg&, Parsed&) { print_usage(); }},
    {"--version",
     [](OptionArg&, Parsed&) {
         std::printf("pelkora %s\n", PELKORA_VERSION);
         std::exit(0);
     }},
    {"--sim",
     [](OptionArg& a, Parsed& p) {
         a.flag();
         p.sim = true;
     }},
    {"--list-ports",
     [](OptionArg& a, Parsed& p) {
         a.flag();
         p.list_ports = true;
     }},
    {"--com1", com_option<0>},
    {"--com2", com_option<1>},
    {"--com3", com_option<2>},
    {"--com4", com_option<3>},
    {"--headless",
     [](OptionArg& a, Parsed& p) {
         a.flag();
         p.cfg.headless = true;
     }},
    {"--script", [](OptionArg& a, Parsed& p) { p.cfg.script = a.take(); }},
    {"--real-time",
     [](OptionArg& a, Parsed& p) {
         a.flag();
         p.cfg.real_time = true;
     }},
    {"--clock", clock_option},
    {"--screenshot", [](OptionArg& a, Parsed& p) { p.cfg.screenshot = a.take(); }},
    {"--sim-seed",
     [](OptionArg& a, Parsed& p) {
         long n = 0;
         // The upper limit is the largest uint32_t, so the cast below keeps every accepted seed
         // unchanged.
         if (!parse_int(a.take(), 0, 4294967295L, n)) bad_option("--sim-seed wants a number");
         p.cfg.sim.seed = static_cast<uint32_t>(n);
     }},
    {"--sim-rate", sim_rate_option},
    {"--sim-set", [](OptionArg& a, Parsed& p) { p.cfg.sim.set = a.take(); }},
    {"--sim-trace", [](OptionArg& a, Parsed& p) { p.cfg.sim.trace = a.take(); }},
    {"--sim-fault", [](OptionArg& a, Parsed& p) { p.cfg.sim.fault = a.take(); }},
    {"--printer", [](OptionArg& a, Parsed& p) { p.cfg.printer = a.take(); }},
    {"--menu", [](OptionArg& a, Parsed& p) { p.cfg.menu_file = a.take(); }},
    {"--scale",
     [](OptionArg& a, Parsed& p) {
         long n = 0;
         // The range starts at 1 because 0 in the configuration means the largest scale that fits,
         // which is what leaving the option out gives.
         if (!parse_int(a.take(), 1, 16, n)) bad_option("--scale wants a number from 1 to 16");
         p.cfg.scale = static_cast<int>(n);
     }},
    {"--report", report_option},
    {"--plot", plot_option},
    {"--format",
     [](OptionArg& a, Parsed& p) {
         std::string v = a.take();
         if (v != "text" && v != "json") bad_option("--format wants text or json");
         // Assigned both ways, so the last --format wins: "text" after "json" goes back to text.
         p.cfg.json = v == "json";
     }},
    {"--dead-time", dead_time_option},
    {"--rate-log", [](OptionArg& a, Parsed& p) { p.cfg.rate_log = a.take(); }},
    {"--no-mouse",
     [](OptionArg& a, Parsed& p) {
         a.flag();
         p.cfg.no_mouse = true;
     }},
};

// Reads the long option at argv[i] (and its value), moving i past what it used.
void read_long_option(int argc, char** argv, int& i, Parsed& p) {
    const std::string arg = argv[i];
    OptionArg a{argc, argv, i, arg, "", false};
    // Split at the first '=' only, since a value may hold more of them: "--sim-set=time=10,hv=900"
    // gives the name "--sim-set" and the value "time=10,hv=900".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
        a.name = arg.substr(0, eq);
        a.value = arg.substr(eq + 1);
        a.has_value = true;
    }
    for (const LongOption& option : LONG_OPTIONS) {
        // The name must match in full; shortened names are not tried. A lone "--" finds no entry
        // either and ends as an unknown option.
        if (a.name == option.name) return option.read(a, p);
    }
    bad_option("unknown option " + a.name);
}

// The report's options go together, and with nothing of a session.
void check_report_options(const HostConfig& cfg, const std::vector<std::string>& program_args) {
    // These checks run after the last option, so --plot or --format may stand before the --report
    // it belongs to.
    if (!cfg.plot.empty() && cfg.report.empty()) bad_option("--plot goes with --report FILE.tsv");
    if (cfg.json && cfg.report.empty()) bad_option("--format goes with --report FILE.tsv");
    // A report has no switches: a name elsewhere than after --report would be passed over.
    if (!cfg.report.empty() && program_args.size() > 1)
        bad_option("\"" + program_args[1] + "\" is not reported: files to report follow --report");
    // Figures pair with files in order, so a count that differs would leave one unpaired.
    if (!cfg.plot.empty() && cfg.plot.size() != cfg.report.size())
        bad_option(
            "--plot names one figure for each --report file: " + std::to_string(cfg.report.size()) +
            " file(s), " + std::to_string(cfg.plot.size()) + " figure(s)");
}

[[noreturn]] void list_ports(const HostConfig& cfg) {
    const std::vector<SerialFound> found = serial_list_found();
    ComDevices given;
    // The ports not given have been filled in by now: "" without --sim, or "sim" and "none" with
    // it. The listing therefore starts from the same settings a session would.
    for (int p = 0; p < 4; ++p) given[p] = cfg.com[p];
    const ComDevices named = serial_list_named(found, given);
    std::fputs(serial_list_text(found, named, serial_list_defaults(found, named)).c_str(), stdout);
    std::exit(0);
}

} // namespace

// Writes straight into cfg, and an option not given leaves its field as it was. Pass a fresh
// configuration: the report and plot lists are appended to, so entries left from an earlier parse
// would be kept.
std::vector<std::string> host_parse_options(int argc, char** argv, HostConfig& cfg) {
    std::vector<std::string> program_args;
    // The first element is there even when argc is 0, so the program's own arguments start at
    // index 1, as check_report_options expects.
    program_args.push_back(argc > 0 ? argv[0] : "pelkora");
    Parsed parsed{cfg};
    for (int i = 1; i < argc; ++i) {
        // The short form a shell user tries first; no switch begins with '-'.
        if (std::strcmp(argv[i], "-h") == 0) print_usage();
        // The reader may move i past a value: for "--scale 2 E" it goes from 1 to 2, the loop
        // steps to 3, and "E" is left for the program.
        if (std::strncmp(argv[i], "--", 2) == 0)
            read_long_option(argc, argv, i, parsed);
        else
            program_args.push_back(argv[i]);
    }
    check_report_options(cfg, program_args);

    // Without --sim each port not given gets its device from the ports found, at attachment.
    for (int p = 0; p < 4; ++p) {
        // A port named on the command line wins over --sim: "--sim --com2 DEV" gives "sim", DEV,
        // "none", "none", while "--sim --com1 DEV" leaves no port simulated.
        if (parsed.com_given[p]) continue;
        cfg.com[p] = parsed.sim ? (p == 0 ? "sim" : "none") : "";
        cfg.com_default[p] = !parsed.sim;
    }
    // Last of all, so that a bad option anywhere on the line is reported with status 2 before any
    // listing, and the ports are settled.
    if (parsed.list_ports) list_ports(cfg);
    return program_args;
}
