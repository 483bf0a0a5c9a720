#pragma once

// Counts calls made on another thread; a test waits until enough arrived.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessal::test {

struct CallCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    void bump() {
        std::lock_guard lock(mutex);
        ++calls;
        changed.notify_all();
    }
    // False when fewer than `n` calls came within 10 s.
    bool wait_for(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
    }
};

}  // namespace tessal::test
