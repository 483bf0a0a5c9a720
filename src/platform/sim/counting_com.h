#pragma once

#include "platform/com.h"

#include <map>
#include <mutex>
#include <thread>

namespace tessal::platform::sim {

// COM of the simulated desktop: there is nothing to initialise, so it records
// which threads asked and how often, and can fail on request.
class CountingCom final : public Com {
public:
    Status initialize_thread() override;

    // Calls made so far, in all and by one thread.
    int calls() const;
    int calls_on(std::thread::id thread) const;
    int threads() const;

    // Faults: answer a failure with this text (empty: succeed again), or throw
    // from the call as a broken backend would.
    void set_failure(std::string error);
    void set_throwing(bool throwing);

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, int> calls_;
    std::string failure_;
    bool throwing_ = false;
};

}  // namespace tessal::platform::sim
