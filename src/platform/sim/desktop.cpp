#include "platform/sim/desktop.h"

#include <stdexcept>

namespace tessal::platform::sim {

class Desktop::SimOs final : public Os {
public:
    explicit SimOs(const Options& options) {
        if (options.virtual_time) {
            virtual_clock_ = std::make_unique<VirtualClock>();
        } else {
            real_clock_ = std::make_unique<RealClock>();
        }
        if (options.real_environment) {
            process_environment_ = std::make_unique<ProcessEnvironment>();
        }
        clipboard_ = std::make_shared<SimClipboard>(clock());
    }

    ~SimOs() override { clipboard_->shut_down(); }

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

    std::shared_ptr<Clipboard> clipboard() override { return clipboard_; }

    std::unique_ptr<VirtualClock> virtual_clock_;
    std::unique_ptr<RealClock> real_clock_;
    std::unique_ptr<ProcessEnvironment> process_environment_;
    ScriptedEnvironment scripted_environment_;
    std::shared_ptr<SimClipboard> clipboard_;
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

}  // namespace tessal::platform::sim

namespace tessal::platform::sim {

SimClipboard& Desktop::clipboard() {
    return *os_->clipboard_;
}

std::optional<std::u16string> Desktop::clipboard_text() const {
    return os_->clipboard_->text();
}

void Desktop::hold_clipboard_open(std::chrono::milliseconds duration) {
    os_->clipboard_->hold_open(duration);
}

}  // namespace tessal::platform::sim
