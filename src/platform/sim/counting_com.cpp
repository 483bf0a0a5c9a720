#include "platform/sim/counting_com.h"

#include <stdexcept>

namespace tessal::platform::sim {

Com::Status CountingCom::initialize_thread() {
    std::lock_guard lock(mutex_);
    ++calls_[std::this_thread::get_id()];
    if (throwing_) {
        throw std::runtime_error("simulated COM failure");
    }
    if (!failure_.empty()) {
        return Status{false, failure_};
    }
    return Status{};
}

int CountingCom::calls() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [thread, n] : calls_) {
        total += n;
    }
    return total;
}

int CountingCom::calls_on(std::thread::id thread) const {
    std::lock_guard lock(mutex_);
    const auto it = calls_.find(thread);
    return it == calls_.end() ? 0 : it->second;
}

int CountingCom::threads() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(calls_.size());
}

void CountingCom::set_failure(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

void CountingCom::set_throwing(bool throwing) {
    std::lock_guard lock(mutex_);
    throwing_ = throwing;
}

}  // namespace tessal::platform::sim
