// The disk refusing the runs: a run data file that cannot be created, a disk that fills up
// while a series records, and saves to a place that refuses them or to a full disk. The
// operator is told every time, the runs are still counted, and no row that reached the disk
// is lost: a failed save leaves "raddata.tmp" as it was. Tests run as root, for whom
// permissions stop nothing, so the refusals come from a directory the program run as nobody
// may not write, from places no one can write (under /proc, a directory that does not exist)
// and from a limit on the size of the files the program may write.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/faults/child.h"

using session::Session;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> COUNTER = {
    "--sim",   "--sim-set",           "time=1,hv=1000", "--sim-seed", "5",
    "--clock", "1995-01-05 14:05:09", "--sim-trace",    "trace.txt"};

using faults::expect_rows;
using faults::HEADER;
using faults::PipedShot;
using faults::save_as;
using faults::set_runs;

// Whether row i of the run table in the digital views (480-line layout) shows a run number:
// text in the run-table colour inside the first column, left of its dividing line.
bool run_row_drawn(const session::Picture& pic, int i) {
    const int top = 214 + 1 + i * 16;
    for (int y = top; y < top + 16; ++y)
        for (int x = 18; x < 60; ++x)
            if (pic.at(x, y) == 14) return true; // yellow on blue, the run-table colour
    return false;
}

} // namespace

namespace {

// A session whose program runs as nobody in `run`, a directory it may not write (while `guard`
// holds), with its screenshots and the wire trace in `out`.
struct ClosedDir {
    Session s;
    fs::path out, run;
    explicit ClosedDir(const std::string& name)
        : s(name), out(faults::open_dir(s, "out")), run(s.file("run")) {
        fs::create_directory(run);
    }
    std::string shot(const std::string& name) const {
        return "shot " + (out / name).string() + "\n";
    }
    session::Picture picture(const std::string& name) const {
        session::Picture pic;
        EXPECT_TRUE(session::read_png((out / name).string(), pic)) << name;
        return pic;
    }
    std::vector<int> sent() const { return session::sent(session::read_trace(out / "trace.txt")); }
    int start(const std::string& script) {
        session::ChildOptions opt;
        opt.unprivileged = true;
        opt.dir = run.string();
        std::vector<std::string> args(COUNTER.begin(), COUNTER.end() - 1);
        args.push_back((out / "trace.txt").string());
        return session::run_child(s, script, args, opt);
    }
};

} // namespace

// Three runs in a directory where no run data file can be made: each says so, is counted
// and shown. Save tries again and says so; leaving asks, as for any unsaved runs. Once the
// directory can be written, Save makes the file, writes the three waiting rows and saves
// them; nothing else is left in the directory.
TEST(RefusedRows, AreSavedOnceTheDirectoryCanBeWritten) {
    ClosedDir d("fault_refused_rows_saved");
    std::set<std::string> while_refused = {"not looked at"};
    int status;
    {
        faults::ReadOnlyDir guard(d.run);
        PipedShot asked(d.s, "asked.png");
        PipedShot writable(d.s, "writable.png", [&] {
            asked.wait_done();
            while_refused = faults::names_in(d.run);
            chmod(d.run.c_str(), 0777); // the operator makes the directory writable
        });
        std::string script = set_runs(3) + "key alt+v\nkey c\nkey c\n";
        for (int i = 1; i <= 3; ++i)
            script +=
                "wait 2500\n" + d.shot("refused" + std::to_string(i) + ".png") + "key enter\n";
        script += "wait 300\n" + d.shot("table.png") + "key alt+f\nkey s\nwait 300\n" +
                  d.shot("save.png") + "key enter\nwait 300\nkey esc\nwait 300\nshot " +
                  d.s.file(asked.name()).string() + "\nkey esc\nwait 300\nshot " +
                  d.s.file(writable.name()).string() + "\n" + save_as("kept") +
                  d.shot("saved.png") + "key esc\n";
        status = d.start(script);
        asked.finish();
        writable.finish();
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(status);
    ASSERT_EQ(status, 3) << d.s.err;
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(faults::message_shown(d.picture("refused" + std::to_string(i) + ".png"),
                                          "Error writing data file."))
            << i;
    // The runs were counted and shown: the series went on to its third run and stopped.
    EXPECT_EQ(session::count_of(d.sent(), 0x27), 3);
    auto table = d.picture("table.png");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(run_row_drawn(table, i)) << i;
    EXPECT_FALSE(run_row_drawn(table, 3));
    EXPECT_TRUE(faults::message_shown(d.picture("save.png"), "Error writing data file."));
    EXPECT_TRUE(faults::save_question_shown(d.s.picture("asked.png"))) << "leaving did not ask";
    EXPECT_TRUE(while_refused.empty()) << *while_refused.begin();
    EXPECT_FALSE(faults::error_window_shown(d.picture("saved.png")));
    expect_rows(session::read_file(d.run / "kept.tsv"), 3);
    EXPECT_EQ(faults::names_in(d.run), std::set<std::string>{"kept.tsv"});
}

// No to "Save Data to Disk?" discards runs the disk refused, knowingly, on New and on leaving.
TEST(RefusedRows, NoDiscardsThemOnNewAndOnLeaving) {
    ClosedDir d("fault_refused_rows_no");
    int status;
    {
        faults::ReadOnlyDir guard(d.run);
        status = d.start(set_runs(1) + "key c\nwait 2500\nkey enter\nkey alt+f\nkey n\n" +
                         "wait 300\n" + d.shot("new.png") + "key n\nwait 300\n" +
                         "key c\nwait 2500\nkey enter\nkey esc\nwait 300\n" + d.shot("leave.png") +
                         "key n\n");
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(status);
    ASSERT_EQ(status, 3) << d.s.err;
    for (const char* name : {"new.png", "leave.png"})
        EXPECT_TRUE(faults::save_question_shown(d.picture(name))) << name;
    // New went on after No: it reset the counter (the one Reset), and a second run counted.
    EXPECT_EQ(session::count_of(d.sent(), 0x29), 1);
    EXPECT_EQ(session::count_of(d.sent(), 0x27), 2);
    EXPECT_TRUE(fs::is_empty(d.run));
}

// The limit on file sizes lifted for the program while a shot holds it: space returned.
void lift_file_limit(const std::atomic<pid_t>& pid) {
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_NE(pid.load(), 0);
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
}

struct FullDisk {
    const char* name;
    long limit;  // bytes the run data file may grow to
    int fail_at; // the first run whose row does not fit
};

// The header is 44 bytes; each row at 1000 V, under 10000000 counts, 1 s and a time of day
// between 1 and 9 pm is 55.
constexpr FullDisk FULL_DISKS[] = {
    {"no_room_for_the_header", 10, 1},
    {"full_in_the_middle_of_a_row", 44 + 55 * 2 + 20, 3},
    {"full_at_the_end_of_a_row", 44 + 55 * 2, 3},
};

class DiskFull : public testing::TestWithParam<FullDisk> {};

// A row that does not fit is reported and leaves no part of itself in the file; a save then
// refuses to save part of the runs; once there is room again, the next run end writes the
// refused row with its own, so every run is in the file once and in order.
TEST_P(DiskFull, ARowIsWholeOrAbsentAndIsWrittenAgainOnceThereIsRoom) {
    const FullDisk c = GetParam();
    Session s(std::string("fault_disk_full_") + c.name);
    std::atomic<pid_t> pid{0};
    std::string on_disk; // "raddata.tmp" while the save is refused
    bool tsv_while_refused = true;
    {
        PipedShot full(s, "full.png"), refused(s, "refused.png");
        PipedShot room(s, "room.png", [&] {
            refused.wait_done();
            on_disk = session::read_file(s.file("raddata.tmp"));
            tsv_while_refused = std::filesystem::exists(s.file("full.tsv"));
            lift_file_limit(pid);
        });
        PipedShot saved(s, "saved.png");
        const int series_ms = c.fail_at * 3000 + 2000;
        std::string script = set_runs(c.fail_at) + "key c\nwait " + std::to_string(series_ms) +
                             "\nshot " + full.name() + "\nkey enter\nwait 300\n" +
                             // Save refuses at once: no name is asked for.
                             "key alt+f\nkey s\nwait 300\nshot " + refused.name() +
                             "\nkey enter\nwait 300\nshot " + room.name() + "\n" +
                             // one more run, after which both rows are in the file
                             "key r\nkey c\nwait 4000\n" + save_as("full") + "shot " +
                             saved.name() + "\nkey enter\nwait 300\nkey esc\n";
        std::vector<std::string> args(COUNTER.begin(), COUNTER.end() - 2); // no trace
        session::ChildOptions opt;
        opt.file_limit = c.limit;
        opt.pid = &pid;
        EXPECT_EQ(session::run_child(s, script, args, opt), 3) << s.err;
        for (PipedShot* shot : {&full, &refused, &room, &saved}) shot->finish();
    }
    ASSERT_TRUE(std::filesystem::exists(s.file("full.png"))) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("full.png")))
        << "a row that could not be written was not reported";
    ASSERT_TRUE(std::filesystem::exists(s.file("refused.png"))) << s.err;
    EXPECT_TRUE(faults::message_shown(s.picture("refused.png"), "Error writing data file."))
        << "a save of part of the runs was not refused";
    EXPECT_FALSE(tsv_while_refused) << "the refused save made a file";
    // What was on the disk while the row was refused: whole rows only.
    if (c.fail_at == 1) {
        EXPECT_EQ(on_disk, "");
    } else {
        expect_rows(on_disk, c.fail_at - 1);
    }
    // Once there was room, the refused row and the next were written, and the save went through.
    ASSERT_TRUE(std::filesystem::exists(s.file("saved.png"))) << s.err;
    EXPECT_FALSE(faults::error_window_shown(s.picture("saved.png")));
    expect_rows(session::read_file(s.file("full.tsv")), c.fail_at + 1);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Limits, DiskFull, testing::ValuesIn(FULL_DISKS),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedSave {
    const char* typed; // the name as the operator types it
    const char* path;  // where the program would put it
};

class DiskRefusedSave : public testing::TestWithParam<RefusedSave> {};

TEST_P(DiskRefusedSave, IsReportedAndLeavesTheRunFileForTheNextStart) {
    const RefusedSave c = GetParam();
    Session s(std::string("fault_refused_") + (c.path[0] == '/' ? "proc" : "nodir"));
    std::string script = set_runs(2) + "key c\nwait 5000\n" + save_as(c.typed) +
                         "shot refused.png\nkey enter\nwait 300\n" +
                         // The runs are still unsaved: leaving asks, and the program is left
                         // there until the script has run out.
                         "key esc\nwait 300\nshot asked.png\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 124) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("refused.png"))) << c.typed;
    EXPECT_TRUE(faults::save_question_shown(s.picture("asked.png"))) << c.typed;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    EXPECT_FALSE(std::filesystem::exists(s.file(c.path))) << c.path;
    // Both runs are still in "raddata.tmp", which the next start keeps under a new name and
    // says so.
    expect_rows(session::read_file(s.file("raddata.tmp")), 2);
    ASSERT_EQ(session::run_child(s,
                                 set_runs(1) + "key c\nwait 2500\nshot kept.png\nkey enter\n" +
                                     save_as("later") + "key esc\n",
                                 COUNTER),
              3)
        << s.err;
    EXPECT_TRUE(faults::message_shown(s.picture("kept.png"),
                                      "2 earlier unsaved runs were kept in raddata-1.tmp."));
    expect_rows(session::read_file(s.file("raddata-1.tmp")), 2);
    expect_rows(session::read_file(s.file("later.tsv")), 1);
}

INSTANTIATE_TEST_SUITE_P(Places, DiskRefusedSave,
                         testing::Values(RefusedSave{"c:\\proc\\runs", "/proc/runs.tsv"},
                                         RefusedSave{"nodir\\runs", "nodir/runs.tsv"}));

// Appending when the target's disk fills up: not one more byte fits, or a row and a half.
// The target is cut back to what it was, the runs stay unsaved, and once there is room the
// same append adds each row once.
TEST(Disk, AppendingToAFullDiskChangesNeitherFileAndARetryAddsEachRowOnce) {
    for (long room : {0L, 55L + 20L}) {
        Session s("fault_append_full_" + std::to_string(room));
        const std::string old = std::string(HEADER) + "\r\n" + std::string(8000, 'x') + "\r\n";
        s.write("big.tsv", old);
        std::atomic<pid_t> pid{0};
        std::string big_refused, tmp_refused; // both files while the append is refused
        {
            PipedShot refused(s, "refused.png");
            PipedShot lifted(s, "lifted.png", [&] {
                refused.wait_done();
                big_refused = session::read_file(s.file("big.tsv"));
                tmp_refused = session::read_file(s.file("raddata.tmp"));
                lift_file_limit(pid);
            });
            std::string script = set_runs(2) + "key c\nwait 7000\n" + save_as("big") +
                                 "key a\nwait 300\nshot " + refused.name() +
                                 "\nkey enter\nwait 300\nshot " + lifted.name() + "\n" +
                                 save_as("big") + "key a\nwait 300\nkey esc\n";
            session::ChildOptions opt;
            opt.file_limit = static_cast<long>(old.size()) + room;
            opt.pid = &pid;
            EXPECT_EQ(session::run_child(s, script, COUNTER, opt), 3) << s.err;
            refused.finish();
            lifted.finish();
        }
        EXPECT_TRUE(faults::message_shown(s.picture("refused.png"), "Error writing data file."))
            << room;
        EXPECT_EQ(big_refused, old) << room;
        expect_rows(tmp_refused, 2);
        const std::string big = session::read_file(s.file("big.tsv"));
        ASSERT_EQ(big.rfind(old, 0), 0u) << room;
        expect_rows(big.substr(old.size()), 2, false);
        EXPECT_FALSE(std::filesystem::exists(s.file("raddata.tmp")));
    }
}

TEST(Disk, APrinterThatCannotBeReachedIsReportedAndTheRunFileGoesOn) {
    Session s("fault_printer");
    std::vector<std::string> args = COUNTER;
    args.insert(args.end(), {"--printer", "/proc/pelkora-no-such-directory/prn"});
    std::string script = set_runs(1) + "key c\nwait 2500\nkey alt+f\nkey p\nwait 300\n" +
                         "shot refused.png\nkey enter\nwait 300\n" +
                         // One more run after the print lands after the first row.
                         "key r\nkey c\nwait 2500\n" + save_as("after") + "key esc\n";
    ASSERT_EQ(session::run_child(s, script, args), 3) << s.err;
    EXPECT_TRUE(faults::error_window_shown(s.picture("refused.png")));
    expect_rows(session::read_file(s.file("after.tsv")), 2);
}
