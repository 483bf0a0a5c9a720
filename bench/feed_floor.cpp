// The floor of the feed's load benchmark (bench/feed_load.sh): the least a
// loopback HTTP/1.0 server does per request, on one thread with blocking
// calls: accept, read the request head, write a fixed answer of the feed's
// size, close. It checks nothing a page sends.
//   feed_floor [seconds]
// prints the bound port on its first line and stops by itself after the
// given seconds (default 30).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0) {
        std::perror("bind");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
    std::fflush(stdout);
    const std::string body(300, 'x');
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const timeval wait{1, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[8192];
    while (std::chrono::steady_clock::now() < until) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) {
            continue;
        }
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        [[maybe_unused]] const ssize_t sent = ::write(c, answer.data(), answer.size());
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }
    return 0;
}
