#pragma once

#include <string_view>

namespace tessal::platform {

// Thread facilities the OS offers beyond std::thread.
class Threads {
public:
    virtual ~Threads() = default;

    // Names the calling thread for debuggers, crash dumps and the process list.
    // Linux keeps only the first 15 bytes; callers keep the full name where a log
    // or a test shows it.
    virtual void set_current_name(std::u16string_view name) = 0;
};

}  // namespace tessal::platform
