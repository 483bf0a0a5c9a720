#pragma once

#include "core/compliance.h"

#include <mutex>
#include <optional>

namespace tessal::app {

// The last compliance result. Re-check writes it on a worker while the tray,
// the chip and the pages read it on the GUI thread, so it is reached only
// through these two calls.
class ComplianceCache {
public:
    std::optional<core::ChecksResult> get() const;
    void set(core::ChecksResult result);

private:
    mutable std::mutex mutex_;
    std::optional<core::ChecksResult> result_;
};

}  // namespace tessal::app
