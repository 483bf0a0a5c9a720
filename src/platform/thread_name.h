#pragma once

#include <string_view>

namespace tessal::platform {

// Names the calling thread for debuggers and process listings. Linux keeps at
// most 15 bytes of it; the full name stays in logs and tests that show it.
void set_current_thread_name(std::string_view name);

}  // namespace tessal::platform
