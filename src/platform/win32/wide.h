#pragma once

// Helpers shared by the Win32 facet sources; include only after <windows.h>.

#include "platform/files.h"
#include "platform/result.h"
#include "platform/types.h"

#include <string>
#include <string_view>

namespace tessal::platform::win32 {

// wchar_t is UTF-16 on Windows, so the two string types convert by copy.
inline std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

inline std::u16string narrow16(std::wstring_view text) {
    return std::u16string(text.begin(), text.end());
}

inline HWND to_hwnd(WindowId id) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

inline WindowId from_hwnd(HWND hwnd) {
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd));
}

// A window handle that arrives as a 32-bit number (UI Automation's native
// window handle property). Handles are 32-bit values that 64-bit Windows
// sign-extends, so it is widened the same way: zero-extended, a handle with
// bit 31 set would never equal the id of the same window read elsewhere.
inline WindowId from_handle32(std::int32_t value) {
    return from_hwnd(reinterpret_cast<HWND>(static_cast<LONG_PTR>(value)));
}

// The system's message for an error code, without the trailing line break.
inline std::u16string error_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return narrow16(text);
}

inline OsError os_error(DWORD code) {
    return OsError{static_cast<std::uint32_t>(code), error_message(code)};
}

inline OsError last_error() {
    return os_error(GetLastError());
}

// FILETIME counts 100 ns from 1601; the system clock from 1970.
inline constexpr std::int64_t kEpochDifference = 116444736000000000LL;

inline FileTime from_filetime(const FILETIME& ft) {
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const auto since_1970 = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(ticks - kEpochDifference);
    return FileTime(std::chrono::duration_cast<FileTime::duration>(since_1970));
}

inline FILETIME to_filetime(FileTime t) {
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(t.time_since_epoch())
            .count() +
        kEpochDifference;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffff);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ft;
}

// Closes a handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(h_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace tessal::platform::win32
