// Saves under system calls that fail, and a program killed at the last steps of a save
// (fault_shim.c, loaded into the program): an Append whose close or sync fails, a target
// that cannot be looked at, a name taken while the runs were on their way, a run data file
// that cannot be removed after a save, a save interrupted before its last step, and a
// directory that cannot be locked. Each case checks the bytes of the files, and the next
// session where the fault is left to it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/faults/child.h"

using faults::expect_rows;
using faults::HEADER;
using faults::save_as;
using faults::set_runs;
using session::Session;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> COUNTER = {"--sim", "--sim-set", "time=1,hv=1000",     "--sim-seed",
                                          "5",     "--clock",   "1995-01-05 14:05:09"};

// The runs of a save that goes across file systems: the run data file cannot be moved.
const std::string CROSS_DEVICE = "renameat2:raddata.tmp:EXDEV;rename:raddata.tmp:EXDEV";

const std::string OLD = std::string(HEADER) + "\r\nold row\r\n";

int run_with_faults(Session& s, const std::string& script, const std::string& rules) {
    return session::run_child(s, script, COUNTER, faults::with_faults(rules));
}

// The next session in the same directory, with no fault: one run, the notice it shows at
// that run's end, saved as later.tsv.
void next_session(Session& s) {
    ASSERT_EQ(session::run_child(s,
                                 set_runs(1) + "key c\nwait 3000\nshot told.png\nkey enter\n" +
                                     "wait 300\n" + save_as("later") + "key esc\n",
                                 COUNTER),
              3)
        << s.err;
    expect_rows(session::read_file(s.file("later.tsv")), 1);
}

} // namespace

// ---- Append ---------------------------------------------------------------------------------

struct AppendFault {
    const char* name;
    const char* rule;
    bool saved_first; // the first Append counts as done
};

const AppendFault APPEND_FAULTS[] = {
    // The rows are written and synced when close fails: they are saved.
    {"close_fails", "close:run1.tsv:EIO", true},
    // Sync fails: the file is cut back and the save refused; the second Append goes through.
    {"sync_fails_once", "fsync:run1.tsv:EIO:1", false},
};

class AppendUnderFaults : public testing::TestWithParam<AppendFault> {};

// Whatever fails after the rows were written, the target ends with each row once: a failed
// Append is cut back, one that counts as done leaves nothing to append again.
TEST_P(AppendUnderFaults, EachRowReachesTheTargetOnce) {
    const AppendFault c = GetParam();
    Session s(std::string("syscall_append_") + c.name);
    s.write("run1.tsv", OLD);
    const std::string again =
        c.saved_first ? "key alt+f\nkey s\nwait 300\nshot second.png\n" +
                            std::string("key enter\nwait 300\nkey esc\n")
                      : save_as("run1") + "key a\nwait 300\nshot second.png\n" + "key esc\n";
    std::string script = set_runs(2) + "key c\nwait 5000\n" + save_as("run1") +
                         "key a\nwait 300\nshot first.png\nkey enter\nwait 300\n" + again;
    ASSERT_EQ(run_with_faults(s, script, c.rule), 3) << s.err;
    EXPECT_EQ(faults::message_shown(s.picture("first.png"), "Error writing data file."),
              !c.saved_first);
    // After a save that counts, nothing is left to save; after the failed one, the retry works.
    EXPECT_EQ(faults::message_shown(s.picture("second.png"), "Error writing data file."),
              c.saved_first);
    const std::string text = session::read_file(s.file("run1.tsv"));
    ASSERT_EQ(text.rfind(OLD, 0), 0u) << text;
    expect_rows(text.substr(OLD.size()), 2, false);
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Faults, AppendUnderFaults, testing::ValuesIn(APPEND_FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the target's name ----------------------------------------------------------------------

struct Way {
    const char* name;
    std::string rules; // how the runs get to the target
};

const Way WAYS[] = {{"moved", ""}, {"copied", CROSS_DEVICE}};

class TargetUnderFaults : public testing::TestWithParam<Way> {};

// A target that cannot be looked at (any error but "no such file") is not taken for a new
// name: the save is refused, the file is as it was, and the runs can be saved elsewhere.
TEST_P(TargetUnderFaults, AStatErrorIsNoAnswerAndChangesNothing) {
    const Way c = GetParam();
    Session s(std::string("syscall_stat_error_") + c.name);
    s.write("run1.tsv", OLD);
    struct stat before;
    ASSERT_EQ(stat(s.file("run1.tsv").c_str(), &before), 0);
    std::string script = set_runs(1) + "key c\nwait 3000\n" + save_as("run1") +
                         "shot refused.png\nkey enter\nwait 300\n" + save_as("kept") + "key esc\n";
    ASSERT_EQ(run_with_faults(s, script, "stat:run1.tsv:EIO;" + c.rules), 3) << s.err;
    EXPECT_TRUE(faults::message_shown(s.picture("refused.png"), "Error writing data file."));
    struct stat after;
    ASSERT_EQ(stat(s.file("run1.tsv").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(session::read_file(s.file("run1.tsv")), OLD);
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    EXPECT_EQ(faults::names_in(s.dir).count("kept.tsv.saving"), 0u);
}

// A name that was free when looked at but is taken when the runs arrive (here the look says
// "no such file" once) is never replaced: the operator is asked about the file there.
TEST_P(TargetUnderFaults, ANameTakenMeanwhileIsAskedAbout) {
    const Way c = GetParam();
    Session s(std::string("syscall_taken_") + c.name);
    s.write("run1.tsv", OLD);
    // The second look at the name is the one the save decides by (the first checks that it
    // is not the run data file itself).
    std::string script = set_runs(1) + "key c\nwait 3000\n" + save_as("run1") +
                         "shot asked.png\nkey c\nwait 300\n" + save_as("kept") + "key esc\n";
    ASSERT_EQ(run_with_faults(s, script, "stat:run1.tsv:ENOENT:2;" + c.rules), 3) << s.err;
    EXPECT_TRUE(faults::question_shown(s.picture("asked.png"), "File already exists"));
    EXPECT_EQ(session::read_file(s.file("run1.tsv")), OLD);
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    for (const std::string& name : faults::names_in(s.dir))
        EXPECT_EQ(name.find(".saving"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Ways, TargetUnderFaults, testing::ValuesIn(WAYS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the run data file after a save -------------------------------------------------------

struct AfterSave {
    const char* name;
    std::string rules;
    const char* target; // saved as
    bool append;        // onto the existing run1.tsv
    const char* shown;  // after the save, "" for nothing
    const char* told;   // by the next session at its first run, "" for nothing
};

const AfterSave AFTER_SAVES[] = {
    // raddata.tmp cannot be removed: it is emptied, and the next session finds no runs in it.
    {"emptied", "unlink:raddata.tmp:EACCES", "run1.tsv", true, "", ""},
    {"emptied_after_a_copy", "unlink:raddata.tmp:EACCES;" + CROSS_DEVICE, "fresh.tsv", false, "",
     ""},
    // Nor emptied: the operator is told, and so is the next session, which removes it.
    {"kept", "unlink:raddata.tmp:EACCES;ftruncate:raddata.tmp:EIO", "run1.tsv", true,
     "Saved as run1.tsv; raddata.tmp could not be removed.",
     "The runs left in raddata.tmp were already saved as run1.tsv."},
    // Killed before raddata.tmp went: the runs are in both; the next session sees that.
    {"killed_before_removal", "unlink:raddata.tmp:KILL", "run1.tsv", true, nullptr,
     "The runs left in raddata.tmp were already saved as run1.tsv."},
    {"killed_before_removal_after_a_copy", "unlink:raddata.tmp:KILL;" + CROSS_DEVICE, "fresh.tsv",
     false, nullptr, "The runs left in raddata.tmp were already saved as fresh.tsv."},
    // Killed before the copy took the name: its temporary goes, the runs are unsaved.
    {"killed_before_the_copy_took_the_name", "renameat2:.saving:KILL;" + CROSS_DEVICE, "fresh.tsv",
     false, nullptr, "2 earlier unsaved runs were kept in raddata-1.tmp."},
};

class RunFileAfterSave : public testing::TestWithParam<AfterSave> {};

// After a save the runs are in one place only, or the operator is told where they are twice;
// the next session never offers saved runs as unsaved ones, and removes what an interrupted
// save left beside its target.
TEST_P(RunFileAfterSave, TheRunsAreNotLeftAsUnsavedOnes) {
    const AfterSave c = GetParam();
    Session s(std::string("syscall_after_save_") + c.name);
    if (c.append) s.write("run1.tsv", OLD);
    const bool killed = c.shown == nullptr;
    std::string script = set_runs(2) + "key c\nwait 5000\n" +
                         save_as(std::string(c.target).substr(0, std::string(c.target).find('.'))) +
                         (c.append ? "key a\nwait 300\n" : "") + "shot saved.png\nkey enter\n" +
                         "wait 300\nkey esc\n";
    const int status = run_with_faults(s, script, c.rules);
    if (killed) {
        EXPECT_EQ(status, -1) << "not killed: " << s.err;
    } else {
        ASSERT_EQ(status, 3) << s.err;
        if (c.shown[0]) {
            EXPECT_TRUE(faults::message_shown(s.picture("saved.png"), c.shown));
        } else {
            EXPECT_FALSE(faults::error_window_shown(s.picture("saved.png")));
        }
    }
    const bool saved = std::string(c.told).find("already saved") != std::string::npos || !killed;
    next_session(s);
    if (c.told[0]) {
        EXPECT_TRUE(faults::message_shown(s.picture("told.png"), c.told)) << c.told;
    } else {
        EXPECT_FALSE(faults::error_window_shown(s.picture("told.png")));
    }
    const std::string text = session::read_file(s.file(c.target));
    if (c.append) {
        ASSERT_EQ(text.rfind(OLD, 0), 0u) << text;
        expect_rows(text.substr(OLD.size()), 2, false);
    } else if (saved) {
        expect_rows(text, 2);
    } else {
        EXPECT_FALSE(fs::exists(s.file(c.target)));
        expect_rows(session::read_file(s.file("raddata-1.tmp")), 2);
    }
    if (saved) {
        EXPECT_FALSE(fs::exists(s.file("raddata-1.tmp")));
    }
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
    for (const std::string& name : faults::names_in(s.dir))
        EXPECT_EQ(name.find(".saving"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Faults, RunFileAfterSave, testing::ValuesIn(AFTER_SAVES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the lock ------------------------------------------------------------------------------

// A directory that cannot be locked is said so with the reason, and the session ends with
// 255 before it touches a file: a leftover run data file and an earlier lock file stay.
TEST(Lock, ADirectoryThatCannotBeLockedEndsTheSessionWith255) {
    Session s("syscall_no_lock");
    const std::string left = std::string(HEADER) + "\r\n1   \tearlier\r\n";
    s.write("raddata.tmp", left);
    s.write("raddata.lck", "");
    std::string script = "wait 300\nshot refused.png\nkey enter\n";
    ASSERT_EQ(run_with_faults(s, script, "flock::ENOLCK"), 255) << s.err;
    const std::string message = "Cannot lock this directory: No locks available.";
    EXPECT_TRUE(faults::message_shown(s.picture("refused.png"), message));
    EXPECT_NE(s.err.find(message), std::string::npos) << s.err;
    EXPECT_EQ(session::read_file(s.file("raddata.tmp")), left);
    EXPECT_TRUE(fs::exists(s.file("raddata.lck")));
    EXPECT_FALSE(fs::exists(s.file("raddata-1.tmp")));
}
