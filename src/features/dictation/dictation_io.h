#pragma once

#include "core/input.h"  // ChordSent
#include "core/windows.h"  // WindowEntry
#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tessal::features {

using platform::ProcessId;
using platform::WindowId;

// Every desktop operation the dictation keys perform, so that all of their
// window, keyboard, clipboard and clock access goes through one narrow
// interface. An operation may throw; the actions log what they must.
class DictationIO {
public:
    virtual ~DictationIO() = default;

    // Lower-case executable names from the shared snapshot (at most 2 s old).
    virtual std::set<QString> running_process_names() = 0;
    // The same from a new snapshot.
    virtual std::set<QString> running_process_names_fresh() = 0;
    // The first visible captioned top-level window in z-order whose caption
    // holds the fragment (any case), else the first of one of the processes.
    virtual std::optional<WindowId> find_window(const QString& title_fragment, const QStringList& processes,
                                                bool unowned_only) = 0;
    virtual std::vector<core::WindowEntry> enum_windows() = 0;
    virtual bool activate_window(WindowId window, double timeout_s) = 0;
    virtual bool wait_input_ready(WindowId window, double timeout_s) = 0;
    virtual WindowId foreground() = 0;
    virtual QString window_title(WindowId window) = 0;
    virtual QString window_process_name(WindowId window) = 0;
    virtual ProcessId window_pid(WindowId window) = 0;
    virtual QString window_class(WindowId window) = 0;
    // The owner window; 0 for an unowned main window.
    virtual WindowId window_owner(WindowId window) = 0;
    // This program's own process.
    virtual ProcessId current_process_id() = 0;
    // Sends the window close message.
    virtual void close_window(WindowId window) = 0;

    // How far the key text went out; nothing for an unparseable one.
    virtual core::ChordSent send_keys_spec_pressed(const QString& spec) = 0;
    virtual bool send_key(int vk) = 0;
    // Unicode key events; the text is never logged. False when not typed.
    [[nodiscard]] virtual bool type_text(const QString& text) = 0;
    virtual bool is_ctrl_down() = 0;
    // True once no modifier is down; false when one still was at the time-out.
    virtual bool wait_modifiers_released(double timeout_s) = 0;
    // The modifiers physically down now, as a chord names them: Ctrl, Alt,
    // Shift, Win, in that order.
    virtual QStringList held_modifiers() = 0;
    virtual bool capslock_state() = 0;
    // False when the toggle could not be injected.
    virtual bool set_capslock(bool on) = 0;

    virtual bool is_topmost(WindowId window) = 0;
    virtual void set_topmost(WindowId window, bool on) = 0;
    // Nothing removes the window's layering.
    virtual void set_window_alpha(WindowId window, std::optional<int> alpha) = 0;
    virtual void monitors_off() = 0;

    // Nothing when there is no text or its owner still renders it after `budget_s`.
    virtual std::optional<QString> clipboard_read_text(double budget_s) = 0;
    // True while the clipboard holds a report a transfer left there to be
    // wiped: never saved, never put back.
    virtual bool clipboard_holds_transfer() = 0;
    virtual bool clipboard_set_text(const QString& text) = 0;
    virtual std::uint32_t clipboard_sequence() = 0;
    virtual bool clipboard_wait_commit(std::uint32_t sequence_before, double timeout_s) = 0;

    // Nothing for zero or less.
    virtual void sleep(double seconds) = 0;
    // Monotonic time, for the timing marks.
    virtual std::chrono::nanoseconds now() = 0;
};

}  // namespace tessal::features
