#pragma once

#include <memory>

namespace tessal::platform {

class Clipboard;
class Clock;
class Environment;

// One facet per OS facility. A backend (the simulated desktop or Win32) implements
// every facet; the program creates one Os at start-up and hands it down by reference.
class Os {
public:
    virtual ~Os() = default;

    virtual Clock& clock() = 0;
    virtual Environment& environment() = 0;
    // Shared: a reader blocked in an owner's delayed rendering may outlive its caller.
    virtual std::shared_ptr<Clipboard> clipboard() = 0;
};

}  // namespace tessal::platform
