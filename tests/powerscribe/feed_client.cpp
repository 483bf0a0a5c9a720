#include "powerscribe/feed_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        a.headers.emplace_back(line.substr(0, colon), value);
        pos = eol + 2;
    }
    a.body = raw.substr(end + 4);
    return a;
}

RawClient::RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
    }
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool RawClient::send_all(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

RawClient::Read RawClient::read_more(steady_clock::time_point until) {
    char buf[16384];
    while (fd_ >= 0) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0) {
            return Read::timed_out;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        const auto n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            return Read::closed;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return Read::got;
    }
    return Read::closed;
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
