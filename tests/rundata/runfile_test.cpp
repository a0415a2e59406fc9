// The run data file's header and rows, the time-of-day and date texts, the ten run rows, and
// a run data file left behind by an earlier session.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/machine.h"
#include "rundata/rundata.h"
#include "state/acq_state.h"
#include "state/screen_hooks.h"
#include "tests/rundata/fixture.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

using RunFile = RundataTest;

} // namespace

TEST_F(RunFile, HeaderAndRowInTheirExactFormat) {
    create_run_file();
    ASSERT_NE(acq.run_file, nullptr);
    record(1000, 12345, 1000);
    EXPECT_EQ(slurp(RUN_FILE_NAME),
              "Run\tVoltage\tCount\tElapsed\tTime Of Day\tDate\r\n"
              "1   \t1000  \t12345  \t10.00 \t2:05:09 pm\tThu Jan 05 1995\r\n");
}

TEST_F(RunFile, RowIsOnDiskBeforeTheNextStep) {
    create_run_file();
    record(900, 7, 12345);
    // Read through another handle while the program keeps its own open.
    std::string text = slurp(RUN_FILE_NAME);
    EXPECT_NE(text.find("1   \t900   \t7      \t123.45\t"), std::string::npos) << text;
    EXPECT_STREQ(run_row(0).elapsed, "123.45  ");
}

TEST_F(RunFile, TimeOfDayTwelveHourCases) {
    const struct {
        const char* clock;
        const char* text;
    } cases[] = {
        {"1995-01-05 00:30:15", "0:30:15 am"},  {"1995-01-05 12:00:00", "12:00:00 pm"},
        {"1995-01-05 23:59:59", "11:59:59 pm"}, {"1995-01-05 09:05:00", "9:05:00 am"},
        {"1995-01-05 13:00:01", "1:00:01 pm"},
    };
    for (const auto& c : cases) {
        start(c.clock);
        char text[20];
        time_of_day_text(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.clock;
    }
    start("2024-12-31 08:00:00");
    char date[20];
    date_text(date, sizeof date);
    EXPECT_STREQ(date, "Tue Dec 31 2024");
}

// A run that ends as the clock passes midnight carries one moment: its time of day and its
// date are read together, so the row is never a day out.
TEST_F(RunFile, ARunEndingAtMidnightHasTheTimeAndDateOfOneMoment) {
    int crossed = 0;
    for (int before_us = 1; before_us <= 40; ++before_us) {
        start("1995-01-05 23:59:59");
        host_advance_to(host_now_us() + 1'000'000 - before_us);
        create_run_file();
        record(900, 7, 1000);
        const std::string text = slurp(RUN_FILE_NAME);
        const bool before = text.find("\t11:59:59 pm\tThu Jan 05 1995\r\n") != std::string::npos;
        const bool after = text.find("\t0:00:00 am\tFri Jan 06 1995\r\n") != std::string::npos;
        EXPECT_TRUE(before || after) << before_us << " us before midnight: " << text;
        crossed += after;
        std::fclose(acq.run_file);
        acq.run_file = nullptr;
        fs::remove(RUN_FILE_NAME);
    }
    EXPECT_GT(crossed, 0); // some runs did end after midnight
}

TEST_F(RunFile, TheTableKeepsTheLastTenRuns) {
    create_run_file();
    for (int i = 0; i < 11; ++i) record(1000, 100 + i, 1000);
    EXPECT_STREQ(run_row(0).run, "2   ");
    EXPECT_STREQ(run_row(9).run, "11  ");
    EXPECT_STREQ(run_row(9).count, "110    ");
    EXPECT_STREQ(run_row(9).voltage, "1000");
    clear_run_rows();
    EXPECT_STREQ(run_row(9).run, "");
}

TEST_F(RunFile, AFileLeftByAnEarlierSessionIsKept) {
    std::ofstream(RUN_FILE_NAME, std::ios::binary) << "Run\tVoltage\r\n1   \tleft\r\n";
    create_run_file();
    ASSERT_NE(acq.run_file, nullptr);
    EXPECT_EQ(slurp("raddata-1.tmp"), "Run\tVoltage\r\n1   \tleft\r\n");
    EXPECT_EQ(slurp(RUN_FILE_NAME).rfind("Run\tVoltage\tCount", 0), 0u);
}

TEST_F(RunFile, DiscardDeletesTheFile) {
    create_run_file();
    record(1000, 1, 100);
    discard_run_file();
    EXPECT_EQ(acq.run_file, nullptr);
    EXPECT_FALSE(fs::exists(RUN_FILE_NAME));
}

// The directory's lock is on the directory itself, held from run_dir_lock until the program
// ends (rundata_init lets it go for the next test); while another holds it, run_dir_lock says
// so. No file is made for it.
TEST_F(RunFile, TheDirectoryLockKeepsASecondSessionOut) {
    const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
    ASSERT_EQ(run_dir_lock(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before)
        << "the lock made a file";
    int other = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock is not held";
    rundata_init();
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock was not let go";
    EXPECT_EQ(run_dir_lock(), 0) << "a second session got the lock";
    EXPECT_STREQ(run_dir_lock_message(), RUN_DIR_LOCKED);
    close(other);
    EXPECT_EQ(run_dir_lock(), 1);
}

// What an earlier version's lock file becomes: an empty plain one goes once the directory is
// locked; one holding anything, or a link, stays; one an earlier version's session holds
// keeps this session out.
TEST_F(RunFile, AnEarlierLockFileGoesOnlyWhenEmptyAndFree) {
    const struct {
        const char* name;
        const char* content; // nullptr: a link to a file of that name
        bool held;
        int locked;
        bool stays;
    } cases[] = {
        {"empty", "", false, 1, false},
        {"not_empty", "x", false, 1, true},
        {"link", nullptr, false, 1, true},
        {"held", "", true, 0, true},
    };
    for (const auto& c : cases) {
        rundata_init();
        fs::remove(RUN_OLD_LOCK_NAME);
        if (c.content) {
            std::ofstream(RUN_OLD_LOCK_NAME) << c.content;
        } else {
            std::ofstream("target").close();
            fs::create_symlink("target", RUN_OLD_LOCK_NAME);
        }
        int holder = c.held ? open(RUN_OLD_LOCK_NAME, O_RDONLY) : -1;
        if (c.held) {
            ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0) << c.name;
        }
        EXPECT_EQ(run_dir_lock(), c.locked) << c.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(RUN_OLD_LOCK_NAME)), c.stays) << c.name;
        if (!c.locked) {
            EXPECT_STREQ(run_dir_lock_message(), RUN_DIR_LOCKED) << c.name;
        }
        if (holder >= 0) close(holder);
    }
    EXPECT_TRUE(fs::exists("target"));
}

namespace {
// What the error window was asked to show (the window itself would wait for its OK).
std::string shown_messages;
} // namespace

// A link or anything but a plain file under the run data file's name is refused with a
// message: no file is opened, nothing is made where the link leads, and the rows wait as
// unsaved runs.
TEST_F(RunFile, ALinkOrADirectoryUnderTheNameIsRefusedAndTheRowsWait) {
    screen_hooks.error_window = [](const char* message) { shown_messages += message; };
    const struct {
        const char* name;
        void (*plant)();
        const char* told;
    } cases[] = {
        {"dangling_link", [] { fs::create_symlink("nowhere/victim", RUN_FILE_NAME); },
         "raddata.tmp is a symbolic link: left alone, no run recorded."},
        {"link_to_a_file",
         [] {
             std::ofstream("victim").close();
             fs::create_symlink("victim", RUN_FILE_NAME);
         },
         "raddata.tmp is a symbolic link: left alone, no run recorded."},
        {"directory", [] { fs::create_directory(RUN_FILE_NAME); },
         "raddata.tmp is not a plain file: left alone, no run recorded."},
    };
    for (const auto& c : cases) {
        rundata_init();
        acq = AcqState{};
        fs::remove_all("victim");
        fs::remove_all(RUN_FILE_NAME);
        c.plant();
        shown_messages.clear();
        create_run_file();
        EXPECT_EQ(acq.run_file, nullptr) << c.name;
        record(1000, 1, 100);
        EXPECT_EQ(shown_messages, c.told);
        EXPECT_TRUE(runs_unsaved()) << c.name;
        EXPECT_FALSE(fs::exists("nowhere")) << c.name;
        if (fs::exists("victim")) {
            EXPECT_EQ(slurp("victim"), "") << c.name;
        }
        discard_run_file();
        EXPECT_FALSE(runs_unsaved()) << c.name << ": No did not discard the waiting rows";
        EXPECT_TRUE(fs::exists(fs::symlink_status(RUN_FILE_NAME))) << c.name << " was removed";
    }
}
