#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace tessal::platform::sim {

// Real time, for the Linux build and for threaded tests.
class RealClock final : public Clock {
public:
    std::chrono::nanoseconds monotonic() const override;
    std::chrono::system_clock::time_point wall() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
    std::uint32_t tick_count() const override;
};

// Virtual time: sleeping advances it at once, so a single-threaded algorithm's
// pacing and deadlines cost no real time. Safe to read from any thread.
//
// Events scheduled on it run in time order on whichever thread's sleep or
// advance passes their time; the clock reads exactly their time while they
// run, and an event may schedule more or sleep itself.
class VirtualClock final : public Clock {
public:
    using EventId = std::uint64_t;

    VirtualClock();

    std::chrono::nanoseconds monotonic() const override;
    std::chrono::system_clock::time_point wall() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
    std::uint32_t tick_count() const override;

    void advance(std::chrono::nanoseconds duration);
    void set_wall(std::chrono::system_clock::time_point wall);
    // Sum of every sleep_for since construction (what a test compares pacing with).
    std::chrono::nanoseconds slept() const;

    // Runs `event` once the clock reaches now + delay (a delay of 0 or less:
    // at the next sleep or advance). Events due at the same time run in the
    // order they were scheduled.
    EventId schedule(std::chrono::nanoseconds delay, std::function<void()> event);
    // False when the event already ran, is running or was never scheduled.
    bool cancel(EventId id);
    std::size_t pending_events() const;
    // A sleep hands the processor to other threads (on by default). A scene
    // whose sleeps all run on one thread turns it off: on a busy processor
    // each hand-over can cost a whole time slice of the other work there.
    void set_yield_on_sleep(bool on) { yield_on_sleep_ = on; }

private:
    // Moves the clock forward by `duration`, running every event it passes.
    void pass(std::chrono::nanoseconds duration);

    std::atomic<std::int64_t> mono_ns_;
    std::atomic<std::int64_t> wall_offset_ns_;  // wall = epoch + offset + mono
    std::atomic<std::int64_t> slept_ns_{0};
    mutable std::mutex events_mutex_;
    // (due time, order of scheduling) -> event
    std::map<std::pair<std::int64_t, EventId>, std::function<void()>> events_;
    EventId next_event_ = 1;
    std::atomic<bool> yield_on_sleep_{true};
};

}  // namespace tessal::platform::sim
