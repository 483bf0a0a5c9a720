/*
 * Declares the implementation of DictationIO that acts on the real desktop. Code that works
 * through the interface needs no knowledge of the services behind it, and the clock is reached
 * through the same object as the windows and keys. The services are borrowed by reference, while
 * the optional transfer check is held by value.
 */
#pragma once

#include "features/dictation/dictation_io.h"

#include <functional>

namespace tessal::platform {
class Os;
}

namespace tessal::core {
// Forward declarations suffice because the class holds the services by reference and ClipboardLook
// appears just as a reference parameter.
struct ClipboardLook;
class Clipboard;
class Input;
class Windows;
}  // namespace tessal::core

namespace tessal::features {

// The dictation keys' desktop: plain delegations to the program's window,
// input and clipboard services and the Os clock (virtual in tests).
class DesktopDictationIO final : public DictationIO {
public:
    // Answers whether the clipboard, as seen, holds a transfer's report (the janitor's question).
    using TransferCheck = std::function<bool(const core::ClipboardLook&)>;
    // Leaving out holds_transfer makes clipboard_holds_transfer() answer false.
    DesktopDictationIO(platform::Os& os, core::Windows& windows, core::Input& input, core::Clipboard& clipboard,
                       TransferCheck holds_transfer = nullptr);

    std::set<QString> running_process_names() override;
    // Bypasses the two-second tolerance of running_process_names().
    std::set<QString> running_process_names_fresh() override;
    std::optional<WindowId> find_window(const QString& title_fragment, const QStringList& processes,
                                        bool unowned_only) override;
    std::vector<core::WindowEntry> enum_windows() override;
    bool activate_window(WindowId window, double timeout_s) override;
    bool wait_input_ready(WindowId window, double timeout_s) override;
    WindowId foreground() override;
    QString window_title(WindowId window) override;
    QString window_process_name(WindowId window) override;
    ProcessId window_pid(WindowId window) override;
    QString window_class(WindowId window) override;
    WindowId window_owner(WindowId window) override;
    ProcessId current_process_id() override;
    void close_window(WindowId window) override;
    core::ChordSent send_keys_spec_pressed(const QString& spec) override;
    bool send_key(int vk) override;
    bool type_text(const QString& text) override;
    bool is_ctrl_down() override;
    bool wait_modifiers_released(double timeout_s) override;
    // Names come in the fixed order Ctrl, Alt, Shift, Win, and the list is empty when none is
    // down.
    QStringList held_modifiers() override;
    bool capslock_state() override;
    bool set_capslock(bool on) override;
    bool is_topmost(WindowId window) override;
    void set_topmost(WindowId window, bool on) override;
    void set_window_alpha(WindowId window, std::optional<int> alpha) override;
    void monitors_off() override;
    std::optional<QString> clipboard_read_text(double budget_s) override;
    bool clipboard_holds_transfer() override;
    bool clipboard_set_text(const QString& text) override;
    std::uint32_t clipboard_sequence() override;
    // Pairs with clipboard_sequence(): read the number, write, then wait with that number.
    bool clipboard_wait_commit(std::uint32_t sequence_before, double timeout_s) override;
    void sleep(double seconds) override;
    std::chrono::nanoseconds now() override;

private:
    // Borrowed, so the four referenced objects must live longer than this one.
    platform::Os& os_;
    core::Windows& windows_;
    core::Input& input_;
    core::Clipboard& clipboard_;
    // May be empty; test it before calling.
    TransferCheck holds_transfer_;
};

}  // namespace tessal::features
