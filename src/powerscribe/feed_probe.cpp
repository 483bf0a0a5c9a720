#include "powerscribe/feed_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <functional>
#include <string_view>

namespace tessal::ps {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The feed's own Server header starts so.
constexpr std::string_view SERVER_HEADER = "\r\nServer: TessalHub/";
constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

}  // namespace

FeedProbe probe_feed(std::uint16_t port, std::chrono::milliseconds timeout) {
    FeedProbe probe;
    try {
        asio::io_context ioc{1};
        tcp::socket socket(ioc);
        asio::steady_timer deadline(ioc);
        bool connected = false;
        bool refused = false;
        bool timed_out = false;
        std::string answer;
        std::array<char, 4096> chunk{};
        const std::string request =
            "GET /state HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        std::function<void()> read_more;
        read_more = [&] {
            socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
                answer.append(chunk.data(), n);
                if (ec || answer.size() >= MAX_ANSWER_BYTES) {
                    deadline.cancel();
                    return;
                }
                read_more();
            });
        };
        deadline.expires_after(timeout);
        deadline.async_wait([&](boost::system::error_code ec) {
            if (!ec) {
                timed_out = true;
                boost::system::error_code ignored;
                socket.close(ignored);
            }
        });
        socket.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                             [&](boost::system::error_code ec) {
                                 if (ec) {
                                     refused = ec != asio::error::operation_aborted;
                                     deadline.cancel();
                                     return;
                                 }
                                 connected = true;
                                 asio::async_write(socket, asio::buffer(request),
                                                   [&](boost::system::error_code wec, std::size_t) {
                                                       if (wec) {
                                                           deadline.cancel();
                                                           return;
                                                       }
                                                       read_more();
                                                   });
                             });
        ioc.run();
        if (!connected) {
            probe.answer = refused ? FeedAnswer::nothing_listens : FeedAnswer::silent;
            return probe;
        }
        if (answer.empty()) {
            // Still waiting at the deadline, or closed without a word.
            probe.answer = timed_out ? FeedAnswer::silent : FeedAnswer::other;
            return probe;
        }
        probe.status_line = answer.substr(0, answer.find("\r\n"));
        probe.answer = probe.status_line.starts_with("HTTP/1.0 200 ") && answer.find(SERVER_HEADER) != std::string::npos
                           ? FeedAnswer::answering
                           : FeedAnswer::other;
    } catch (const std::exception&) {
        probe.answer = FeedAnswer::other;
    }
    return probe;
}

std::string describe_feed(std::uint16_t port, const FeedProbe& probe) {
    const std::string where = "127.0.0.1:" + std::to_string(port);
    switch (probe.answer) {
    case FeedAnswer::answering:
        return "answering at http://" + where + "/state";
    case FeedAnswer::nothing_listens:
        return "not running - nothing listens on " + where + " (Tessal Hub is not running, or its feed is off)";
    case FeedAnswer::silent:
        return "STOPPED - " + where + " takes connections but does not answer; restart Tessal Hub";
    case FeedAnswer::other:
        break;
    }
    return "NOT THE FEED - " + where + " answers " +
           (probe.status_line.empty() ? std::string("nothing before closing") : "\"" + probe.status_line + "\"") +
           "; another program may hold the port";
}

}  // namespace tessal::ps
