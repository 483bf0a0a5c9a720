#pragma once

#include "platform/result.h"

#include <chrono>
#include <memory>
#include <string_view>

namespace tessal::platform {

// An exclusive lock between processes over one file, taken on a handle the
// object keeps open (an open file description lock on Linux, LockFileEx on
// Windows). The system drops the lock when the handle closes or the process
// ends, however it ends, so a killed holder never leaves it behind. Within
// one process, callers take turns themselves: one object per file.
class FileLock {
public:
    // Opens `path` (created when missing); holds no lock yet.
    static Result<std::unique_ptr<FileLock>> open(std::u16string_view path);

    virtual ~FileLock() = default;

    // One attempt, no waiting: true when this handle now holds the lock, false
    // when another handle does.
    virtual Result<bool> try_lock() = 0;
    // Waits for the lock in the system's own queue of waiters, so a holder
    // that lets go and asks again at once goes behind the ones already
    // waiting: true when this handle now holds it, false when `timeout` ran
    // out first (the wait is then withdrawn and nothing is held).
    virtual Result<bool> lock_for(std::chrono::milliseconds timeout) = 0;
    virtual void unlock() = 0;
};

}  // namespace tessal::platform
