#pragma once

#include <string>

namespace tessal::platform {

// COM on the calling thread. Threads that use UI Automation (the job workers,
// the UIA warm-up) call initialize_thread once when they start; COM is never
// uninitialised, so objects created on the thread stay valid until it ends.
class Com {
public:
    struct Status {
        bool ok = true;
        std::string error;  // the OS's description when !ok; never names user data
    };

    virtual ~Com() = default;

    // Joins a single-threaded apartment. A second call on the same thread
    // succeeds; a thread already in another apartment model fails.
    //
    // Single-threaded, although Microsoft advises UI Automation clients to
    // use the multithreaded apartment: the same job workers open pages and
    // files through ShellExecute, whose shell extensions need a
    // single-threaded apartment; and the program registers no automation
    // event handlers, the case where a single-threaded client can deadlock.
    virtual Status initialize_thread() = 0;
};

}  // namespace tessal::platform
