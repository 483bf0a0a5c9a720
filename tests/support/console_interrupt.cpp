#include "support/console_interrupt.h"

#ifdef _WIN32
#include <windows.h>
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

#else

bool can_interrupt_from_console() { return true; }

void interrupt_from_console() { std::raise(SIGINT); }

#endif

}  // namespace tessal::test
