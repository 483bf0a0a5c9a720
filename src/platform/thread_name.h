#pragma once

#include <string>
#include <vector>

namespace tessal::platform {

// Names the calling thread for debuggers and process listings. Linux keeps
// the first 15 bytes; Windows keeps the whole name.
void set_current_thread_name(const std::string& name);

// The names the system keeps for this process's running threads (UTF-8, in
// no particular order; a thread without a name gives an empty one).
std::vector<std::string> running_thread_names();

}  // namespace tessal::platform
