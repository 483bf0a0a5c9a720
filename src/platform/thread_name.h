#pragma once

#include <string>

namespace tessal::platform {

// Names the calling thread for debuggers and process listings. Linux keeps
// the first 15 bytes; Windows keeps the whole name.
void set_current_thread_name(const std::string& name);

}  // namespace tessal::platform
