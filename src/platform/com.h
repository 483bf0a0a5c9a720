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
    virtual Status initialize_thread() = 0;
};

}  // namespace tessal::platform
