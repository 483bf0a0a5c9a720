#pragma once

// The built program's state feed seen from outside, for the tests and the
// start-up benchmark that run the real binary.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdint>
#include <string>

namespace tessal::test {

namespace loopback {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline tcp::endpoint at(int port) {
    return tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(port));
}

}  // namespace loopback

// A loopback port nobody listens on right now.
inline int free_port() {
    loopback::asio::io_context io;
    loopback::tcp::socket socket(io, loopback::at(0));
    return socket.local_endpoint().port();
}

// True when something on the port takes a connection.
inline bool accepts_connections(int port) {
    loopback::asio::io_context io;
    loopback::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(loopback::at(port), ec);
    return !ec;
}

// True when GET /state on the port answers 200.
inline bool state_answers(int port) {
    loopback::asio::io_context io;
    loopback::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(loopback::at(port), ec);
    if (ec) {
        return false;
    }
    const std::string request = "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    loopback::asio::write(socket, loopback::asio::buffer(request), ec);
    if (ec) {
        return false;
    }
    char buffer[32] = {};
    const std::size_t n = socket.read_some(loopback::asio::buffer(buffer, sizeof buffer - 1), ec);
    return n > 12 && std::string(buffer, n).find(" 200 ") != std::string::npos;
}

}  // namespace tessal::test
