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

namespace uia {
struct IUIAutomation;
}

// A client over an automation object the caller made (create_client makes
// the system's; the tests give a stand-in of their own). Takes its own
// reference; the calling thread becomes the client's thread.
Result<std::shared_ptr<UiaClient>> client_over(uia::IUIAutomation* automation);

// An HRESULT as an error with a text: the system's message, or for UI
// Automation's own codes (which have none) a description, else the code.
OsError uia_error(long hr);

}  // namespace tessal::platform::win32
