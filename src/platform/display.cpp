#include "platform/display.h"

#include <cstdlib>

namespace tessal::platform {

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

// POSIX build; the Win32 backend defines its own in win32/display.cpp.
bool no_display_server() {
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

bool desktop_composed() {
    return true;
}

}  // namespace tessal::platform
