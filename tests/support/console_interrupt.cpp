#include "support/console_interrupt.h"

#ifdef _WIN32
#include "platform/win32/console_control.h"

#include <thread>
#else
#include <csignal>
#endif

namespace tessal::test {

#ifdef _WIN32

bool can_interrupt_from_console() {
    // A run without a terminal gets a console of its own, as a shell would give one.
    return GetConsoleWindow() != nullptr || AllocConsole() != FALSE || GetConsoleOutputCP() != 0;
}

void interrupt_from_console() {
    // Ctrl+Break, unlike Ctrl+C, is never turned off for a process group.
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
}

bool close_console() {
    std::thread([] { platform::win32::console_control(CTRL_CLOSE_EVENT); }).join();
    return true;
}

#else

bool can_interrupt_from_console() { return true; }

void interrupt_from_console() { std::raise(SIGINT); }

bool close_console() { return false; }

#endif

}  // namespace tessal::test
