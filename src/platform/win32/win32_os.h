#pragma once

#include "platform/os.h"
#include "platform/win32/facets.h"

namespace tessal::platform::win32 {

// The real Windows desktop: every facet backed by the Win32 calls.
class Win32Os final : public Os {
public:
    platform::Clock& clock() override { return clock_; }
    platform::Environment& environment() override { return environment_; }
    platform::Windows& windows() override { return windows_; }
    platform::Input& input() override { return input_; }
    platform::Processes& processes() override { return processes_; }
    platform::Monitors& monitors() override { return monitors_; }
    platform::Capture& capture() override { return capture_; }
    platform::Shell& shell() override { return shell_; }
    platform::Registry& registry() override { return registry_; }
    platform::System& system() override { return system_; }

private:
    Clock clock_;
    Environment environment_;
    Windows windows_;
    Input input_;
    Processes processes_;
    Monitors monitors_;
    Capture capture_;
    Shell shell_;
    Registry registry_;
    System system_;
};

}  // namespace tessal::platform::win32
