#pragma once

#include "platform/uia.h"

namespace tessal::platform::win32 {

// The system's UI Automation client (CUIAutomation through COM). Each client,
// and every element, pattern and range it hands out, answers only on the
// thread that created the client; COM must be initialised on that thread.
class UiAutomation final : public platform::UiAutomation {
public:
    Result<std::shared_ptr<UiaClient>> create_client() override;
};

}  // namespace tessal::platform::win32
