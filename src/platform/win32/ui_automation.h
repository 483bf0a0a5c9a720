#pragma once

#include "platform/uia.h"

namespace tessal::platform::win32 {

// The system's UI Automation client (CUIAutomation through COM). Each client,
// and every element, pattern and range it hands out, answers only on the
// thread that created the client; COM must be initialised on that thread.
//
// The client is the Windows 8 one (IUIAutomation2) where the system has it,
// so set_timeouts bounds each call; elsewhere set_timeouts answers
// kUiaNotSupported and the system's own time-outs stay. Every COM reference
// is released on the client's thread, whichever thread drops the last
// wrapper (see Context in the source).
class UiAutomation final : public platform::UiAutomation {
public:
    Result<std::shared_ptr<UiaClient>> create_client() override;
};

// An HRESULT as an error with a text: for UI Automation's own codes a
// description, else the system's message, else the code.
OsError uia_error(long hr);

}  // namespace tessal::platform::win32
