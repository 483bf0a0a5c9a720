#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessal::ps {

inline constexpr int READY_PING_VERSION = 1;
inline constexpr std::string_view READY_KIND_POLISHED = "polished";
inline constexpr std::size_t MAX_READY_BYTES = 256;
inline constexpr std::size_t MAX_READY_PER_MINUTE = 30;

// The page's "polished report ready" ping: exactly {"v": 1, "kind": "polished",
// "studyKey": <16..64 hexadecimal digits>}. Anything else, an extra member
// included, gives nothing, so the endpoint cannot carry text into the program.
struct ReadyPing {
    std::string study_key;  // lower case
    std::string kind;
};
std::optional<ReadyPing> parse_ready_ping(std::string_view body);

// The media types a ping may declare: the value cut at its first ";",
// stripped and lower-cased must be "application/json" or "text/plain".
bool ready_content_type_accepted(std::string_view content_type);

}  // namespace tessal::ps
