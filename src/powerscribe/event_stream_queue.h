#pragma once

#include "powerscribe/feed_payload.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace tessal::ps {

// The payloads waiting for one open event stream. The publisher never waits on
// it: a stream whose client fell behind by the capacity misses the further
// payloads until it catches up.
class EventStreamQueue {
public:
    static constexpr std::size_t CAPACITY = 64;

    using Item = std::shared_ptr<const FeedPayload>;
    struct TimedOut {};
    struct Closed {};
    using Taken = std::variant<Item, TimedOut, Closed>;

    // False when the queue is full or closed (the payload is dropped for it).
    bool offer(Item payload);
    // The oldest payload, waiting up to `timeout`; Closed once close() was called.
    Taken take(std::chrono::milliseconds timeout);
    void close();
    std::size_t size() const;
    // Called after each offer and at the close, under the queue's lock, so a
    // stream that waits on its socket as well hears of both; it must not block.
    // Cleared (empty) before its owner goes: no call is in flight after that.
    void set_waker(std::function<void()> waker);

private:
    mutable std::mutex mutex_;
    std::function<void()> waker_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    bool closed_ = false;
};

}  // namespace tessal::ps
