// The machine on simulated time: options, keyboard buffer, tick delivery, the idle jump,
// session scripts, ports and the mouse.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/clock.h"
#include "host/console.h"
#include "host/internal.h"
#include "host/keyboard.h"
#include "host/machine.h"
#include "host/mouse.h"
#include "host/ports.h"
#include "host/video.h"

namespace {

// The process id and a counter make each name unique, so test processes running side by side in
// one directory do not overwrite each other's scripts. The caller deletes the file.
std::string write_script(const std::string& text) {
    static int n = 0;
    std::string path = "host_test_" + std::to_string(getpid()) + "_" + std::to_string(++n) + ".txt";
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // script is complete on disk before its path is handed out.
    std::ofstream(path) << text;
    return path;
}

// A headless machine on simulated time playing the given script.
void start_virtual(const std::string& script, const std::string& clock = "") {
    HostConfig cfg;
    cfg.headless = true;
    cfg.script = write_script(script);
    cfg.clock = clock;
    host_start(cfg);
    std::remove(cfg.script.c_str()); // read whole at the start
}

// Calls the option parser as main would. The arguments are taken by value because the parser wants
// writable char pointers; they point into these copies, which live until the result has been built
// as strings of its own. The array has no closing null pointer, so the count is its only bound.
std::vector<std::string> parse(std::vector<std::string> argv, HostConfig& cfg) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    return host_parse_options(static_cast<int>(raw.size()), raw.data(), cfg);
}

// A pattern that matches the text as it stands, for a death test's message.
std::string literally(const std::string& text) {
    // A backslash goes before each character that is special in a regular expression, so "f.svg"
    // becomes "f\.svg" and the dot matches only a dot.
    std::string pattern;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c)) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Shared between counting_tick and the clock test. The test must zero the count and store the
// current handler in previous before it installs counting_tick, since the call through previous
// would otherwise go to a null pointer.
int ticks_seen = 0;
TickVector previous = nullptr;
// Counts the tick, then passes it on to the handler that was installed before.
void counting_tick() {
    ++ticks_seen;
    previous();
}

// Polls the keyboard as a program would, until a key comes or time runs out.
bool poll_key(uint16_t& word, int64_t until_us) {
    // The limit is simulated time. The loop ends without real waiting because the host calls
    // themselves move that time on a little. On a timeout word keeps its old value.
    while (host_now_us() < until_us) {
        if (host_key_available()) {
            word = host_key_read();
            return true;
        }
    }
    return false;
}

// Answers a read with the last byte written plus the port's offset from the attached base. One
// read thus shows both that the write arrived and that the offset was worked out correctly. The
// offset of a write is ignored.
struct EchoDevice : PortDevice {
    uint8_t last = 0;
    uint8_t port_in(uint16_t offset) override { return static_cast<uint8_t>(last + offset); }
    void port_out(uint16_t, uint8_t value) override { last = value; }
};

} // namespace

TEST(Options, SwitchesAreLeftAndValuesAreConsumed) {
    HostConfig cfg;
    // Mixes the two ways to give a value, "--scale=2" and "--script E", with plain words between
    // them. The words "v" and "m" must come back in their order behind the program name, and no
    // value may be left among them.
    auto args = parse({"pelkora", "v", "--script", "E", "--clock", "1995-01-05 14:05:09", "m",
                       "--sim", "--scale=2", "--rate-log", "G"},
                      cfg);
    EXPECT_EQ(args, (std::vector<std::string>{"pelkora", "v", "m"}));
    EXPECT_EQ(cfg.script, "E");
    EXPECT_EQ(cfg.rate_log, "G");
    EXPECT_EQ(cfg.scale, 2);
    EXPECT_EQ(cfg.com[0], "sim");
    EXPECT_EQ(cfg.com[1], "none");
    EXPECT_TRUE(cfg.virtual_time());
}

TEST(Options, PortsNotGivenGetTheirDevicesFromThePortsFound) {
    HostConfig cfg;
    parse({"pelkora", "--com2", "/dev/ttyUSB0"}, cfg);
    EXPECT_EQ(cfg.com[1], "/dev/ttyUSB0");
    EXPECT_FALSE(cfg.com_default[1]);
    // The array counts from 0, so --com2 is entry 1 and these three are the ports left open: an
    // empty device name together with a set com_default flag.
    for (int p : {0, 2, 3}) {
        EXPECT_EQ(cfg.com[p], "") << p;
        EXPECT_TRUE(cfg.com_default[p]) << p;
    }
    // --sim settles all four ports, the simulator on the first and "none" on the others, so none
    // is left to be filled from the ports found.
    HostConfig sim;
    parse({"pelkora", "--sim"}, sim);
    for (bool chosen : sim.com_default) EXPECT_FALSE(chosen);
}

TEST(Options, BadOptionsEndWithStatus2) {
    // A death test runs its statement in a child process. The exit does not end the test, and cfg
    // here stays untouched, so the three checks can share it.
    HostConfig cfg;
    EXPECT_EXIT(parse({"pelkora", "--frobnicate"}, cfg), testing::ExitedWithCode(2), "unknown");
    EXPECT_EXIT(parse({"pelkora", "--script"}, cfg), testing::ExitedWithCode(2), "needs a value");
    EXPECT_EXIT(parse({"pelkora", "--clock", "yesterday"}, cfg), testing::ExitedWithCode(2),
                "YYYY");
}

TEST(Options, AClockThatIsNoDateIsRefused) {
    // Not quietly carried over into the next month or year.
    for (const char* clock : {"2026-02-29 10:00:00", "2026-02-31 10:00:00", "2026-04-31 00:00:00",
                              "2100-02-29 00:00:00", "10000-01-01 00:00:00"}) {
        HostConfig cfg;
        EXPECT_EXIT(parse({"pelkora", "--clock", clock}, cfg), testing::ExitedWithCode(2), "YYYY")
            << clock;
    }
    // The counterparts that must pass: 2024 is a leap year by the rule of 4 and 2000 by the rule
    // of 400. The start of 1980 is the lower edge, as the last second of 1979 is refused in
    // EachBadValueSaysWhy.
    for (const char* clock : {"2024-02-29 10:00:00", "2000-02-29 00:00:00", "2026-12-31 23:59:59",
                              "1980-01-01 00:00:00"}) {
        HostConfig cfg;
        parse({"pelkora", "--clock", clock}, cfg);
        EXPECT_EQ(cfg.clock, clock);
    }
}

TEST(Options, AnEmptyValueIsRefused) {
    // An empty file name would otherwise switch the option off without a word.
    for (const char* option : {"--script", "--screenshot", "--sim-trace", "--menu", "--com2",
                               "--printer", "--sim-fault", "--sim-set", "--rate-log"}) {
        HostConfig cfg;
        // The value is empty once as an argument of its own and once after the equals sign, and
        // both forms must be refused. The expected message is only the option's name, so the
        // wording may differ between options.
        EXPECT_EXIT(parse({"pelkora", option, ""}, cfg), testing::ExitedWithCode(2), option)
            << option;
        EXPECT_EXIT(parse({"pelkora", std::string(option) + "="}, cfg), testing::ExitedWithCode(2),
                    option)
            << option;
    }
}

// Every option and where its value lands; a row's field is read back as text.
TEST(Options, EveryOptionSetsItsField) {
    // Turns one named field into text, so that a single table can check strings, flags and
    // numbers. A misspelt field name gives "no field ...", which fails the comparison and shows
    // the cause.
    auto field = [](const HostConfig& c, const std::string& f) -> std::string {
        if (f == "headless") return c.headless ? "1" : "0";
        if (f == "script") return c.script;
        if (f == "real_time") return c.real_time ? "1" : "0";
        if (f == "clock") return c.clock;
        if (f == "screenshot") return c.screenshot;
        if (f == "scale") return std::to_string(c.scale);
        if (f == "no_mouse") return c.no_mouse ? "1" : "0";
        // The four ports are joined by bars, so an empty place is a port not given: "none|||sim"
        // has ports 2 and 3 left open.
        if (f == "com") return c.com[0] + "|" + c.com[1] + "|" + c.com[2] + "|" + c.com[3];
        if (f == "seed") return std::to_string(c.sim.seed);
        // to_string writes a floating-point number with six decimals, which is why the table
        // expects "12.500000" for 12.5 and "0.000100" for 100e-6.
        if (f == "rate") return std::to_string(c.sim.rate);
        if (f == "set") return c.sim.set;
        if (f == "trace") return c.sim.trace;
        if (f == "fault") return c.sim.fault;
        if (f == "printer") return c.printer;
        if (f == "menu") return c.menu_file;
        // A bar follows each name, so two files read back as "a.tsv|b.tsv|" and the end of the
        // list shows.
        if (f == "report") {
            std::string all;
            for (const std::string& r : c.report) all += r + "|";
            return all;
        }
        if (f == "plot") return c.plot.empty() ? "" : c.plot.back();
        if (f == "json") return c.json ? "1" : "0";
        if (f == "dead_time") return std::to_string(c.dead_time);
        if (f == "rate_log") return c.rate_log;
        return "no field " + f;
    };
    struct Case {
        std::vector<std::string> args;
        const char* field;
        std::string want;
    };
    // The row without arguments checks a default, the printer "lp". The row with --sim and --com3
    // shows that a port named outright wins over the "none" that --sim gives it. The seed
    // 4294967295 is the largest 32-bit unsigned value.
    const Case cases[] = {
        {{"--headless"}, "headless", "1"},
        {{"--script", "s.txt"}, "script", "s.txt"},
        {{"--script=s.txt"}, "script", "s.txt"},
        {{"--real-time"}, "real_time", "1"},
        {{"--clock=2024-02-29 23:59:59"}, "clock", "2024-02-29 23:59:59"},
        {{"--screenshot", "a.png"}, "screenshot", "a.png"},
        {{"--scale", "16"}, "scale", "16"},
        {{"--scale=1"}, "scale", "1"},
        {{"--no-mouse"}, "no_mouse", "1"},
        {{"--sim"}, "com", "sim|none|none|none"},
        {{"--sim", "--com3", "/dev/x"}, "com", "sim|none|/dev/x|none"},
        {{"--com1", "none", "--com4=sim"}, "com", "none|||sim"},
        {{"--sim-seed", "4294967295"}, "seed", "4294967295"},
        {{"--sim-seed=0"}, "seed", "0"},
        {{"--sim-rate", "12.5"}, "rate", "12.500000"},
        {{"--sim-rate=0"}, "rate", "0.000000"},
        {{"--sim-set", "time=5,hv=950"}, "set", "time=5,hv=950"},
        {{"--sim-trace", "t.txt"}, "trace", "t.txt"},
        {{"--sim-fault", "no-echo@3-4"}, "fault", "no-echo@3-4"},
        {{"--printer", "out.prn"}, "printer", "out.prn"},
        {{}, "printer", "lp"},
        {{"--menu", "MENUFILE"}, "menu", "MENUFILE"},
        {{"--report", "a.tsv", "b.tsv", "--format", "json"}, "report", "a.tsv|b.tsv|"},
        {{"--report", "-"}, "report", "-|"},
        {{"--report", "a.tsv", "--format=json"}, "json", "1"},
        {{"--report", "a.tsv", "--format", "text"}, "json", "0"},
        {{"--report", "a.tsv", "--plot", "F.PDF"}, "plot", "F.PDF"},
        {{"--dead-time", "100e-6"}, "dead_time", "0.000100"},
        {{"--dead-time=0"}, "dead_time", "0.000000"},
        {{"--rate-log", "r.tsv"}, "rate_log", "r.tsv"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"pelkora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A fresh configuration for each row, so that a field set by one row cannot make a later
        // one pass.
        HostConfig cfg;
        parse(argv, cfg);
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(field(cfg, c.field), c.want) << line;
    }
}

// Each refusal and the reason it gives, with status 2.
TEST(Options, EachBadValueSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Many rows sit just outside a limit that EveryOptionSetsItsField accepts: seed 4294967296
    // against 4294967295, scale 0 and 17 against 1 and 16. "--report=a.tsv" takes one file only,
    // so the "b.tsv" after it is a stray word, while "--report a.tsv b.tsv" takes both.
    const Case cases[] = {
        {{"--sim=1"}, "--sim takes no value"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--real-time=1"}, "--real-time takes no value"},
        {{"--no-mouse=1"}, "--no-mouse takes no value"},
        {{"--list-ports=1"}, "--list-ports takes no value"},
        {{"--com5", "x"}, "unknown option --com5"},
        {{"--com", "x"}, "unknown option --com"},
        {{"--com1"}, "--com1 needs a value"},
        {{"--sim-seed", "-1"}, "--sim-seed wants a number"},
        {{"--sim-seed", "4294967296"}, "--sim-seed wants a number"},
        {{"--sim-seed", "1x"}, "--sim-seed wants a number"},
        {{"--sim-rate", "-1"}, "--sim-rate wants counts per second"},
        {{"--sim-rate", "nan"}, "--sim-rate wants counts per second"},
        {{"--sim-rate", "1e8"}, "--sim-rate wants counts per second"},
        {{"--scale", "0"}, "--scale wants a number from 1 to 16"},
        {{"--scale", "17"}, "--scale wants a number from 1 to 16"},
        {{"--clock", "2026-01-01 24:00:00"}, "--clock wants"},
        {{"--clock", "1979-12-31 23:59:59"}, "--clock wants"},
        {{"--clock", "2026-01-01 10:00:00x"}, "--clock wants"},
        {{"--report", "a.tsv", "--plot", "f.jpg"}, "--plot wants a file ending in"},
        {{"--plot", "f.svg"}, "--plot goes with --report"},
        {{"--report", "a.tsv", "b.tsv", "--plot", "f.svg"}, "--plot names one figure for each"},
        {{"--format", "json"}, "--format goes with --report"},
        {{"--report", "a.tsv", "--format", "xml"}, "--format wants text or json"},
        {{"v", "--report", "a.tsv"}, "\"v\" is not reported"},
        {{"--report=a.tsv", "b.tsv"}, "\"b.tsv\" is not reported"},
        {{"--dead-time", "1"}, "--dead-time wants seconds"},
        {{"--dead-time", "-0.1"}, "--dead-time wants seconds"},
        {{"--dead-time", "1ms"}, "--dead-time wants seconds"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {"pelkora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        HostConfig cfg;
        // The reason is matched as a regular expression against the child's standard error, hence
        // literally().
        EXPECT_EXIT(parse(argv, cfg), testing::ExitedWithCode(2), literally(c.reason))
            << c.args.front();
    }
}

TEST(Options, HelpAndVersionPrintAndEndWithStatus0) {
    const struct {
        const char* option;
        const char* printed;
    } cases[] = {{"-h", "Usage: pelkora"},
                 {"--help", "Usage: pelkora"},
                 {"--help=x", "Usage: pelkora"},
                 {"--version", "pelkora [0-9]"}};
    // Should parse return instead of ending the program, the exit(1) after it gives a status other
    // than the expected 0, and the case fails. The printed texts are patterns here, so the version
    // row accepts a version that starts with any digit.
    for (const auto& c : cases) {
        HostConfig cfg;
        // What they print goes to standard output, here sent where the death test reads.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                parse({"pelkora", c.option}, cfg);
                std::exit(1);
            },
            testing::ExitedWithCode(0), c.printed)
            << c.option;
    }
}

TEST(Keyboard, HoldsFifteenKeysInOrder) {
    start_virtual("");
    // Sixteen keys go into a buffer that holds fifteen. The one pushed last is dropped and the
    // older ones stay, so the words 0x1E01 to 0x1E0F come out and then nothing.
    for (int i = 1; i <= 16; ++i) host_key_push(static_cast<uint16_t>(0x1E00 + i));
    for (int i = 1; i <= 15; ++i) {
        ASSERT_TRUE(host_key_available());
        EXPECT_EQ(host_key_read(), 0x1E00 + i);
    }
    EXPECT_FALSE(host_key_available());
    host_key_push(0x011B);
    host_key_flush();
    EXPECT_FALSE(host_key_available());
}

TEST(Clock, TicksComeAtTheTimerRateAndChain) {
    start_virtual("wait 5000\n");
    ticks_seen = 0;
    previous = host_tick_vector_get();
    host_tick_vector_set(counting_tick);
    // A tick is due about every 54,925 microseconds. This time lies just before the first one and
    // 54,926 just after it, which pins the period from both sides.
    host_advance_to(54900);
    host_key_shift(); // any host call delivers due ticks
    EXPECT_EQ(ticks_seen, 0);
    host_advance_to(54926);
    host_key_shift();
    EXPECT_EQ(ticks_seen, 1);
    // 18 periods make 988,650 microseconds and the 19th would end at 1,043,575, so one second
    // holds 18 whole ticks.
    host_advance_to(1000000);
    host_key_shift();
    EXPECT_EQ(ticks_seen, 18); // 1 s holds 18.2 ticks
    host_irq_disable();
    host_advance_to(2000000);
    host_key_shift();
    EXPECT_EQ(ticks_seen, 18); // none while interrupts are off
    // Ticks that fell due while interrupts were off are kept and delivered by this call itself. By
    // two seconds 36 periods have passed (1,977,300 microseconds), so the 18 held back bring the
    // count from 18 to 36 with none lost.
    host_irq_enable();
    EXPECT_EQ(ticks_seen, 36);
    // Takes counting_tick out of the chain again, so that later ticks no longer reach it.
    host_tick_vector_set(previous);
}

TEST(Clock, IdleJumpsToTheNextTick) {
    start_virtual("wait 5000\n");
    host_idle();
    EXPECT_EQ(host_now_us(), 54925 + 2); // the tick, then the step of the service call
    EXPECT_EQ(host_ticks(), 1);
}

TEST(Clock, StartsAtTheGivenClock) {
    start_virtual("wait 5000\n", "1995-01-05 14:05:09");
    HostDateTime t = host_local_time();
    EXPECT_EQ(t.year, 1995);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 9);
    EXPECT_EQ(t.utc_offset_s, 0) << "a given clock keeps no time zone";
    HostStamp a = host_ftime();
    // One and a half seconds after the start. The given clock begins on a whole second, so the
    // stamp has moved on by 1 with 500 milliseconds over, and the local time goes from 14:05:09 to
    // 14:05:10.5.
    host_advance_to(1500000);
    HostStamp b = host_ftime();
    EXPECT_EQ(b.time - a.time, 1);
    EXPECT_EQ(b.millitm, 500);
    HostDateTime later = host_local_time();
    EXPECT_EQ(later.second, 10);
    EXPECT_EQ(later.millisecond, 500);
}

// A time some milliseconds on by the calendar: seconds into minutes, hours, days, months
// (leap years counted), years, and the weekday with them.
TEST(Clock, ATimeLaterCarriesThroughTheCalendar) {
    // The values run year, month, day, hour, minute, second, weekday, millisecond, with Sunday as
    // weekday 0. In "into the next second" 951 + 50 = 1001 ms gives second 2 and 1 ms. In "year
    // end, days on" Saturday 6 plus 3 days is 9, which wraps to Tuesday 2.
    const struct {
        const char* name;
        HostDateTime from;
        int64_t ms;
        HostDateTime to;
    } cases[] = {
        {"none", {1995, 1, 5, 10, 0, 1, 4, 51}, 0, {1995, 1, 5, 10, 0, 1, 4, 51}},
        {"milliseconds", {1995, 1, 5, 10, 0, 1, 4, 951}, 10000, {1995, 1, 5, 10, 0, 11, 4, 951}},
        {"into the next second", {1995, 1, 5, 10, 0, 1, 4, 951}, 50, {1995, 1, 5, 10, 0, 2, 4, 1}},
        {"minute and hour", {1995, 1, 5, 10, 59, 55, 4, 0}, 10000, {1995, 1, 5, 11, 0, 5, 4, 0}},
        {"midnight", {1995, 1, 5, 23, 59, 59, 4, 500}, 1000, {1995, 1, 6, 0, 0, 0, 5, 500}},
        {"month end", {1995, 4, 30, 23, 0, 0, 0, 0}, 3600000, {1995, 5, 1, 0, 0, 0, 1, 0}},
        {"leap day", {1996, 2, 28, 12, 0, 0, 3, 0}, 86400000, {1996, 2, 29, 12, 0, 0, 4, 0}},
        {"no leap day", {1900, 2, 28, 12, 0, 0, 3, 0}, 86400000, {1900, 3, 1, 12, 0, 0, 4, 0}},
        {"year end, days on",
         {1995, 12, 30, 6, 0, 0, 6, 0},
         3 * 86400000LL,
         {1996, 1, 2, 6, 0, 0, 2, 0}},
    };
    for (const auto& c : cases) {
        HostDateTime from = c.from;
        // An offset other than zero, to show that it comes through the sum unchanged.
        from.utc_offset_s = 3600;
        const HostDateTime t = host_time_after(from, c.ms);
        // Compared as whole lists, so that a failure prints all the fields at once.
        EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second, t.weekday,
                                    t.millisecond, t.utc_offset_s}),
                  std::vector<int>({c.to.year, c.to.month, c.to.day, c.to.hour, c.to.minute,
                                    c.to.second, c.to.weekday, c.to.millisecond, 3600}))
            << c.name;
    }
}

TEST(Script, KeysArriveInOrderWithTheirWords) {
    start_virtual(
        "# a comment\nkey a\nkey A\nkey alt+f\nkey shift+tab\nkey F1\ntype x1\nkey Enter\n");
    // Collects words until ten simulated seconds are up. That is long enough for this script and
    // well short of the 60 s after which an exhausted script ends the session.
    std::vector<uint16_t> words;
    uint16_t w;
    while (poll_key(w, 10000000)) words.push_back(w);
    // The high byte is the scan code and the low byte the character: "a" is 0x1E61 and "A" is
    // 0x1E41, the same key with another character. Alt+F, Shift+Tab and F1 carry no character, so
    // their low byte is 0. "type x1" gives two words.
    EXPECT_EQ(words, (std::vector<uint16_t>{0x1E61, 0x1E41, 0x2100, 0x0F00, 0x3B00, 0x2D78, 0x0231,
                                            0x1C0D}));
}

TEST(Script, AltIsHeldAroundTheChord) {
    start_virtual("key alt+x\n");
    // Gathers the Alt state over all the polls made before the key can be read, so it shows that
    // Alt goes down ahead of the key and not together with it.
    bool alt_seen = false;
    uint16_t w = 0;
    while (!host_key_available()) alt_seen |= (host_key_shift() & KBD_ALT) != 0;
    w = host_key_read();
    EXPECT_TRUE(alt_seen);
    EXPECT_EQ(w, 0x2D00);
    // Alt is still down right after the key has been read and is let go within the next 60 ms.
    EXPECT_TRUE(host_key_shift() & KBD_ALT);
    host_advance_to(host_now_us() + 60000);
    EXPECT_FALSE(host_key_shift() & KBD_ALT);
}

TEST(Script, ClickMovesPressesAndReleases) {
    start_virtual("click 100 200\n");
    // -1 means not seen yet. The buttons also read 0 before the click, so a release counts only
    // once a press has been noted.
    int64_t pressed_at = -1, released_at = -1;
    while (host_now_us() < 2000000) {
        HostMouse m = host_mouse_read();
        if (m.buttons == MOUSE_LEFT && pressed_at < 0) {
            pressed_at = host_now_us();
            EXPECT_EQ(m.x, 100);
            EXPECT_EQ(m.y, 200);
        }
        if (m.buttons == 0 && pressed_at >= 0 && released_at < 0) released_at = host_now_us();
        host_idle();
    }
    ASSERT_GT(pressed_at, 0);
    // The press lasts 50 ms, less than one timer tick of about 55 ms. The narrow tolerance holds
    // only if host_idle wakes for the script's own events and not just for ticks.
    EXPECT_NEAR(static_cast<double>(released_at - pressed_at), 50000, 100);
}

TEST(Script, BadLinesAreRefused) {
    // Each line is refused with its line number, not half read and played.
    struct Case {
        const char* line;
        const char* message;
    };
    // The messages are regular expressions, so dots and brackets are escaped. 640 and 480 are one
    // past the last column and row. The long wait comes to 9,223,372,036,854,775,000 microseconds,
    // just 807 below the largest signed 64-bit number, so adding it to the 10 ms of the line
    // before would overflow.
    const Case cases[] = {
        {"key nosuchkey", ":2: unknown key \"nosuchkey\""},
        {"frob", ":2: unknown command"},
        {"wait", ":2: wait wants milliseconds"},
        {"wait 1.5", ":2: wait: unexpected \"\\.5\""},
        {"wait 10x", ":2: wait: unexpected \"x\""},
        {"wait 9223372036854775", ":2: wait wants milliseconds"},
        {"key a b", ":2: key: unexpected \"b\""},
        {"alt x", ":2: alt: unexpected \"x\""},
        {"press 1", ":2: press: unexpected \"1\""},
        {"release now", ":2: release: unexpected \"now\""},
        {"move 1 2 3", ":2: move: unexpected \"3\""},
        {"click 1 2 3", ":2: click: unexpected \"3\""},
        {"dblclick 1 2,", ":2: dblclick: unexpected \",\""},
        {"shot my picture.png", ":2: shot: unexpected \"picture\\.png\""},
        // Control bytes of the line reach the terminal escaped, not as themselves.
        {"key \x1b[2J", ":2: unknown key \"\\\\x1b\\[2J\""},
        {"frob\x07\x7f", ":2: unknown command \"frob\x07\\\\x7f\""},
        // Each command's own arguments.
        {"move 640 0", ":2: move wants X Y on the screen"},
        {"move 0", ":2: move wants X Y on the screen"},
        {"click -1 0", ":2: click wants X Y on the screen"},
        {"dblclick 0 480", ":2: dblclick wants X Y on the screen"},
        {"shot", ":2: shot wants a file name"},
        {"type \xe2\x82\xac", ":2: type: a character has no keyboard form"},
        {"WAIT x", ":2: wait wants milliseconds"}, // a verb in any case
        {"Alt now", ":2: alt: unexpected \"now\""},
    };
    for (const Case& c : cases) {
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = write_script(std::string("wait 10\n") + c.line + "\n");
        EXPECT_EXIT(host_start(cfg), testing::ExitedWithCode(2), c.message) << c.line;
        // host_start exits in the child process only, so the parent has to delete the script.
        // start_virtual would not do here: its own delete comes after host_start and would not be
        // reached.
        std::remove(cfg.script.c_str());
    }
}

TEST(Script, ATrailingCommentIsNoArgument) {
    // For key and wait a "#" after the argument begins a comment. Directly after key it is the key
    // itself, 0x0423, and type takes the rest of its line as text, so "a # b" gives five words,
    // the blanks (0x3920) included.
    start_virtual("key a # the first key\nwait 10 # a pause\nkey #\ntype a # b\n");
    std::vector<uint16_t> words;
    uint16_t w;
    while (poll_key(w, 10000000)) words.push_back(w);
    EXPECT_EQ(words,
              (std::vector<uint16_t>{0x1E61, 0x0423, 0x1E61, 0x3920, 0x0423, 0x3920, 0x3062}));
}

TEST(Script, AScriptThatCannotBeReadEndsWithStatus2) {
    // One path does not exist and the other is a directory, which may open like a file but cannot
    // be read as one.
    for (const char* path : {"no_such_script.txt", "."}) {
        HostConfig cfg;
        cfg.headless = true;
        cfg.script = path;
        EXPECT_EXIT(host_start(cfg), testing::ExitedWithCode(2), "cannot read the script") << path;
    }
}

TEST(Script, AnExhaustedScriptEndsTheSessionWith124) {
    // The loop has no end of its own: the session must end it with status 124. Each poll moves
    // simulated time on, so the 60 s pass without a real wait.
    EXPECT_EXIT(
        {
            start_virtual("wait 10\n");
            for (;;) host_key_available();
        },
        testing::ExitedWithCode(124), "60 s");
}

TEST(Ports, FloatingBusAndAttachedDevice) {
    start_virtual("");
    EXPECT_EQ(host_inportb(0x3F8), 0xFF);
    EchoDevice dev;
    // Eight ports from 0x3F8 reach up to 0x3FF. Port 0x3FA is offset 2, so after 0x40 is written
    // it reads 0x42, while 0x400 is one past the device and reads 0xFF like a port with nothing
    // attached.
    host_ports_attach(0x3F8, 8, &dev);
    host_outportb(0x3F8, 0x40);
    EXPECT_EQ(host_inportb(0x3FA), 0x42);
    EXPECT_EQ(host_inportb(0x400), 0xFF);
    // The ports were given the address of a local object, so it must be detached before the test
    // returns.
    host_ports_detach(0x3F8);
    EXPECT_EQ(host_inportb(0x3F8), 0xFF);
}

TEST(Mouse, LimitsClampThePointer) {
    start_virtual("");
    // The pointer is put outside the coming limits on purpose. Setting them must pull it back to
    // the nearest allowed point, 400 and 200, and leave the buttons as they are.
    host_mouse_set(600, 300, MOUSE_LEFT | MOUSE_RIGHT);
    host_mouse_hlimits(80, 400);
    host_mouse_vlimits(16, 200);
    HostMouse m = host_mouse_read();
    EXPECT_EQ(m.x, 400);
    EXPECT_EQ(m.y, 200);
    EXPECT_EQ(m.buttons, MOUSE_LEFT | MOUSE_RIGHT);
}

TEST(Video, ModesSetTheHeightAndTheScreenshotIsThePicture) {
    start_virtual("");
    ASSERT_TRUE(host_video_set_mode(VIDEO_MODE_EGA));
    EXPECT_EQ(host_video_height(), 350);
    EXPECT_EQ(host_char_height(), 14);
    ASSERT_TRUE(host_video_set_mode(VIDEO_MODE_VGA));
    EXPECT_EQ(host_video_height(), 480);
    EXPECT_EQ(host_char_height(), 16);
    // Column 7 of row 5, read back below at 5 * VIDEO_W + 7 after the change to text mode.
    host_fb_rows(5, 6)[7] = 4;
    host_video_set_mode(VIDEO_MODE_TEXT);
    EXPECT_EQ(host_fb()[5 * VIDEO_W + 7], 4); // kept for the exit screenshot
    std::string path = "host_test_shot_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(host_screenshot(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8];
    ASSERT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // A PNG file starts with a byte that is no ASCII character, followed by the letters "PNG", so
    // the second byte is the P.
    EXPECT_EQ(sig[1], 'P');
    std::remove(path.c_str());
}

TEST(Mouse, AQuickTapIsSeenAsAPressAndARelease) {
    start_virtual("");
    host_mouse_set(10, 10, MOUSE_LEFT);
    host_mouse_set(10, 10, 0); // both before the program looks
    EXPECT_EQ(host_mouse_read().buttons, MOUSE_LEFT);
    // The press stays for a moment, so that every read of one loop turn sees it.
    host_advance_to(host_now_us() + 5000);
    EXPECT_EQ(host_mouse_read().buttons, MOUSE_LEFT);
    // 25 ms after the press was first read the release is let through. The second read below
    // checks that it stays released and the press does not come back.
    host_advance_to(host_now_us() + 20000);
    EXPECT_EQ(host_mouse_read().buttons, 0);
    EXPECT_EQ(host_mouse_read().buttons, 0);
}

// The machine's idle wait ends when a release held back behind a quick press may be shown, not
// at the next timer tick: a click that came in one poll is answered without a tick's delay.
TEST(Mouse, AnIdleWaitEndsWhenTheReleaseOfAQuickTapIsDue) {
    start_virtual("");
    host_mouse_set(10, 10, MOUSE_LEFT);
    host_mouse_set(10, 10, 0);
    ASSERT_EQ(host_mouse_read().buttons, MOUSE_LEFT);
    const int64_t shown = host_now_us();
    // If a tick were due sooner, host_idle could end on it and the test would pass without showing
    // that the held release ends the wait.
    ASSERT_GT(clock_next_tick_us() - shown, 30000) << "the test wants a tick well after the hold";
    host_idle();
    EXPECT_LE(host_now_us() - shown, 21000);
    EXPECT_EQ(host_mouse_read().buttons, 0);
}

TEST(Mouse, AChangeAfterAQuietSpellIsSeenAtOnce) {
    start_virtual("");
    host_mouse_set(10, 10, MOUSE_LEFT);
    EXPECT_EQ(host_mouse_read().buttons, MOUSE_LEFT);
    // 30 ms is longer than the time a quick tap is held, so the release no longer has a fresh
    // press to wait behind.
    host_advance_to(host_now_us() + 30000);
    host_mouse_set(10, 10, 0);
    EXPECT_EQ(host_mouse_read().buttons, 0) << "no delay for a change that comes alone";
}

// A fatal message waits for a key; the window's close button ends that wait as well, for the
// program is ending anyway. The close stays to be seen by whoever asks next.
TEST(Console, TheWaitForAKeyEndsWhenTheWindowIsClosed) {
    // The key after 100 s is a fallback: if the close did not end the wait, this key would, and
    // the time check would then fail instead of the test hanging.
    start_virtual("wait 100000\nkey a\n");
    const int64_t t0 = host_now_us();
    static bool sent;
    // A static is initialised only once, so it is set again here in case the test is repeated in
    // one process.
    sent = false;
    // The source returns the time at which it next has something to do, so that waiting can stop
    // there, and INT64_MAX once it has nothing left. It asks for the close a single time, 200 ms
    // after the start.
    host_add_due_source([t0] {
        if (sent) return INT64_MAX;
        if (host_now_us() >= t0 + 200000) {
            host_close_request();
            sent = true;
            return INT64_MAX;
        }
        return t0 + 200000;
    });
    host_console_wait_key();
    EXPECT_LT(host_now_us(), t0 + 1000000) << "the close did not end the wait";
    // host_close_pending only looks, so it leaves the request standing. host_close_taken uses it
    // up, after which nothing is pending.
    EXPECT_TRUE(host_close_pending());
    EXPECT_TRUE(host_close_taken());
    EXPECT_FALSE(host_close_pending());
    host_shutdown();
}

TEST(Console, ControlBytesArePrintedEscaped) {
    struct Case {
        std::string text, printed;
    };
    // A carriage return is escaped but a line feed passes. The text with a zero byte needs its
    // length, 7, spelled out, or the string would end at that byte. The lone 0xB0 is not valid
    // UTF-8 and is still left as it is.
    const Case cases[] = {
        {"plain text", "plain text"},
        {"a\x1b[31mred", "a\\x1b[31mred"},
        {"line\r\nnext", "line\\x0d\nnext"},
        {"tab\tbell\a", "tab\tbell\a"}, // the console's own
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\x01\x1f", "\\x01\\x1f"},
        {"caf\xc3\xa9 \xb0", "caf\xc3\xa9 \xb0"}, // bytes above 127 are text
    };
    for (const Case& c : cases) EXPECT_EQ(host_printable(c.text), c.printed) << c.printed;
}
