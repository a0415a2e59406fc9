// The disk refusing the runs: a run data file that cannot be created, a disk that fills up
// while a series records, and saves to a place that refuses them or to a full disk. The
// operator is told every time, the runs are still counted, and no row that reached the disk
// is lost: a failed save leaves "raddata.tmp" as it was. Tests run as root, for whom
// permissions stop nothing, so the refusals come from places no one can write (under /proc,
// a directory that does not exist) and from a limit on the size of the files the program
// may write.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/child.h"

using session::Session;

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

TEST(Disk, ARunFileThatCannotBeCreatedIsReportedAndTheRunsStillCount) {
    Session s("fault_no_run_file");
    // "raddata.tmp" leads into a directory that does not exist, under /proc where no one can
    // make one: opening it for writing fails even for root.
    const std::string nowhere = "/proc/pelkora-no-such-directory/raddata.tmp";
    std::filesystem::create_symlink(nowhere, s.file("raddata.tmp"));
    std::string script = set_runs(2) + "key alt+v\nkey c\nkey c\nwait 2500\nshot first.png\n" +
                         "key enter\nwait 2500\nshot second.png\nkey enter\nwait 300\n" +
                         "shot table.png\n" + "key alt+f\nkey s\nwait 300\nshot save.png\n" +
                         "key enter\nwait 300\nkey esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;

    // Each run end tried to create the file, and said that it could not.
    EXPECT_TRUE(faults::error_window_shown(s.picture("first.png")));
    EXPECT_TRUE(faults::error_window_shown(s.picture("second.png")));
    // The runs were counted: the series went on to its second run and stopped after it.
    auto out = session::sent(session::read_trace(s.file("trace.txt")));
    EXPECT_EQ(session::count_of(out, 0x27), 2);
    EXPECT_EQ(session::count_of(out, 0x29), 1);
    // Both are in the run table of the gross count view, and nothing below them.
    auto table = s.picture("table.png");
    EXPECT_TRUE(run_row_drawn(table, 0));
    EXPECT_TRUE(run_row_drawn(table, 1));
    EXPECT_FALSE(run_row_drawn(table, 2));
    // Save has no run data file to save and says so.
    EXPECT_TRUE(faults::error_window_shown(s.picture("save.png")));
    // Nothing was written anywhere else, and the link is as it was.
    EXPECT_TRUE(std::filesystem::is_symlink(s.file("raddata.tmp")));
    EXPECT_EQ(std::filesystem::read_symlink(s.file("raddata.tmp")).string(), nowhere);
    EXPECT_FALSE(std::filesystem::exists(s.file("raddata-1.tmp")));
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
