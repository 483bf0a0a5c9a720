#pragma once

// The system's own locks, for a trail or a lock file written where no
// simulated desktop is at hand (a second process, a benchmark); no fault is
// ever set on them.
#include "platform/sim/locks.h"

namespace tessal::test {

inline platform::Locks& system_locks() {
    static platform::sim::Locks locks;
    return locks;
}

}  // namespace tessal::test
