#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessal::test {

// A parsed HTTP answer as it came off the wire.
struct HttpAnswer {
    std::string status_line;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;

    std::optional<std::string> header(const std::string& name) const;  // first, any case
    // The header names in order, without the ones every answer carries.
    std::vector<std::string> names() const;
};
std::optional<HttpAnswer> parse_answer(const std::string& raw);

// A blocking loopback TCP client with time-outs, for requests a browser would
// never send (forged Host headers, bodies that stop short, idle sockets).
class RawClient {
public:
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const;
    bool send_all(const std::string& bytes);
    // Reads until the peer closes or `timeout` passes; `closed` tells which.
    std::string read_until_close(std::chrono::milliseconds timeout, bool* closed = nullptr);
    // Reads until `needle` has arrived (or the time-out, or the close).
    std::string read_until(const std::string& needle, std::chrono::milliseconds timeout);
    void close();

private:
    enum class Read { got, closed, timed_out };
    // Waits until `until` for bytes and appends them to pending_.
    Read read_more(std::chrono::steady_clock::time_point until);

    struct Connection;  // the socket and the loop that waits on it
    std::unique_ptr<Connection> connection_;
    std::string pending_;
};

// One request on a fresh connection; the whole answer up to the close.
std::string send_request(std::uint16_t port, const std::string& request,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

}  // namespace tessal::test
