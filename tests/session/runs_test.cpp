// Which counts become runs and how a series ends, in the running program: only a count the
// counter made is recorded, a ramp that cannot set its voltage ends, the pause can end a series,
// run numbers go on across series, and a number too long for its place is never shown as
// another. (The run count's end at 32767 is a long series: tests/soak.) Faults come from the
// simulated counter; each case is checked on the wire, in the run data and on the screen.
#include <cmath>
#include <gtest/gtest.h>

#include "host/video.h"
#include "tests/session/harness.h"

using session::Picture;
using session::Session;

namespace {

const char ABOUT[] = "wait 500\nkey enter\n";
const char COUNTER[] = "--sim --sim-seed 7 --clock \"1995-01-05 14:05:09\" --sim-trace trace.txt ";

// Presets > Preset Runs with a one-digit (or first) entry in the field.
std::string set_runs(int runs) {
    return "key alt+p\nkey r\nkey backspace\ntype " + std::to_string(runs) + "\nkey enter\n";
}

std::string save_as(const std::string& name) {
    return "key alt+f\nkey s\ntype " + name + "\nkey enter\nwait 500\n";
}

// A text of 8x16 glyphs at pixel (x, y) in the attribute's colours.
bool text_at(const Picture& p, int x, int y, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        if (!session::shows_glyph_at(p, x + 8 * static_cast<int>(i), y, text[i], attr))
            return false;
    return true;
}

// The message of a pop-up box (an error window), centred on text row 7.
bool message_shown(const Picture& p, const std::string& text) {
    return text_at(p, 320 - 4 * static_cast<int>(text.size()), 7 * 16, text, 0xF4);
}

// Whether a question box (at column 23, 35 columns wide) is open with this title.
bool question_titled(const Picture& p, const std::string& title) {
    return text_at(p, (23 + 35 / 2 - static_cast<int>(title.size()) / 2) * 8, 67, title, 0x1F);
}

// The status panel's values on the 480-line screen.
bool panel_runs(const Picture& p, const std::string& text) {
    return text_at(p, 592, 460, text, 0xF4);
}
bool panel_voltage(const Picture& p, const std::string& text, uint8_t attr = 0xF4) {
    return text_at(p, 592, 444, text, attr);
}

std::vector<int> wire(const Session& s) {
    return session::sent(session::read_trace(s.file("trace.txt")));
}

// The PC's command bytes in order: what it sent, less the data byte after each command that
// carries one (every command of a fault-free session is echoed, so each data byte went).
std::vector<int> commands_of(const std::vector<int>& sent) {
    std::vector<int> out;
    for (size_t i = 0; i < sent.size(); ++i) {
        out.push_back(sent[i]);
        if (sent[i] >= 0x10 && sent[i] <= 0x1F) ++i;
    }
    return out;
}

// The ordinal (from 1, as --sim-fault counts) of the nth command `code` of a session.
int ordinal_of(const std::vector<int>& commands, int code, int nth) {
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == code && --nth == 0) return static_cast<int>(i) + 1;
    return -1;
}

// A fault on the nth command `code` that the same script sends on a sound counter: the
// script's first keys are the same either way, so the command has the same ordinal.
std::string fault_on(const std::string& kind, const std::string& name, const std::string& script,
                     const std::string& args, int code, int nth) {
    Session ref(name + "_reference");
    // The series is counting at the end: the count is stopped to leave, and the runs dropped.
    EXPECT_EQ(ref.run(script + "key esc\nkey y\nkey n\n", COUNTER + args), 3) << ref.err;
    int n = ordinal_of(commands_of(wire(ref)), code, nth);
    EXPECT_GT(n, 0);
    return " --sim-fault " + kind + "@" + std::to_string(n) + "-" + std::to_string(n);
}

using Row = session::RunRow;

std::vector<int> run_numbers(const std::vector<Row>& rows) {
    std::vector<int> out;
    for (const Row& r : rows) out.push_back(r.run);
    return out;
}

// The session time of each byte `code` the PC sent.
std::vector<double> times_of(const Session& s, int code) {
    std::vector<double> out;
    for (const auto& b : session::read_trace(s.file("trace.txt")))
        if (b.to_counter && b.byte == code) out.push_back(b.ms);
    return out;
}

// The ordinal (as --sim-fault counts) of a query of the refresh that reads the values of the
// nth count the counter ended in a sound session: offset 0 the elapsed time, 1 the count, 2
// and 3 the rates. The end is the first status reply that says stopped after a Count.
int end_refresh_ordinal(const Session& ref, int nth, int offset) {
    const auto t = session::read_trace(ref.file("trace.txt"));
    int ordinal = 0, ends = 0;
    bool counting = false, data_next = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!t[i].to_counter) continue;
        if (data_next) {
            data_next = false;
            continue;
        }
        ++ordinal;
        data_next = t[i].byte >= 0x10 && t[i].byte <= 0x1F;
        if (t[i].byte == 0x27) counting = true;
        if (ends == nth && offset-- == 0) return ordinal;
        if (counting && t[i].byte == 0x48 && i + 2 < t.size() && t[i + 2].byte == 0x01) {
            counting = false;
            ++ends;
        }
    }
    return -1;
}

// The last reply of the counter to query `code`, as the number it is.
int64_t last_reply(const Session& s, int code) {
    const auto t = session::read_trace(s.file("trace.txt"));
    int64_t value = -1;
    for (size_t i = 0; i + 5 < t.size(); ++i) {
        if (!t[i].to_counter || t[i].byte != code) continue;
        uint32_t v = 0;
        bool whole = true;
        for (int k = 0; k < 4; ++k) {
            whole = whole && !t[i + 2 + k].to_counter;
            v |= static_cast<uint32_t>(t[i + 2 + k].byte) << (8 * k);
        }
        if (whole) value = static_cast<int32_t>(v);
    }
    return value;
}

} // namespace

// ---- only a count the counter made is a run -----------------------------------------------

// The refresh after the counter stopped fails: no echo, or a reply cut after 0 to 3 of its
// bytes. The run waits; Serial ReLink reads the stopped counter and records it with those
// values: the row is the one a sound session writes, and its count is the counter's last answer.
TEST(Runs, ACountWhoseFinalValuesCannotBeReadIsRecordedAfterReLink) {
    const std::string start = std::string(ABOUT) + "key c\nwait 17000\n";
    Session ref("runs_end_read_reference");
    ASSERT_EQ(ref.run(start + save_as("run1") + "key esc\n", COUNTER), 3) << ref.err;
    const auto ref_lines = session::lines_of(session::read_file(ref.file("run1.tsv")));
    ASSERT_EQ(ref_lines.size(), 2u);
    const struct {
        const char* name;
        const char* kind;
        int offset; // into the refresh: 0 elapsed time, 1 count, 3 counts per minute
        const char* message;
    } cases[] = {
        {"no_echo_elapsed", "no-echo", 0, "Communications Error: No command echo."},
        {"no_echo_count", "no-echo", 1, "Communications Error: No command echo."},
        {"cut0", "short-reply:0", 1, "Communications Error: No data returned."},
        {"cut1", "short-reply:1", 1, "Communications Error: No data returned."},
        {"cut2", "short-reply:2", 1, "Communications Error: No data returned."},
        {"cut3", "short-reply:3", 1, "Communications Error: No data returned."},
        {"cut3_cpm", "short-reply:3", 3, "Communications Error: No data returned."},
    };
    for (const auto& c : cases) {
        const int n = end_refresh_ordinal(ref, 1, c.offset);
        ASSERT_GT(n, 0) << c.name;
        Session s(std::string("runs_end_read_") + c.name);
        const std::string script =
            start + "shot err.png\nkey enter\nwait 2000\nshot waiting.png\n" +
            "key alt+m\nkey s\nwait 3000\nshot relinked.png\n" + save_as("run1") + "key esc\n";
        const std::string fault = std::string(" --sim-fault ") + c.kind + "@" + std::to_string(n) +
                                  "-" + std::to_string(n);
        ASSERT_EQ(s.run(script, COUNTER + fault), 3) << c.name << ": " << s.err;
        EXPECT_TRUE(message_shown(s.picture("err.png"), c.message)) << c.name;
        EXPECT_TRUE(panel_runs(s.picture("waiting.png"), "0    ")) << c.name;
        EXPECT_TRUE(panel_runs(s.picture("relinked.png"), "1    ")) << c.name;
        EXPECT_EQ(session::lines_of(session::read_file(s.file("run1.tsv"))), ref_lines) << c.name;
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].count, std::to_string(last_reply(s, 0x40))) << c.name;
        EXPECT_EQ(rows[0].elapsed, "10.00") << c.name;
    }
}

// A run that waits for ReLink is one the operator would lose: leaving and New ask first, and
// a question cancelled keeps it for ReLink to record.
TEST(Runs, LeavingOrNewWithARunWaitingAsks) {
    const std::string start = std::string(ABOUT) + "key c\nwait 17000\nkey enter\nwait 500\n";
    Session ref("runs_waiting_ask_reference");
    ASSERT_EQ(ref.run(start + save_as("run1") + "key esc\n", COUNTER), 3) << ref.err;
    const auto ref_rows = session::run_rows(ref, "run1.tsv");
    ASSERT_EQ(ref_rows.size(), 1u);
    const std::string fault = " --sim-fault no-echo@" +
                              std::to_string(end_refresh_ordinal(ref, 1, 1)) + "-" +
                              std::to_string(end_refresh_ordinal(ref, 1, 1));
    const struct {
        std::string name;
        std::string keys; // asking, then what follows the question
        bool relinked;    // the question cancelled, then Serial ReLink
    } cases[] = {
        {"exit_no", "key esc\nwait 300\nshot asked.png\nkey n\n", false},
        {"new_cancelled",
         "key alt+f\nkey n\nwait 300\nshot asked.png\nkey esc\nwait 300\nkey alt+m\nkey s\n"
         "wait 3000\n" +
             save_as("run1") + "key esc\n",
         true},
    };
    for (const auto& c : cases) {
        Session s("runs_waiting_ask_" + c.name);
        ASSERT_EQ(s.run(start + c.keys, COUNTER + fault), 3) << c.name << ": " << s.err;
        EXPECT_TRUE(text_at(s.picture("asked.png"), 248, 67, "Save Data to Disk?", 0x1F)) << c.name;
        if (!c.relinked) continue;
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].count, ref_rows[0].count) << c.name;
    }
}

// Saving while a run waits for ReLink: with no rows besides, the operator is told the run
// waits (no disk error) and the program stays; with earlier rows, they are saved, the run is
// said to wait still, and the program stays for ReLink, which records it in a new run file.
TEST(Runs, SavingWithARunWaitingSaysItWaitsAndStays) {
    const struct {
        const char* name;
        int runs;          // in the series; the last one's values cannot be read
        const char* after; // the answer to "Save Data to Disk?", then what follows the message
        std::string told;
    } cases[] = {
        {"only_waiting", 1,
         "key y\nwait 300\nshot told.png\nkey enter\nwait 300\nkey esc\n"
         "wait 300\nkey n\n",
         "Run 1 waits for Serial ReLink: its final values could not be read."},
        {"earlier_rows", 2,
         "key y\ntype run1\nkey enter\nwait 500\nshot told.png\nkey enter\n"
         "wait 300\nkey alt+m\nkey s\nwait 3000\nkey alt+f\nkey s\ntype run2\nkey enter\n"
         "wait 500\nkey esc\n",
         "Run 2 still waits for Serial ReLink, which records it in a new run file."},
    };
    for (const auto& c : cases) {
        const std::string start = std::string(ABOUT) + set_runs(c.runs) + "key c\nwait 28000\n";
        Session ref(std::string("runs_save_waiting_reference_") + c.name);
        ASSERT_EQ(ref.run(start + save_as("run1") + "key esc\n", COUNTER), 3) << ref.err;
        const auto ref_lines = session::lines_of(session::read_file(ref.file("run1.tsv")));
        ASSERT_EQ(ref_lines.size(), static_cast<size_t>(c.runs + 1)) << c.name;
        const int n = end_refresh_ordinal(ref, c.runs, 1);
        ASSERT_GT(n, 0) << c.name;
        Session s(std::string("runs_save_waiting_") + c.name);
        const std::string fault =
            " --sim-fault no-echo@" + std::to_string(n) + "-" + std::to_string(n);
        ASSERT_EQ(
            s.run(start + "key enter\nwait 500\nkey esc\nwait 300\n" + c.after, COUNTER + fault), 3)
            << c.name << ": " << s.err;
        EXPECT_TRUE(message_shown(s.picture("told.png"), c.told)) << c.name;
        if (c.runs == 1) {
            EXPECT_FALSE(std::filesystem::exists(s.file("run1.tsv"))) << c.name;
            continue;
        }
        const auto run1 = session::lines_of(session::read_file(s.file("run1.tsv")));
        const auto run2 = session::lines_of(session::read_file(s.file("run2.tsv")));
        EXPECT_EQ(run1, (std::vector<std::string>{ref_lines[0], ref_lines[1]})) << c.name;
        EXPECT_EQ(run2, (std::vector<std::string>{ref_lines[0], ref_lines[2]})) << c.name;
    }
}

// A count whose end fell inside a link outage (the status query that would have seen it
// fails, or one a few seconds before) is recorded after ReLink as the counter made it, at the
// time of day it ended: the row is the one a sound session writes, but for the count, which
// is the counter's last answer (a query pattern of its own draws other counts).
TEST(Runs, ACountThatEndedWhileTheLinkWasDownIsStampedWhenItEnded) {
    const std::string start = std::string(ABOUT) + "key c\nwait 17000\n";
    Session ref("runs_end_unseen_reference");
    ASSERT_EQ(ref.run(start + save_as("run1") + "key esc\n", COUNTER), 3) << ref.err;
    const auto ref_lines = session::lines_of(session::read_file(ref.file("run1.tsv")));
    ASSERT_EQ(ref_lines.size(), 2u);
    const int end_status = end_refresh_ordinal(ref, 1, 0) - 1;
    const auto commands = commands_of(wire(ref));
    ASSERT_EQ(commands.at(static_cast<size_t>(end_status - 1)), 0x48);
    int earlier = end_status - 1;
    for (int looks = 0; earlier > 0 && looks < 10; --earlier)
        if (commands[static_cast<size_t>(earlier - 1)] == 0x48) ++looks;
    const struct {
        const char* name;
        int ordinal; // the status query whose reply is cut
    } cases[] = {{"at_the_end", end_status}, {"before_the_end", earlier + 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(commands.at(static_cast<size_t>(c.ordinal - 1)), 0x48) << c.name;
        Session s(std::string("runs_end_unseen_") + c.name);
        const std::string fault = " --sim-fault short-reply:2@" + std::to_string(c.ordinal) + "-" +
                                  std::to_string(c.ordinal);
        const std::string script = start + "shot err.png\nkey enter\nwait 2000\nkey alt+m\n" +
                                   "key s\nwait 3000\n" + save_as("run1") + "key esc\n";
        ASSERT_EQ(s.run(script, COUNTER + fault), 3) << c.name << ": " << s.err;
        EXPECT_TRUE(message_shown(s.picture("err.png"), "Communications Error: No data returned."))
            << c.name;
        const auto lines = session::lines_of(session::read_file(s.file("run1.tsv")));
        ASSERT_EQ(lines.size(), 2u) << c.name;
        auto row = session::fields_of(lines[1]), ref_row = session::fields_of(ref_lines[1]);
        ASSERT_EQ(row.size(), 6u) << c.name;
        EXPECT_EQ(std::stol(row[2]), last_reply(s, 0x40)) << c.name;
        row[2] = ref_row[2];
        EXPECT_EQ(row, ref_row) << c.name; // run, voltage, elapsed, time of day, date
    }
}

// A key pressed while the program waits out a link time-out does not answer the error
// window that follows: the window stays until a key comes once it is there.
TEST(Runs, AKeyTypedDuringATimeOutDoesNotCloseTheErrorWindow) {
    const std::string start = std::string(ABOUT) + "key c\nwait 11500\n";
    Session ref("runs_typed_ahead_reference");
    ASSERT_EQ(ref.run(start + "wait 6000\nkey esc\nkey n\n", COUNTER), 3) << ref.err;
    const int n = end_refresh_ordinal(ref, 1, 0);
    ASSERT_GT(n, 0);
    Session s("runs_typed_ahead");
    // Enter goes down a moment after the refresh's query, inside its 4 s time-out.
    const std::string script = start + "key enter\nwait 5000\nshot open.png\nkey enter\n" +
                               "wait 500\nshot closed.png\nkey esc\nkey n\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string(" --sim-fault no-echo@") + std::to_string(n) +
                                "-" + std::to_string(n)),
              3)
        << s.err;
    EXPECT_TRUE(message_shown(s.picture("open.png"), "Communications Error: No command echo."));
    EXPECT_FALSE(message_shown(s.picture("closed.png"), "Communications Error: No command echo."));
}

// A link fault in a series: at the end refresh of run 1, at the Reset before run 2, at its
// Count. The series says where it stopped and keeps its runs: after ReLink, Count alone goes
// on with run 2 (a fresh count), and the runs after it follow as in any series.
TEST(Runs, ASeriesStoppedByALinkFaultSaysSoAndGoesOnAfterReLinkAndCount) {
    const std::string start = std::string(ABOUT) + set_runs(3) + "key c\nwait 17000\n";
    Session ref("runs_series_fault_reference");
    // Still counting at the end: the count is stopped to leave, and the runs dropped.
    ASSERT_EQ(ref.run(start + "key esc\nkey y\nkey n\n", COUNTER), 3) << ref.err;
    const auto commands = commands_of(wire(ref));
    const struct {
        const char* name;
        int ordinal;     // the command that gets no echo
        int stopped_at;  // the run the message names
        int runs_before; // runs recorded before ReLink
        int counts_sent; // Count bytes the PC sends in all
    } cases[] = {
        {"end_refresh", end_refresh_ordinal(ref, 1, 0), 1, 0, 3},
        {"reset", ordinal_of(commands, 0x29, 1), 2, 1, 3},
        {"count", ordinal_of(commands, 0x27, 2), 2, 1, 4},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.ordinal, 0) << c.name;
        Session s(std::string("runs_series_fault_") + c.name);
        const std::string script = start + "key enter\nwait 300\nshot stopped.png\nkey enter\n" +
                                   "wait 300\nshot before.png\nkey alt+m\nkey s\nwait 3000\n" +
                                   "shot relinked.png\nkey c\nwait 40000\n" + save_as("run1") +
                                   "key esc\n";
        const std::string fault =
            " --sim-fault no-echo@" + std::to_string(c.ordinal) + "-" + std::to_string(c.ordinal);
        ASSERT_EQ(s.run(script, COUNTER + fault), 3) << c.name << ": " << s.err;
        EXPECT_TRUE(message_shown(s.picture("stopped.png"), "The series stopped at run " +
                                                                std::to_string(c.stopped_at) +
                                                                ": the counter does not answer."))
            << c.name;
        const std::string before = std::to_string(c.runs_before) + "    ";
        EXPECT_TRUE(panel_runs(s.picture("before.png"), before)) << c.name;
        EXPECT_TRUE(panel_runs(s.picture("relinked.png"), "1    ")) << c.name;
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(run_numbers(rows), (std::vector<int>{1, 2, 3})) << c.name;
        for (const Row& r : rows) EXPECT_EQ(r.elapsed, "10.00") << c.name << " run " << r.run;
        EXPECT_NE(rows[0].count, rows[1].count) << c.name; // run 2 is no copy of run 1
        EXPECT_EQ(session::count_of(wire(s), 0x27), c.counts_sent) << c.name;
    }
}

TEST(Runs, CountWithTheLinkDisabledRecordsNothingAfterReLink) {
    Session s("runs_count_disabled");
    // The start-up command is not echoed; Count lights its lamp but never reaches the counter.
    std::string script = std::string(ABOUT) + "wait 6000\nkey enter\nkey c\nwait 500\n" +
                         "shot lamp.png\nkey alt+m\nkey s\nwait 3000\nshot relinked.png\n" +
                         "key esc\n"; // no runs: Esc leaves at once
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-fault no-echo@1-1")), 3) << s.err;
    EXPECT_EQ(s.picture("lamp.png").at(118, 388), 15); // the Count lamp, as with the link up
    EXPECT_TRUE(panel_runs(s.picture("relinked.png"), "0    "));
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    EXPECT_EQ(session::count_of(wire(s), 0x27), 0);
}

const char AT_PRESET[] = "The counter is at its preset: press Reset, then Count.";

// The commands the PC sent, queries left out.
std::vector<int> commands_only(const Session& s) {
    std::vector<int> out;
    for (int c : commands_of(wire(s)))
        if (c < 0x40) out.push_back(c);
    return out;
}

TEST(Runs, CountOnACounterAtItsPresetSaysResetComesFirstAndRecordsNoSecondRun) {
    Session s("runs_count_at_preset");
    std::string script = std::string(ABOUT) + "key c\nwait 12000\nkey c\nwait 300\n" +
                         "shot told.png\nkey enter\nwait 3000\nshot second.png\n" +
                         save_as("run1") + "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    EXPECT_TRUE(message_shown(s.picture("told.png"), AT_PRESET));
    EXPECT_EQ(run_numbers(session::run_rows(s, "run1.tsv")), (std::vector<int>{1}));
    EXPECT_TRUE(panel_runs(s.picture("second.png"), "1    "));
    // Start-up's two commands and both Counts, which reached the counter; nothing besides.
    EXPECT_EQ(commands_only(s), (std::vector<int>{0x2A, 0x20, 0x27, 0x27}));
}

// Counts that are no run of the preset on a counter that stands there: none tells the operator.
TEST(Runs, CountAfterAResetOrAStopSaysNothing) {
    const struct {
        const char* name;
        const char* before; // after the first run, before the second Count
    } cases[] = {{"reset", "key r\nwait 300\n"}, {"stopped", "key r\nkey c\nwait 2000\nkey s\n"}};
    for (const auto& c : cases) {
        Session s(std::string("runs_count_not_at_preset_") + c.name);
        std::string script = std::string(ABOUT) + "key c\nwait 12000\n" + c.before +
                             "key c\nwait 300\nshot count.png\nwait 12000\n" + save_as("run1") +
                             "key esc\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << c.name << s.err;
        EXPECT_FALSE(message_shown(s.picture("count.png"), AT_PRESET)) << c.name;
        EXPECT_EQ(run_numbers(session::run_rows(s, "run1.tsv")), (std::vector<int>{1, 2}))
            << c.name;
    }
}

// With the link down the program does not know where the counter stands: Count after a run
// tells nothing (the link's own message has said what is wrong).
TEST(Runs, CountAfterARunWithTheLinkDownSaysNothing) {
    // After run 1 the counter's display is set to Counts: that command gets no echo.
    const std::string start =
        std::string(ABOUT) + "key c\nwait 12000\nkey alt+p\nkey k\nkey enter\n";
    Session ref("runs_count_link_down_reference");
    ASSERT_EQ(ref.run(start + "key esc\nkey n\n", COUNTER), 3) << ref.err;
    const int n = ordinal_of(commands_of(wire(ref)), 0x20, 2);
    ASSERT_GT(n, 0);
    Session s("runs_count_link_down");
    // The command waits out its time-out (4.1 s) before the error window opens.
    const std::string script = start + "wait 5000\nshot fault.png\nkey enter\nkey c\nwait 300\n" +
                               "shot count.png\nkey esc\nkey n\n";
    const std::string fault = " --sim-fault no-echo@" + std::to_string(n) + "-" + std::to_string(n);
    ASSERT_EQ(s.run(script, COUNTER + fault), 3) << s.err;
    EXPECT_TRUE(message_shown(s.picture("fault.png"), "Communications Error: No command echo."));
    EXPECT_FALSE(message_shown(s.picture("count.png"), AT_PRESET));
}

// A key in the turn of the main loop whose status query first sees the counter stopped at its
// preset: the run is the count the counter made, not the values the key left (a Reset's zeros),
// and a Stop that reaches the stopped counter loses nothing.
TEST(Runs, AResetOrStopInTheTurnThatSeesTheEndKeepsTheRun) {
    const std::string args = COUNTER + std::string("--sim-set time=10");
    Session ref("runs_key_at_end_reference");
    ASSERT_EQ(
        ref.run(std::string(ABOUT) + "key c\nwait 12000\n" + save_as("run1") + "key esc\n", args),
        3)
        << ref.err;
    const auto ref_rows = session::run_rows(ref, "run1.tsv");
    ASSERT_EQ(ref_rows.size(), 1u);
    // When the Count went out, and when the status query that found the counter stopped did.
    const auto trace = session::read_trace(ref.file("trace.txt"));
    double count_ms = -1, seen_ms = -1;
    for (size_t i = 0; i + 2 < trace.size() && seen_ms < 0; ++i) {
        if (!trace[i].to_counter) continue;
        if (trace[i].byte == 0x27 && count_ms < 0) count_ms = trace[i].ms;
        if (trace[i].byte == 0x48 && count_ms >= 0 && trace[i + 2].byte == 0x01)
            seen_ms = trace[i].ms;
    }
    ASSERT_GT(seen_ms, count_ms);
    // The key goes down as that query goes out: "key c" takes 300 ms of script time.
    const long wait = std::lround(seen_ms - count_ms) - 300;

    const struct {
        const char* name;
        const char* key;
        int code;
    } cases[] = {{"reset", "r", 0x29}, {"stop", "s", 0x28}};
    for (const auto& c : cases) {
        Session s(std::string("runs_key_at_end_") + c.name);
        std::string script = std::string(ABOUT) + "key c\nwait " + std::to_string(wait) + "\nkey " +
                             c.key + "\nwait 2000\n" + save_as("run1") + "key esc\n";
        ASSERT_EQ(s.run(script, args), 3) << c.name << ": " << s.err;
        // The key was taken in that turn: no status query between the one that saw the end
        // and the key's command.
        const auto t = session::read_trace(s.file("trace.txt"));
        size_t count = 0, seen = 0, key = 0;
        for (size_t i = 0; i + 2 < t.size() && key == 0; ++i) {
            if (!t[i].to_counter) continue;
            if (count == 0 && t[i].byte == 0x27) count = i;
            if (count != 0 && seen == 0 && t[i].byte == 0x48 && t[i + 2].byte == 0x01) seen = i;
            if (seen != 0 && t[i].byte == c.code) key = i;
        }
        ASSERT_GT(seen, 0u) << c.name;
        ASSERT_GT(key, seen) << c.name;
        for (size_t i = seen + 1; i < key; ++i)
            ASSERT_FALSE(t[i].to_counter && t[i].byte == 0x48) << c.name << ": a later turn";
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].count, ref_rows[0].count) << c.name;
        EXPECT_EQ(rows[0].elapsed, "10.00") << c.name;
    }
}

TEST(Runs, ANewPresetTimeStartsACountThatIsARun) {
    Session s("runs_new_preset_time");
    // A run of 10 s; Preset Time 20 s (the counter starts a new measurement); Count alone.
    std::string script = std::string(ABOUT) + "key c\nwait 12000\n" +
                         "key alt+p\nkey p\nkey right\nkey enter\nkey c\nwait 23000\n" +
                         save_as("run1") + "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(run_numbers(rows), (std::vector<int>{1, 2}));
    EXPECT_EQ(rows[0].elapsed, "10.00");
    EXPECT_EQ(rows[1].elapsed, "20.00");
}

// ---- leaving while counting ------------------------------------------------------------------

const char STOP_TO_LEAVE[] = "A count is running. Stop it and leave?";

// The question's title, centred in the title bar of its box (column 18, 44 wide).
bool stop_question_shown(const Picture& p) {
    return text_at(p, (18 + 22 - 19) * 8, 67, STOP_TO_LEAVE, 0x1F);
}

TEST(Runs, LeavingDuringACountAskedAndAnsweredNoCountsOnAndSaves) {
    const struct {
        const char* name;
        const char* leave; // 3 s into the first count
        const char* answer;
    } cases[] = {
        {"esc_no", "key esc\n", "key n\n"},
        {"esc_esc", "key esc\n", "key esc\n"},
        {"exit_alt_n", "key alt+f\nkey x\n", "key alt+n\n"},
        {"esc_enter_then_no", "key esc\n", "key enter\nwait 300\nshot still.png\nkey n\n"},
    };
    for (const auto& c : cases) {
        Session s(std::string("runs_leave_no_") + c.name);
        std::string script = std::string(ABOUT) + "key c\nwait 3000\n" + c.leave +
                             "wait 300\nshot asked.png\n" + c.answer + "wait 300\nshot on.png\n" +
                             "wait 9000\n" + save_as("run1") + "key esc\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << c.name << s.err;
        EXPECT_TRUE(stop_question_shown(s.picture("asked.png"))) << c.name;
        if (std::filesystem::exists(s.file("still.png"))) {
            EXPECT_TRUE(stop_question_shown(s.picture("still.png")))
                << c.name << ": Enter answered";
        }
        Picture on = s.picture("on.png");
        EXPECT_FALSE(stop_question_shown(on)) << c.name;
        EXPECT_EQ(on.at(118, 388), 15) << c.name; // the Count lamp: still counting
        // The count went on to its preset and is the run saved; no Stop went out.
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(run_numbers(rows), (std::vector<int>{1})) << c.name;
        EXPECT_EQ(rows[0].elapsed, "10.00") << c.name;
        EXPECT_EQ(session::count_of(wire(s), 0x28), 0) << c.name;
    }
}

// Yes stops the count, which records no run and stays in the counter (no Reset follows), and
// the exit path goes on: at once with no runs, through "Save Data to Disk?" with runs.
TEST(Runs, LeavingDuringACountAnsweredYesStopsItAndGoesOnToTheSaveQuestion) {
    const struct {
        const char* name;
        const char* before; // the runs recorded before the count that is left
        int runs_saved;
    } cases[] = {{"first_count", "", 0}, {"after_a_run", "key c\nwait 12000\nkey r\n", 1}};
    for (const auto& c : cases) {
        Session s(std::string("runs_leave_yes_") + c.name);
        std::string script = std::string(ABOUT) + c.before + "key c\nwait 3000\nkey esc\n" +
                             "wait 300\nkey y\nwait 300\nshot save.png\nkey y\nwait 300\n" +
                             "type run1\nkey enter\nwait 500\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << c.name << s.err;
        auto commands = commands_only(s);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), 0x28) << c.name; // Stop, the last command of the session
        EXPECT_EQ(session::count_of(commands, 0x28), 1) << c.name;
        EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp"))) << c.name;
        if (c.runs_saved == 0) {
            // Nothing to save: the program had ended before the rest of the script.
            EXPECT_FALSE(std::filesystem::exists(s.file("save.png"))) << c.name;
            EXPECT_FALSE(std::filesystem::exists(s.file("run1.tsv"))) << c.name;
            continue;
        }
        EXPECT_TRUE(question_titled(s.picture("save.png"), "Save Data to Disk?")) << c.name;
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(run_numbers(rows), (std::vector<int>{1})) << c.name;
        EXPECT_EQ(rows[0].elapsed, "10.00") << c.name;
    }
}

// The count Yes stops stays in the counter: when the save question is cancelled and the
// program stays, Count goes on from it (no Reset between) to a run of the whole preset time.
TEST(Runs, TheCountStoppedToLeaveStaysInTheCounter) {
    Session s("runs_leave_kept_in_counter");
    std::string script = std::string(ABOUT) + "key c\nwait 12000\nkey r\nkey c\nwait 3000\n" +
                         "key esc\nwait 300\nkey y\nwait 300\nkey esc\nwait 2000\n" +
                         "shot stopped.png\nkey c\nwait 9000\n" + save_as("run1") + "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    EXPECT_EQ(s.picture("stopped.png").at(318, 388), 15); // the Stop lamp: the program stayed
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(run_numbers(rows), (std::vector<int>{1, 2}));
    EXPECT_EQ(rows[1].elapsed, "10.00");
    auto commands = commands_only(s);
    auto stop = std::find(commands.begin(), commands.end(), 0x28);
    ASSERT_NE(stop, commands.end());
    EXPECT_EQ(std::vector<int>(stop, commands.end()), (std::vector<int>{0x28, 0x27}));
}

// A count that reaches its preset while the question is open is a run like any other: Yes
// finds the counter stopped, sends no Stop, and the run is offered for saving.
TEST(Runs, ACountThatEndsWhileTheQuestionIsOpenIsSaved) {
    Session s("runs_leave_ended_meanwhile");
    std::string script = std::string(ABOUT) + "key c\nwait 3000\nkey esc\nwait 12000\n" +
                         "key y\nwait 300\nshot save.png\nkey y\nwait 300\n" +
                         "type run1\nkey enter\nwait 500\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    EXPECT_TRUE(question_titled(s.picture("save.png"), "Save Data to Disk?"));
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(run_numbers(rows), (std::vector<int>{1}));
    EXPECT_EQ(rows[0].elapsed, "10.00");
    EXPECT_EQ(session::count_of(wire(s), 0x28), 0);
}

// ---- the voltage ramp -----------------------------------------------------------------------

TEST(Runs, ARampStepThatCannotBeSetEndsTheRamp) {
    const std::string args = "--sim-set time=10,hv=1100";
    const std::string start = std::string(ABOUT) + "key alt+m\nkey n\nkey c\nwait 12000\n";
    // The first voltage step's data byte cannot go: CTS drops after its echo.
    const std::string fault = fault_on("cts-after-echo", "runs_ramp_step", start, args, 0x12, 1);
    Session s("runs_ramp_step");
    std::string script = std::string(ABOUT) + "key alt+m\nkey n\nkey c\nwait 25000\n" +
                         "shot msg.png\nkey enter\nwait 20000\nshot after.png\n" + save_as("run1") +
                         "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + args + fault), 3) << s.err;
    EXPECT_TRUE(message_shown(s.picture("msg.png"), "Ramp stopped: the voltage could not be set."));
    // One run; then, as at the top of the ramp, the voltage goes to 0 and no run follows.
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].volts, "1100");
    auto out = wire(s);
    EXPECT_TRUE(session::sent_run(out, {0x12, 0x12, 0x00})); // the step's byte never went
    EXPECT_EQ(session::count_of(out, 0x27), 1);
    EXPECT_TRUE(panel_voltage(s.picture("after.png"), "0    ")); // ramp off: the normal colour
}

TEST(Runs, ARampFromAVoltageOffTheStepsMakesTheRunsItAnnounces) {
    // The Counts view, the ramp switched on, a shot of the boxes; the ramp; a shot again.
    auto run = [](const std::string& name, int volts) {
        Session s(name);
        std::string script = std::string(ABOUT) + "key alt+v\nkey c\nkey alt+m\nkey n\n" +
                             "wait 300\nshot on.png\nkey c\nwait 40000\nshot end.png\n" +
                             save_as("run1") + "key esc\n";
        EXPECT_EQ(
            s.run(script, std::string(COUNTER) + "--sim-set time=10,hv=" + std::to_string(volts)),
            3)
            << s.err;
        return s;
    };
    // 1150 V is on the ramp's 25 V steps: three runs, 1150, 1175 and 1200 V.
    const Session ref = run("runs_ramp_on_step", 1150);
    const Session s = run("runs_ramp_off_step", 1160);
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].volts, "1160");
    EXPECT_EQ(rows[1].volts, "1175");
    EXPECT_EQ(rows[2].volts, "1200");
    auto out = wire(s);
    EXPECT_TRUE(session::in_order(out, {0x12, 0xEB, 0x12, 0xF0, 0x12, 0x00}));
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == 0x12) {
            EXPECT_LE(out[i + 1], 0xF0);
        }
    // The Elapsed Time and Remaining Runs boxes show what they show at 1150 V: 3 runs
    // announced, 0 left at the end.
    for (const char* shot : {"on.png", "end.png"}) {
        Picture a = ref.picture(shot), b = s.picture(shot);
        ASSERT_EQ(a.height, 480);
        int differ = 0;
        for (int y = 196; y < 378; ++y)
            for (int x = 376; x < 620; ++x) differ += a.at(x, y) != b.at(x, y);
        EXPECT_EQ(differ, 0) << shot;
    }
}

// With the ramp on, the ramp decides the runs of the series, up to its run at 1200 V: Preset
// Runs or New does not make Remaining Runs say more, and none remains when the ramp has ended,
// so the next Count is one run.
TEST(Runs, WithTheRampOnRemainingRunsAreTheRampsRuns) {
    auto run = [](const std::string& name, const std::string& setup) {
        Session s(name);
        std::string script = std::string(ABOUT) + "key alt+v\nkey c\n" + setup + "wait 300\n" +
                             "shot on.png\nkey c\nwait 40000\nshot end.png\nkey r\nkey c\n" +
                             "wait 15000\n" + save_as("run1") + "key esc\n";
        EXPECT_EQ(s.run(script, std::string(COUNTER) + "--sim-set time=10,hv=1150"), 3) << s.err;
        return s;
    };
    const std::string ramp_on = "key alt+m\nkey n\n";
    const Session ref = run("runs_ramp_remaining_reference", ramp_on);
    const struct {
        const char* name;
        std::string setup;
    } cases[] = {
        {"preset_runs", ramp_on + set_runs(9)},
        {"new", set_runs(9) + ramp_on + "key alt+f\nkey n\n"},
    };
    for (const auto& c : cases) {
        const Session s = run(std::string("runs_ramp_remaining_") + c.name, c.setup);
        // Three runs of the ramp, then the one Count after it, at 0 V.
        auto rows = session::run_rows(s, "run1.tsv");
        ASSERT_EQ(rows.size(), 4u) << c.name;
        EXPECT_EQ(rows[2].volts, "1200") << c.name;
        EXPECT_EQ(rows[3].volts, "0") << c.name;
        EXPECT_EQ(session::count_of(wire(s), 0x27), 4) << c.name;
        // The boxes show what they show without Preset Runs or New: 3 announced, 0 left.
        for (const char* shot : {"on.png", "end.png"}) {
            Picture a = ref.picture(shot), b = s.picture(shot);
            ASSERT_EQ(b.height, 480) << c.name;
            int differ = 0;
            for (int y = 196; y < 378; ++y)
                for (int x = 376; x < 620; ++x) differ += a.at(x, y) != b.at(x, y);
            EXPECT_EQ(differ, 0) << c.name << " " << shot;
        }
    }
}

// ---- the High Voltage dialog ----------------------------------------------------------------

TEST(Runs, HighVoltageCancelSendsOnlyWhenAStepWasTaken) {
    const struct {
        const char* name;
        const char* keys;
        std::vector<int> hv_data; // the data bytes of the voltage commands, in order
        const char* shown;
    } cases[] = {
        {"no_step", "", {}, "905  "},                     // the counter keeps its 905 V
        {"one_step", "key right\n", {185, 180}, "900  "}, // the step, then the entry value
    };
    for (const auto& c : cases) {
        Session s(std::string("runs_hv_cancel_") + c.name);
        std::string script = std::string(ABOUT) + "key alt+p\nkey h\nwait 300\n" + c.keys +
                             "key esc\nwait 300\nshot after.png\nkey esc\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set hv=905")), 3) << s.err;
        auto out = wire(s);
        std::vector<int> hv;
        for (size_t i = 0; i + 1 < out.size(); ++i)
            if (out[i] == 0x12) hv.push_back(out[i + 1]);
        EXPECT_EQ(hv, c.hv_data) << c.name;
        EXPECT_TRUE(panel_voltage(s.picture("after.png"), c.shown)) << c.name;
    }
}

// ---- the pause ------------------------------------------------------------------------------

TEST(Runs, SetPauseTimeOpensAtThePauseInForce) {
    Session s("runs_pause_reopened");
    // 5 seconds; the dialog opened again and left with OK, no step taken; two runs.
    std::string script = std::string(ABOUT) + "key alt+p\nkey t\nkey right\nkey enter\n" +
                         "key alt+p\nkey t\nwait 300\nshot dialog.png\nkey enter\n" + set_runs(2) +
                         "key c\nwait 12500\nshot pause.png\nwait 15000\n" + save_as("run1") +
                         "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    EXPECT_TRUE(text_at(s.picture("dialog.png"), 41 * 8, 10 * 16, "5 seconds ", 0xF0));
    EXPECT_TRUE(text_at(s.picture("pause.png"), 304, 67, "Pause", 0x1F));
    EXPECT_EQ(run_numbers(session::run_rows(s, "run1.tsv")), (std::vector<int>{1, 2}));
    auto counts = times_of(s, 0x27);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_GE(counts[1] - counts[0], 14000); // the 10 s count and the pause of 4 to 5 s
}

TEST(Runs, StopInThePauseEndsTheSeries) {
    const struct {
        const char* name;
        const char* stop;
    } cases[] = {{"key", "key s\n"}, {"click", "click 367 138\n"}};
    for (const auto& c : cases) {
        Session s(std::string("runs_pause_stop_") + c.name);
        // A 30 s pause between three runs, the digital view; Stop in the first pause; later
        // the operator counts once more.
        std::string script = std::string(ABOUT) + "key alt+v\nkey c\n" +
                             "key alt+p\nkey t\nkey right\nkey right\nkey right\nkey enter\n" +
                             set_runs(3) + "key c\nwait 15000\nshot pause.png\n" + c.stop +
                             "wait 40000\nshot stopped.png\nkey c\nwait 15000\n" + save_as("run1") +
                             "key esc\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
        EXPECT_TRUE(text_at(s.picture("pause.png"), 304, 67, "Pause", 0x1F)) << c.name;
        // No run after the Stop until the operator's Count, and that one is a single run.
        EXPECT_EQ(run_numbers(session::run_rows(s, "run1.tsv")), (std::vector<int>{1, 2}))
            << c.name;
        auto out = wire(s);
        EXPECT_TRUE(session::in_order(out, {0x27, 0x29, 0x27})) << c.name; // left reset
        auto counts = times_of(s, 0x27);
        ASSERT_EQ(counts.size(), 2u) << c.name;
        EXPECT_GE(counts[1] - counts[0], 50000) << c.name;
        // The Remaining Runs box shows 0, as after Voltage Ramp Off: the same picture as the
        // box of a session that never asked for runs.
        Session ref(std::string("runs_pause_stop_ref_") + c.name);
        ASSERT_EQ(ref.run(std::string(ABOUT) + "key alt+v\nkey c\nwait 300\nshot none.png\n" +
                              "key esc\n",
                          COUNTER + std::string("--sim-set time=10")),
                  3);
        Picture a = s.picture("stopped.png"), b = ref.picture("none.png");
        int differ = 0;
        for (int y = 300; y < 378; ++y)
            for (int x = 376; x < 620; ++x) differ += a.at(x, y) != b.at(x, y);
        EXPECT_EQ(differ, 0) << c.name;
    }
}

// The Cancel button's hot letter, alone or with Alt, cuts the pause short as Esc does; the next
// run starts at once.
TEST(Runs, CancelsHotLetterShortensThePause) {
    for (const char* key : {"c", "alt+c", "esc"}) {
        Session s(std::string("runs_pause_cancel_") + key);
        // A 30 s pause between two runs of 10 s; the key 2.5 s into the pause.
        std::string script = std::string(ABOUT) +
                             "key alt+p\nkey t\nkey right\nkey right\nkey right\nkey enter\n" +
                             set_runs(2) + "key c\nwait 12500\nshot pause.png\nkey " + key +
                             "\nwait 12000\n" + save_as("run1") + "key esc\n";
        ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << key << s.err;
        EXPECT_TRUE(text_at(s.picture("pause.png"), 304, 67, "Pause", 0x1F)) << key;
        EXPECT_EQ(run_numbers(session::run_rows(s, "run1.tsv")), (std::vector<int>{1, 2})) << key;
        auto counts = times_of(s, 0x27);
        ASSERT_EQ(counts.size(), 2u) << key;
        EXPECT_LT(counts[1] - counts[0], 14000) << key; // not the 40 s of run and pause
    }
}

// ---- run numbers across series --------------------------------------------------------------

TEST(Runs, PresetRunsAfterRecordedRunsGoesOnNumbering) {
    Session s("runs_numbering");
    // Two runs; Preset Runs 1 and Save at once; Reset and one run; Preset Runs 2, Reset and
    // two more runs.
    std::string script = std::string(ABOUT) + "key alt+v\nkey c\n" + set_runs(2) +
                         "key c\nwait 25000\n" + set_runs(1) + save_as("a") +
                         "key r\nkey c\nwait 13000\n" + set_runs(2) +
                         "key r\nkey c\nwait 25000\nshot table.png\n" + save_as("b") + "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10")), 3) << s.err;
    EXPECT_EQ(run_numbers(session::run_rows(s, "a.tsv")), (std::vector<int>{1, 2}));
    EXPECT_EQ(run_numbers(session::run_rows(s, "b.tsv")), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(session::count_of(wire(s), 0x27), 5); // exactly the runs asked for
    Picture p = s.picture("table.png");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(text_at(p, 20, 215 + 16 * i, std::to_string(i + 1) + "   ", 0x1E)) << i;
    EXPECT_TRUE(text_at(p, 20, 215 + 16 * 5, "    ", 0x1E)); // no sixth row
}

// ---- numbers too long for their place -------------------------------------------------------

// Whether the large digit cell n of the panel shows the overflow mark: a bar across the
// middle, paper above and below it (every digit has ink at a quarter and three quarters up).
bool big_cell_is_mark(const Picture& p, int n) {
    const int x0 = 24 + 80 * n, y0 = 63, h = 119;
    for (int x = x0; x < x0 + 72; ++x)
        if (p.at(x, y0 + h / 4) != 1 || p.at(x, y0 + 3 * h / 4) != 1) return false;
    return p.at(x0 + 36, y0 + h / 2) == 14;
}

TEST(Runs, ACountOfEightDigitsShowsTheOverflowMark) {
    Session s("runs_eight_digits");
    std::string script = std::string(ABOUT) + "key alt+v\nkey c\nkey c\nwait 23000\n" +
                         "shot big.png\n" + save_as("run1") + "key esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=20,hv=1000 --sim-rate 1000000")),
              3)
        << s.err;
    auto rows = session::run_rows(s, "run1.tsv");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].count.size(), 8u) << rows[0].count; // the file keeps the whole number
    Picture p = s.picture("big.png");
    for (int n = 0; n < 7; ++n) EXPECT_TRUE(big_cell_is_mark(p, n)) << n;
    // The run table's count column is filled with the mark; the elapsed column is its own.
    EXPECT_TRUE(text_at(p, 130, 215, "-------", 0x1E));
    EXPECT_TRUE(text_at(p, 194, 215, "20.00    ", 0x1E));
    EXPECT_TRUE(text_at(p, 304, 460, rows[0].count, 0xF4)); // the status panel has room
}

// A rate of 10^8 counts per minute and more has no room in the status panel: its place shows
// the overflow mark, and the label beside it stays whole. The other values keep their digits.
TEST(Runs, ACpmOfNineDigitsShowsTheOverflowMarkInTheStatusPanel) {
    Session s("runs_nine_digit_cpm");
    std::string script =
        std::string(ABOUT) + "key c\nwait 3000\nshot panel.png\nkey s\n" + "wait 300\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER + std::string("--sim-set time=10,hv=1000 --sim-rate 2000000")),
              3)
        << s.err;
    Picture p = s.picture("panel.png");
    EXPECT_TRUE(text_at(p, 448, 444, "--------", 0xF4));
    EXPECT_TRUE(text_at(p, 408, 444, "CPM: ", 0xF0));
    EXPECT_TRUE(text_at(p, 520, 444, "Voltage: ", 0xF0));
    EXPECT_TRUE(text_at(p, 592, 444, "1000 ", 0xF4));
    // The rate per second, seven digits, fits its place of eight: no mark, one blank after it.
    EXPECT_FALSE(session::shows_glyph_at(p, 448, 460, '-', 0xF4));
    EXPECT_FALSE(session::shows_glyph_at(p, 448 + 6 * 8, 460, ' ', 0xF4));
    EXPECT_TRUE(session::shows_glyph_at(p, 448 + 7 * 8, 460, ' ', 0xF4));
}
