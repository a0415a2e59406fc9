// Series of runs on the simulated counter, recorded, shown and saved as an operator would do
// it through the menus: runs, Reset and Count between them, saving, appending, overlaying,
// the save question on leaving, and a run interrupted by Stop.
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/session/harness.h"

using session::Session;

namespace {

const char COUNTER[] = "--sim --sim-set time=10,hv=1000 --sim-seed 7 "
                       "--clock \"1995-01-05 14:05:09\" --sim-trace trace.txt";

// Answers the About box and asks for `runs` runs through Presets > Preset Runs.
std::string set_runs(int runs) {
    return "wait 500\nkey enter\nkey alt+p\nkey r\nkey backspace\ntype " + std::to_string(runs) +
           "\nkey enter\n";
}

const char SAVE_AS_RUN1[] = "key alt+f\nkey s\ntype run1\nkey enter\n";

void expect_rows(const std::vector<std::string>& lines, int runs) {
    ASSERT_EQ(static_cast<int>(lines.size()), runs + 1);
    EXPECT_EQ(lines[0], "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate");
    for (int i = 1; i <= runs; ++i) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "%-4d\t1000  \t", i);
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("\t10.00 \t"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" pm\tThu Jan 05 1995"), std::string::npos) << lines[i];
    }
}

} // namespace

TEST(Series, ThreeRunsAreRecordedAndSavedAsRun1) {
    Session s("series_three");
    std::string script =
        set_runs(3) + "key c\nwait 40000\nshot series.png\n" + SAVE_AS_RUN1 + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    std::string saved = session::read_file(s.file("run1.tsv"));
    EXPECT_EQ(saved.find('\n'), saved.find("\r\n") + 1); // CR LF line ends
    expect_rows(session::lines_of(saved), 3);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    // Count, then Reset and Count between the runs, and the counter left stopped after the third.
    EXPECT_EQ(session::count_of(out, 0x27), 3);
    EXPECT_TRUE(session::in_order(out, {0x27, 0x29, 0x27, 0x29, 0x27}));
}

TEST(Series, OverlayReplacesTheFile) {
    Session s("series_overlay");
    s.write("run1.tsv", "something else\r\n");
    std::string script =
        set_runs(1) + "key c\nwait 15000\n" + SAVE_AS_RUN1 + "key o\n" + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    expect_rows(session::lines_of(session::read_file(s.file("run1.tsv"))), 1);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

TEST(Series, AppendKeepsTheOldRows) {
    Session s("series_append_only");
    s.write("run1.tsv", "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\nold row\r\n");
    std::string script =
        set_runs(2) + "key c\nwait 28000\n" + SAVE_AS_RUN1 + "key a\n" + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    auto lines = session::lines_of(session::read_file(s.file("run1.tsv")));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "old row");
    EXPECT_EQ(lines[2].rfind("1   \t", 0), 0u);
    EXPECT_EQ(lines[3].rfind("2   \t", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

TEST(Series, CancelChangesNothingAndTheNextRunContinuesTheFile) {
    Session s("series_cancel");
    const std::string old = "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\nold row\r\n";
    s.write("run1.tsv", old);
    std::string script = set_runs(1) + "key c\nwait 15000\n" + SAVE_AS_RUN1 + "key c\n" +
                         // One more run after the abandoned save joins the rows left on disk.
                         "key r\nkey c\nwait 15000\nkey alt+f\nkey s\ntype run2\nkey enter\n" +
                         "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    EXPECT_EQ(session::read_file(s.file("run1.tsv")), old);
    auto lines = session::lines_of(session::read_file(s.file("run2.tsv")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("1   \t", 0), 0u);
    EXPECT_EQ(lines[2].rfind("2   \t", 0), 0u);
}

TEST(Series, NewAfterAnAbandonedSaveAsksAndNoStartsTheRunsAfresh) {
    Session s("series_new_after_cancel");
    // The name dialog is cancelled, so the run is still unsaved; New asks, and No discards it.
    std::string script = set_runs(1) + "key c\nwait 15000\nkey alt+f\nkey s\nkey esc\n" +
                         "key alt+f\nkey n\nwait 300\nshot asked.png\nkey n\nwait 500\n" +
                         "key c\nwait 15000\n" + SAVE_AS_RUN1 + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    auto asked = s.picture("asked.png");
    ASSERT_EQ(asked.height, 480);
    EXPECT_TRUE(session::shows_glyph_at(asked, 248, 67, 'S', 0x1F)); // "Save Data to Disk?"
    // The runs after New are numbered from 1 in a file of their own.
    expect_rows(session::lines_of(session::read_file(s.file("run1.tsv"))), 1);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata-1.tmp")));
}

TEST(Series, SavingUnderTheRunDataFilesOwnNameLosesNothing) {
    // Appending the file to itself, or overlaying it with itself, must not be what happens.
    for (const char* answer : {"a", "o"}) {
        Session s(std::string("series_own_name_") + answer);
        std::string script = set_runs(1) + "key c\nwait 15000\n" +
                             "key alt+f\nkey s\ntype raddata.tmp\nkey enter\nwait 300\nkey " +
                             answer + "\nwait 300\nkey enter\n" + // the error window
                             "key r\nkey c\nwait 15000\n" + SAVE_AS_RUN1 + "wait 500\nkey esc\n";
        ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
        // The refused save left the first run where it was; the second joined it.
        auto lines = session::lines_of(session::read_file(s.file("run1.tsv")));
        ASSERT_EQ(lines.size(), 3u) << answer;
        EXPECT_EQ(lines[1].rfind("1   \t", 0), 0u);
        EXPECT_EQ(lines[2].rfind("2   \t", 0), 0u);
        EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    }
}

TEST(Series, TheTimeOfDayAfterALongerOneLeavesNoStrayLetter) {
    Session s("series_time_of_day");
    // 12:59:58 pm is one character longer than the 1:00:00 pm that follows it.
    ASSERT_EQ(s.run("wait 500\nkey enter\nkey c\nwait 4000\nshot clock.png\nkey s\nwait 500\n"
                    "key esc\n",
                    "--sim --sim-set time=10 --clock \"1995-01-05 12:59:56\""),
              3)
        << s.err;
    auto pic = s.picture("clock.png");
    ASSERT_EQ(pic.height, 480);
    // The eleventh character cell of the time at pixel (8, 20) is blank: white paper only.
    int ink = 0;
    for (int y = 20; y < 36; ++y)
        for (int x = 88; x < 96; ++x) ink += pic.at(x, y) != 15;
    EXPECT_EQ(ink, 0);
    EXPECT_NE(pic.at(9, 30), 255); // the picture was read
}

TEST(Series, TheRunTableAfterOnePmLeavesNoStrayLetter) {
    Session s("series_run_table_time");
    // Twenty one-second runs from before 1 pm, shown in the Counts view: the rows move up
    // after the tenth, and a row that held "12:59:5x pm" is given a shorter "1:00:0x pm".
    std::string script = "wait 500\nkey enter\nkey alt+v\nkey c\nwait 500\nkey alt+p\nkey r\n"
                         "key backspace\ntype 20\nkey enter\nkey c\nwait 45000\nshot table.png\n"
                         "key alt+f\nkey s\ntype r\nkey enter\nwait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, "--sim --sim-set time=1,hv=1000 --clock \"1995-01-05 12:59:40\""), 3)
        << s.err;
    auto lines = session::lines_of(session::read_file(s.file("r.tsv")));
    ASSERT_EQ(lines.size(), 21u);
    ASSERT_NE(lines[11].find("\t12:59:"), std::string::npos) << lines[11]; // run 11, row 0
    ASSERT_NE(lines[20].find("\t1:00:"), std::string::npos) << lines[20];  // run 20, row 9
    auto pic = s.picture("table.png");
    ASSERT_EQ(pic.height, 480);
    // The eleventh cell of the time column (x = 274 + 80) of every row holding a time after
    // 1 pm shows the table's paper only.
    for (int row = 0; row < 10; ++row) {
        if (lines[11 + row].find("\t1:00:") == std::string::npos) continue;
        int ink = 0;
        for (int y = 215 + row * 16; y < 231 + row * 16; ++y)
            for (int x = 354; x < 362; ++x) ink += pic.at(x, y) != pic.at(353, 215 + row * 16);
        EXPECT_EQ(ink, 0) << "row " << row;
    }
}

TEST(Series, SaveWithoutRunsReportsTheError) {
    Session s("series_no_runs");
    ASSERT_EQ(s.run("wait 500\nkey enter\nkey alt+f\nkey s\nwait 500\nshot err.png\nkey enter\n"
                    "wait 500\nkey esc\n",
                    COUNTER),
              3)
        << s.err;
    // The error window's message is on the screen when the shot is taken.
    auto pic = s.picture("err.png");
    ASSERT_EQ(pic.height, 480);
    EXPECT_EQ(pic.at(121, 81), 1); // the title bar of the box at column 15, row 5
}

TEST(Series, EscWithUnsavedRunsAsksAndNoQuitsWithoutTheFile) {
    Session s("series_esc_no");
    std::string script =
        set_runs(1) + "key c\nwait 15000\nkey esc\nwait 300\nshot ask.png\nkey n\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

TEST(Series, StopDuringARunRecordsNothing) {
    Session s("series_stop");
    std::string script = set_runs(3) + "key c\nwait 4000\nkey s\nwait 15000\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err; // no run file: Esc quits at once
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(session::count_of(out, 0x27), 1);
}

TEST(Series, StopWhileStoppedLosesNoLaterRun) {
    Session s("series_stop_stopped");
    // The run ends by itself; Stop on the stopped counter must not swallow the next run.
    std::string script = set_runs(1) + "key c\nwait 15000\nkey s\nwait 300\nkey r\nwait 300\n" +
                         "key c\nwait 15000\n" + SAVE_AS_RUN1 + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, COUNTER), 3) << s.err;
    expect_rows(session::lines_of(session::read_file(s.file("run1.tsv"))), 2);
}

// A run recorded while the pointer rests on the text the run end or the clock rewrites: once
// the pointer moves away that text is exactly as in a run with the pointer elsewhere.
TEST(Series, TextWrittenUnderARestingPointerReadsRightAfterItMoves) {
    const struct {
        const char* name;
        int x, y;            // where the pointer rests during the run
        int left, top, w, h; // what must match the reference
    } cases[] = {
        {"run_row", 18, 218, 16, 215, 340, 16}, // the first row of the run table
        {"clock", 56, 20, 8, 20, 88, 16},       // the seconds of the time of day
    };
    auto run = [](const std::string& name, int x, int y) {
        Session s("series_pointer_" + name);
        // The gross count view with its run table; the pointer rests, the run ends, it leaves.
        std::string script = set_runs(1) + "key alt+v\nkey c\nkey c\nmove " + std::to_string(x) +
                             " " + std::to_string(y) + "\nkey c\nwait 15000\nmove 600 100\n" +
                             "shot after.png\nkey esc\nkey n\n";
        EXPECT_EQ(s.run(script, COUNTER), 3) << s.err;
        return s.picture("after.png");
    };
    const session::Picture reference = run("reference", 600, 100);
    for (const auto& c : cases) {
        const session::Picture pic = run(c.name, c.x, c.y);
        int differ = 0;
        for (int y = c.top; y < c.top + c.h; ++y)
            for (int x = c.left; x < c.left + c.w; ++x)
                differ += pic.at(x, y) != reference.at(x, y);
        EXPECT_EQ(differ, 0) << c.name;
    }
}

TEST(Series, TheRampStepsTo1200VoltsAndThenSwitchesOff) {
    Session s("series_ramp");
    std::string script = "wait 500\nkey enter\nkey alt+p\nkey h\n" // High Voltage dialog
                         "key right\nkey right\nkey right\nkey right\nkey enter\n"
                         "key alt+m\nkey n\nkey c\nwait 70000\n" +
                         std::string(SAVE_AS_RUN1) + "wait 500\nkey esc\n";
    ASSERT_EQ(s.run(script, "--sim --sim-set time=10,hv=1000 --sim-seed 3 --sim-trace trace.txt"),
              3)
        << s.err;
    auto lines = session::lines_of(session::read_file(s.file("run1.tsv")));
    ASSERT_EQ(lines.size(), 6u);
    const char* volts[] = {"1100  ", "1125  ", "1150  ", "1175  ", "1200  "};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines[i + 1].substr(5, 6), volts[i]) << lines[i + 1];
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_TRUE(session::sent_run(out, {0x12, 0xDC})); // 1100 V as 220 5-volt units
    EXPECT_TRUE(session::sent_run(out, {0x12, 0xF0})); // 1200 V
    EXPECT_TRUE(session::in_order(out, {0x12, 0xF0, 0x12, 0x00}));
}

TEST(Series, AKilledProgramLeavesCompleteRowsAndTheNextStartKeepsThem) {
    Session s("series_killed");
    s.write("script.txt", set_runs(50) + "key c\nwait 60000\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(99);
        execl(PELKORA_BINARY_DIR "/pelkora", "pelkora", "--headless", "--real-time", "--script",
              "script.txt", "--sim", "--sim-set", "time=1,hv=1000", "--sim-rate", "200",
              static_cast<char*>(nullptr));
        _exit(98);
    }
    sleep(6);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text = session::read_file(s.file("raddata.tmp"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n"); // no half-written row
    auto lines = session::lines_of(text);
    ASSERT_GE(lines.size(), 2u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), '\t'), 5) << lines[i];

    // The next start records a run of its own and keeps the earlier file under a new name.
    ASSERT_EQ(s.run(set_runs(1) + "key c\nwait 15000\nshot kept.png\nkey enter\nkey esc\nkey n\n",
                    COUNTER),
              3)
        << s.err;
    EXPECT_EQ(session::read_file(s.file("raddata-1.tmp")), text);
    // The operator is told on the screen how many earlier runs there were and where they are.
    const size_t runs = lines.size() - 1;
    const std::string told = std::to_string(runs) + " earlier unsaved run" +
                             (runs == 1 ? " was" : "s were") + " kept in raddata-1.tmp.";
    auto kept = s.picture("kept.png");
    ASSERT_EQ(kept.height, 480);
    for (size_t i = 0; i < told.size(); ++i)
        EXPECT_TRUE(session::shows_glyph_at(
            kept, 320 - 4 * static_cast<int>(told.size()) + static_cast<int>(i) * 8, 7 * 16,
            told[i], 0xF4))
            << i;
    EXPECT_NE(s.err.find("kept as raddata-1.tmp"), std::string::npos) << s.err;
}
