// Saving that keeps every run: targets that cannot take the runs (a directory, a read-only
// file, a pipe, a directory that cannot be written), Append onto a file without a final line
// end, saves that are abandoned, the save question's Esc, a second session in the same
// directory (by the same user or another), links planted under the program's own names, and
// run data files left by an earlier session. Each case checks the bytes of
// the files. Where permissions matter the program runs as the user nobody (the tests run as
// root, for whom permissions stop nothing).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/child.h"

using faults::expect_rows;
using faults::HEADER;
using faults::open_dir;
using faults::PipedShot;
using faults::run_unprivileged;
using faults::save_as;
using faults::set_runs;
using session::Session;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The simulated counter at 1 s a run; with the wire trace in the session's directory.
const std::vector<std::string> BENCH = {"--sim", "--sim-set", "time=1,hv=1000",     "--sim-seed",
                                        "5",     "--clock",   "1995-01-05 14:05:09"};
const std::vector<std::string> COUNTER = with(BENCH, {"--sim-trace", "trace.txt"});

std::vector<int> sent(const Session& s) {
    return session::sent(session::read_trace(s.file("trace.txt")));
}

// The regular files of a directory with their bytes and modification times.
std::map<std::string, std::pair<std::string, int64_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, int64_t>> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files[e.path().filename().string()] = {
            session::read_file(e.path()),
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return files;
}

const char SAVE_ERROR[] = "Error writing data file.";

} // namespace

// ---- targets that cannot take the runs -----------------------------------------------------

struct RefusedTarget {
    const char* name;
    const char* answer; // to "File already exists", should it be asked
    void (*make)(const fs::path& target);
};

const RefusedTarget REFUSED_TARGETS[] = {
    {"empty_directory", "o", [](const fs::path& t) { fs::create_directory(t); }},
    {"read_only_file_overlay", "o",
     [](const fs::path& t) {
         std::ofstream(t, std::ios::binary) << "old\r\n";
         chmod(t.c_str(), 0444);
     }},
    {"read_only_file_append", "a",
     [](const fs::path& t) {
         std::ofstream(t, std::ios::binary) << "old\r\n";
         chmod(t.c_str(), 0444);
     }},
    {"named_pipe_overlay", "o", [](const fs::path& t) { mkfifo(t.c_str(), 0644); }},
};

class SaveRefused : public testing::TestWithParam<RefusedTarget> {};

// Neither Overlay nor Append removes a directory, replaces a read-only file or a pipe: the
// save is refused, the target is as it was, and the runs can be saved elsewhere.
TEST_P(SaveRefused, TheTargetStaysAsItWasAndTheRunsCanBeSavedElsewhere) {
    const RefusedTarget c = GetParam();
    Session s(std::string("save_refused_") + c.name);
    const fs::path target = s.file("run1.tsv");
    c.make(target);
    struct stat before;
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    const std::string bytes = fs::is_regular_file(target) ? session::read_file(target) : "";
    std::string script = set_runs(1) + "key c\nwait 3000\n" + save_as("run1") + "key " + c.answer +
                         "\nwait 300\nshot refused.png\nkey enter\nwait 300\n" + save_as("kept") +
                         "key esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    EXPECT_TRUE(faults::message_shown(s.picture("refused.png"), SAVE_ERROR));
    struct stat after;
    ASSERT_EQ(lstat(target.c_str(), &after), 0) << "the target is gone";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISDIR(after.st_mode)) {
        EXPECT_TRUE(fs::is_empty(target));
    }
    if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(session::read_file(target), bytes);
    }
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveRefused, testing::ValuesIn(REFUSED_TARGETS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveAppend, AFileWithoutALineEndAtItsEndGetsOneBeforeTheRows) {
    Session s("save_append_no_line_end");
    const std::string old = std::string(HEADER) + "\r\nold row";
    s.write("run1.tsv", old);
    std::string script =
        set_runs(2) + "key c\nwait 6000\n" + save_as("run1") + "key a\n" + "wait 300\nkey esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    const std::string text = session::read_file(s.file("run1.tsv"));
    ASSERT_EQ(text.rfind(old + "\r\n", 0), 0u) << text;
    expect_rows(text.substr(old.size() + 2), 2, false);
}

struct LockedDirSave {
    const char* name;
    const char* typed;  // under the directory that cannot be written
    const char* answer; // to "File already exists", or "" when not asked
    bool appended;      // the rows went to the end of the existing file
};

const LockedDirSave LOCKED_DIR_SAVES[] = {
    {"overlay", "locked\\run1", "o", false},
    {"new_name", "locked\\fresh", "", false},
    {"append", "locked\\run1", "a", true},
};

class SaveInLockedDir : public testing::TestWithParam<LockedDirSave> {};

// A directory that cannot be written holding a file that can: Overlay cannot put a new file
// there and is refused (never an append); Append, which changes only the file, goes through.
TEST_P(SaveInLockedDir, OnlyAppendGoesThrough) {
    const LockedDirSave c = GetParam();
    Session s(std::string("save_locked_dir_") + c.name);
    chmod(s.dir.c_str(), 0777);
    const fs::path locked = s.file("locked");
    fs::create_directory(locked);
    const std::string old = std::string(HEADER) + "\r\nold row\r\n";
    std::ofstream(locked / "run1.tsv", std::ios::binary) << old;
    chmod((locked / "run1.tsv").c_str(), 0666);
    int status;
    {
        faults::ReadOnlyDir guard(locked);
        std::string answer = c.answer[0] ? std::string("key ") + c.answer + "\n" : "";
        std::string script = set_runs(1) + "key c\nwait 3000\n" + save_as(c.typed) + answer +
                             "wait 300\nshot after.png\nkey enter\nwait 300\n" +
                             (c.appended ? "" : save_as("kept")) + "key esc\n";
        status = run_unprivileged(s, script, COUNTER);
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(status);
    ASSERT_EQ(status, 3) << s.err;
    const std::string text = session::read_file(locked / "run1.tsv");
    EXPECT_FALSE(fs::exists(locked / "fresh.tsv"));
    if (c.appended) {
        EXPECT_FALSE(faults::error_window_shown(s.picture("after.png")));
        ASSERT_EQ(text.rfind(old, 0), 0u) << text;
        expect_rows(text.substr(old.size()), 1, false);
    } else {
        EXPECT_TRUE(faults::message_shown(s.picture("after.png"), SAVE_ERROR));
        EXPECT_EQ(text, old);
        expect_rows(session::read_file(s.file("kept.tsv")), 1);
    }
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveInLockedDir, testing::ValuesIn(LOCKED_DIR_SAVES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- abandoned saves -----------------------------------------------------------------------

struct Abandon {
    const char* name;
    const char* keys; // after the run: a save that does not happen
};

const Abandon ABANDONS[] = {
    {"name_dialog_cancelled", "key alt+f\nkey s\nwait 300\nkey esc\nwait 300\n"},
    {"invalid_name", "key alt+f\nkey s\ntype a.b.c\nkey enter\nwait 300\nkey enter\nwait 300\n"},
    {"cancel_in_file_exists", "key alt+f\nkey s\ntype run1\nkey enter\nwait 300\nkey c\n"},
    {"target_refused", "key alt+f\nkey s\ntype nodir\\runs\nkey enter\nwait 300\nkey enter\n"},
};

class AbandonedSave : public testing::TestWithParam<Abandon> {};

// After a save that did not happen the runs are still the session's unsaved runs: Print
// prints them, leaving and New ask (Esc cancels both), and a later save keeps them.
TEST_P(AbandonedSave, KeepsTheRunsUnsaved) {
    const Abandon c = GetParam();
    Session s(std::string("save_abandoned_") + c.name);
    const std::string other = std::string(HEADER) + "\r\nother\r\n";
    s.write("run1.tsv", other);
    std::string script = set_runs(1) + "key c\nwait 3000\n" + c.keys +
                         "key alt+f\nkey p\nwait 300\n" +
                         "key esc\nwait 300\nshot leave.png\nkey esc\nwait 300\n" +
                         "key alt+f\nkey n\nwait 300\nshot new.png\nkey esc\nwait 300\n" +
                         save_as("kept") + "key esc\n";
    ASSERT_EQ(session::run_child(s, script, with(COUNTER, {"--printer", "printed.txt"})), 3)
        << s.err;
    expect_rows(session::read_file(s.file("printed.txt")), 1);
    EXPECT_TRUE(faults::save_question_shown(s.picture("leave.png"))) << "leaving did not ask";
    EXPECT_TRUE(faults::save_question_shown(s.picture("new.png"))) << "New did not ask";
    EXPECT_EQ(session::count_of(sent(s), 0x29), 0) << "a cancelled New reset the counter";
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    EXPECT_EQ(session::read_file(s.file("run1.tsv")), other);
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
    EXPECT_FALSE(fs::exists(s.file("raddata-1.tmp")));
}

INSTANTIATE_TEST_SUITE_P(Ways, AbandonedSave, testing::ValuesIn(ABANDONS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the save question ---------------------------------------------------------------------

// Esc at "Save Data to Disk?" cancels it, twice in a row too, on leaving and on New: the
// program stays, New does nothing, nothing is discarded.
TEST(SaveQuestion, EscCancelsItOnLeavingAndOnNew) {
    Session s("save_question_esc");
    std::string script = set_runs(1) + "key c\nwait 3000\n";
    for (const char* where : {"leave", "new"})
        for (int i = 1; i <= 2; ++i) {
            const std::string n = std::string(where) + std::to_string(i);
            script += std::string(where[0] == 'l' ? "key esc\n" : "key alt+f\nkey n\n") +
                      "wait 300\nshot " + n + "_asked.png\nkey esc\nwait 300\nshot " + n +
                      "_after.png\n";
        }
    script += "key esc\nwait 300\nkey y\nwait 300\ntype kept\nkey enter\nwait 300\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    for (const char* n : {"leave1", "leave2", "new1", "new2"}) {
        EXPECT_TRUE(faults::save_question_shown(s.picture(std::string(n) + "_asked.png"))) << n;
        auto after = s.picture(std::string(n) + "_after.png");
        EXPECT_EQ(after.height, 480) << n << ": the program ended";
        EXPECT_FALSE(faults::save_question_shown(after)) << n;
    }
    // New did nothing: no Reset went to the counter.
    EXPECT_EQ(session::count_of(sent(s), 0x29), 0);
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    EXPECT_FALSE(fs::exists(s.file("raddata.tmp")));
}

// Only No discards: the key n, or a click on the No button.
TEST(SaveQuestion, NoByKeyOrClickDiscards) {
    for (const char* no : {"key n\n", "click 375 140\n"}) {
        Session s(std::string("save_question_no_") + (no[0] == 'k' ? "key" : "click"));
        std::string script = set_runs(1) + "key c\nwait 3000\nkey esc\nwait 300\n" + no;
        ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << no << s.err;
        EXPECT_FALSE(fs::exists(s.file("raddata.tmp"))) << no;
    }
}

// ---- one session per directory -------------------------------------------------------------

struct Pair {
    const char* name;
    bool first_nobody, second_nobody; // who runs each session
    bool unreadable_lock_file;        // an earlier version's raddata.lck only root may open
};

const Pair PAIRS[] = {
    {"same_user", false, false, false},
    {"lock_file_unreadable_to_the_first", true, false, true},
    {"lock_file_unreadable_to_the_second", false, true, true},
};

class Sessions : public testing::TestWithParam<Pair> {};

// While one session records in a directory, a second one started there, by the same user or
// another, whatever lock file an earlier version left, says so on the screen and on standard
// error and ends with 255, touching no file; the first goes on unharmed.
TEST_P(Sessions, ASecondSessionInTheSameDirectoryEndsWith255AndTouchesNothing) {
    const Pair c = GetParam();
    Session first(std::string("save_two_sessions_") + c.name);
    Session second(std::string("save_two_sessions_second_") + c.name);
    chmod(first.dir.c_str(), 0777);
    chmod(second.dir.c_str(), 0777);
    if (c.unreadable_lock_file) {
        first.write("raddata.lck", "");
        chmod(first.file("raddata.lck").c_str(), 0600);
    }
    int second_status = -1;
    bool unchanged = false;
    {
        PipedShot ready(first, "ready.png");
        PipedShot hold(first, "hold.png", [&] {
            ready.wait_done(); // the first session has recorded its run and waits at "hold"
            // The first session's wire trace is its own (the second has none): it may still
            // be polling the counter on its way to the hold, so the trace is left out.
            auto before = snapshot(first.dir);
            before.erase("trace.txt");
            session::ChildOptions opt;
            opt.dir = first.dir.string();
            opt.unprivileged = c.second_nobody;
            second_status = session::run_child(
                second, "wait 300\nshot " + second.file("second.png").string() + "\nkey enter\n",
                BENCH, opt);
            auto after = snapshot(first.dir);
            after.erase("trace.txt");
            unchanged = after == before;
        });
        std::thread one([&] {
            session::ChildOptions opt;
            opt.unprivileged = c.first_nobody;
            session::run_child(first,
                               set_runs(1) + "key c\nwait 3000\nshot " + ready.name() + "\nshot " +
                                   hold.name() + "\n" + save_as("first") + "key esc\n",
                               COUNTER, opt);
        });
        one.join();
        ready.finish();
        hold.finish();
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(first.status);
    SKIP_WITHOUT_UNPRIVILEGED_USER(second_status);
    EXPECT_EQ(first.status, 3) << first.err;
    const std::string message = "Another session is recording in this directory.";
    EXPECT_EQ(second_status, 255) << second.err;
    EXPECT_TRUE(faults::message_shown(second.picture("second.png"), message));
    EXPECT_NE(second.err.find(message), std::string::npos) << second.err;
    EXPECT_TRUE(unchanged) << "the second session changed a file";
    expect_rows(session::read_file(first.file("first.tsv")), 1);
    EXPECT_FALSE(fs::exists(first.file("raddata-1.tmp")));
    // A lock file its user could not open is left alone; one it could, being empty, went.
    EXPECT_EQ(fs::exists(first.file("raddata.lck")), c.unreadable_lock_file && c.first_nobody);
}

INSTANTIATE_TEST_SUITE_P(Users, Sessions, testing::ValuesIn(PAIRS),
                         [](const auto& info) { return std::string(info.param.name); });

// A session leaves nothing in its directory but the files it saved: no lock file, and an
// empty lock file of an earlier version is taken away; one holding anything stays.
TEST(Sessions, NothingButTheSavedFileIsLeftInTheDirectory) {
    for (const char* old_lock : {"", "-", "held by someone\n"}) {
        const std::string name =
            old_lock[0] ? (old_lock[0] == '-' ? "empty_lock" : "lock") : "none";
        Session s("save_nothing_left_" + name);
        const fs::path run = s.file("run");
        fs::create_directory(run);
        if (old_lock[0]) std::ofstream(run / "raddata.lck") << (old_lock + 1);
        session::ChildOptions opt;
        opt.dir = run.string();
        ASSERT_EQ(
            session::run_child(
                s, set_runs(1) + "key c\nwait 3000\n" + save_as("kept") + "key esc\n", BENCH, opt),
            3)
            << s.err;
        std::set<std::string> expected = {"kept.tsv"};
        if (old_lock[0] && old_lock[1]) expected.insert("raddata.lck");
        EXPECT_EQ(faults::names_in(run), expected) << name;
        expect_rows(session::read_file(run / "kept.tsv"), 1);
    }
}

// ---- links planted under the program's own names ---------------------------------------------

struct Planted {
    const char* name;
    // Plants links in the session's directory, to `victim` (in a directory of its own), and
    // whatever else the case needs.
    void (*plant)(const fs::path& dir, const fs::path& victim);
    bool victim_exists; // the link leads to a file (else it dangles)
    const char* told;   // the message at the first run's end, "" for none
    bool saved;         // the run can be saved (else the rows wait: leaving asks, No)
};

const Planted PLANTED[] = {
    {"run_file_dangling",
     [](const fs::path& d, const fs::path& v) { fs::create_symlink(v, d / "raddata.tmp"); }, false,
     "raddata.tmp is a symbolic link: left alone, no run recorded.", false},
    {"run_file_to_a_file",
     [](const fs::path& d, const fs::path& v) { fs::create_symlink(v, d / "raddata.tmp"); }, true,
     "raddata.tmp is a symbolic link: left alone, no run recorded.", false},
    {"kept_name_dangling",
     [](const fs::path& d, const fs::path& v) {
         std::ofstream(d / "raddata.tmp", std::ios::binary) << HEADER << "\r\n1   \tearlier\r\n";
         fs::create_symlink(v, d / "raddata-1.tmp");
     },
     false, "1 earlier unsaved run was kept in raddata-2.tmp.", true},
    {"old_lock_file_to_a_file",
     [](const fs::path& d, const fs::path& v) { fs::create_symlink(v, d / "raddata.lck"); }, true,
     "", true},
};

class PlantedLink : public testing::TestWithParam<Planted> {};

// A link under a name of the program's own files is never followed nor moved: it is refused
// with a message and left as it was, and the file it leads to is neither made nor changed.
TEST_P(PlantedLink, IsLeftAloneAndNothingIsWrittenThroughIt) {
    const Planted c = GetParam();
    Session s(std::string("save_planted_") + c.name);
    const fs::path elsewhere = s.file("elsewhere");
    fs::create_directory(elsewhere);
    const fs::path victim = elsewhere / "victim";
    if (c.victim_exists) std::ofstream(victim) << "";
    c.plant(s.dir, victim);
    std::map<std::string, fs::path> links;
    for (const auto& e : fs::directory_iterator(s.dir))
        if (e.is_symlink()) links[e.path().filename().string()] = fs::read_symlink(e.path());
    std::string script =
        set_runs(1) + "key c\nwait 3000\nshot told.png\nkey enter\nwait 300\n" +
        (c.saved ? save_as("kept") + "key esc\n" : "key esc\nwait 300\nshot asked.png\nkey n\n");
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    if (c.told[0]) {
        EXPECT_TRUE(faults::message_shown(s.picture("told.png"), c.told));
    } else {
        EXPECT_FALSE(faults::error_window_shown(s.picture("told.png")));
    }
    if (c.saved) {
        expect_rows(session::read_file(s.file("kept.tsv")), 1);
    } else {
        EXPECT_TRUE(faults::save_question_shown(s.picture("asked.png"))) << "the rows were lost";
    }
    for (const auto& [name, target] : links) {
        EXPECT_TRUE(fs::is_symlink(s.file(name))) << name;
        EXPECT_EQ(fs::read_symlink(s.file(name)), target) << name;
    }
    EXPECT_EQ(fs::exists(victim), c.victim_exists);
    if (c.victim_exists) {
        EXPECT_EQ(session::read_file(victim), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedLink, testing::ValuesIn(PLANTED),
                         [](const auto& info) { return std::string(info.param.name); });

// A link put in place of the open run data file while the session records: Save copies the
// runs from the file it writes into a plain file of the name; the link is not moved there.
TEST(PlantedLink, PutInPlaceOfTheRunFileIsNotWhatIsSaved) {
    Session s("save_planted_meanwhile");
    const fs::path victim = s.file("victim");
    {
        PipedShot recorded(s, "recorded.png");
        PipedShot plant(s, "plant.png", [&] {
            recorded.wait_done();
            fs::rename(s.file("raddata.tmp"), s.file("moved.tmp"));
            fs::create_symlink(victim, s.file("raddata.tmp"));
        });
        std::string script = set_runs(1) + "key c\nwait 3000\nshot " + recorded.name() + "\nshot " +
                             plant.name() + "\n" + save_as("kept") + "shot saved.png\nkey esc\n";
        EXPECT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
        recorded.finish();
        plant.finish();
    }
    EXPECT_FALSE(faults::error_window_shown(s.picture("saved.png")));
    EXPECT_FALSE(fs::is_symlink(s.file("kept.tsv")));
    expect_rows(session::read_file(s.file("kept.tsv")), 1);
    EXPECT_TRUE(fs::is_symlink(s.file("raddata.tmp")));
    EXPECT_FALSE(fs::exists(victim));
}

// ---- run data left by an earlier session ---------------------------------------------------

// A leftover "raddata.tmp" is moved aside at the first run, and the operator is told where.
TEST(Leftover, MovedAsideIsShownWithItsNewName) {
    Session s("save_leftover_moved");
    const std::string old = std::string(HEADER) + "\r\n1   \tearlier\r\n";
    s.write("raddata.tmp", old);
    s.write("raddata-1.tmp", "taken\r\n");
    std::string script = set_runs(1) + "key c\nwait 3000\nshot kept.png\nkey enter\nwait 300\n" +
                         save_as("new") + "key esc\n";
    ASSERT_EQ(session::run_child(s, script, COUNTER), 3) << s.err;
    EXPECT_TRUE(faults::message_shown(s.picture("kept.png"),
                                      "1 earlier unsaved run was kept in raddata-2.tmp."));
    EXPECT_NE(s.err.find("raddata-2.tmp"), std::string::npos) << s.err;
    EXPECT_EQ(session::read_file(s.file("raddata-2.tmp")), old);
    EXPECT_EQ(session::read_file(s.file("raddata-1.tmp")), "taken\r\n");
    expect_rows(session::read_file(s.file("new.tsv")), 1);
}

struct Stuck {
    const char* name;
    std::string old; // the earlier session's file
    bool save;       // the new runs saved (to a directory that can be written), or No
};

class LeftoverStuck : public testing::TestWithParam<Stuck> {};

// A leftover in a directory that cannot be written is kept where it is: the new runs follow
// its rows (after a line end where its last line had none), the operator is told, and saving
// (or No) takes only the new runs away.
TEST_P(LeftoverStuck, TheNewRunsFollowItsRowsAndSavingOrNoTakesOnlyThem) {
    const Stuck c = GetParam();
    Session s(std::string("save_leftover_stuck_") + c.name);
    const fs::path out = open_dir(s, "out");
    const fs::path run = s.file("run");
    fs::create_directory(run);
    std::ofstream(run / "raddata.tmp", std::ios::binary) << c.old;
    chmod((run / "raddata.tmp").c_str(), 0666);
    fs::create_directory(run / "saved");
    chmod((run / "saved").c_str(), 0777);
    int status;
    {
        faults::ReadOnlyDir guard(run);
        session::ChildOptions opt;
        opt.unprivileged = true;
        opt.dir = run.string();
        std::string script =
            set_runs(2) + "key c\nwait 3000\nshot " + (out / "told.png").string() +
            "\nkey enter\nwait 4000\nkey alt+f\nkey p\nwait 300\n" +
            (c.save ? save_as("saved\\kept") + "key esc\n" : "key esc\nwait 300\nkey n\n");
        status = session::run_child(
            s, script, with(BENCH, {"--printer", (out / "printed.txt").string()}), opt);
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(status);
    ASSERT_EQ(status, 3) << s.err;
    session::Picture told;
    session::read_png((out / "told.png").string(), told);
    EXPECT_TRUE(
        faults::message_shown(told, "Earlier runs stay in raddata.tmp; new runs follow them."));
    const std::string printed = session::read_file(out / "printed.txt");
    // An empty file gets the header before the rows, as a new one would.
    const std::string lead = c.old.empty() || c.old.back() == '\n' ? c.old : c.old + "\r\n";
    ASSERT_EQ(printed.rfind(lead, 0), 0u) << printed;
    expect_rows(printed.substr(lead.size()), 2, c.old.empty());
    // The saved file holds the new runs alone, under a header of their own.
    if (c.save) {
        expect_rows(session::read_file(run / "saved" / "kept.tsv"), 2);
    } else {
        EXPECT_FALSE(fs::exists(run / "saved" / "kept.tsv"));
    }
    EXPECT_EQ(session::read_file(run / "raddata.tmp"), c.old);
    EXPECT_FALSE(fs::exists(run / "raddata-1.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LeftoverStuck,
    testing::Values(
        Stuck{"whole_rows_saved", std::string(HEADER) + "\r\n1   \tearlier\r\n", true},
        Stuck{"half_a_row_saved", std::string(HEADER) + "\r\n1   \tearlier\r\n2   \tea", true},
        Stuck{"half_a_row_no", std::string(HEADER) + "\r\n1   \tearlier\r\n2   \tea", false},
        Stuck{"empty_saved", "", true}, Stuck{"empty_no", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A leftover that can be neither moved nor written: the operator is told that no run is
// recorded; the runs wait, and once the file can be written they follow its rows.
TEST(Leftover, NeitherMovableNorWritableRecordsNothingUntilTheOperatorActs) {
    Session s("save_leftover_blocked");
    const fs::path out = open_dir(s, "out");
    const fs::path run = s.file("run");
    fs::create_directory(run);
    const std::string old = std::string(HEADER) + "\r\n1   \tearlier\r\n";
    std::ofstream(run / "raddata.tmp", std::ios::binary) << old;
    chmod((run / "raddata.tmp").c_str(), 0444);
    std::string while_blocked;
    int status;
    {
        faults::ReadOnlyDir guard(run);
        PipedShot blocked(s, "blocked.png");
        PipedShot act(s, "act.png", [&] {
            blocked.wait_done();
            while_blocked = session::read_file(run / "raddata.tmp");
            chmod((run / "raddata.tmp").c_str(), 0666); // the operator makes it writable
        });
        session::ChildOptions opt;
        opt.unprivileged = true;
        opt.dir = run.string();
        std::string script =
            set_runs(2) + "key c\nwait 3000\nshot " + s.file(blocked.name()).string() + "\nshot " +
            s.file(act.name()).string() + "\nkey enter\nwait 4000\nshot " +
            (out / "told.png").string() + "\nkey enter\nwait 300\nkey alt+f\nkey p\nwait 300\n" +
            "key esc\nwait 300\nkey n\n";
        status = session::run_child(
            s, script, with(BENCH, {"--printer", (out / "printed.txt").string()}), opt);
        blocked.finish();
        act.finish();
    }
    SKIP_WITHOUT_UNPRIVILEGED_USER(status);
    ASSERT_EQ(status, 3) << s.err;
    EXPECT_TRUE(faults::message_shown(
        s.picture("blocked.png"),
        "Cannot move or write raddata.tmp (earlier runs): no run is recorded."));
    EXPECT_EQ(while_blocked, old);
    session::Picture told;
    session::read_png((out / "told.png").string(), told);
    EXPECT_TRUE(
        faults::message_shown(told, "Earlier runs stay in raddata.tmp; new runs follow them."));
    // Both runs, the one that waited and the next, follow the earlier rows.
    const std::string printed = session::read_file(out / "printed.txt");
    ASSERT_EQ(printed.rfind(old, 0), 0u) << printed;
    expect_rows(printed.substr(old.size()), 2, false);
    EXPECT_EQ(session::read_file(run / "raddata.tmp"), old);
}
