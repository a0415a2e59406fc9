/* System-call faults for the program under test, loaded with LD_PRELOAD. PELKORA_FAULT holds
 * rules separated by ';', each CALL:SUFFIX:WHAT[:N]: the call CALL (close, fsync, ftruncate,
 * stat, unlink, remove, rename, renameat2, flock) on a path ending in SUFFIX (for calls on a descriptor, the
 * path it was opened by; an empty suffix matches every path) fails with the errno WHAT (EIO,
 * EACCES, EXDEV, ENOLCK, ENOENT) or, with WHAT = KILL, ends the process with SIGKILL just before the
 * call, as a power cut would. With N only the N-th matching call is hit, otherwise every one.
 * close releases the descriptor before it reports the error, as close does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { RULES_MAX = 8, KILL = -1 };

struct rule {
    char call[16], suffix[256];
    int what, nth, seen;
};

static struct rule rules[RULES_MAX];
static int n_rules = -1;

static int errno_named(const char* name) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"EIO", EIO},       {"EACCES", EACCES}, {"EXDEV", EXDEV},
                 {"ENOLCK", ENOLCK}, {"EPERM", EPERM},   {"ENOSPC", ENOSPC},
                 {"ENOENT", ENOENT}};
    if (strcmp(name, "KILL") == 0) return KILL;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(name, names[i].name) == 0) return names[i].value;
    return EIO;
}

static void read_rules(void) {
    n_rules = 0;
    const char* env = getenv("PELKORA_FAULT");
    if (!env) return;
    char text[2048];
    snprintf(text, sizeof text, "%s", env);
    char* save = NULL;
    for (char* r = strtok_r(text, ";", &save); r && n_rules < RULES_MAX;
         r = strtok_r(NULL, ";", &save)) {
        struct rule* x = &rules[n_rules];
        char* f[4] = {r, NULL, NULL, NULL};
        for (int i = 1; i < 4 && f[i - 1]; ++i) {
            char* colon = strchr(f[i - 1], ':');
            if (colon) *colon = '\0', f[i] = colon + 1;
        }
        if (!f[2]) continue;
        snprintf(x->call, sizeof x->call, "%s", f[0]);
        snprintf(x->suffix, sizeof x->suffix, "%s", f[1]);
        x->what = errno_named(f[2]);
        x->nth = f[3] ? atoi(f[3]) : 0;
        x->seen = 0;
        ++n_rules;
    }
}

static int ends_with(const char* path, const char* suffix) {
    size_t a = strlen(path), b = strlen(suffix);
    return a >= b && strcmp(path + a - b, suffix) == 0;
}

/* 0 to make the call, or the errno it fails with (the process is killed for KILL). */
static int fault(const char* call, const char* path) {
    if (n_rules < 0) read_rules();
    for (int i = 0; i < n_rules; ++i) {
        struct rule* x = &rules[i];
        if (strcmp(x->call, call) != 0 || !path || !ends_with(path, x->suffix)) continue;
        ++x->seen;
        if (x->nth && x->seen != x->nth) continue;
        if (x->what == KILL) raise(SIGKILL);
        return x->what;
    }
    return 0;
}

static int fault_fd(const char* call, int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return 0;
    path[n] = '\0';
    return fault(call, path);
}

#define NEXT(type, name, args) ((type(*) args)dlsym(RTLD_NEXT, name))

int close(int fd) {
    int e = fault_fd("close", fd);
    int r = NEXT(int, "close", (int))(fd);
    if (e) errno = e;
    return e ? -1 : r;
}

int fsync(int fd) {
    int e = fault_fd("fsync", fd);
    if (e) return errno = e, -1;
    return NEXT(int, "fsync", (int))(fd);
}

int ftruncate(int fd, off_t size) {
    int e = fault_fd("ftruncate", fd);
    if (e) return errno = e, -1;
    return NEXT(int, "ftruncate", (int, off_t))(fd, size);
}

int flock(int fd, int op) {
    int e = fault_fd("flock", fd);
    if (e) return errno = e, -1;
    return NEXT(int, "flock", (int, int))(fd, op);
}

int stat(const char* path, struct stat* st) {
    int e = fault("stat", path);
    if (e) return errno = e, -1;
    return NEXT(int, "stat", (const char*, struct stat*))(path, st);
}

int unlink(const char* path) {
    int e = fault("unlink", path);
    if (e) return errno = e, -1;
    return NEXT(int, "unlink", (const char*))(path);
}

int remove(const char* path) {
    int e = fault("remove", path);
    if (e) return errno = e, -1;
    return NEXT(int, "remove", (const char*))(path);
}

int rename(const char* from, const char* to) {
    int e = fault("rename", from);
    if (e) return errno = e, -1;
    return NEXT(int, "rename", (const char*, const char*))(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    int e = fault("renameat2", from);
    if (e) return errno = e, -1;
    return NEXT(int, "renameat2", (int, const char*, int, const char*, unsigned))(from_dir, from,
                                                                                   to_dir, to,
                                                                                   flags);
}
