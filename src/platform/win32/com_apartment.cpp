#include "platform/win32/com_apartment.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>

namespace tessal::platform::win32 {

namespace {

// A thread that joined an apartment here leaves it when it ends, as COM asks
// of every thread. Made before anything the thread creates in the apartment, this
// thread_local is destroyed after those objects, so they are released first.
struct ApartmentMembership {
    bool joined = false;
    ~ApartmentMembership() {
        if (joined) {
            CoUninitialize();
        }
    }
};

}  // namespace

Com::Status ComApartment::initialize_thread() {
    thread_local ApartmentMembership membership;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr)) {  // S_FALSE: this thread already is in its apartment
        // One membership per thread: a later join is given back at once.
        if (membership.joined) {
            CoUninitialize();
        } else {
            membership.joined = true;
        }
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
