#pragma once

#include "platform/byte_range_lock.h"
#include "platform/result.h"

#include <memory>
#include <string_view>

namespace tessal::platform {

// The system's own byte-range locks (open file description locks on Linux,
// LockFileEx on Windows), for the backends: the Win32 one hands them out as
// they are, the simulated desktop with its faults over them and for its
// session mutexes. Code above the boundary asks Os::locks().
Result<std::unique_ptr<ByteRangeLock>> open_local_lock(std::u16string_view path);

}  // namespace tessal::platform
