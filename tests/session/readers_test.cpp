// Reading the menu descriptor and the help file: only regular files are read (a directory, a
// device or a FIFO is refused as a file that cannot be opened), and a signal ends the program
// with 128 + signal even while a file is read that has no end in sight.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/session/harness.h"

using session::Session;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How one limited run ended.
struct Ended {
    int status = -1;        // exit status; -1 when it still ran at the limit (then killed)
    int ms_after_term = -1; // wall time from the SIGTERM to the end
};

// Runs the program on script in the session's directory with args. When term_after_ms > 0 it
// gets SIGTERM after that much wall time; it is killed when it runs for limit_ms.
Ended run_limited(Session& s, const std::string& script, const std::vector<std::string>& args,
                  int term_after_ms, int limit_ms) {
    s.write("script.txt", script);
    std::vector<std::string> argv = {PELKORA_BINARY_DIR "/pelkora", "--headless", "--script",
                                     "script.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(99);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> v;
        for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(98);
    }
    Ended ended;
    Clock::time_point termed{};
    bool sent = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
            if (sent)
                ended.ms_after_term = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - termed)
                        .count());
            break;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!sent && term_after_ms > 0 && ms >= term_after_ms) {
            kill(pid, SIGTERM);
            termed = Clock::now();
            sent = true;
        }
        if (ms >= limit_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s.out = session::read_file(s.file("stdout.txt"));
    s.err = session::read_file(s.file("stderr.txt"));
    s.status = ended.status;
    return ended;
}

// A regular file of zero bytes far too long to be read through in a test's time.
void endless_file(const fs::path& path) {
    std::ofstream(path, std::ios::binary).put('\0');
    fs::resize_file(path, uintmax_t{1} << 36);
}

// What stands in place of a file that is not a regular one.
struct NotAFile {
    const char* what;
    void (*make)(const fs::path& path);
};

const NotAFile NOT_FILES[] = {
    {"directory", [](const fs::path& p) { fs::create_directory(p); }},
    {"empty_device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    {"endless_device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    {"fifo", [](const fs::path& p) { mkfifo(p.c_str(), 0644); }},
};

} // namespace

TEST(Readers, SigtermDuringAnEndlessDescriptorReadEndsWith143) {
    Session s("readers_endless_menu");
    endless_file(s.file("BIGMENU"));
    const Ended e = run_limited(s, "wait 500\nkey enter\nwait 500\nkey esc\n",
                                {"--sim", "--menu", "BIGMENU"}, 1000, 8000);
    fs::remove(s.file("BIGMENU"));
    EXPECT_EQ(e.status, 143) << s.err;
    EXPECT_GE(e.ms_after_term, 0);
    EXPECT_LT(e.ms_after_term, 2000);
}

TEST(Readers, SigtermDuringAnEndlessHelpFileReadEndsWith143) {
    Session s("readers_endless_help");
    endless_file(s.file("PLKRHELP"));
    const Ended e = run_limited(s, "wait 500\nkey enter\nkey f1\nwait 60000\nkey esc\nkey esc\n",
                                {"--sim"}, 1500, 8000);
    fs::remove(s.file("PLKRHELP"));
    EXPECT_EQ(e.status, 143) << s.err;
    EXPECT_GE(e.ms_after_term, 0);
    EXPECT_LT(e.ms_after_term, 2000);
}

// A descriptor that is not a regular file cannot be opened as one: the fatal message of a
// descriptor that cannot be opened, its key wait, and status 255.
TEST(Readers, ADescriptorThatIsNoRegularFileEndsWith255) {
    for (const NotAFile& n : NOT_FILES) {
        SCOPED_TRACE(n.what);
        Session s(std::string("readers_menu_") + n.what);
        n.make(s.file("MENUFILE"));
        const Ended e = run_limited(s, "wait 500\nkey enter\nwait 500\nkey esc\n",
                                    {"--sim", "--menu", "MENUFILE"}, 0, 8000);
        EXPECT_EQ(e.status, 255) << s.err;
        EXPECT_NE(s.out.find("\n cannot open MENUFILE file \n press a key to exit to dos "),
                  std::string::npos)
            << s.out;
    }
}

// A help file in the current directory that is not a regular file is passed over like a
// missing one: the viewer shows the help file found next, the one beside the program.
TEST(Readers, AHelpFileThatIsNoRegularFileIsPassedOver) {
    const std::string script =
        "wait 500\nkey enter\nkey f1\nwait 500\nshot help.png\nkey esc\nwait 500\nkey esc\n";
    Session reference("readers_help_reference");
    ASSERT_EQ(run_limited(reference, script, {"--sim"}, 0, 8000).status, 3) << reference.err;
    const session::Picture want = reference.picture("help.png");
    ASSERT_GT(want.width, 0);
    for (const NotAFile& n : NOT_FILES) {
        SCOPED_TRACE(n.what);
        Session s(std::string("readers_help_") + n.what);
        n.make(s.file("PLKRHELP"));
        EXPECT_EQ(run_limited(s, script, {"--sim"}, 0, 8000).status, 3) << s.err;
        EXPECT_TRUE(s.picture("help.png").px == want.px);
    }
}
