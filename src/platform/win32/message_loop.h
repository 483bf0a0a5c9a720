#pragma once

#include "platform/message_loop.h"

namespace tessal::platform::win32 {

// Message-only windows, the thread's message queue, RegisterHotKey and the
// WH_KEYBOARD_LL hook. Window procedures are found by class name; a few hook
// slots give each installed hook its own entry point, as the system calls each
// hook procedure separately.
class MessageLoop final : public platform::MessageLoop {
public:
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
};

}  // namespace tessal::platform::win32
