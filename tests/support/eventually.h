#pragma once

#include <chrono>
#include <thread>

namespace tessal::test {

// Polls pred until it holds or the budget ends; for state another thread changes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds budget = std::chrono::milliseconds(2000)) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tessal::test
