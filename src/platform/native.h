#pragma once

#include <memory>

namespace tessal::platform {

class Os;

// The backend this build was linked with: Win32 on Windows, the simulated
// desktop elsewhere (an empty desktop on real time and the real environment).
std::shared_ptr<Os> make_native_os();

}  // namespace tessal::platform
