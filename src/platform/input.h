#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace tessal::platform {

// Keyboard event flags (KEYBDINPUT dwFlags).
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;
inline constexpr std::uint32_t kKeyScanCode = 0x0008;

// Mouse event flags (MOUSEINPUT dwFlags).
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseWheel = 0x0800;

// One keyboard event as SendInput takes it (time is always 0).
struct KeyInput {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    std::uintptr_t extra_info = 0;
    friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// One mouse event as SendInput takes it; `data` holds wheel units (two's
// complement for a notch down).
struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t data = 0;
    std::uint32_t flags = 0;
    std::uintptr_t extra_info = 0;
    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

using InputEvent = std::variant<KeyInput, MouseInput>;

// Synthetic input and the live keyboard and cursor state.
class Input {
public:
    virtual ~Input() = default;

    // One SendInput call: the events go in as one uninterrupted batch. An error
    // when the system accepted fewer events than given (an empty batch is ok).
    virtual Status send(std::span<const InputEvent> events) = 0;
    // The scan code of a virtual key in the current layout (0 when none).
    virtual std::uint16_t scan_code(std::uint16_t vk) = 0;
    // GetAsyncKeyState: bit 0x8000 while the key is down.
    virtual std::int16_t async_key_state(int vk) = 0;
    // GetKeyState: bit 0x8000 down, low bit the toggle (Caps Lock).
    virtual std::int16_t key_state(int vk) = 0;
    // Tick count (ms, 32-bit) of the last keyboard or mouse input of the desktop.
    virtual std::optional<std::uint32_t> last_input_tick() = 0;
    virtual std::optional<Point> cursor_pos() = 0;
    virtual bool set_cursor_pos(Point point) = 0;
};

}  // namespace tessal::platform
