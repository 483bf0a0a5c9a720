#include "app/compliance_cache.h"

#include <utility>

namespace tessal::app {

std::optional<core::ChecksResult> ComplianceCache::get() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void ComplianceCache::set(core::ChecksResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
}

}  // namespace tessal::app
