#pragma once

// The waiting line behind FileLock, written once over the byte-range locks
// each system gives. Neither system hands a released range to the writer
// that waited longest: Linux wakes its waiters and lets them race the
// releaser, and Wine never queues an overlapped wait at all. So each writer
// draws a ticket and waits only for the writer with the ticket before its
// own: one waiter per range, served in ticket order on both systems.

#include "platform/file_lock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessal::platform::detail {

using LockClock = std::chrono::steady_clock;

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 1;
};

// One open handle's locks over ranges of its file, and reads and writes at
// an offset.
class LockRanges {
public:
    virtual ~LockRanges() = default;
    // One attempt: true when this handle now holds the range.
    virtual Result<bool> try_lock(ByteRange range) = 0;
    // Waits until the range is this handle's or `deadline` passes (false, and
    // nothing is held).
    virtual Result<bool> lock_until(ByteRange range, LockClock::time_point deadline) = 0;
    virtual void unlock(ByteRange range) = 0;
    // The bytes read: fewer than `size` where the file ends.
    virtual Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) = 0;
    virtual Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) = 0;
};

std::unique_ptr<FileLock> queued_file_lock(std::unique_ptr<LockRanges> ranges);

}  // namespace tessal::platform::detail
