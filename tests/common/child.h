// The program as a child process in a session's directory, for the tests that need more than
// a shell command: a limit on the size of the files it may write, or its own resource use.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/session/harness.h"

namespace session {

// Runs pelkora --headless --script script.txt ARGS in s.dir; returns the exit status. With
// file_limit > 0 no file can grow past that many bytes (past it every write fails as on a
// full disk: the signal that would stop the program is ignored, so the write returns the
// error instead). With max_rss_kb the child's peak memory is put there.
inline int run_child(session::Session& s, const std::string& script,
                     const std::vector<std::string>& extra, long file_limit = 0,
                     long* max_rss_kb = nullptr) {
    s.write("script.txt", script);
    std::vector<std::string> args = {PELKORA_BINARY_DIR "/pelkora", "--headless", "--script",
                                     "script.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(99);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(98);
        dup2(out, 1);
        dup2(err, 2);
        if (file_limit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(96);
        }
        execv(argv[0], argv.data());
        _exit(97);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
    if (max_rss_kb) *max_rss_kb = use.ru_maxrss;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    s.out = session::read_file(s.dir / "stdout.txt");
    s.err = session::read_file(s.dir / "stderr.txt");
    return s.status;
}

} // namespace session
