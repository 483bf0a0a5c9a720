#pragma once

namespace tessal::test {

// Asks this process to end as a user at its terminal would: SIGINT on POSIX,
// Ctrl+Break through the console on Windows.
//
// False where that cannot be done: a Windows process without a console (a
// run under Wine with its output in a pipe) has nothing to raise it in.
bool can_interrupt_from_console();
void interrupt_from_console();

// Closes this process's console as Windows reports it: the console handler's
// call for CTRL_CLOSE_EVENT on a thread of its own. Returns when that call
// returns, the moment Windows would end the process; false where closing a
// terminal ends nothing so (POSIX), having done nothing.
bool close_console();

}  // namespace tessal::test
