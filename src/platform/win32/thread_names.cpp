#include "platform/win32/thread_names.h"

#include "platform/text.h"
#include "platform/thread_name.h"

#include <windows.h>

#include <string>

namespace tessal::platform::win32 {

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn set_thread_description() {
    // Looked up once: older systems lack the export.
    static const SetThreadDescriptionFn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel == nullptr ? nullptr
                                 : reinterpret_cast<SetThreadDescriptionFn>(
                                       reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    }();
    return fn;
}

}  // namespace

void ThreadNames::set_current_name(std::u16string_view name) {
    if (const auto fn = set_thread_description()) {
        const std::wstring wide(name.begin(), name.end());
        fn(GetCurrentThread(), wide.c_str());
    }
}

}  // namespace tessal::platform::win32

namespace tessal::platform {

// Windows keeps the whole name.
void set_current_thread_name(const std::string& name) {
    const std::u16string wide = utf8_to_utf16(name);
    win32::ThreadNames().set_current_name(wide);
}

}  // namespace tessal::platform
