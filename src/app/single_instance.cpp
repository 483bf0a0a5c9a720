#include "app/single_instance.h"

#include "core/log.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/result.h"
#include "platform/system.h"

#include <QString>

#include <chrono>

namespace tessal::app {

SingleInstance::SingleInstance(platform::Os& os) : os_(os) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire() {
    auto result = os_.system().create_mutex(MUTEX_NAME);
    // A copy of a higher integrity level (an elevated one) holds it: Windows
    // refuses this copy the name instead of opening it.
    if (!result && result.error().code == platform::kErrorAccessDenied) {
        handle_.reset();
        held_ = false;
        return false;
    }
    if (!result) {
        core::log(QStringLiteral("app"),
                  QStringLiteral("mutex unavailable: ") + QString::fromStdU16String(result.error().text()));
        handle_.reset();
        held_ = true;
        return true;
    }
    handle_ = std::move(result.value());
    held_ = !handle_->already_existed();
    return held_;
}

void SingleInstance::release() {
    handle_.reset();
    held_ = false;
}

bool SingleInstance::wait(double timeout_s, double step_s) {
    auto& clock = os_.clock();
    const auto step = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step_s));
    const auto deadline =
        clock.monotonic() + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeout_s));
    while (clock.monotonic() < deadline) {
        release();
        clock.sleep_for(step);
        if (acquire()) {
            return true;
        }
    }
    return false;
}

}  // namespace tessal::app
