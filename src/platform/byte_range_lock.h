#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessal::platform {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 1;
};

// Exclusive locks over byte ranges of one file, taken on a handle the object
// keeps open (open file description locks on Linux, LockFileEx on Windows),
// and reads and writes at an offset through the same handle. The locks are
// this handle's alone: two handles in one process exclude each other as two
// processes do. The system drops them when the handle closes or the process
// ends, however it ends. Both systems lock ranges beyond the end of the file.
class ByteRangeLock {
public:
    using Clock = std::chrono::steady_clock;

    // How one wait in the system's queue for a range ended.
    enum class Wait {
        held,
        timed_out,   // the deadline came first; the wait is withdrawn and nothing is held
        not_queued,  // the system answered without queuing the wait (Wine 8); nothing is held
    };

    virtual ~ByteRangeLock() = default;
    // One attempt: true when this handle now holds the range.
    virtual Result<bool> try_lock(ByteRange range) = 0;
    // Waits in the system's queue for the range until `deadline`.
    virtual Result<Wait> wait_lock(ByteRange range, Clock::time_point deadline) = 0;
    virtual void unlock(ByteRange range) = 0;
    // The bytes read: fewer than `size` where the file ends.
    virtual Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) = 0;
    virtual Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) = 0;
};

}  // namespace tessal::platform
