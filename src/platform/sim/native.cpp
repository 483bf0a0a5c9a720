#include "platform/native.h"

#include "platform/sim/desktop.h"

namespace tessal::platform {

// The Linux build runs on an empty simulated desktop, on real time and with the
// process's own environment. The returned pointer keeps the whole desktop alive.
std::shared_ptr<Os> make_native_os() {
    auto desktop = std::make_shared<sim::Desktop>(
        sim::Desktop::Options{.virtual_time = false, .real_environment = true});
    return std::shared_ptr<Os>(desktop, &desktop->os());
}

}  // namespace tessal::platform
