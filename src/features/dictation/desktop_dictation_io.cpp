/*
 * Adapts the dictation keys' desktop interface to the program's shared services. A call goes
 * straight to the window, input, clipboard or Os object given at construction, and its answer
 * comes back without being cached here. A few methods add something of their own: the age allowed
 * for the process list, the criteria of a window search, the names of held modifiers, the guard
 * around the transfer check and the skipping of empty sleeps. The object keeps references to the
 * services, so they must outlive it.
 */
#include "features/dictation/desktop_dictation_io.h"

#include "core/clipboard.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/windows.h"

#include <chrono>
#include <cstdint>

namespace tessal::features {

DesktopDictationIO::DesktopDictationIO(platform::Os& os, core::Windows& windows, core::Input& input,
                                       core::Clipboard& clipboard, TransferCheck holds_transfer)
    : os_(os), windows_(windows), input_(input), clipboard_(clipboard), holds_transfer_(std::move(holds_transfer)) {}

// Accepts a process snapshot up to two seconds old, which suits frequent checks; a program started
// or ended within that time may be reported wrongly.
std::set<QString> DesktopDictationIO::running_process_names() {
    return windows_.running_process_names_cached(2.0);
}

// An allowed age of zero asks for a new snapshot, for callers that must see a program that has
// just started or ended.
std::set<QString> DesktopDictationIO::running_process_names_fresh() {
    return windows_.running_process_names(0.0);
}

std::optional<WindowId> DesktopDictationIO::find_window(const QString& title_fragment, const QStringList& processes,
                                                        bool unowned_only) {
    // The regex and exact title stay blank, which the query treats as no criterion, so the
    // fragment, the process names and the owner flag decide the match.
    core::FindWindowQuery query;
    query.title_fragment = title_fragment;
    query.processes = processes;
    query.unowned_only = unowned_only;
    return windows_.find_window(query);
}

std::vector<core::WindowEntry> DesktopDictationIO::enum_windows() {
    return windows_.enum_windows();
}

bool DesktopDictationIO::activate_window(WindowId window, double timeout_s) {
    return windows_.activate_window(window, timeout_s);
}

bool DesktopDictationIO::wait_input_ready(WindowId window, double timeout_s) {
    return windows_.wait_input_ready(window, timeout_s);
}

WindowId DesktopDictationIO::foreground() {
    return windows_.foreground();
}

QString DesktopDictationIO::window_title(WindowId window) {
    return windows_.window_title(window);
}

QString DesktopDictationIO::window_process_name(WindowId window) {
    return windows_.window_process_name(window);
}

ProcessId DesktopDictationIO::window_pid(WindowId window) {
    return windows_.window_pid(window);
}

QString DesktopDictationIO::window_class(WindowId window) {
    return windows_.window_class(window);
}

WindowId DesktopDictationIO::window_owner(WindowId window) {
    return windows_.window_owner(window);
}

ProcessId DesktopDictationIO::current_process_id() {
    return os_.processes().current_process_id();
}

// WM_CLOSE is a request: the window may ask the user first or stay open, so a caller that needs it
// gone has to check afterwards.
void DesktopDictationIO::close_window(WindowId window) {
    windows_.send_message(window, platform::kWmClose);
}

core::ChordSent DesktopDictationIO::send_keys_spec_pressed(const QString& spec) {
    return input_.send_keys_spec_pressed(spec);
}

bool DesktopDictationIO::send_key(int vk) {
    return input_.send_key(vk);
}

bool DesktopDictationIO::type_text(const QString& text) {
    return input_.type_text(text);
}

bool DesktopDictationIO::is_ctrl_down() {
    return input_.is_ctrl_down();
}

bool DesktopDictationIO::wait_modifiers_released(double timeout_s) {
    return input_.wait_modifiers_released(timeout_s);
}

QStringList DesktopDictationIO::held_modifiers() {
    // The top bit of the async key state means the key is down now; the low bit must not count.
    // 0x8001 gives true, 0x0001 gives false.
    const auto down = [this](int vk) {
        return (static_cast<std::uint16_t>(os_.input().async_key_state(vk)) & 0x8000) != 0;
    };
    QStringList held;
    if (down(core::VK_CONTROL)) {
        held << QStringLiteral("Ctrl");
    }
    if (down(core::VK_MENU)) {
        held << QStringLiteral("Alt");
    }
    if (down(core::VK_SHIFT)) {
        held << QStringLiteral("Shift");
    }
    // Either Windows key counts, and both held together still give a single "Win".
    if (down(core::VK_LWIN) || down(core::VK_RWIN)) {
        held << QStringLiteral("Win");
    }
    return held;
}

bool DesktopDictationIO::capslock_state() {
    return input_.capslock_state();
}

bool DesktopDictationIO::set_capslock(bool on) {
    return input_.set_capslock(on);
}

bool DesktopDictationIO::is_topmost(WindowId window) {
    return windows_.is_topmost(window);
}

void DesktopDictationIO::set_topmost(WindowId window, bool on) {
    windows_.set_topmost(window, on);
}

void DesktopDictationIO::set_window_alpha(WindowId window, std::optional<int> alpha) {
    windows_.set_window_alpha(window, alpha);
}

void DesktopDictationIO::monitors_off() {
    windows_.monitors_off();
}

// Passes on the text alone; whatever else the budgeted read reports is dropped here.
std::optional<QString> DesktopDictationIO::clipboard_read_text(double budget_s) {
    return clipboard_.read_with_budget(budget_s).text;
}

bool DesktopDictationIO::clipboard_holds_transfer() {
    // Without a check the answer is false and the clipboard is not even looked at; the order of
    // the two operands also keeps an empty function from being called, which would throw.
    return holds_transfer_ && holds_transfer_(clipboard_.look());
}

bool DesktopDictationIO::clipboard_set_text(const QString& text) {
    return clipboard_.set_text(text);
}

std::uint32_t DesktopDictationIO::clipboard_sequence() {
    return clipboard_.sequence();
}

// Take sequence_before from clipboard_sequence() ahead of the write; a number read afterwards may
// already include the change being waited for.
bool DesktopDictationIO::clipboard_wait_commit(std::uint32_t sequence_before, double timeout_s) {
    return clipboard_.wait_commit(sequence_before, timeout_s);
}

void DesktopDictationIO::sleep(double seconds) {
    // Zero and negative times return at once instead of reaching the clock.
    if (const auto span = core::saturating_ns(seconds); span.count() > 0) {
        os_.clock().sleep_for(span);
    }
}

// Monotonic time from the same clock that sleep() uses, so differences are meaningful but the
// value is no time of day.
std::chrono::nanoseconds DesktopDictationIO::now() {
    return os_.clock().monotonic();
}

}  // namespace tessal::features
