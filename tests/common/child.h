// The program as a child process in a session's directory, for the tests that need more than
// a shell command: a limit on the size of the files it may write, or its own resource use.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/session/harness.h"

namespace session {

// How the child is started: a soft limit on the size of the files it may write (past it every
// write fails as on a full disk; the program ignores the signal that would stop it, and the
// test may raise the limit again with prlimit on `pid`), and, when the tests run as root, as
// the user nobody, for whom permissions count.
struct ChildOptions {
    long file_limit = 0;               // bytes, 0 for none
    bool unprivileged = false;         // as nobody when started as root
    long* max_rss_kb = nullptr;        // the child's peak memory is put here
    std::atomic<pid_t>* pid = nullptr; // the child's process id while it runs
    std::string dir;                   // where it runs, when not in s.dir (the script stays there)
    std::vector<std::string> env;      // NAME=VALUE set for it alone
};

// The status a child ends with when it could not become an unprivileged user, or that user
// cannot reach the program or its script.
constexpr int CHILD_NO_UNPRIVILEGED_USER = 95;

// Runs pelkora --headless --script script.txt ARGS in s.dir (or opt.dir); returns the exit
// status. Its standard output and error are kept in s.dir.
inline int run_child(session::Session& s, const std::string& script,
                     const std::vector<std::string>& extra, const ChildOptions& opt) {
    s.write("script.txt", script);
    std::vector<std::string> args = {PELKORA_BINARY_DIR "/pelkora", "--headless", "--script",
                                     (s.dir / "script.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = (s.dir / "stdout.txt").string();
    const std::string err_path = (s.dir / "stderr.txt").string();
    const std::string dir = opt.dir.empty() ? s.dir.string() : opt.dir;
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (chdir(dir.c_str()) != 0) _exit(99);
        if (out < 0 || err < 0) _exit(98);
        dup2(out, 1);
        dup2(err, 2);
        if (opt.file_limit > 0) {
            rlimit lim{static_cast<rlim_t>(opt.file_limit), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(96);
        }
        if (opt.unprivileged && getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(CHILD_NO_UNPRIVILEGED_USER);
        // A build tree inside a directory closed to others (a checkout under a private
        // temporary directory) cannot be run by that user at all.
        if (opt.unprivileged && (access(argv[0], X_OK) != 0 || access(argv[3], R_OK) != 0))
            _exit(CHILD_NO_UNPRIVILEGED_USER);
        for (const std::string& e : opt.env) putenv(strdup(e.c_str()));
        execv(argv[0], argv.data());
        _exit(97);
    }
    if (opt.pid) *opt.pid = pid;
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
    if (opt.pid) *opt.pid = 0;
    if (opt.max_rss_kb) *opt.max_rss_kb = use.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    s.out = session::read_file(s.dir / "stdout.txt");
    s.err = session::read_file(s.dir / "stderr.txt");
    return s.status;
}

inline int run_child(session::Session& s, const std::string& script,
                     const std::vector<std::string>& extra, long file_limit = 0,
                     long* max_rss_kb = nullptr) {
    ChildOptions opt;
    opt.file_limit = file_limit;
    opt.max_rss_kb = max_rss_kb;
    return run_child(s, script, extra, opt);
}

} // namespace session
