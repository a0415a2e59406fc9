// The PRN stream: a pipe into the system's lp (started without a shell), or a file the
// output is appended to.
#include "host/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "host/machine.h"

// Sends print output through one stdio stream, which open points at either an appended file or a
// pipe into a spawned lp. Open, write and close share that stream, the child's process id and the
// last error text. Write and close need a successful open first, and for lp the final verdict
// comes only from close.
extern char** environ;

namespace {

// Written by the printer calls only.
struct PrinterState {
    FILE* out = nullptr;
    pid_t lp = -1;
    std::string error;
} pr;

bool fail(const std::string& why) {
    pr.error = why;
    return false;
}

} // namespace

bool host_printer_open() {
    host_service();
    if (pr.out) host_printer_close();
    pr.error.clear();
    const std::string& target = host_config().printer;
    if (target != "lp") {
        pr.out = std::fopen(target.c_str(), "ab");
        if (!pr.out) return fail("cannot open " + target + ": " + std::strerror(errno));
        return true;
    }
    int fds[2];
    // Close-on-exec keeps the write end out of lp, which would otherwise hold its own input open
    // and never see its end. The dup2 copy on standard input does not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("no pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char arg0[] = "lp";
    char* argv[] = {arg0, nullptr};
    int rc = posix_spawnp(&pr.lp, "lp", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    // posix_spawnp returns the error number itself, so rc is reported here and not errno.
    if (rc != 0) {
        close(fds[1]);
        pr.lp = -1;
        return fail(std::string("cannot start lp: ") + std::strerror(rc));
    }
    pr.out = fdopen(fds[1], "wb");
    if (!pr.out) {
        close(fds[1]);
        return fail("cannot write to lp");
    }
    return true;
}

bool host_printer_write(const char* data, size_t size) {
    host_service();
    if (!pr.out) return fail("the printer is not open");
    if (std::fwrite(data, 1, size, pr.out) != size)
        return fail(std::string("printer write failed: ") + std::strerror(errno));
    return true;
}

bool host_printer_close() {
    host_service();
    if (!pr.out) return fail("the printer is not open");
    // Closing flushes the buffer and gives lp its end of input. It has to come before waitpid, or
    // both processes would wait for each other.
    bool ok = std::fclose(pr.out) == 0;
    pr.out = nullptr;
    if (!ok) fail(std::string("printer output failed: ") + std::strerror(errno));
    if (pr.lp > 0) {
        int status = 0;
        while (waitpid(pr.lp, &status, 0) < 0 && errno == EINTR) {
        }
        pr.lp = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ok = false;
            fail("lp did not accept the job (is a printer set up?)");
        }
    }
    return ok;
}

const char* host_printer_error() {
    return pr.error.c_str();
}
