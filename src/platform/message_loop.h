#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tessal::platform {

// Messages the program posts, receives or handles.
inline constexpr std::uint32_t kWmDestroy = 0x0002;
inline constexpr std::uint32_t kWmQuit = 0x0012;
inline constexpr std::uint32_t kWmKeyDown = 0x0100;
inline constexpr std::uint32_t kWmKeyUp = 0x0101;
inline constexpr std::uint32_t kWmSysKeyDown = 0x0104;
inline constexpr std::uint32_t kWmSysKeyUp = 0x0105;
inline constexpr std::uint32_t kWmHotkey = 0x0312;
inline constexpr std::uint32_t kWmApp = 0x8000;

// RegisterHotKey modifier flag: holding the chord fires once.
inline constexpr std::uint32_t kModNoRepeat = 0x4000;
// The system's answer when another program already owns the chord.
inline constexpr std::uint32_t kErrorHotkeyAlreadyRegistered = 1409;

// Low-level keyboard hook: the one notification code that carries an event,
// and the event flags (KBDLLHOOKSTRUCT flags).
inline constexpr int kHcAction = 0;
inline constexpr std::uint32_t kLlkhfExtended = 0x01;
inline constexpr std::uint32_t kLlkhfInjected = 0x10;
inline constexpr std::uint32_t kLlkhfAltDown = 0x20;
inline constexpr std::uint32_t kLlkhfUp = 0x80;

// One queued message (MSG). `time` is the tick count when it was posted.
struct Message {
    WindowId window = 0;  // 0: a thread message
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    std::uint32_t time = 0;
};

// What a low-level keyboard hook sees of one key event (KBDLLHOOKSTRUCT).
struct LowLevelKey {
    std::uint32_t vk = 0;
    std::uint32_t scan = 0;
    std::uint32_t flags = 0;
    std::uint32_t time = 0;  // tick count of the event
    std::uintptr_t extra_info = 0;
};

// A window procedure: the message's result, or nothing for the default
// handling (a close request destroys the window; everything else answers 0).
using WindowProc = std::function<std::optional<std::intptr_t>(WindowId window, std::uint32_t message,
                                                              std::uintptr_t wparam, std::intptr_t lparam)>;
// A low-level keyboard hook: true swallows the event, false passes it on down
// the chain (CallNextHookEx). `message` is kWmKeyDown, kWmKeyUp, kWmSysKeyDown
// or kWmSysKeyUp.
using KeyboardHookProc = std::function<bool(int code, std::uint32_t message, const LowLevelKey& key)>;
using HookId = std::uint64_t;

// Message-only windows, per-thread message queues, global hotkeys and the
// low-level keyboard hook. Windows, hotkeys and hooks belong to the thread that
// created them: hotkey messages land in that thread's queue and its hook
// callbacks run on it, only while it waits in get_message or peek_message.
// Key events pass the hook chain (newest hook first), then the hotkey table,
// then reach the focused application.
class MessageLoop {
public:
    virtual ~MessageLoop() = default;

    virtual Status register_window_class(std::u16string_view class_name, WindowProc proc) = 0;
    virtual Status unregister_window_class(std::u16string_view class_name) = 0;
    // A message-only window of that class, owned by the calling thread.
    virtual Result<WindowId> create_message_window(std::u16string_view class_name, std::u16string_view title) = 0;
    // Sends the window its destroy message, then removes it.
    virtual Status destroy_window(WindowId window) = 0;

    virtual Status post_message(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
    virtual Status post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                                       std::intptr_t lparam) = 0;
    // Asks the calling thread's loop to end: its get_message answers kWmQuit.
    virtual void post_quit_message(int exit_code) = 0;
    // Waits for the calling thread's next message, running its hook callbacks
    // meanwhile. A message of kWmQuit when the loop should end.
    virtual Result<Message> get_message() = 0;
    // Removes and gives the first waiting message in [first, last] of the
    // calling thread (its windows' and its thread messages), without waiting.
    virtual std::optional<Message> peek_message(std::uint32_t first, std::uint32_t last) = 0;
    // Calls the window procedure of the message's window (nothing for thread messages).
    virtual void dispatch_message(const Message& message) = 0;

    // `window` 0 registers a thread hotkey of the calling thread. Fails with
    // kErrorHotkeyAlreadyRegistered when another program owns the chord.
    virtual Status register_hotkey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t vk) = 0;
    virtual Status unregister_hotkey(WindowId window, int id) = 0;

    virtual Result<HookId> install_keyboard_hook(KeyboardHookProc proc) = 0;
    virtual Status remove_keyboard_hook(HookId hook) = 0;

    virtual ThreadId current_thread_id() = 0;
    // Raises the calling thread to the highest normal priority.
    virtual bool raise_thread_priority() = 0;
};

}  // namespace tessal::platform
