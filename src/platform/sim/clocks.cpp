#include "platform/sim/clocks.h"

#include <algorithm>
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
        pass(nanoseconds::zero());
        if (yield_on_sleep_) {
            std::this_thread::yield();
        }
        return;
    }
    slept_ns_ += duration.count();
    pass(duration);
    if (yield_on_sleep_) {
        std::this_thread::yield();
    }
}

std::uint32_t VirtualClock::tick_count() const {
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(monotonic()).count());
}

void VirtualClock::advance(nanoseconds duration) {
    pass(std::max(duration, nanoseconds::zero()));
}

// Time moves by adding, never by setting, so two threads sleeping at once on
// virtual time both count (as they always have). An event that runs takes the
// clock to its due time first and the rest of the step follows after it.
void VirtualClock::pass(nanoseconds duration) {
    std::int64_t remaining = duration.count();
    while (true) {
        std::function<void()> event;
        {
            std::lock_guard lock(events_mutex_);
            const std::int64_t now = mono_ns_.load();
            if (events_.empty() || events_.begin()->first.first > now + remaining) {
                mono_ns_ += remaining;
                return;
            }
            auto first = events_.begin();
            const std::int64_t step = std::max<std::int64_t>(0, first->first.first - now);
            mono_ns_ += step;
            remaining -= step;
            event = std::move(first->second);
            events_.erase(first);
        }
        event();
    }
}

VirtualClock::EventId VirtualClock::schedule(nanoseconds delay, std::function<void()> event) {
    std::lock_guard lock(events_mutex_);
    const EventId id = next_event_++;
    const std::int64_t due = mono_ns_.load() + std::max<std::int64_t>(0, delay.count());
    events_.emplace(std::pair(due, id), std::move(event));
    return id;
}

bool VirtualClock::cancel(EventId id) {
    std::lock_guard lock(events_mutex_);
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->first.second == id) {
            events_.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t VirtualClock::pending_events() const {
    std::lock_guard lock(events_mutex_);
    return events_.size();
}

void VirtualClock::set_wall(system_clock::time_point wall) {
    const auto target = duration_cast<nanoseconds>(wall.time_since_epoch()).count();
    wall_offset_ns_ = target - mono_ns_.load();
}

nanoseconds VirtualClock::slept() const {
    return nanoseconds(slept_ns_.load());
}

}  // namespace tessal::platform::sim
