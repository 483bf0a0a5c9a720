#pragma once

#include <memory>

namespace tessal::platform {

class Capture;
class Clipboard;
class Clock;
class Com;
class DataProtection;
class Environment;
class Files;
class Input;
class Locks;
class MessageLoop;
class Monitors;
class Processes;
class Registry;
class Shell;
class System;
class Threads;
class UiAutomation;
class Windows;

// One facet per OS facility. A backend (the simulated desktop or Win32) implements
// every facet; the program creates one Os at start-up and hands it down by reference.
class Os {
public:
    virtual ~Os() = default;

    virtual Clock& clock() = 0;
    virtual Environment& environment() = 0;
    virtual Files& files() = 0;
    virtual Locks& locks() = 0;
    virtual Windows& windows() = 0;
    virtual Input& input() = 0;
    virtual Processes& processes() = 0;
    virtual Monitors& monitors() = 0;
    virtual Capture& capture() = 0;
    virtual Shell& shell() = 0;
    virtual Registry& registry() = 0;
    virtual System& system() = 0;
    virtual DataProtection& data_protection() = 0;
    virtual Com& com() = 0;
    virtual Threads& threads() = 0;
    // Shared: a reader blocked in an owner's delayed rendering may outlive its caller.
    virtual std::shared_ptr<Clipboard> clipboard() = 0;
    virtual MessageLoop& message_loop() = 0;
    virtual UiAutomation& ui_automation() = 0;
};

}  // namespace tessal::platform
