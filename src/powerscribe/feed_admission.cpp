#include "powerscribe/feed_admission.h"

#include "core/site.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tessal::ps {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One to five digits; their value, which may be 0 or above 65535.
std::optional<std::uint32_t> port_digits(std::string_view s) {
    if (s.empty() || s.size() > 5) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// Splits "name[:port]" at the first colon; no colon gives no port.
struct HostPort {
    std::string_view name;
    std::optional<std::string_view> port;
};

HostPort split_port(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) {
        return {s, std::nullopt};
    }
    return {s.substr(0, colon), s.substr(colon + 1)};
}

}  // namespace

bool host_admitted(std::string_view host, std::uint16_t bound_port) {
    const HostPort hp = split_port(strip(host));
    if (!iequals(hp.name, "localhost") && hp.name != "127.0.0.1") {
        return false;
    }
    if (!hp.port) {
        return true;
    }
    const auto port = port_digits(*hp.port);
    return port && *port == bound_port;
}

bool is_local_dev_origin(std::string_view origin) {
    std::string_view rest;
    if (origin.starts_with("http://")) {
        rest = origin.substr(7);
    } else if (origin.starts_with("https://")) {
        rest = origin.substr(8);
    } else {
        return false;
    }
    const HostPort hp = split_port(rest);
    if (hp.name != "localhost" && hp.name != "127.0.0.1") {
        return false;
    }
    if (!hp.port) {
        return true;
    }
    const auto port = port_digits(*hp.port);
    return port && *port >= 1 && *port <= 65535;
}

const std::array<std::string, 2>& site_origins() {
    static const std::array<std::string, 2> origins = {
        platform::utf16_to_utf8(core::SITE_URL),
        "https://" + platform::utf16_to_utf8(core::SITE_WWW_HOST),
    };
    return origins;
}

bool origin_allowed(std::string_view origin, bool local_dev_origins) {
    const auto& origins = site_origins();
    return std::find(origins.begin(), origins.end(), origin) != origins.end() ||
           (local_dev_origins && is_local_dev_origin(origin));
}

}  // namespace tessal::ps
