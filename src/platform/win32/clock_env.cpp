#include "platform/win32/facets.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/win32/wide.h"

#include <thread>
#include <vector>

namespace tessal::platform::win32 {

namespace {

std::u16string known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::u16string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) {
        out = narrow16(path);
    }
    CoTaskMemFree(path);
    return out;
}

}  // namespace

std::chrono::nanoseconds Clock::monotonic() const {
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    const auto seconds = counter.QuadPart / frequency.QuadPart;
    const auto rest = counter.QuadPart % frequency.QuadPart;
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1'000'000'000 / frequency.QuadPart);
}

std::chrono::system_clock::time_point Clock::wall() const {
    return std::chrono::system_clock::now();
}

void Clock::sleep_for(std::chrono::nanoseconds duration) {
    if (duration > std::chrono::nanoseconds::zero()) {
        std::this_thread::sleep_for(duration);
    }
}

std::uint32_t Clock::tick_count() const {
    return GetTickCount();
}

std::optional<std::u16string> Environment::variable(std::u16string_view name) const {
    const std::wstring key = wide(name);
    std::vector<wchar_t> buffer(256);
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::u16string();  // set but empty
        }
        if (n < buffer.size()) {
            return narrow16(std::wstring_view(buffer.data(), n));
        }
        buffer.resize(n + 1);
    }
}

std::u16string Environment::executable_path() const {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return narrow16(std::wstring_view(buffer.data(), n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::u16string Environment::home_dir() const {
    return known_folder(FOLDERID_Profile);
}

std::u16string Environment::local_appdata_dir() const {
    return known_folder(FOLDERID_LocalAppData);
}

}  // namespace tessal::platform::win32
