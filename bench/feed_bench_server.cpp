// Serves the state feed on loopback for a load generator (bench/feed_load.sh):
//   feed_bench_server [port] [seconds]
// prints the bound port on its first line, serves a typical payload, and stops
// by itself after the given seconds (default 30).

#include "powerscribe/stateserver.h"

#include "platform/sim/desktop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    using namespace tessal;
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    platform::sim::Desktop desk({.virtual_time = false});
    const ps::FeedPayload payload{
        1234,
        R"({"v": 2, "accession": "", "studyKey": "3f9a1c0d5e7b2a4c6d8e0f12", "reportOpen": true, "micOn": false, )"
        R"("dictStops": 3, "eventSeq": 1234, "edition": "hipaa", "hubVersion": "1.3.27", "examName": "CT ABDOMEN )"
        R"(PELVIS W CONTRAST", "readyPing": 1})"};
    ps::StateServer::Options options;
    options.port = static_cast<std::uint16_t>(port);
    ps::StateServer server(desk.os(), [&] { return payload; }, nullptr, options);
    server.start();
    if (!server.wait_ready(std::chrono::seconds(5)) || !server.bound_port()) {
        std::fprintf(stderr, "bind failed: %s\n", server.error().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*server.bound_port()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    server.stop();
    return 0;
}
