#pragma once

#include "platform/input.h"
#include "platform/message_loop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessal::platform::sim {

class Desktop;

// The simulated message machinery: window classes, message-only windows,
// per-thread queues, hotkey registrations and the low-level keyboard hook
// chain. A hook runs on the thread that installed it while that thread waits
// for messages; the thread delivering the key waits for its answer (up to the
// hook time-out, after which the key goes on as Windows lets it).
//
// Lock order: the desktop's lock, then this object's; never the other way.
class MessageLoop final : public platform::MessageLoop {
public:
    explicit MessageLoop(Desktop& desktop);
    ~MessageLoop() override;
    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    Status register_window_class(std::u16string_view class_name, WindowProc proc) override;
    Status unregister_window_class(std::u16string_view class_name) override;
    Result<WindowId> create_message_window(std::u16string_view class_name, std::u16string_view title) override;
    Status destroy_window(WindowId window) override;
    Status post_message(WindowId window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
    Status post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) override;
    void post_quit_message(int exit_code) override;
    Result<Message> get_message() override;
    std::optional<Message> peek_message(std::uint32_t first, std::uint32_t last) override;
    void dispatch_message(const Message& message) override;
    Status register_hotkey(WindowId window, int id, std::uint32_t modifiers, std::uint32_t vk) override;
    Status unregister_hotkey(WindowId window, int id) override;
    Result<HookId> install_keyboard_hook(KeyboardHookProc proc) override;
    Status remove_keyboard_hook(HookId hook) override;
    ThreadId current_thread_id() override;
    bool raise_thread_priority() override;

    // --- for the simulated keyboard ---
    // Runs the hook chain for one key event, without the desktop's lock held;
    // true when a hook swallowed it.
    bool run_keyboard_hooks(const KeyInput& key, bool injected);
    // With the desktop's lock held: a key-down whose chord is registered goes
    // to the registrant as a hotkey message (not again on auto-repeat with the
    // no-repeat flag). True when the chord is registered: the key stops here.
    bool match_hotkey(std::uint32_t modifiers, std::uint32_t vk, bool repeat);

    // --- arrange and faults ---
    // Another program owns the chord: registering it fails, pressing it
    // reaches neither this program nor the focused window.
    void take_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t vk);
    void release_hotkey_elsewhere(std::uint32_t modifiers, std::uint32_t vk);
    // Installing a hook fails with `code` while on.
    void refuse_hooks(bool refuse, std::uint32_t code = 5);
    // A virtual-machine console or remote viewer takes every key before
    // hooks and hotkeys see it.
    void set_keyboard_grabbed(bool grabbed);
    void set_hook_timeout(std::chrono::milliseconds timeout);
    void fail_posts(bool fail);

    // --- inspect ---
    struct HotkeyRecord {
        WindowId window = 0;
        int id = 0;
        std::uint32_t modifiers = 0;
        std::uint32_t vk = 0;
        ThreadId thread = 0;
    };
    std::vector<HotkeyRecord> hotkeys() const;
    bool hotkey_registered(std::uint32_t modifiers, std::uint32_t vk) const;
    int hook_count() const;
    std::vector<WindowId> message_windows() const;
    std::u16string window_title(WindowId window) const;
    std::u16string window_class(WindowId window) const;
    // Hotkey messages that reached each thread's queue so far.
    int hotkey_messages_posted() const;

private:
    struct HookCall {
        KeyboardHookProc proc;
        std::uint32_t message = 0;
        LowLevelKey key;
        bool done = false;
        bool abandoned = false;
        bool swallowed = false;
    };
    struct ThreadState {
        std::deque<Message> queue;
        std::deque<std::shared_ptr<HookCall>> hook_calls;
        bool quit = false;
    };
    struct WindowRecord {
        std::u16string class_key;
        std::u16string class_name;
        std::u16string title;
        ThreadId thread = 0;
    };
    struct Hook {
        HookId id = 0;
        ThreadId thread = 0;
        KeyboardHookProc proc;
    };

    ThreadId caller() const;
    void post_locked(ThreadId thread, Message message);
    // Runs the hook calls waiting for `thread`; the lock is released around each.
    void run_hook_calls_locked(std::unique_lock<std::mutex>& lock, ThreadState& state);

    Desktop& desktop_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::u16string, WindowProc> classes_;  // lower-case class name
    std::map<WindowId, WindowRecord> windows_;
    std::map<ThreadId, ThreadState> threads_;
    std::vector<HotkeyRecord> hotkeys_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> foreign_hotkeys_;
    std::vector<Hook> hooks_;  // newest first
    WindowId next_window_ = 0x7E000010;
    HookId next_hook_ = 1;
    bool refuse_hooks_ = false;
    std::uint32_t refuse_hooks_code_ = 5;
    bool grabbed_ = false;
    bool fail_posts_ = false;
    std::chrono::milliseconds hook_timeout_{300};
    int hotkey_messages_ = 0;
    bool shut_down_ = false;
};

}  // namespace tessal::platform::sim
