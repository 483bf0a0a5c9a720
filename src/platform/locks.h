#pragma once

#include "platform/byte_range_lock.h"
#include "platform/result.h"

#include <memory>
#include <string_view>

namespace tessal::platform {

// Byte-range locks on files that several processes share (byte_range_lock.h).
class Locks {
public:
    virtual ~Locks() = default;
    // Opens `path` (created when missing); holds no range yet.
    virtual Result<std::unique_ptr<ByteRangeLock>> open(std::u16string_view path) = 0;
};

}  // namespace tessal::platform
