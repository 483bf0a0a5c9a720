#include "platform/local_locks.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <algorithm>

namespace tessal::platform {

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A request Windows queued completes at once when the holder lets go, and its
// event is set right as its status is; one that claims to be pending with
// its status already final and no event within this grace was never queued.
constexpr DWORD kUnqueuedGraceMs = 50;

struct Event {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() {
        if (handle) {
            CloseHandle(handle);
        }
    }
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

DWORD whole_ms(Steady::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

OVERLAPPED at_offset(std::uint64_t offset, HANDLE event = nullptr) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    at.hEvent = event;
    return at;
}

DWORD low(std::uint64_t value) {
    return static_cast<DWORD>(value);
}

DWORD high(std::uint64_t value) {
    return static_cast<DWORD>(value >> 32);
}

class LockedRanges final : public ByteRangeLock {
public:
    explicit LockedRanges(HANDLE file) : file_(file) {}
    ~LockedRanges() override { CloseHandle(file_); }
    LockedRanges(const LockedRanges&) = delete;
    LockedRanges& operator=(const LockedRanges&) = delete;

    Result<bool> try_lock(ByteRange range) override {
        OVERLAPPED at = at_offset(range.start);
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, low(range.length),
                       high(range.length), &at)) {
            return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            return false;
        }
        return win32::os_error(code);
    }

    // LockFileEx without LOCKFILE_FAIL_IMMEDIATELY on this overlapped handle:
    // the request waits in the kernel's queue for the range, the wait on its
    // event is bounded by the deadline, and a request still queued then is
    // cancelled. Wine 8 answers such a request as pending without ever
    // queuing it: not_queued.
    Result<Wait> wait_lock(ByteRange range, Steady::time_point deadline) override {
        bool queued = true;
        const Result<bool> waited = wait_in_queue(range, deadline, queued);
        if (!waited) {
            return waited.error();
        }
        if (!queued) {
            return Wait::not_queued;
        }
        return waited.value() ? Wait::held : Wait::timed_out;
    }

    void unlock(ByteRange range) override {
        OVERLAPPED at = at_offset(range.start);
        UnlockFileEx(file_, 0, low(range.length), high(range.length), &at);
    }

    Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override {
        const Result<DWORD> got = transfer(offset, [&](OVERLAPPED* at) {
            return ReadFile(file_, bytes, static_cast<DWORD>(size), nullptr, at);
        });
        if (!got) {
            return got.error().code == ERROR_HANDLE_EOF ? Result<std::size_t>(std::size_t{0}) : got.error();
        }
        return static_cast<std::size_t>(got.value());
    }

    Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
        const Result<DWORD> put = transfer(offset, [&](OVERLAPPED* at) {
            return WriteFile(file_, bytes, static_cast<DWORD>(size), nullptr, at);
        });
        if (!put) {
            return put.error();
        }
        if (put.value() != size) {
            return win32::os_error(ERROR_WRITE_FAULT);
        }
        return ok_status();
    }

private:
    // One read or write at `offset` on this overlapped handle, waited for:
    // the bytes it moved.
    template <class Start>
    Result<DWORD> transfer(std::uint64_t offset, Start start) {
        Event event;
        if (!event.handle) {
            return win32::last_error();
        }
        OVERLAPPED at = at_offset(offset, event.handle);
        if (!start(&at) && GetLastError() != ERROR_IO_PENDING) {
            return win32::last_error();
        }
        DWORD moved = 0;
        if (!GetOverlappedResult(file_, &at, &moved, TRUE)) {
            return win32::last_error();
        }
        return moved;
    }

    // `queued` false: the system did not queue it.
    Result<bool> wait_in_queue(ByteRange range, Steady::time_point deadline, bool& queued) {
        Event event;
        if (!event.handle) {
            return win32::last_error();
        }
        OVERLAPPED at = at_offset(range.start, event.handle);
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, low(range.length), high(range.length), &at)) {
            return true;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_IO_PENDING) {
            return win32::os_error(code);
        }
        if (HasOverlappedIoCompleted(&at) && WaitForSingleObject(event.handle, kUnqueuedGraceMs) != WAIT_OBJECT_0) {
            // Nothing to wait for; cancelling makes sure nothing is left to
            // write into `at` once this returns.
            if (CancelIoEx(file_, &at)) {
                DWORD ignored = 0;
                GetOverlappedResult(file_, &at, &ignored, TRUE);
            }
            queued = false;
            return false;
        }
        if (WaitForSingleObject(event.handle, whole_ms(deadline - Steady::now())) != WAIT_OBJECT_0) {
            CancelIoEx(file_, &at);  // fails when the lock was granted meanwhile
        }
        DWORD ignored = 0;
        if (GetOverlappedResult(file_, &at, &ignored, TRUE)) {
            return true;
        }
        const DWORD result = GetLastError();
        if (result == ERROR_OPERATION_ABORTED) {
            return false;
        }
        return win32::os_error(result);
    }

    HANDLE file_;
};

}  // namespace

Result<std::unique_ptr<ByteRangeLock>> open_local_lock(std::u16string_view path) {
    // Shared for reading, writing and deleting: the lock, not the sharing
    // mode, keeps writers apart, and a stale file can always be removed.
    // Overlapped, so a lock wait can be bounded and withdrawn.
    HANDLE file = CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return win32::last_error();
    }
    return std::unique_ptr<ByteRangeLock>(std::make_unique<LockedRanges>(file));
}

}  // namespace tessal::platform
