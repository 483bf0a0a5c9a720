#pragma once

#include "platform/clock.h"

#include <atomic>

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
class VirtualClock final : public Clock {
public:
    VirtualClock();

    std::chrono::nanoseconds monotonic() const override;
    std::chrono::system_clock::time_point wall() const override;
    void sleep_for(std::chrono::nanoseconds duration) override;
    std::uint32_t tick_count() const override;

    void advance(std::chrono::nanoseconds duration);
    void set_wall(std::chrono::system_clock::time_point wall);
    // Sum of every sleep_for since construction (what a test compares pacing with).
    std::chrono::nanoseconds slept() const;

private:
    std::atomic<std::int64_t> mono_ns_;
    std::atomic<std::int64_t> wall_offset_ns_;  // wall = epoch + offset + mono
    std::atomic<std::int64_t> slept_ns_{0};
};

}  // namespace tessal::platform::sim
