// The simulated counter's protocol: echo, data byte, replies, handshake lines and faults.
#include "sim/sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

// ---- tables -------------------------------------------------------------------------------

namespace {

// The position found here is the same number the PC sends as a data byte to choose an entry; -1
// means the value is not in the table.
template <size_t N> int index_of(const int32_t (&table)[N], int32_t value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return static_cast<int>(i);
    return -1;
}

bool parse_number(const std::string& text, long& out) {
    // Without this check an empty text would pass as 0, because strtol would stop at once on the
    // terminating zero.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number. Text after the digits, as in "12x", fails the end test.
    errno = 0;
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

} // namespace

int sim_time_index(int32_t seconds) {
    return index_of(SIM_PRESET_TIMES, seconds);
}
int sim_counts_index(int32_t counts) {
    return index_of(SIM_COUNTS, counts);
}

// ---- settings and faults ------------------------------------------------------------------

bool sim_parse_settings(const std::string& text, SimSettings& out, std::string& error) {
    // Everything is collected in a local copy and handed over at the end, so a bad item leaves out
    // untouched. Keys that are not named get the defaults of SimSettings, not what out held
    // before; a key given twice keeps its last value.
    SimSettings s;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        // Doubled and trailing commas are allowed: "time=60,,hv=900," holds two items.
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        long v = 0;
        if (eq == std::string::npos || !parse_number(item.substr(eq + 1), v)) {
            error = "'" + item + "' is not KEY=NUMBER";
            return false;
        }
        if (key == "time") {
            // The range is tested before the cast, since a long may be wider than 32 bits and a
            // huge value could otherwise wrap onto a table entry.
            if (v < 0 || v > 900000 || sim_time_index(static_cast<int32_t>(v)) < 0) {
                error = "time=" + std::to_string(v) +
                        " is not an entry of the preset time table (0, 1..9, 10..90, ..., "
                        "100000..900000 seconds)";
                return false;
            }
            s.time_s = static_cast<int32_t>(v);
        } else if (key == "counts" || key == "alarm") {
            if (v < 0 || v > 900000 || sim_counts_index(static_cast<int32_t>(v)) < 0) {
                error = key + "=" + std::to_string(v) +
                        " is not an entry of the counts table (0, 10..90, 100..900, ..., "
                        "100000..900000)";
                return false;
            }
            (key == "counts" ? s.counts : s.alarm) = static_cast<int32_t>(v);
        } else if (key == "hv") {
            if (v < 0 || v > SIM_HV_MAX_UNITS * 5 || v % 5 != 0) {
                error = "hv=" + std::to_string(v) + " is not 0 to 1200 volts in steps of 5";
                return false;
            }
            s.hv_volts = static_cast<int32_t>(v);
        } else {
            error = "unknown key '" + key + "' (time, counts, alarm, hv)";
            return false;
        }
    }
    out = s;
    return true;
}

bool sim_parse_fault(const std::string& text, SimFault& out, std::string& error) {
    static constexpr struct {
        const char* name;
        SimFaultKind kind;
    } kinds[] = {
        {"no-cts", SIM_FAULT_NO_CTS},         {"no-echo", SIM_FAULT_NO_ECHO},
        {"wrong-echo", SIM_FAULT_WRONG_ECHO}, {"short-reply", SIM_FAULT_SHORT_REPLY},
        {"chatter", SIM_FAULT_CHATTER},       {"cts-after-echo", SIM_FAULT_CTS_AFTER_ECHO},
    };
    // As with the settings, out changes only on success. An empty text is a valid request for the
    // default, no fault.
    SimFault f;
    if (text.empty()) {
        out = f;
        return true;
    }
    size_t at = text.find('@');
    std::string name = text.substr(0, at);
    const size_t colon = name.find(':');
    // Only short-reply takes a number after a colon. "short-reply:2@3-5" sets two reply bytes for
    // commands 3 to 5; a colon after another name stays in it and makes the name unknown.
    if (colon != std::string::npos && name.compare(0, colon, "short-reply") == 0) {
        long bytes = -1;
        if (!parse_number(name.substr(colon + 1), bytes) || bytes < 0 || bytes > 3) {
            error = "'" + name + "': a short reply has 0 to 3 bytes";
            return false;
        }
        f.reply_bytes = static_cast<int>(bytes);
        name.erase(colon);
    }
    for (const auto& k : kinds)
        if (name == k.name) f.kind = k.kind;
    if (f.kind == SIM_FAULT_NONE) {
        error = "unknown fault '" + name +
                "' (no-cts, no-echo, wrong-echo, short-reply, chatter, cts-after-echo)";
        return false;
    }
    // "@4" covers command 4 and all later ones, "@4-4" just that one. INT32_MAX is refused as a
    // typed number because in last it means an open end, which cts_seen tests for.
    if (at != std::string::npos) {
        std::string range = text.substr(at + 1);
        size_t dash = range.find('-');
        long first = 0, last = 0;
        bool ok = parse_number(range.substr(0, dash), first) && first >= 1 && first < INT32_MAX;
        if (ok && dash != std::string::npos)
            ok = parse_number(range.substr(dash + 1), last) && last >= first && last < INT32_MAX;
        if (!ok) {
            error = "'" + range + "' is not N or N-M with 1 <= N <= M";
            return false;
        }
        f.first = static_cast<int32_t>(first);
        f.last = dash == std::string::npos ? INT32_MAX : static_cast<int32_t>(last);
    }
    out = f;
    return true;
}

// ---- the counter --------------------------------------------------------------------------

SimCounter::SimCounter(const SimConfig& cfg) : cfg_(cfg) {
    det_seed(rng_, cfg.seed);
    // The reset is needed before first use, since the gate's bucket arrays have no initial values.
    det_gate_reset(gate_);
    // A value that is not in its table gives -1, which max turns into entry 0.
    time_index_ = std::max(0, sim_time_index(cfg.settings.time_s));
    counts_index_ = std::max(0, sim_counts_index(cfg.settings.counts));
    alarm_index_ = std::max(0, sim_counts_index(cfg.settings.alarm));
    // Rounds down to a step of 5 volts and then limits: 903 becomes 900.
    hv_volts_ = std::clamp(cfg.settings.hv_volts / 5 * 5, 0, SIM_HV_MAX_UNITS * 5);
    rate_ = det_rate(cfg_.rate, hv_volts_);
    // Comes last so that a no-cts fault covering command 1 already holds CTS off before anything
    // is sent.
    update_no_cts(0);
}

// Both ends of the range are included. Commands are numbered from 1, as commands_ is raised before
// it is tested.
bool SimCounter::fault_on(SimFaultKind kind, int32_t command) const {
    return cfg_.fault.kind == kind && command >= cfg_.fault.first && command <= cfg_.fault.last;
}

void SimCounter::count_to(int64_t t_ns) {
    // The product is made in 64 bits: 900000 seconds are 9 * 10^14 ns, far beyond 32 bits.
    det_gate_advance(gate_, t_ns, rate(), int64_t{SIM_PRESET_TIMES[time_index_]} * 1000000000,
                     SIM_COUNTS[counts_index_], rng_);
}

// The no-cts fault holds CTS off while the next command is one it covers (never in the middle
// of a command's data byte). Each hold ends SIM_HOLD_NS after the PC first found CTS off, and
// the command the PC could not send counts as sent.
void SimCounter::update_no_cts(int64_t) {
    bool want = phase_ != DATA_WAIT && fault_on(SIM_FAULT_NO_CTS, commands_ + 1);
    if (want && !no_cts_) {
        no_cts_ = true;
        // A new hold has no end yet; cts_seen sets one. A hold already running skips this branch
        // and keeps its end time.
        no_cts_until_ = INT64_MAX;
    } else if (!want) {
        no_cts_ = false;
        no_cts_until_ = INT64_MAX;
    }
}

// Brings the counter up to t_ns; the methods that take a time call it first, so they act on
// current state. A time earlier than now_ is treated as now_.
void SimCounter::advance(int64_t t_ns) {
    if (t_ns < now_) t_ns = now_;
    // Handles due events one at a time in order of time, as one may start another. With no-cts on
    // commands 2 to 3, the end of the hold for 2 counts it as sent and begins a hold for 3, which
    // again waits for cts_seen.
    for (;;) {
        int64_t deadline = phase_ == DATA_WAIT ? data_deadline_ : INT64_MAX;
        int64_t hold = no_cts_ ? no_cts_until_ : INT64_MAX;
        int64_t at = std::min(deadline, hold);
        if (at > t_ns) break;
        if (at == deadline) {
            // The data byte never came: the counter is ready for a command again.
            phase_ = IDLE;
            data_deadline_ = INT64_MAX;
        } else {
            // The skipped command gets its number here, or the fault would cover the same command
            // forever.
            ++commands_;
            no_cts_ = false;
        }
        update_no_cts(at);
    }
    // One call after the loop is enough, because the events above change neither the tube's rate
    // nor the presets.
    count_to(t_ns);
    now_ = t_ns;
}

void SimCounter::rx_start(int64_t t_ns) {
    // Must precede the test: if the wait for a data byte has run out, this returns the phase to
    // IDLE and the byte counts as a command.
    advance(t_ns);
    // The PC talks again: what the last exchange has not sent yet will not be wanted.
    if (!(phase_ == DATA_WAIT && echo_sent_)) out_.clear();
}

void SimCounter::receive(int64_t t_ns, uint8_t byte) {
    // Also counts up to this moment at the old voltage and presets before the byte can change
    // them.
    advance(t_ns);
    if (phase_ == DATA_WAIT && echo_sent_) {
        phase_ = IDLE;
        data_deadline_ = INT64_MAX;
        apply_data(t_ns, data_code_, byte);
        update_no_cts(t_ns);
        return;
    }
    // A command byte: whatever the last exchange left unsent is dropped.
    phase_ = IDLE;
    data_deadline_ = INT64_MAX;
    out_.clear();
    // Ends the present hold because this byte is the command it was for; update_no_cts then starts
    // a fresh one if the next command is covered too.
    no_cts_ = false;
    int32_t k = ++commands_;
    drop_cts_after_echo_ = false;
    // The command has its number but is not carried out, and neither is one with a wrong echo.
    if (fault_on(SIM_FAULT_NO_ECHO, k)) {
        update_no_cts(t_ns);
        return;
    }
    if (fault_on(SIM_FAULT_WRONG_ECHO, k)) {
        // Not marked as an echo, so tx_end starts no wait for a data byte after it. Byte 0 wraps
        // to 255.
        out_.push_back({static_cast<uint8_t>(byte - 1), true, false});
        update_no_cts(t_ns);
        return;
    }
    // Queued ahead of the echo and not paced, so it can go out without RTS.
    if (fault_on(SIM_FAULT_CHATTER, k)) out_.push_back({SIM_CHATTER_BYTE, false, false});
    out_.push_back({byte, true, true});
    // Only a data byte is held back: after any other echo, CTS off would only fail the
    // commands that follow, outside the fault's range.
    drop_cts_after_echo_ = (byte & SIM_DATA_FLAG) && fault_on(SIM_FAULT_CTS_AFTER_ECHO, k);
    if (byte & SIM_DATA_FLAG) {
        phase_ = DATA_WAIT;
        data_code_ = byte;
        // Until tx_end has seen the echo off, a further byte from the PC is taken as a new
        // command, not as data.
        echo_sent_ = false;
    } else {
        // Runs after the echo is queued, so a reply follows it. The reply's value is fixed now,
        // not when its bytes leave.
        execute(t_ns, byte);
    }
    update_no_cts(t_ns);
}

// Sends the lowest byte first: 1000 goes out as E8 03 00 00, and a short reply of two bytes stops
// after E8 03.
void SimCounter::reply(uint32_t value, bool short_reply) {
    int n = short_reply ? cfg_.fault.reply_bytes : 4;
    for (int i = 0; i < n; ++i)
        out_.push_back({static_cast<uint8_t>(value >> (8 * i)), true, false});
}

void SimCounter::execute(int64_t t_ns, uint8_t code) {
    bool short_reply = fault_on(SIM_FAULT_SHORT_REPLY, commands_);
    auto u32 = [](int64_t v) {
        return static_cast<uint32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    switch (code) {
    case SIM_START:
        // A counter whose preset is already reached stays stopped until it is reset.
        if (!det_gate_preset_reached(gate_, int64_t{SIM_PRESET_TIMES[time_index_]} * 1000000000,
                                     SIM_COUNTS[counts_index_]))
            det_gate_start(gate_, t_ns);
        break;
    // Gate time and counts are already current here, since receive advanced to t_ns before
    // execute.
    case SIM_STOP: det_gate_stop(gate_, t_ns); break;
    // Leaves the gate open or closed as it was, so a running measurement goes on from zero.
    case SIM_RESET: det_gate_reset(gate_); break;
    case SIM_STARTUP: started_up_ = true; break;
    case SIM_Q_COUNT: reply(u32(gate_.count), short_reply); break;
    case SIM_Q_PRESET_COUNTS: reply(u32(SIM_COUNTS[counts_index_]), short_reply); break;
    case SIM_Q_ELAPSED: reply(u32(det_gate_elapsed_cs(gate_)), short_reply); break;
    case SIM_Q_PRESET_TIME:
        reply(u32(int64_t{SIM_PRESET_TIMES[time_index_]} * 100), short_reply);
        break;
    case SIM_Q_CPS: reply(u32(det_gate_cps(gate_)), short_reply); break;
    case SIM_Q_CPM: reply(u32(det_gate_cpm(gate_)), short_reply); break;
    case SIM_Q_HV: reply(u32(hv_volts_), short_reply); break;
    case SIM_Q_ALARM: reply(u32(SIM_COUNTS[alarm_index_]), short_reply); break;
    case SIM_Q_STATUS: {
        uint32_t status = gate_.running ? SIM_STATUS_COUNTING : SIM_STATUS_STOPPED;
        int32_t alarm = SIM_COUNTS[alarm_index_];
        // An alarm threshold of 0 turns the alarm off; without that test any rate, even 0, would
        // raise it.
        if (alarm > 0 && det_gate_cps(gate_) >= alarm) status |= SIM_STATUS_ALARM;
        reply(status, short_reply);
        break;
    }
    default:
        if (code >= SIM_DISPLAY_FIRST && code <= SIM_DISPLAY_LAST)
            display_ = code - SIM_DISPLAY_FIRST;
        // Any other code is echoed and otherwise ignored.
        break;
    }
}

void SimCounter::apply_data(int64_t, uint8_t code, uint8_t data) {
    // A value outside the counter's tables or range is ignored.
    switch (code) {
    case SIM_SET_TIME:
        if (data < std::size(SIM_PRESET_TIMES)) {
            time_index_ = data;
            det_gate_reset(gate_); // a new preset time starts a new measurement
        }
        break;
    case SIM_SET_COUNTS:
        // The measurement is kept. If 500 pulses are counted and the new preset is 400, the gate
        // closes at the next advance with the count still 500.
        if (data < std::size(SIM_COUNTS)) counts_index_ = data;
        break;
    case SIM_SET_HV:
        if (data <= SIM_HV_MAX_UNITS) {
            // The byte counts steps of 5 volts, so 180 sets 900 V. The rate is stored, so each
            // voltage change has to work it out again.
            hv_volts_ = data * 5;
            rate_ = det_rate(cfg_.rate, hv_volts_);
        }
        break;
    case SIM_SET_ALARM:
        if (data < std::size(SIM_COUNTS)) alarm_index_ = data;
        break;
    default: break;
    }
}

void SimCounter::set_rts(int64_t t_ns, bool on) {
    advance(t_ns);
    // Remembers the change from off to on until tx_begin uses it; setting RTS on twice in a row is
    // one rise and releases one byte.
    if (on && !rts_) rts_raised_ = true;
    rts_ = on;
}

bool SimCounter::cts() const {
    // The time test uses now_, so the answer holds for the last moment the counter was advanced
    // to.
    return !tx_busy_ && now_ >= cts_off_until_ && !no_cts_;
}

void SimCounter::cts_seen(int64_t t_ns) {
    advance(t_ns);
    // Only the first sighting sets the end, so polling CTS repeatedly does not lengthen the hold.
    // A fault with an open range gets no end and keeps CTS off.
    if (no_cts_ && no_cts_until_ == INT64_MAX && cfg_.fault.last != INT32_MAX)
        no_cts_until_ = t_ns + SIM_HOLD_NS;
}

bool SimCounter::tx_begin(int64_t t_ns, uint8_t& byte) {
    advance(t_ns);
    // One byte is on the line at a time: nothing more starts until tx_end, and byte is left alone
    // when false is returned.
    if (tx_busy_ || out_.empty()) return false;
    const OutByte& next = out_.front();
    // The PC paces the counter: a byte for each rise of RTS, and only while RTS stays on.
    // An unasked byte answers a rise of RTS as well.
    if (next.paced && !(rts_ && rts_raised_)) return false;
    rts_raised_ = false;
    tx_byte_ = next;
    out_.pop_front();
    tx_busy_ = true;
    byte = tx_byte_.byte;
    return true;
}

void SimCounter::tx_end(int64_t t_ns) {
    advance(t_ns);
    tx_busy_ = false;
    if (!tx_byte_.is_echo) return;
    if (phase_ == DATA_WAIT && !echo_sent_) {
        echo_sent_ = true;
        // The wait runs from the end of the echo, so a slow PC that delays the echo does not lose
        // time for its data byte.
        data_deadline_ = t_ns + SIM_HOLD_NS;
    }
    if (drop_cts_after_echo_) {
        // As long as the wait for the data byte: CTS returns just when that wait has run out, so a
        // PC that respects CTS cannot deliver the byte in time.
        cts_off_until_ = t_ns + SIM_HOLD_NS;
        drop_cts_after_echo_ = false;
    }
}

// The nearest time at which a wait or a CTS hold ends, INT64_MAX when there is none. The gate
// reaching a preset is not among these events.
int64_t SimCounter::next_event_ns() const {
    int64_t t = INT64_MAX;
    if (phase_ == DATA_WAIT) t = std::min(t, data_deadline_);
    if (no_cts_) t = std::min(t, no_cts_until_);
    if (cts_off_until_ > now_) t = std::min(t, cts_off_until_);
    return t;
}

SimState SimCounter::state(int64_t t_ns) {
    // Advancing first makes all the fields below belong to the same moment.
    advance(t_ns);
    SimState s{};
    s.counting = gate_.running;
    s.count = gate_.count;
    s.elapsed_cs = det_gate_elapsed_cs(gate_);
    s.cps = det_gate_cps(gate_);
    s.cpm = det_gate_cpm(gate_);
    s.preset_time_s = SIM_PRESET_TIMES[time_index_];
    s.preset_counts = SIM_COUNTS[counts_index_];
    s.alarm = SIM_COUNTS[alarm_index_];
    s.time_index = time_index_;
    s.counts_index = counts_index_;
    s.alarm_index = alarm_index_;
    s.hv_volts = hv_volts_;
    s.display = display_;
    s.started_up = started_up_;
    s.commands = commands_;
    return s;
}
