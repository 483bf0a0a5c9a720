#pragma once

#include "platform/threads.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessal::platform::sim {

// Thread names on Linux: the kernel's 15-byte name is set for debuggers and the
// full name is recorded, so a test can ask what a thread was called.
class ThreadRegistry final : public Threads {
public:
    void set_current_name(std::u16string_view name) override;

    // The full name the thread gave itself; empty when it gave none.
    std::u16string name_of(std::thread::id thread) const;
    // Every name given so far, in the order given.
    std::vector<std::u16string> names() const;

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, std::u16string> by_thread_;
    std::vector<std::u16string> order_;
};

}  // namespace tessal::platform::sim
