/*
 * Hands payloads from the publishing side to one waiting stream under a single mutex: offering
 * never waits for room, taking sleeps on a condition variable, and closing discards what is still
 * queued.
 */
#include "powerscribe/event_stream_queue.h"

namespace tessal::ps {

bool EventStreamQueue::offer(Item payload) {
    {
        std::lock_guard lock(mutex_);
        if (closed_ || items_.size() >= CAPACITY) {
            return false;
        }
        items_.push_back(std::move(payload));
        if (waker_) {
            waker_();
        }
    }
    changed_.notify_one();
    return true;
}

EventStreamQueue::Taken EventStreamQueue::take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return closed_ || !items_.empty(); });
    // Tested before the items, so a closed queue reports Closed however the wait ended; an empty
    // queue past this point means the timeout ran out.
    if (closed_) {
        return Closed{};
    }
    if (items_.empty()) {
        return TimedOut{};
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void EventStreamQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        items_.clear();
        if (waker_) {
            waker_();
        }
    }
    changed_.notify_all();
}

void EventStreamQueue::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

std::size_t EventStreamQueue::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace tessal::ps
