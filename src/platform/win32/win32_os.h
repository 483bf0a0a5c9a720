#pragma once

#include "platform/os.h"
#include "platform/win32/clipboard.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/dpapi_protection.h"
#include "platform/win32/facets.h"
#include "platform/win32/message_loop.h"
#include "platform/win32/thread_names.h"
#include "platform/win32/ui_automation.h"

#include <memory>

namespace tessal::platform::win32 {

// The real Windows desktop: every facet backed by the Win32 calls.
class Win32Os final : public Os {
public:
    platform::Clock& clock() override { return clock_; }
    platform::Environment& environment() override { return environment_; }
    platform::Files& files() override { return files_; }
    platform::Locks& locks() override { return locks_; }
    platform::Windows& windows() override { return windows_; }
    platform::Input& input() override { return input_; }
    platform::Processes& processes() override { return processes_; }
    platform::Monitors& monitors() override { return monitors_; }
    platform::Capture& capture() override { return capture_; }
    platform::Shell& shell() override { return shell_; }
    platform::Registry& registry() override { return registry_; }
    platform::System& system() override { return system_; }
    std::shared_ptr<platform::Clipboard> clipboard() override { return clipboard_; }
    platform::MessageLoop& message_loop() override { return message_loop_; }
    platform::DataProtection& data_protection() override { return protection_; }
    platform::Com& com() override { return com_; }
    platform::Threads& threads() override { return threads_; }
    platform::UiAutomation& ui_automation() override { return uia_; }

private:
    Clock clock_;
    Environment environment_;
    Files files_;
    Locks locks_;
    Windows windows_;
    Input input_;
    Processes processes_;
    Monitors monitors_;
    Capture capture_;
    Shell shell_;
    Registry registry_;
    System system_;
    std::shared_ptr<Clipboard> clipboard_ = std::make_shared<Clipboard>();
    MessageLoop message_loop_;
    DpapiProtection protection_;
    ComApartment com_;
    ThreadNames threads_;
    UiAutomation uia_;
};

}  // namespace tessal::platform::win32
