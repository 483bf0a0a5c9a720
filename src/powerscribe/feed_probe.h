#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessal::ps {

// What a loopback port says to one GET /state, as a page would see it.
enum class FeedAnswer {
    answering,        // the state feed's 200
    nothing_listens,  // the connection was refused: no feed, or it ended
    silent,           // taken or queued but never answered: a feed that stopped accepting
    other,            // something else answered, or closed without a word
};

struct FeedProbe {
    FeedAnswer answer = FeedAnswer::nothing_listens;
    std::string status_line;  // the first line of an answer, when one came
};

// Connects to 127.0.0.1:`port` and asks for /state, waiting at most `timeout`
// in all. Never raises.
FeedProbe probe_feed(std::uint16_t port, std::chrono::milliseconds timeout);

// One line saying how the feed on `port` fares, for the diagnostic report:
// "answering at http://127.0.0.1:<port>/state", or why a page gets nothing.
std::string describe_feed(std::uint16_t port, const FeedProbe& probe);

}  // namespace tessal::ps
