// Start-up of the tray application as a user starts it: its own copy in a
// temporary folder, --no-install, its own data and runtime folders, a free
// loopback port. Measures exec to the first 200 of GET /state (polled about
// every 1.5 ms) over 20 starts, then the idle CPU over 60 s after ready and
// the resident memory after that minute; beside it the floor, a minimal Qt
// Widgets program with a main window and a tray icon that quits at once.
// Usage: startup_bench <tessalhub> <startup_floor> [starts] [idle seconds]
// Run it once with QT_QPA_PLATFORM=offscreen and once under xvfb-run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_probe.h"
#include "support/program_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using tessal::test::free_port;
using tessal::test::state_answers;

// This process's environment with `extra_env` after it; output to /dev/null.
pid_t spawn(const std::string& exe, std::vector<std::string> args, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return tessal::test::spawn_program(exe, std::move(args), std::move(env));
}

double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

struct Stats {
    double median = 0, worst = 0;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <tessalhub> <startup_floor> [starts] [idle seconds]\n", argv[0]);
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    const std::string floor_exe = fs::absolute(argv[2]).string();
    const int starts = argc > 3 ? std::atoi(argv[3]) : 20;
    const int idle_s = argc > 4 ? std::atoi(argv[4]) : 60;

    std::vector<double> floor_ms;
    long floor_rss = 0;
    for (int i = 0; i < starts; ++i) {
        const auto t0 = Clock::now();
        const pid_t pid = spawn(floor_exe, {}, {});
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        floor_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        floor_rss = std::max(floor_rss, usage.ru_maxrss);
    }

    char pattern[] = "/tmp/tessal-startup-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    fs::copy_file(program, dir / "tessalhub");
    fs::create_directories(dir / "rt");
    fs::permissions(dir / "rt", fs::perms::owner_all);
    const int port = free_port();
    std::ofstream(dir / "TessalHub.ini") << "[Tessal]\r\nSyncServer = on\r\nSyncPort = " << port << "\r\n";
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (dir / "rt").string(),
                                       "TESSALHUB_DATA_DIR=" + (dir / "data").string()};

    std::vector<double> ready_ms;
    double idle_cpu_pct = -1;
    long rss = -1;
    for (int i = 0; i < starts; ++i) {
        const auto t0 = Clock::now();
        const pid_t pid = spawn((dir / "tessalhub").string(), {"--no-install"}, env);
        while (!state_answers(port)) {
            std::this_thread::sleep_for(1500us);
            if (Clock::now() - t0 > 30s) {
                std::fprintf(stderr, "no answer on GET /state within 30 s\n");
                ::kill(pid, SIGKILL);
                return 1;
            }
        }
        ready_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (i == starts - 1) {
            const double cpu0 = cpu_seconds(pid);
            std::this_thread::sleep_for(std::chrono::seconds(idle_s));
            idle_cpu_pct = 100.0 * (cpu_seconds(pid) - cpu0) / idle_s;
            rss = rss_kb(pid);
        }
        ::kill(pid, SIGINT);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    fs::remove_all(dir);

    const Stats app = stats(ready_ms);
    const Stats floor = stats(floor_ms);
    std::printf("platform %s\n", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "(display)");
    std::printf("floor: exec to exit, median %.1f ms, worst %.1f ms; max RSS %.1f MB\n", floor.median, floor.worst,
                floor_rss / 1024.0);
    std::printf("tessalhub: exec to first 200 of GET /state, median %.1f ms, worst %.1f ms (%d starts); %.2fx the floor\n",
                app.median, app.worst, starts, app.median / floor.median);
    std::printf("tessalhub: idle CPU over %d s after ready %.3f %% of a core; VmRSS after it %.1f MB (%.2fx the floor)\n",
                idle_s, idle_cpu_pct, rss / 1024.0, static_cast<double>(rss) / static_cast<double>(floor_rss));
    return 0;
}
