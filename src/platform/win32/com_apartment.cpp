#include "platform/win32/com_apartment.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

namespace tessal::platform::win32 {

Com::Status ComApartment::initialize_thread() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) {  // S_FALSE: this thread already is in its apartment
        return Status{};
    }
    if (hr == RPC_E_CHANGED_MODE) {
        return Status{false, "the thread is already in a multithreaded apartment (RPC_E_CHANGED_MODE)"};
    }
    char text[48];
    std::snprintf(text, sizeof text, "CoInitializeEx failed (HRESULT 0x%08lX)", static_cast<unsigned long>(hr));
    return Status{false, text};
}

}  // namespace tessal::platform::win32
