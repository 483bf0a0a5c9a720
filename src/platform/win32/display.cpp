#include "platform/display.h"

#include <windows.h>
#include <dwmapi.h>

namespace tessal::platform {

// The interactive desktop is always there for a program the user started.
bool no_display_server() {
    return false;
}

bool desktop_composed() {
    BOOL on = FALSE;
    return SUCCEEDED(DwmIsCompositionEnabled(&on)) && on != FALSE;
}

}  // namespace tessal::platform
