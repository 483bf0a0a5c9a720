#pragma once

#include "features/tessal/clipboard_janitor.h"
#include "platform/sim/desktop.h"

#include <chrono>
#include <optional>

namespace tessal::test {

// The janitor's timer on the simulated desktop's virtual clock: a pending
// wipe runs when a sleep or an advance passes its time.
class SimJanitorTimer final : public features::JanitorTimer {
public:
    explicit SimJanitorTimer(platform::sim::Desktop& desk) : desk_(desk) {}
    ~SimJanitorTimer() override { stop(); }

    void start(double delay_s, std::function<void()> fire) override {
        cancel();
        if (stopped_) {
            return;
        }
        const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(delay_s));
        pending_ = desk_.after(delay, [this, fire = std::move(fire)] {
            pending_.reset();
            fire();
        });
    }
    void cancel() override {
        if (pending_) {
            desk_.cancel_after(*pending_);
            pending_.reset();
        }
    }
    bool stop(features::StopWait = std::nullopt) override {
        stopped_ = true;
        cancel();
        return true;  // callbacks run inside the test's own sleeps and advances
    }
    bool pending() const { return pending_.has_value(); }

private:
    platform::sim::Desktop& desk_;
    std::optional<platform::sim::Desktop::EventId> pending_;
    bool stopped_ = false;
};

}  // namespace tessal::test
