#pragma once

#include "platform/os.h"
#include "platform/sim/clocks.h"
#include "platform/sim/environments.h"
#include "platform/sim/sim_clipboard.h"

#include <memory>

namespace tessal::platform::sim {

// An in-memory Windows desktop. Tests own one, arrange and inspect it through
// its hooks, and hand os() to the code under test; production code never sees it.
class Desktop {
public:
    struct Options {
        bool virtual_time = true;       // false: real time (the Linux build, threaded tests)
        bool real_environment = false;  // true: the process's own environment (the Linux build)
    };

    Desktop();
    explicit Desktop(Options options);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Os& os();

    // Time. virtual_clock() is null when the desktop runs on real time.
    VirtualClock* virtual_clock();
    void advance(std::chrono::nanoseconds duration);

    // Environment hooks; only meaningful on a scripted (test) environment.
    ScriptedEnvironment& scripted_environment();

    // Clipboard hooks; clipboard() has the other programs' side and the faults.
    SimClipboard& clipboard();
    std::optional<std::u16string> clipboard_text() const;
    void hold_clipboard_open(std::chrono::milliseconds duration);

private:
    class SimOs;
    std::unique_ptr<SimOs> os_;
};

}  // namespace tessal::platform::sim
