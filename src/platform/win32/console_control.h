#pragma once

#include <windows.h>

namespace tessal::platform::win32 {

// The console control handler the interrupt watch installs, as Windows calls
// it for each event on a thread it makes for it: TRUE when the event was
// reported. For the events after which Windows ends the process (closing the
// console, signing out, shutting down) it returns only once the owner said
// it has finished, or after INTERRUPT_END_WAIT.
BOOL WINAPI console_control(DWORD event);

}  // namespace tessal::platform::win32
