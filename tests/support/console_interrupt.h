#pragma once

namespace tessal::test {

// Asks this process to end as a user at its terminal would: SIGINT on POSIX,
// Ctrl+Break through the console on Windows.
//
// False where that cannot be done: a Windows process without a console (a
// run under Wine with its output in a pipe) has nothing to raise it in.
bool can_interrupt_from_console();
void interrupt_from_console();

}  // namespace tessal::test
