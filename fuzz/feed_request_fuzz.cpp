// Sends arbitrary bytes as a request to the running state feed over a
// loopback socket, the client's half closed after them. Properties checked
// on every input:
//  - the feed answers with an HTTP/1.0 status line or closes without a
//    word, within its request time-out;
//  - it answers a well-formed GET /state with 200 afterwards (no input
//    leaves it unable to serve the page).
#include "platform/sim/desktop.h"
#include "powerscribe/stateserver.h"

#include <boost/asio.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using namespace tessal;
namespace asio = boost::asio;

namespace {

std::string ask(std::uint16_t port, std::string_view request) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error) {
        __builtin_trap();  // the feed stopped listening
    }
    // An event stream stays open: what came within a second is answer enough.
    const timeval wait{1, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    asio::write(socket, asio::buffer(request.data(), request.size()), error);
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    std::string answer;
    char chunk[4096];
    for (;;) {
        const std::size_t n = socket.read_some(asio::buffer(chunk), error);
        answer.append(chunk, n);
        if (error) {
            break;
        }
    }
    return answer;
}

ps::StateServer& feed() {
    static platform::sim::Desktop desk;
    static std::unique_ptr<ps::StateServer> server = [] {
        ps::StateServer::Options options;
        options.port = 0;
        options.request_timeout = std::chrono::milliseconds(500);
        options.keepalive_interval = std::chrono::milliseconds(200);
        auto s = std::make_unique<ps::StateServer>(
            desk.os(), [] { return ps::FeedPayload{1, R"({"v": 2, "eventSeq": 1})"}; },
            [](const std::string&, const std::string&) {}, options);
        s->start();
        if (!s->wait_ready(std::chrono::seconds(5)) || !s->bound_port()) {
            __builtin_trap();
        }
        return s;
    }();
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ps::StateServer& server = feed();
    const std::uint16_t port = *server.bound_port();
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string answer = ask(port, request);
    if (!answer.empty() && (answer.rfind("HTTP/1.0 ", 0) != 0 || answer.size() < 12)) {
        std::fprintf(stderr, "answered: %.40s\n", answer.c_str());
        __builtin_trap();
    }
    const std::string state = ask(port, "GET /state HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    if (state.rfind("HTTP/1.0 200 OK\r\n", 0) != 0) {
        std::fprintf(stderr, "GET /state answered: %s\n", state.substr(0, state.find('\r')).c_str());
        __builtin_trap();
    }
    return 0;
}
