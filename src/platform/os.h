#pragma once

namespace tessal::platform {

class Clock;
class Com;
class DataProtection;
class Environment;
class Threads;

// One facet per OS facility. A backend (the simulated desktop or Win32) implements
// every facet; the program creates one Os at start-up and hands it down by reference.
class Os {
public:
    virtual ~Os() = default;

    virtual Clock& clock() = 0;
    virtual Environment& environment() = 0;
    virtual DataProtection& data_protection() = 0;
    virtual Com& com() = 0;
    virtual Threads& threads() = 0;
};

}  // namespace tessal::platform
