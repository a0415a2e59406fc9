// Child processes for the tests and benchmarks that run the real program: a program started
// so that it dies with its parent, and an X server of its own on a free display.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace proc {

using Env = std::vector<std::pair<std::string, std::string>>;

// Starts args[0] (looked up on PATH) in dir with env added; its standard output and error go
// to out_fd when given, and keep_fd becomes its descriptor 3. A killed parent leaves no child.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& dir = "",
                   int out_fd = -1, int keep_fd = -1, const Env& env = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (out_fd >= 0) {
        dup2(out_fd, 1);
        dup2(out_fd, 2);
    }
    if (keep_fd >= 0 && keep_fd != 3) dup2(keep_fd, 3);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Starts Xvfb with a w x h screen kept in fb_dir/Xvfb_screen0, its output to log_fd. It picks
// a free display itself (-displayfd); -noreset keeps its keyboard layout when the last client
// has gone. Returns the display number ("" when it did not start); server is its process.
inline std::string start_xvfb(const std::string& fb_dir, int w, int h, int log_fd, pid_t& server) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                    std::to_string(w) + "x" + std::to_string(h) + "x24", "-fbdir", fb_dir,
                    "-nolisten", "tcp", "-noreset"},
                   "", log_fd, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number;
}

} // namespace proc
