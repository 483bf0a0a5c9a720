#pragma once

#include "platform/threads.h"

namespace tessal::platform::win32 {

// SetThreadDescription where Windows has it (10 1607 and later); elsewhere the
// name is silently not set.
class ThreadNames final : public Threads {
public:
    void set_current_name(std::u16string_view name) override;
};

}  // namespace tessal::platform::win32
