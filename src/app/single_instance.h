#pragma once

#include <memory>

namespace tessal::platform {
class NamedMutex;
class Os;
}  // namespace tessal::platform

namespace tessal::app {

inline constexpr char16_t MUTEX_NAME[] = u"TessalHub_SingleInstance";
inline constexpr double UPDATE_MUTEX_WAIT_S = 20.0;
inline constexpr double UPDATE_MUTEX_STEP_S = 0.25;

// The one running tray application per sign-in session: the named mutex,
// held from the start until the process ends or hands over to another copy.
// Main thread only.
class SingleInstance {
public:
    explicit SingleInstance(platform::Os& os);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the mutex. False when another copy
    // holds it, also when that copy's integrity level bars this one from it
    // (access denied). A mutex service that cannot be reached at all is
    // logged and counts as held: the program runs.
    bool acquire();
    // Lets go of the handle; harmless twice.
    void release();
    // Tries again every step until the deadline, letting go of the own handle
    // first each time (an open handle keeps the name alive after its holder
    // ended). True once held.
    bool wait(double timeout_s = UPDATE_MUTEX_WAIT_S, double step_s = UPDATE_MUTEX_STEP_S);
    bool held() const { return held_; }

private:
    platform::Os& os_;
    std::unique_ptr<platform::NamedMutex> handle_;
    bool held_ = false;
};

}  // namespace tessal::app
