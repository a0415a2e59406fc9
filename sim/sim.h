// The simulated KV-910 counter: a protocol peer for the far end of the virtual wire. It echoes
// every command byte, takes a data byte after the echo of a command with the data flag,
// answers queries with 4 bytes least significant first, paces the PC with CTS and sends a
// byte only while the PC holds RTS on, one byte each time the PC raised it. It holds its presets by
// table index and counts with the detector of sim/detector.h. Times are session time in
// nanoseconds, given by the wire.
//
// Sections: tables · settings and faults · the counter
#pragma once
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>

#include "sim/detector.h"

// ---- tables -------------------------------------------------------------------------------

// The preset time table (seconds) and the counts table (preset counts and the alarm point):
// 0, then each decade in nine steps.
constexpr int32_t SIM_PRESET_TIMES[] = {
    0,     1,     2,      3,      4,      5,      6,      7,      8,      9,      10,
    20,    30,    40,     50,     60,     70,     80,     90,     100,    200,    300,
    400,   500,   600,    700,    800,    900,    1000,   2000,   3000,   4000,   5000,
    6000,  7000,  8000,   9000,   10000,  20000,  30000,  40000,  50000,  60000,  70000,
    80000, 90000, 100000, 200000, 300000, 400000, 500000, 600000, 700000, 800000, 900000};
constexpr int32_t SIM_COUNTS[] = {
    0,     10,     20,     30,     40,     50,     60,     70,     80,     90,    100,   200,
    300,   400,    500,    600,    700,    800,    900,    1000,   2000,   3000,  4000,  5000,
    6000,  7000,   8000,   9000,   10000,  20000,  30000,  40000,  50000,  60000, 70000, 80000,
    90000, 100000, 200000, 300000, 400000, 500000, 600000, 700000, 800000, 900000};
static_assert(std::size(SIM_PRESET_TIMES) == 55);
static_assert(std::size(SIM_COUNTS) == 46);

int sim_time_index(int32_t seconds);  // index in the preset time table, -1 when not an entry
int sim_counts_index(int32_t counts); // index in the counts table, -1 when not an entry

// Command and query codes the counter knows.
enum : uint8_t {
    SIM_SET_TIME = 0x10,
    SIM_SET_COUNTS = 0x11,
    SIM_SET_HV = 0x12,
    SIM_SET_ALARM = 0x13,
    SIM_DATA_FLAG = 0x10,
    SIM_DISPLAY_FIRST = 0x20, // 32..38: what the counter's own display shows
    SIM_DISPLAY_LAST = 0x26,
    SIM_START = 0x27,
    SIM_STOP = 0x28,
    SIM_RESET = 0x29,
    SIM_STARTUP = 0x2A,
    SIM_Q_COUNT = 0x40,
    SIM_Q_PRESET_COUNTS = 0x41,
    SIM_Q_ELAPSED = 0x42,
    SIM_Q_PRESET_TIME = 0x43,
    SIM_Q_CPS = 0x44,
    SIM_Q_CPM = 0x45,
    SIM_Q_HV = 0x46,
    SIM_Q_ALARM = 0x47,
    SIM_Q_STATUS = 0x48,
};

constexpr uint8_t SIM_STATUS_COUNTING = 0;
constexpr uint8_t SIM_STATUS_STOPPED = 1;
constexpr uint8_t SIM_STATUS_ALARM = 0x10; // the rate is at or above the alarm point
constexpr int SIM_HV_MAX_UNITS = 240;      // 1200 V in units of 5 V
constexpr uint8_t SIM_CHATTER_BYTE = 0xA5; // what a chattering counter sends unasked
// How long the counter waits for a data byte after its echo, and how long a fault holds CTS
// off: longer than the PC's link time-out (75 ticks, 4.1 s), so the PC gives up first.
constexpr int64_t SIM_HOLD_NS = 5000000000LL;

// ---- settings and faults ------------------------------------------------------------------

// What the counter holds when it is switched on: by default as set up on the bench, so Count
// counts at once.
struct SimSettings {
    int32_t time_s = 10;    // a preset time table entry, seconds
    int32_t counts = 0;     // a counts table entry
    int32_t alarm = 0;      // a counts table entry, counts per second
    int32_t hv_volts = 900; // 0..1200, a multiple of 5: on the simulated tube's plateau
};

// Parses "time=S,counts=N,alarm=N,hv=V" (any subset, any order). On a bad key or a value
// that is not one the counter can hold, returns false with the reason in error.
bool sim_parse_settings(const std::string& text, SimSettings& out, std::string& error);

enum SimFaultKind {
    SIM_FAULT_NONE,
    SIM_FAULT_NO_CTS,         // CTS held off
    SIM_FAULT_NO_ECHO,        // the command is not heard: no echo, nothing done
    SIM_FAULT_WRONG_ECHO,     // the echo is the command's code minus one; nothing done
    SIM_FAULT_SHORT_REPLY,    // a query's reply stops after two bytes (short-reply:K: K bytes)
    SIM_FAULT_CHATTER,        // an unasked byte ahead of the echo, sent regardless of RTS
    SIM_FAULT_CTS_AFTER_ECHO, // CTS drops after the echo of a command with a data byte
};

// A misbehaviour from the first-th command byte the PC sends up to the last-th.
struct SimFault {
    SimFaultKind kind = SIM_FAULT_NONE;
    int32_t first = 1;
    int32_t last = INT32_MAX;
    int reply_bytes = 2; // short-reply: the bytes of a reply that do come, 0..3
};

// Parses "KIND[@N[-M]]" (empty: no fault), where short-reply may say how many bytes of a
// reply come: "short-reply:K", K 0..3. On a bad text returns false with the reason.
bool sim_parse_fault(const std::string& text, SimFault& out, std::string& error);

struct SimConfig {
    uint32_t seed = 1;
    double rate = 500.0; // counts per second on the plateau
    SimSettings settings;
    SimFault fault;
};

// ---- the counter --------------------------------------------------------------------------

// What the counter holds and shows, for the tests and the curious.
struct SimState {
    bool counting;
    int64_t count;
    int32_t elapsed_cs;
    int32_t cps, cpm;
    int32_t preset_time_s, preset_counts, alarm;
    int time_index, counts_index, alarm_index;
    int hv_volts;
    int display;      // 0 counts .. 6 off, from commands 32..38
    bool started_up;  // command 42 came
    int32_t commands; // command bytes heard so far (the fault counter)
};

class SimCounter {
  public:
    explicit SimCounter(const SimConfig& cfg);

    // The line, called by the wire in time order.
    void advance(int64_t t_ns);                 // internal events up to t (counting, holds)
    void rx_start(int64_t t_ns);                // the start bit of a byte from the PC at t
    void receive(int64_t t_ns, uint8_t byte);   // a byte from the PC has fully arrived at t
    void set_rts(int64_t t_ns, bool on);        // the PC's RTS line changed at t
    bool cts() const;                           // the counter's CTS line now
    void cts_seen(int64_t t_ns);                // the PC looked at CTS at t
    bool tx_begin(int64_t t_ns, uint8_t& byte); // transmitter idle at t: the byte it starts
    void tx_end(int64_t t_ns);                  // the byte it started has left at t
    int64_t next_event_ns() const;              // next change of CTS it foresees, or INT64_MAX

    SimState state(int64_t t_ns); // brought up to t first

  private:
    struct OutByte {
        uint8_t byte;
        bool paced;   // waits for RTS
        bool is_echo; // the echo of a command with a data byte
    };
    enum Phase { IDLE, DATA_WAIT };

    bool fault_on(SimFaultKind kind, int32_t command) const;
    void update_no_cts(int64_t t_ns);
    void execute(int64_t t_ns, uint8_t code);
    void apply_data(int64_t t_ns, uint8_t code, uint8_t data);
    void reply(uint32_t value, bool short_reply);
    double rate() const { return rate_; }
    void count_to(int64_t t_ns);

    SimConfig cfg_;
    DetRandom rng_;
    DetGate gate_;
    int time_index_ = 0, counts_index_ = 0, alarm_index_ = 0;
    int hv_volts_ = 0;
    double rate_ = 0; // the detector's rate at hv_volts_: set with the voltage, read at every step
    int display_ = 0;
    bool started_up_ = false;

    // The line side, written by the line calls above.
    int64_t now_ = 0;
    std::deque<OutByte> out_;
    bool rts_ = false;
    bool rts_raised_ = false; // RTS went up since the last paced byte started
    bool tx_busy_ = false;
    OutByte tx_byte_{};
    Phase phase_ = IDLE;
    uint8_t data_code_ = 0;
    bool echo_sent_ = false;
    bool drop_cts_after_echo_ = false;
    int64_t data_deadline_ = INT64_MAX; // a data byte is no longer awaited from then on
    int64_t cts_off_until_ = 0;         // CTS held off after an echo until then
    int32_t commands_ = 0;              // command bytes heard, the fault counter
    bool no_cts_ = false;               // the no-cts fault holds CTS off now
    int64_t no_cts_until_ = INT64_MAX;  // ... until then: set when the PC first finds it off
};
