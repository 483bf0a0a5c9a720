#include "platform/sim/desktop.h"

#include <stdexcept>

namespace tessal::platform::sim {

class Desktop::SimOs final : public Os {
public:
    explicit SimOs(const Options& options) : protection_(options.protection_key_file) {
        if (options.virtual_time) {
            virtual_clock_ = std::make_unique<VirtualClock>();
        } else {
            real_clock_ = std::make_unique<RealClock>();
        }
        if (options.real_environment) {
            process_environment_ = std::make_unique<ProcessEnvironment>();
        }
    }

    Clock& clock() override {
        if (virtual_clock_) {
            return *virtual_clock_;
        }
        return *real_clock_;
    }

    Environment& environment() override {
        if (process_environment_) {
            return *process_environment_;
        }
        return scripted_environment_;
    }

    DataProtection& data_protection() override { return protection_; }
    Com& com() override { return com_; }
    Threads& threads() override { return threads_; }

    std::unique_ptr<VirtualClock> virtual_clock_;
    std::unique_ptr<RealClock> real_clock_;
    std::unique_ptr<ProcessEnvironment> process_environment_;
    ScriptedEnvironment scripted_environment_;
    KeyFileProtection protection_;
    CountingCom com_;
    ThreadRegistry threads_;
};

Desktop::Desktop() : Desktop(Options{}) {}

Desktop::Desktop(Options options) : os_(std::make_unique<SimOs>(options)) {}

Desktop::~Desktop() = default;

Os& Desktop::os() {
    return *os_;
}

VirtualClock* Desktop::virtual_clock() {
    return os_->virtual_clock_.get();
}

void Desktop::advance(std::chrono::nanoseconds duration) {
    if (!os_->virtual_clock_) {
        throw std::logic_error("Desktop::advance needs virtual time");
    }
    os_->virtual_clock_->advance(duration);
}

ScriptedEnvironment& Desktop::scripted_environment() {
    return os_->scripted_environment_;
}

KeyFileProtection& Desktop::key_file_protection() {
    return os_->protection_;
}

CountingCom& Desktop::counting_com() {
    return os_->com_;
}

ThreadRegistry& Desktop::thread_registry() {
    return os_->threads_;
}

}  // namespace tessal::platform::sim
