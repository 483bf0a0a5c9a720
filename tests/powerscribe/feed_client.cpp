/*
 * Sends raw bytes to a loopback HTTP server and splits what comes back into status line, headers
 * and body. RawClient holds bytes that were received but not yet handed out in pending_; both read
 * calls fill it through read_more and take their result from it, so one can follow the other on
 * the same stream. A failed or closed connection is a null connection_, which sends and reads
 * check first.
 */
#include "powerscribe/feed_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>

namespace tessal::test {

using namespace std::chrono;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (lower(k) == lower(name)) {
            return v;
        }
    }
    return std::nullopt;
}

std::vector<std::string> HttpAnswer::names() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers) {
        if (k != "Server" && k != "Date") {
            out.push_back(k);
        }
    }
    return out;
}

std::optional<HttpAnswer> parse_answer(const std::string& raw) {
    // Without the blank line the headers are incomplete and there is no answer. For "HTTP/1.1 200
    // OK\r\nA: b\r\n\r\nhi", end is 21 and pos starts at 17; the one header line stops at 21, and
    // pos 23 then ends the loop.
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    HttpAnswer a;
    std::size_t pos = raw.find("\r\n");
    a.status_line = raw.substr(0, pos);
    pos += 2;
    while (pos < end) {
        const auto eol = raw.find("\r\n", pos);
        const std::string line = raw.substr(pos, eol - pos);
        const auto colon = line.find(':');
        // A line without a colon is kept whole as the name, with an empty value.
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        a.headers.emplace_back(line.substr(0, colon), value);
        pos = eol + 2;
    }
    a.body = raw.substr(end + 4);
    return a;
}

namespace asio = boost::asio;

struct RawClient::Connection {
    // Declared before the socket, which is built on it and must be destroyed first.
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
};

RawClient::RawClient(std::uint16_t port) : connection_(std::make_unique<Connection>()) {
    boost::system::error_code ec;
    connection_->socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) {
        close();
    }
}

RawClient::~RawClient() {
    close();
}

bool RawClient::connected() const {
    return connection_ != nullptr;
}

void RawClient::close() {
    if (connection_) {
        boost::system::error_code ignored;
        connection_->socket.close(ignored);
        connection_.reset();
    }
}

bool RawClient::send_all(const std::string& bytes) {
    if (!connection_) {
        return false;
    }
    boost::system::error_code ec;
    asio::write(connection_->socket, asio::buffer(bytes), ec);
    return !ec;
}

RawClient::Read RawClient::read_more(steady_clock::time_point until) {
    if (!connection_) {
        return Read::closed;
    }
    const auto left = until - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
        return Read::timed_out;
    }
    char buf[16384];
    std::optional<boost::system::error_code> done;
    std::size_t n = 0;
    // The handler writes to buf, done and n in this stack frame, so the method must not return
    // before it has run.
    connection_->socket.async_read_some(asio::buffer(buf), [&](boost::system::error_code ec, std::size_t got) {
        done = ec;
        n = got;
    });
    // A loop that ran out of work stays stopped until it is restarted.
    connection_->io.restart();
    connection_->io.run_for(left);
    if (!done) {
        connection_->socket.cancel();
        connection_->io.restart();
        connection_->io.run();  // the cancelled read's handler, before buf goes away
        // The read may have completed just before the cancel; its bytes then count and are
        // appended below.
        if (!done || *done == asio::error::operation_aborted) {
            return Read::timed_out;
        }
    }
    if (*done || n == 0) {
        return Read::closed;
    }
    pending_.append(buf, n);
    return Read::got;
}

std::string RawClient::read_until_close(milliseconds timeout, bool* closed) {
    const auto until = steady_clock::now() + timeout;
    Read r = Read::got;
    while (r == Read::got) {
        r = read_more(until);
    }
    if (closed) {
        *closed = r == Read::closed;
    }
    return std::exchange(pending_, std::string());
}

std::string RawClient::read_until(const std::string& needle, milliseconds timeout) {
    const auto until = steady_clock::now() + timeout;
    while (pending_.find(needle) == std::string::npos && read_more(until) == Read::got) {
    }
    const auto at = pending_.find(needle);
    // On a time-out or close, what did arrive is returned and pending_ is left empty. Otherwise
    // the bytes after the needle stay for the next read.
    if (at == std::string::npos) {
        return std::exchange(pending_, std::string());
    }
    std::string out = pending_.substr(0, at + needle.size());
    pending_.erase(0, at + needle.size());
    return out;
}

std::string send_request(std::uint16_t port, const std::string& request, milliseconds timeout) {
    RawClient client(port);
    if (!client.send_all(request)) {
        return {};
    }
    return client.read_until_close(timeout);
}

}  // namespace tessal::test
