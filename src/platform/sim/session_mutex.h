#pragma once

#include "platform/result.h"
#include "platform/system.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace tessal::platform {
class Environment;
}

namespace tessal::platform::sim {

// Where the lock file of a session-wide named mutex lives: in
// $XDG_RUNTIME_DIR (private to the user's session), else in the temporary
// folder with the user id in the name (Windows: the user's own temporary
// folder), so two users of one machine never share it. Characters a file name should not carry become '_'.
std::filesystem::path session_mutex_file(const Environment& env, std::u16string_view name);

// A named mutex shared by every process of the session: an exclusive lock on
// `file` (lock_file()), held while the returned handle lives. The kernel drops the lock when
// the process ends, however it ends. already_existed() is true when another
// handle holds the lock; such a handle holds nothing.
Result<std::unique_ptr<NamedMutex>> open_session_mutex(const std::filesystem::path& file);

}  // namespace tessal::platform::sim
