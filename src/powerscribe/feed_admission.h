#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessal::ps {

// The report service's page, the only remote origin the feed answers. The first
// one is named in answers to requests that carry no Origin.
// Taken from the one site constant the settings and the update channel use.
const std::array<std::string, 2>& site_origins();

// The Host header of a request to the loopback feed: "localhost" or
// "127.0.0.1" in any letter case, optionally with a port that must be ours.
// Anything else is a page whose own name was resolved to the loopback address.
bool host_admitted(std::string_view host, std::uint16_t bound_port);

// A page on this computer under development: http or https, "localhost" or
// "127.0.0.1" in lower case, optionally ":" and a port 1..65535.
bool is_local_dev_origin(std::string_view origin);

// One of site_origins(), or with `local_dev_origins` a local development origin,
// compared as a whole. Off, a page any program on this computer serves cannot
// read the open study.
bool origin_allowed(std::string_view origin, bool local_dev_origins);

}  // namespace tessal::ps
