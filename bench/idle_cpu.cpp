// Idle CPU of the real program: runs `pelkora --sim --script S --real-time` in a window
// (SDL's offscreen driver, or an X server of its own with --xvfb) while the script only waits,
// and reports the processor time the program used per wall-clock second, after start-up.
//
//   bench_idle_cpu PELKORA [--seconds N] [--xvfb] [--max-percent P]
//
// Exits 0 with the figures printed; 1 when the program could not be measured, or used more than
// P percent of one processor when --max-percent is given.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double SETTLE_S = 3.0; // start-up and the first picture, not measured

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// User plus system time of a running process, in seconds, from /proc; -1 when it has ended.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 3 && (f == "Z" || f == "X")) return -1;
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir,
            const std::vector<std::pair<std::string, std::string>>& env, bool quiet) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (quiet) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    execvp(argv[0], argv.data());
    _exit(127);
}

bool alive(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bench_idle_cpu PELKORA [--seconds N] [--xvfb] [--max-percent P]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string program = argv[1];
    double seconds = 10;
    double max_percent = -1;
    bool xvfb = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--max-percent" && i + 1 < argc)
            max_percent = std::atof(argv[++i]);
        else if (a == "--xvfb")
            xvfb = true;
        else
            return usage();
    }
    if (seconds <= 0) return usage();
    if (program.find('/') != std::string::npos && program[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
    }

    // The program writes its run files in its working directory: a scratch one.
    char dir_template[] = "/tmp/pelkora_idle_XXXXXX";
    if (!mkdtemp(dir_template)) {
        std::perror("bench_idle_cpu: mkdtemp");
        return 1;
    }
    std::string dir = dir_template;
    std::string script = dir + "/idle.txt";
    {
        std::ofstream out(script);
        // The first Esc closes the About box of start-up; the program then sits in its main
        // loop until the second Esc ends it.
        out << "wait 1000\nkey esc\nwait " << long((SETTLE_S + seconds) * 1000)
            << "\nkey esc\nwait 3000\nkey esc\n";
    }

    std::vector<std::pair<std::string, std::string>> env;
    pid_t server = -1;
    if (xvfb) {
        std::string display = ":" + std::to_string(90 + getpid() % 400);
        server = spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, "",
                       {}, true);
        sleep_s(1.0);
        if (!alive(server)) {
            std::fprintf(stderr, "bench_idle_cpu: Xvfb did not start\n");
            return 1;
        }
        env = {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}};
    } else {
        env = {{"SDL_VIDEODRIVER", "offscreen"}};
    }

    auto start = Clock::now();
    pid_t child = spawn({program, "--sim", "--script", script, "--real-time"}, dir, env, false);
    sleep_s(SETTLE_S);
    double cpu0 = cpu_seconds(child);
    auto t0 = Clock::now();
    sleep_s(seconds);
    double cpu1 = cpu_seconds(child);
    double wall = seconds_since(t0);

    // The script's Esc ends the program; a program that stays is told to stop.
    int status = 0;
    struct rusage ru {};
    pid_t done = 0;
    for (int i = 0; i < 100 && (done = wait4(child, &status, WNOHANG, &ru)) == 0; ++i) sleep_s(0.1);
    if (done == 0) {
        kill(child, SIGTERM);
        done = wait4(child, &status, 0, &ru);
    }
    double total_wall = seconds_since(start);
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    std::remove(script.c_str());
    std::remove((dir + "/raddata.tmp").c_str());
    rmdir(dir.c_str());

    if (cpu0 < 0 || cpu1 < 0) {
        std::fprintf(stderr,
                     "bench_idle_cpu: the program ended before the measurement was over "
                     "(status %d)\n",
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return 1;
    }
    double total_cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    double idle_percent = 100.0 * (cpu1 - cpu0) / wall;
    std::printf("window: %s\n", xvfb ? "X11 (Xvfb)" : "SDL offscreen");
    std::printf("idle: %.1f ms of processor time per wall second (%.2f %% of one processor) "
                "over %.1f s\n",
                10.0 * idle_percent, idle_percent, wall);
    std::printf("whole run with start-up and exit: %.2f s processor in %.2f s wall, status %d\n",
                total_cpu, total_wall, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (max_percent >= 0 && idle_percent > max_percent) {
        std::fprintf(stderr, "bench_idle_cpu: idle use %.2f %% is above %.2f %%\n", idle_percent,
                     max_percent);
        return 1;
    }
    return 0;
}
