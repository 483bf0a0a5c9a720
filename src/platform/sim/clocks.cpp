#include "platform/sim/clocks.h"

#include <thread>

namespace tessal::platform::sim {

using namespace std::chrono;

nanoseconds RealClock::monotonic() const {
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

system_clock::time_point RealClock::wall() const {
    return system_clock::now();
}

void RealClock::sleep_for(nanoseconds duration) {
    if (duration > nanoseconds::zero()) {
        std::this_thread::sleep_for(duration);
    }
}

std::uint32_t RealClock::tick_count() const {
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(monotonic()).count());
}

// Starts an hour after "boot" on an arbitrary fixed date so tests are repeatable.
VirtualClock::VirtualClock()
    : mono_ns_(duration_cast<nanoseconds>(hours(1)).count()),
      wall_offset_ns_(duration_cast<nanoseconds>(seconds(1'765'000'000)).count()) {}

nanoseconds VirtualClock::monotonic() const {
    return nanoseconds(mono_ns_.load());
}

system_clock::time_point VirtualClock::wall() const {
    const auto ns = nanoseconds(wall_offset_ns_.load() + mono_ns_.load());
    return system_clock::time_point(duration_cast<system_clock::duration>(ns));
}

void VirtualClock::sleep_for(nanoseconds duration) {
    if (duration <= nanoseconds::zero()) {
        std::this_thread::yield();
        return;
    }
    slept_ns_ += duration.count();
    mono_ns_ += duration.count();
    std::this_thread::yield();
}

std::uint32_t VirtualClock::tick_count() const {
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(monotonic()).count());
}

void VirtualClock::advance(nanoseconds duration) {
    if (duration > nanoseconds::zero()) {
        mono_ns_ += duration.count();
    }
}

void VirtualClock::set_wall(system_clock::time_point wall) {
    const auto target = duration_cast<nanoseconds>(wall.time_since_epoch()).count();
    wall_offset_ns_ = target - mono_ns_.load();
}

nanoseconds VirtualClock::slept() const {
    return nanoseconds(slept_ns_.load());
}

}  // namespace tessal::platform::sim
