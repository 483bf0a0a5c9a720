#pragma once

#include <chrono>
#include <cstdint>

namespace tessal::platform {

// Time as the program sees it. Single-threaded algorithms take their pacing,
// grace periods and deadlines from here so tests can run them on virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin; never jumps backwards.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // Wall-clock time (UTC); may jump when the user or NTP sets the clock.
    virtual std::chrono::system_clock::time_point wall() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
    // Milliseconds since boot, wrapping at 2^32 like GetTickCount.
    virtual std::uint32_t tick_count() const = 0;
};

}  // namespace tessal::platform
