#pragma once

#include "platform/result.h"

#include <string_view>

namespace tessal::platform {

// The Windows shell.
class Shell {
public:
    virtual ~Shell() = default;

    // The shell's "open" verb on an address, file or folder (ShellExecute).
    virtual Status open(std::u16string_view target) = 0;
};

}  // namespace tessal::platform
