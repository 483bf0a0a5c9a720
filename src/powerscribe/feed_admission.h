#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tessal::ps {

// The report service's page, the only remote origin the feed answers. The first
// one is named in answers to requests that carry no Origin.
inline constexpr std::array<std::string_view, 2> SITE_ORIGINS = {
    "https://tessal.ai",
    "https://www.tessal.ai",
};

// The Host header of a request to the loopback feed: "localhost" or
// "127.0.0.1" in any letter case, optionally with a port that must be ours.
// Anything else is a page whose own name was resolved to the loopback address.
bool host_admitted(std::string_view host, std::uint16_t bound_port);

// A page on this computer under development: http or https, "localhost" or
// "127.0.0.1" in lower case, optionally ":" and a port 1..65535.
bool is_local_dev_origin(std::string_view origin);

// One of SITE_ORIGINS or a local development origin, compared as a whole.
bool origin_allowed(std::string_view origin);

}  // namespace tessal::ps
