// Time from a watcher event to its arrival on every open event stream: the
// feed's watcher listener builds the payload and publishes it, and each of the
// clients (32, the most the feed admits) reads it from its socket.

#include "powerscribe/feed_client.h"
#include "powerscribe/feed_payload.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/ps_state.h"
#include "powerscribe/stateserver.h"
#include "powerscribe/study_key.h"

#include "platform/sim/desktop.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace tessal;
using namespace std::chrono;

void BM_EventToAllStreams(benchmark::State& bench) {
    const auto streams = static_cast<std::size_t>(bench.range(0));
    QTemporaryDir data;
    platform::sim::Desktop desk({.virtual_time = false});
    desk.scripted_environment().set_variable(u"TESSALHUB_DATA_DIR", data.path().toStdU16String());
    ps::StudyKey keys(desk.os());
    ps::PSState state;
    state.report_open = true;
    state.accessions = {"A1234567KOVB"};
    state.exam_name = "CT ABDOMEN PELVIS W CONTRAST";

    ps::StateServer::Options options;
    options.port = 0;
    auto server_ptr = std::make_shared<ps::StateServer>(
        desk.os(), [&] { return ps::payload_for(state, keys, ps::FeedEdition::running()); }, nullptr, options);
    auto& server = *server_ptr;
    server.start();
    if (!server.wait_ready(seconds(5)) || !server.bound_port()) {
        bench.SkipWithError("feed did not bind");
        return;
    }
    const auto listener = ps::feed_listener(server_ptr, keys);
    std::vector<std::unique_ptr<test::RawClient>> clients;
    for (std::size_t i = 0; i < streams; ++i) {
        auto c = std::make_unique<test::RawClient>(*server.bound_port());
        c->send_all("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://tessal.ai\r\n\r\n");
        c->read_until("\r\n\r\n", seconds(5));  // the header
        c->read_until("\n\n", seconds(5));  // the first event
        clients.push_back(std::move(c));
    }
    while (server.listener_count() < streams) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ps::PSEvent event;
    event.kind = ps::EventKind::mic_on;
    double worst_us = 0;
    for (auto _ : bench) {
        ++state.event_seq;
        state.mic = state.mic == ps::Mic::on ? ps::Mic::off : ps::Mic::on;
        const auto t0 = steady_clock::now();
        listener(event, state);
        for (auto& c : clients) {
            if (c->read_until("\n\n", seconds(5)).find("\"eventSeq\": ") == std::string::npos) {
                bench.SkipWithError("an event did not arrive");
                break;
            }
        }
        const double us = duration<double, std::micro>(steady_clock::now() - t0).count();
        worst_us = std::max(worst_us, us);
    }
    bench.counters["worst_us"] = worst_us;
    clients.clear();
    server.stop();
}
BENCHMARK(BM_EventToAllStreams)->Arg(1)->Arg(32)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
