#include "platform/file_lock.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tessal::platform {

namespace {

class LockedHandle final : public FileLock {
public:
    explicit LockedHandle(HANDLE file) : file_(file) {}
    ~LockedHandle() override { CloseHandle(file_); }
    LockedHandle(const LockedHandle&) = delete;
    LockedHandle& operator=(const LockedHandle&) = delete;

    Result<bool> try_lock() override {
        OVERLAPPED at = {};
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return true;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            return false;
        }
        return win32::os_error(code);
    }

    void unlock() override {
        OVERLAPPED at = {};
        UnlockFileEx(file_, 0, 1, 0, &at);
    }

private:
    HANDLE file_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::open(std::u16string_view path) {
    // Shared for reading, writing and deleting: the lock, not the sharing
    // mode, keeps writers apart, and a stale file can always be removed.
    HANDLE file = CreateFileW(win32::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return win32::last_error();
    }
    return std::unique_ptr<FileLock>(std::make_unique<LockedHandle>(file));
}

}  // namespace tessal::platform
