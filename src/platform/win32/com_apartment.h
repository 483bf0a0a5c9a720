#pragma once

#include "platform/com.h"

namespace tessal::platform::win32 {

// CoInitializeEx as a single-threaded apartment; never paired with
// CoUninitialize, so COM objects of the thread live as long as it does.
class ComApartment final : public Com {
public:
    Status initialize_thread() override;
};

}  // namespace tessal::platform::win32
