#pragma once

// An exclusive lock between processes over one file, with a waiting line in
// front of it. The system drops the lock when the handle closes or the
// process ends, however it ends, so a killed holder never leaves it behind.
// Neither system hands a released range to the writer that waited longest:
// Linux wakes its waiters and lets them race the releaser, and Wine never
// queues an overlapped wait at all. So each writer draws a ticket and waits
// only for the writer with the ticket before its own: one waiter per range,
// served in ticket order on both systems. Within one process, callers take
// turns themselves: one object per file.

#include "platform/byte_range_lock.h"
#include "platform/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tessal::platform {
class Locks;
}

namespace tessal::core {

class FileLock {
public:
    // Opens `path` (created when missing); holds no lock yet.
    static platform::Result<std::unique_ptr<FileLock>> open(platform::Locks& locks, std::u16string_view path);

    // `waits_unqueued` is set once the system is seen not to queue a lock
    // wait; from then on every wait sharing it tries again at a steady pace
    // instead. By default the whole process shares one.
    explicit FileLock(std::unique_ptr<platform::ByteRangeLock> ranges,
                      std::atomic<bool>& waits_unqueued = process_waits_unqueued());
    // Closing the handle drops every range it holds.
    ~FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // One attempt, no waiting: true when this handle now holds the lock, false
    // when another handle does.
    platform::Result<bool> try_lock();
    // Waits for the lock in ticket order, so a holder that lets go and asks
    // again at once goes behind the ones already waiting: true when this
    // handle now holds it, false when `timeout` ran out first (the wait is
    // then withdrawn and nothing is held).
    platform::Result<bool> lock_for(std::chrono::milliseconds timeout);
    void unlock();

    static std::atomic<bool>& process_waits_unqueued();

private:
    using Clock = platform::ByteRangeLock::Clock;

    // Waits for the range until `deadline`: in the system's queue, or where
    // the system queues no wait, by trying again at a steady pace.
    platform::Result<bool> lock_until(platform::ByteRange range, Clock::time_point deadline);
    platform::Result<std::optional<std::uint64_t>> take_place();

    std::unique_ptr<platform::ByteRangeLock> ranges_;
    std::atomic<bool>& waits_unqueued_;
    std::optional<platform::ByteRange> place_;  // while the lock is held through the line
};

}  // namespace tessal::core
