#include "platform/native.h"

#include "platform/sim/desktop.h"
#include "platform/text.h"

namespace tessal::platform {

namespace {

// The user's protection key sits in the program's folder of the local data
// folder, like the profile-bound key of the Windows backend.
std::filesystem::path native_key_file() {
    const std::u16string local = sim::ProcessEnvironment().local_appdata_dir();
    if (local.empty()) {
        return {};
    }
    return std::filesystem::path(utf16_to_utf8(local)) / "TessalHub" / "protection.key";
}

}  // namespace

// The Linux build runs on an empty simulated desktop, on real time and with the
// process's own environment; one instance per session holds its mutexes, and its
// message boxes go to standard error. The returned pointer keeps the whole desktop alive.
std::shared_ptr<Os> make_native_os() {
    auto desktop = std::make_shared<sim::Desktop>(sim::Desktop::Options{
        .virtual_time = false,
        .real_environment = true,
        .protection_key_file = native_key_file(),
        .session_mutexes = true,
        .boxes_to_stderr = true});
    return std::shared_ptr<Os>(desktop, &desktop->os());
}

// No toolkit window hears a session's end here.
bool session_end_answered(const void* message) {
    (void)message;
    return false;
}

}  // namespace tessal::platform
