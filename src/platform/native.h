#pragma once

#include <memory>

namespace tessal::platform {

class Os;

// The backend this build was linked with: Win32 on Windows, the simulated
// desktop elsewhere (an empty desktop on real time and the real environment).
std::shared_ptr<Os> make_native_os();

// Whether `message`, one the toolkit is about to handle for a window of its
// own (a MSG on Windows), is the session's end that this thread's session
// watch has already answered. Windows sends the end to every top-level window
// of the process; the toolkit's own answer (it winds its application down,
// seconds under load) would only add to what the sign-out waits for, after
// the program's shutdown has run. Always false on the simulated desktop.
bool session_end_answered(const void* message);

}  // namespace tessal::platform
