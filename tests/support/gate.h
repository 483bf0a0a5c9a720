#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessal::test {

// Holds a job on its worker until the test opens it. A forgotten open costs the
// budget, never a hung test.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Marks the waiter as arrived, then waits for open (or the budget).
    bool pass(std::chrono::milliseconds budget = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mutex_);
        ++arrived_;
        cv_.notify_all();
        return cv_.wait_for(lock, budget, [this] { return open_; });
    }
    // Waits until n waiters have arrived.
    bool arrived(int n, std::chrono::milliseconds budget = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, budget, [&] { return arrived_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int arrived_ = 0;
};

}  // namespace tessal::test
