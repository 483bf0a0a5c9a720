#pragma once

#include <optional>

namespace tessal::core {

class Input;

// The probe's private thread-hotkey id: in the application range, far above
// any id the hotkey service hands out.
inline constexpr int KEYBOARD_PROBE_ID = 0xBFF0;

// Whether keystrokes reach Windows' hotkey matching at all, or are taken first
// by a virtual-machine console or a full-screen remote viewer: registers
// Ctrl+Alt+Shift+F24 on the calling thread, injects it (marked) and waits up
// to the larger of 20 ms and the timeout for its message. Nothing when it
// cannot tell (the chord is held elsewhere, or the injection was refused).
// The calling thread must be able to receive thread messages.
std::optional<bool> keyboard_reaches_hotkeys(Input& input, double timeout_s = 0.15);

}  // namespace tessal::core
