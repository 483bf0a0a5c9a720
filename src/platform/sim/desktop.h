#pragma once

#include "platform/os.h"
#include "platform/sim/clocks.h"
#include "platform/sim/counting_com.h"
#include "platform/sim/environments.h"
#include "platform/sim/key_file_protection.h"
#include "platform/sim/thread_registry.h"

#include <filesystem>

#include <memory>

namespace tessal::platform::sim {

// An in-memory Windows desktop. Tests own one, arrange and inspect it through
// its hooks, and hand os() to the code under test; production code never sees it.
class Desktop {
public:
    struct Options {
        bool virtual_time = true;       // false: real time (the Linux build, threaded tests)
        bool real_environment = false;  // true: the process's own environment (the Linux build)
        // Where the per-user protection key lives; empty: in memory only.
        std::filesystem::path protection_key_file{};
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

    // Data protection, COM and thread hooks.
    KeyFileProtection& key_file_protection();
    CountingCom& counting_com();
    ThreadRegistry& thread_registry();

private:
    class SimOs;
    std::unique_ptr<SimOs> os_;
};

}  // namespace tessal::platform::sim
