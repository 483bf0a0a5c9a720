#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {

struct ParsedSpec;

// Runs on the dispatcher thread; it only queues work (a job) and returns.
using HotkeyCallback = std::function<void()>;

// Inside a hotkey callback: the modifiers (MOD_* bits) of the chord as it was
// matched at its key event, before anything the user pressed since. Nothing
// outside a callback or for a programmatic trigger.
std::optional<int> pressed_modifiers();

inline constexpr std::array<const char16_t*, 3> MODES = {u"auto", u"hook", u"passthrough-hook"};
inline constexpr int FIRST_NUMERIC_ID = 100;
inline constexpr int INJECT_IGNORE_MS = 200;
inline constexpr int LATENCY_WARN_MS = 25;
inline constexpr double REQUEST_TIMEOUT_S = 3.0;
// A virtual-key code with no key: pressed between a swallowed chord's modifier
// press and release so that Windows does not take a lone Win or Alt press.
inline constexpr int MASK_KEY = 0xFF;

// The public record of one registered hotkey.
struct Binding {
    QString id;
    QString spec;
    QString group;
    QString mode;  // as requested, one of MODES
    bool ok = false;  // in effect now
    QString reason;   // why not in effect, or the hook fall-back note
    bool enabled = true;  // neither its group nor all hotkeys are paused
    QString active_mode;  // "rhk", "hook", "passthrough-hook" or blank
    bool passthrough_when_own_process = false;
};

struct HotkeyFailure {
    QString id;
    QString spec;
    QString reason;
    friend bool operator==(const HotkeyFailure&, const HotkeyFailure&) = default;
};

struct HotkeyOptions {
    QString group;
    QString mode = QStringLiteral("auto");
    // Native chords are always swallowed; while a window of this program is in
    // front such a binding runs own_process_callback instead (when given), and a
    // hook binding lets the key through untouched.
    bool passthrough_when_own_process = false;
    HotkeyCallback own_process_callback;
    // Not blank: the chord may not be bound (a key every program needs, a chord
    // this program sends itself). Nothing is registered; the binding is kept as
    // a failure with this reason.
    QString refused;
};

// Every global hotkey of the program: native registration on a hidden
// message-only window (mode "auto"), or one low-level keyboard hook (modes
// "hook" and "passthrough-hook", and the fall-back of "auto"), installed only
// while a binding needs it. A hotkey thread owns the window, the registrations
// and the hook; a dispatcher thread runs the callbacks. Other threads reach the
// hotkey thread through a request queue and wait at most REQUEST_TIMEOUT_S.
class HotkeyService {
public:
    explicit HotkeyService(platform::Os& os);
    ~HotkeyService();  // stops
    HotkeyService(const HotkeyService&) = delete;
    HotkeyService& operator=(const HotkeyService&) = delete;

    void start();
    void stop();
    bool is_running() const;

    // True when the binding is in effect; replaces any binding of that id.
    // Throws std::invalid_argument for a mode outside MODES, and only then.
    bool register_hotkey(const QString& id, const QString& spec, HotkeyCallback callback, HotkeyOptions options = {});
    void unregister(const QString& id);

    void set_group_enabled(const QString& group, bool enabled);
    void set_all_enabled(bool enabled);
    bool group_enabled(const QString& group) const;
    bool all_enabled() const;

    std::vector<HotkeyFailure> failures() const;  // sorted by id
    std::vector<Binding> bindings() const;        // in registration order
    // Queues the callback as if the key had been pressed, whatever the
    // binding's state; false for an unknown id or while the service is not
    // running (nothing would run it).
    bool trigger(const QString& id);
    // Every chord this program may inject. A binding asked in mode "auto" that
    // takes() one of them is hooked instead of registered: the program's marked
    // injection passes the hook, while a registration would take it from the
    // window it was sent to. Bindings are re-evaluated when the list changes.
    void set_sent_chords(std::vector<ParsedSpec> chords);
    // The input layer's injection listener: this program is about to inject the
    // chord. The system's answer to it is dropped within INJECT_IGNORE_MS, for
    // a registered binding that takes() the chord only.
    void note_injection(const ParsedSpec& chord);
    // While a hotkey field captures a chord: no binding delivers anything to
    // an action, native registrations are lifted so the key reaches the field,
    // and the hook lets every key through. Everything is back once every handle
    // handed out is released (dropped, reset, or unwound by an exception).
    [[nodiscard]] std::shared_ptr<void> suspend_for_capture();
    bool hook_installed() const;
    QString hook_error() const;
    int ignored_injections() const;
    // How often the dispatcher woke and found nothing to run: what idle hotkeys cost.
    int idle_wakes() const;
    QString describe_modes() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;  // shared with the two threads
};

}  // namespace tessal::core
