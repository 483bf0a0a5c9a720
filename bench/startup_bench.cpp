// Start-up of the tray application as a user starts it: its own copy in a
// temporary folder, --no-install, its own data and runtime folders, a free
// loopback port. Measures exec to the moment its main window and tray are up
// (its log's "app: started" line) over 20 starts, and exec to the first 200
// of GET /state; beside it the floor, a minimal Qt Widgets program with a
// main window and a tray icon, timed to the same moment (its own "started"
// mark) and to its exit. Both marks are files polled about every 1.5 ms.
//
// Then the idle CPU in three states, each a fresh process measured over the
// same real interval by its process CPU clock: in the tray (main window
// hidden), with the main window shown (the dashboard, as shipped), and the Qt
// floor (startup_floor --idle: a bare event loop with a tray icon). Each
// state lists its threads with their CPU share and how often they ran, so a
// thread that wakes for nothing shows; the resident memory is read after the
// shown window's interval. The load average is printed beside each state: on
// a busy machine a wake costs more.
// Usage: startup_bench <tessalhub> <startup_floor> [starts] [idle seconds]
// Run it once with QT_QPA_PLATFORM=offscreen and once under xvfb-run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

std::string read_text(const fs::path& file) {
    std::ifstream f(file);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Polls `file` until it holds `line`; false when `pid` ended first or after 30 s.
bool wait_for_line(const fs::path& file, const std::string& line, pid_t pid) {
    const auto t0 = Clock::now();
    while (read_text(file).find(line) == std::string::npos) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid || Clock::now() - t0 > 30s) {
            return false;
        }
        std::this_thread::sleep_for(1500us);
    }
    return true;
}

// The whole process's CPU time (every thread, ended ones too), in seconds.
double process_cpu_seconds(pid_t pid) {
    clockid_t clock{};
    timespec t{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
        return -1;
    }
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct ThreadSample {
    std::string name;
    double cpu_s = 0;         // time on a CPU
    long long runs = 0;       // times it was put on a CPU: its wakes, near enough
};

// Each thread of the process by id, from /proc/<pid>/task/*/schedstat.
std::map<long, ThreadSample> thread_samples(pid_t pid) {
    std::map<long, ThreadSample> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadSample t;
        t.name = read_text(task.path() / "comm");
        if (!t.name.empty() && t.name.back() == '\n') {
            t.name.pop_back();
        }
        std::istringstream sched(read_text(task.path() / "schedstat"));
        long long on_cpu_ns = 0, waited_ns = 0;
        if (sched >> on_cpu_ns >> waited_ns >> t.runs) {
            t.cpu_s = static_cast<double>(on_cpu_ns) / 1e9;
            out[std::stol(task.path().filename().string())] = t;
        }
    }
    return out;
}

std::string load_average() {
    std::string text = read_text("/proc/loadavg");
    std::istringstream in(text);
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

struct Idle {
    double cpu_pct = -1;
    double seconds = 0;
    std::string load_before, load_after;
    struct Row {
        long tid;
        ThreadSample delta;
    };
    std::vector<Row> threads;  // busiest first
};

// The process's CPU over `seconds` of real time, as a share of one core.
Idle measure_idle(pid_t pid, int seconds) {
    Idle idle;
    idle.load_before = load_average();
    const auto threads0 = thread_samples(pid);
    const double cpu0 = process_cpu_seconds(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = process_cpu_seconds(pid);
    const auto threads1 = thread_samples(pid);
    idle.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    idle.load_after = load_average();
    idle.cpu_pct = 100.0 * (cpu1 - cpu0) / idle.seconds;
    for (const auto& [tid, after] : threads1) {
        ThreadSample delta = after;
        if (const auto before = threads0.find(tid); before != threads0.end()) {
            delta.cpu_s -= before->second.cpu_s;
            delta.runs -= before->second.runs;
        }
        idle.threads.push_back({tid, delta});
    }
    std::sort(idle.threads.begin(), idle.threads.end(),
              [](const Idle::Row& a, const Idle::Row& b) { return a.delta.cpu_s > b.delta.cpu_s; });
    return idle;
}

void print_idle(const char* state, const Idle& idle) {
    std::printf("idle CPU %s: %.3f %% of a core over %.1f s (load average %s, after %s)\n", state, idle.cpu_pct,
                idle.seconds, idle.load_before.c_str(), idle.load_after.c_str());
    for (const Idle::Row& row : idle.threads) {
        if (row.delta.runs == 0 && row.delta.cpu_s <= 0) {
            continue;
        }
        const double wakes = static_cast<double>(row.delta.runs) / idle.seconds;
        std::printf("    %-16s %7.3f %%  %6.2f wakes/s  %6.0f us a wake\n", row.delta.name.c_str(),
                    100.0 * row.delta.cpu_s / idle.seconds, wakes,
                    row.delta.runs > 0 ? 1e6 * row.delta.cpu_s / static_cast<double>(row.delta.runs) : 0.0);
    }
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

    char pattern[] = "/tmp/tessal-startup-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    std::vector<double> floor_ms;
    std::vector<double> floor_started_ms;
    long floor_rss = 0;
    for (int i = 0; i < starts; ++i) {
        const fs::path mark = dir / ("floor-" + std::to_string(i));
        const auto t0 = Clock::now();
        const pid_t pid = spawn(floor_exe, {}, {"TESSAL_FLOOR_MARK=" + mark.string()});
        if (wait_for_line(mark, "started", pid)) {
            floor_started_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        floor_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        floor_rss = std::max(floor_rss, usage.ru_maxrss);
    }
    if (floor_started_ms.size() != floor_ms.size()) {
        std::fprintf(stderr, "the floor wrote no start mark\n");
        return 1;
    }

    fs::copy_file(program, dir / "tessalhub");
    fs::create_directories(dir / "rt");
    fs::permissions(dir / "rt", fs::perms::owner_all);
    const int port = free_port();
    const auto write_settings = [&](const std::string& extra) {
        std::ofstream(dir / "TessalHub.ini") << "[Tessal]\r\nSyncServer = on\r\nSyncPort = " << port << "\r\n"
                                             << extra;
    };
    // The pace timer's state and PowerScribe's folders live below the user's
    // data folder: the temporary one, so a run touches nothing of the user's.
    const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (dir / "rt").string(),
                                       "TESSALHUB_DATA_DIR=" + (dir / "data").string(),
                                       "XDG_DATA_HOME=" + (dir / "xdg").string()};
    // The program started (its window and tray up), then answering GET /state;
    // 0 after 30 s without either.
    const fs::path log = dir / "data" / "logs" / "TessalHub.log";
    const auto start_program = [&](std::vector<double>* started_ms, std::vector<double>* ready_ms) -> pid_t {
        fs::remove(log);
        const auto t0 = Clock::now();
        const pid_t pid = spawn((dir / "tessalhub").string(), {"--no-install"}, env);
        if (!wait_for_line(log, "app: started", pid)) {
            std::fprintf(stderr, "no \"app: started\" in the log within 30 s\n");
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return 0;
        }
        if (started_ms != nullptr) {
            started_ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        while (!state_answers(port)) {
            std::this_thread::sleep_for(1500us);
            if (Clock::now() - t0 > 30s) {
                std::fprintf(stderr, "no answer on GET /state within 30 s\n");
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                return 0;
            }
        }
        if (ready_ms != nullptr) {
            ready_ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        return pid;
    };
    const auto end_program = [](pid_t pid, int signal) {
        ::kill(pid, signal);
        ::waitpid(pid, nullptr, 0);
    };

    write_settings("");
    std::vector<double> started_ms;
    std::vector<double> ready_ms;
    for (int i = 0; i < starts; ++i) {
        const pid_t pid = start_program(&started_ms, &ready_ms);
        if (pid == 0) {
            return 1;
        }
        end_program(pid, SIGINT);
    }

    // What start-up set going (the notices, the first compliance run) has
    // ended by then.
    constexpr auto settle = 3s;
    write_settings("[General]\r\nStartMinimized = on\r\n");
    pid_t pid = start_program(nullptr, nullptr);
    if (pid == 0) {
        return 1;
    }
    std::this_thread::sleep_for(settle);
    const Idle in_tray = measure_idle(pid, idle_s);
    end_program(pid, SIGINT);

    write_settings("");
    pid = start_program(nullptr, nullptr);
    if (pid == 0) {
        return 1;
    }
    std::this_thread::sleep_for(settle);
    const Idle shown = measure_idle(pid, idle_s);
    const long rss = rss_kb(pid);
    end_program(pid, SIGINT);
    fs::remove_all(dir);

    pid = spawn(floor_exe, {"--idle"}, {});
    std::this_thread::sleep_for(settle);
    const Idle qt_floor = measure_idle(pid, idle_s);
    end_program(pid, SIGTERM);

    const Stats app_started = stats(started_ms);
    const Stats app_ready = stats(ready_ms);
    const Stats floor_started = stats(floor_started_ms);
    const Stats floor = stats(floor_ms);
    std::printf("platform %s\n", std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "(display)");
    std::printf("floor: exec to its window and tray up, median %.1f ms, worst %.1f ms; to exit, median %.1f ms; "
                "max RSS %.1f MB\n",
                floor_started.median, floor_started.worst, floor.median, floor_rss / 1024.0);
    std::printf("tessalhub: exec to \"app: started\" (window and tray up), median %.1f ms, worst %.1f ms (%d starts); "
                "%.2fx the floor to the same moment\n",
                app_started.median, app_started.worst, starts, app_started.median / floor_started.median);
    std::printf("tessalhub: exec to first 200 of GET /state, median %.1f ms, worst %.1f ms\n", app_ready.median,
                app_ready.worst);
    print_idle("in the tray (main window hidden)", in_tray);
    print_idle("with the main window shown (dashboard)", shown);
    print_idle("of the Qt floor (event loop and tray icon)", qt_floor);
    std::printf("tessalhub: VmRSS after the shown window's interval %.1f MB (%.2fx the floor)\n", rss / 1024.0,
                static_cast<double>(rss) / static_cast<double>(floor_rss));
    return 0;
}
