/*
 * Wraps a few process-wide Windows services: message boxes, sounds, named mutexes, text in the
 * system's ANSI code page and the taskbar identity. Each method stands alone and keeps no state
 * between calls; only the mutex outlives its call, as an object that owns the handle.
 */
#include "platform/win32/facets.h"

#include <windows.h>

#include <climits>

#include "platform/win32/wide.h"

namespace tessal::platform::win32 {

namespace {

// Holds the handle open for its lifetime. Windows removes the name once the last handle to it, in
// whatever process, is closed, so the object must live as long as the name should be seen.
class Mutex final : public NamedMutex {
public:
    Mutex(HANDLE handle, bool existed) : handle_(handle), existed_(existed) {}
    ~Mutex() override { CloseHandle(handle_); }
    bool already_existed() const override { return existed_; }

private:
    HANDLE handle_;
    bool existed_;
};

using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);

}  // namespace

int System::message_box(WindowId owner, std::u16string_view text, std::u16string_view caption, std::uint32_t style) {
    const std::wstring body = wide(text);
    const std::wstring title = wide(caption);
    return MessageBoxW(to_hwnd(owner), body.c_str(), title.c_str(), style);
}

bool System::beep(Beep sound) {
    return MessageBeep(static_cast<UINT>(sound)) != FALSE;
}

Result<std::unique_ptr<NamedMutex>> System::create_mutex(std::u16string_view name) {
    const std::wstring key = wide(name);
    HANDLE handle = CreateMutexW(nullptr, FALSE, key.c_str());
    if (!handle) {
        return last_error();
    }
    // Opening an existing mutex also succeeds, so only the last error tells the cases apart, and
    // it must be read before another call replaces it. The mutex is not acquired here.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    return std::unique_ptr<NamedMutex>(std::make_unique<Mutex>(handle, existed));
}

std::u16string System::ansi_to_utf16(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (needed <= 0) {
        // Text that cannot be converted keeps its length: three bytes become three replacement
        // characters.
        return std::u16string(bytes.size(), u'\uFFFD');
    }
    std::wstring out(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, out.data(), needed);
    // wchar_t is 16 bits wide on Windows, so copying unit by unit keeps surrogate pairs whole.
    return std::u16string(out.begin(), out.end());
}

Status System::set_app_user_model_id(std::u16string_view id) {
    // Looked up at run time: older systems and Wine may lack it.
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    const auto fn = shell ? reinterpret_cast<SetAppIdFn>(
                                reinterpret_cast<void*>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")))
                          : nullptr;
    if (!fn) {
        return os_error(ERROR_PROC_NOT_FOUND);
    }
    const std::wstring value = wide(id);
    const HRESULT hr = fn(value.c_str());
    if (FAILED(hr)) {
        return OsError{static_cast<std::uint32_t>(hr), u"SetCurrentProcessExplicitAppUserModelID failed"};
    }
    return ok_status();
}

}  // namespace tessal::platform::win32
