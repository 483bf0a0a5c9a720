#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessal::platform {

// Extended window style bits the program reads or changes.
inline constexpr std::uint32_t kWsExTopmost = 0x00000008;
inline constexpr std::uint32_t kWsExLayered = 0x00080000;

// Messages and system commands the program sends to other windows.
inline constexpr std::uint32_t kWmNull = 0x0000;
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmSysCommand = 0x0112;
inline constexpr std::uintptr_t kScScreenSave = 0xF140;
inline constexpr std::uintptr_t kScMonitorPower = 0xF170;

// The pseudo-handle that sends a message to every top-level window.
inline constexpr WindowId kBroadcast = 0xFFFF;

// Top-level windows of the desktop, at the level of the Win32 window calls.
// Queries give the neutral value (0, blank, false, nothing) for a bad handle.
class Windows {
public:
    virtual ~Windows() = default;

    // Every top-level window (visible or not) in z-order, topmost first, like
    // EnumWindows; `visit` returns false to stop. An error ends the walk early.
    virtual Status enumerate(const std::function<bool(WindowId)>& visit) = 0;

    virtual bool exists(WindowId id) = 0;
    virtual bool is_visible(WindowId id) = 0;
    virtual bool is_minimized(WindowId id) = 0;
    virtual std::u16string title(WindowId id) = 0;
    // At most 255 characters.
    virtual std::u16string class_name(WindowId id) = 0;
    virtual ProcessId process_id(WindowId id) = 0;
    virtual ThreadId thread_id(WindowId id) = 0;
    // The owner window; 0 for an unowned window.
    virtual Result<WindowId> owner(WindowId id) = 0;
    // The top-level window containing `id` (0 when `id` is not a window).
    virtual WindowId root(WindowId id) = 0;
    // The window hit at a screen point, 0 when none.
    virtual WindowId window_at(Point point) = 0;
    // The first top-level window of that class, 0 when none.
    virtual WindowId find_by_class(std::u16string_view class_name) = 0;

    virtual std::optional<Rect> window_rect(WindowId id) = 0;
    // Client area in client coordinates: (0, 0, width, height).
    virtual std::optional<Rect> client_rect(WindowId id) = 0;
    virtual std::optional<Point> client_to_screen(WindowId id, Point client_point) = 0;

    virtual std::uint32_t ex_style(WindowId id) = 0;
    virtual Status set_ex_style(WindowId id, std::uint32_t ex_style) = 0;
    // Opacity of a layered window, 0 to 255.
    virtual Status set_layered_alpha(WindowId id, std::uint8_t alpha) = 0;
    // Repaints the window with its frame and every child.
    virtual Status redraw(WindowId id) = 0;
    // Always-on-top on or off, without moving, sizing or activating it.
    virtual Status set_topmost(WindowId id, bool on) = 0;

    virtual WindowId foreground() = 0;
    // Asks for `id` to become the foreground window; false when the system
    // refused. True does not prove it happened: read foreground() afterwards.
    virtual bool set_foreground(WindowId id) = 0;
    virtual bool bring_to_top(WindowId id) = 0;
    // Restores a minimised window.
    virtual bool restore(WindowId id) = 0;
    // The shell's switch-to-this-window (as Alt+Tab would); false when missing.
    virtual bool switch_to(WindowId id) = 0;

    // Thread ids for the foreground rule: the calling thread, and attaching its
    // input state to another thread's (AttachThreadInput).
    virtual ThreadId current_thread_id() = 0;
    virtual bool attach_thread_input(ThreadId from, ThreadId to, bool attach) = 0;

    // SendMessageTimeout with abort-if-hung: the message's result, an error with
    // kErrorTimeout when the window did not answer in time or is hung.
    virtual Result<std::intptr_t> send_message(WindowId id, std::uint32_t message, std::uintptr_t wparam,
                                               std::intptr_t lparam, std::chrono::milliseconds timeout) = 0;
};

}  // namespace tessal::platform
