#include "platform/thread_name.h"

#if defined(_WIN32)
#include "platform/text.h"

#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tessal::platform {

void set_current_thread_name(const std::string& name) {
#if defined(_WIN32)
    const std::u16string wide = utf8_to_utf16(name);
    SetThreadDescription(GetCurrentThread(), reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    // The kernel refuses names of 16 bytes or more, so cut at 15.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#endif
}

}  // namespace tessal::platform
