#include "platform/win32/win32_os.h"

#include "platform/native.h"

namespace tessal::platform {

std::shared_ptr<Os> make_native_os() {
    return std::make_shared<win32::Win32Os>();
}

}  // namespace tessal::platform
