// A flood of idle loopback connections against the state feed: how many the
// flood opened, how many threads the process ran at its peak, and how long a
// page's GET /state took to be answered while the flood still held its
// sockets and once it let go. Linux only (plain sockets, /proc/self/task).
//   feed_flood_bench --benchmark_filter=Flood

#include "powerscribe/feed_client.h"
#include "powerscribe/stateserver.h"

#include "platform/sim/desktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using namespace tessal;
using namespace std::chrono;

#ifndef _WIN32
int connect_idle(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Milliseconds until GET /state is answered 200, retrying on a fresh
// connection, or -1 when no answer came within `limit`.
double ms_until_answered(std::uint16_t port, milliseconds limit) {
    const auto start = steady_clock::now();
    const std::string request = "GET /state HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    while (steady_clock::now() - start < limit) {
        const auto answer = test::parse_answer(test::send_request(port, request, milliseconds(1000)));
        if (answer && answer->status_line == "HTTP/1.0 200 OK") {
            return duration<double, std::milli>(steady_clock::now() - start).count();
        }
    }
    return -1;
}
#endif

void BM_IdleConnectionFlood(benchmark::State& bench) {
#ifdef _WIN32
    bench.SkipWithError("Linux only");
#else
    const auto wanted = static_cast<std::size_t>(bench.range(0));
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted + 512) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted + 512);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    platform::sim::Desktop desk({.virtual_time = false});
    ps::StateServer::Options options;
    options.port = 0;  // the shipped time-outs and connection cap
    ps::StateServer server(desk.os(), [] { return ps::FeedPayload{1, R"({"v": 2, "eventSeq": 1})"}; }, nullptr,
                           options);
    server.start();
    if (!server.wait_ready(seconds(5)) || !server.bound_port()) {
        bench.SkipWithError("feed did not bind");
        return;
    }
    const std::uint16_t port = *server.bound_port();
    const std::size_t threads_before = thread_count();
    std::size_t opened = 0;
    std::size_t peak = 0;
    double during_ms = 0;
    double after_ms = 0;
    double flood_ms = 0;
    for (auto _ : bench) {
        std::vector<int> fds;
        fds.reserve(wanted);
        const auto start = steady_clock::now();
        for (std::size_t i = 0; i < wanted; ++i) {
            const int fd = connect_idle(port);
            if (fd < 0) {
                break;
            }
            fds.push_back(fd);
            if (i % 250 == 0) {
                peak = std::max(peak, thread_count());
            }
        }
        flood_ms = duration<double, std::milli>(steady_clock::now() - start).count();
        opened = fds.size();
        peak = std::max(peak, thread_count());
        during_ms = ms_until_answered(port, seconds(30));
        peak = std::max(peak, thread_count());
        for (const int fd : fds) {
            ::close(fd);
        }
        after_ms = ms_until_answered(port, seconds(30));
    }
    server.stop();
    bench.counters["idle_connections"] = static_cast<double>(opened);
    bench.counters["flood_open_ms"] = flood_ms;
    bench.counters["threads_before"] = static_cast<double>(threads_before);
    bench.counters["threads_peak"] = static_cast<double>(peak);
    bench.counters["answer_ms_during_flood"] = during_ms;
    bench.counters["answer_ms_after_flood"] = after_ms;
#endif
}
BENCHMARK(BM_IdleConnectionFlood)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
