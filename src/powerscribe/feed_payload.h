#pragma once

#include <cstdint>
#include <string>

namespace tessal::ps {

// One state payload as it goes on the wire: its JSON text (pure ASCII) and the
// watcher's event counter it was built from.
struct FeedPayload {
    std::uint64_t event_seq = 0;
    std::string json;
};

}  // namespace tessal::ps
