#pragma once

#include "core/editor_turn.h"
#include "core/hotkeys.h"  // HotkeyCallback
#include "core/keys_to.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/ps_state.h"
#include "features/dictation/hotkey_table.h"
#include "features/dictation/route.h"
#include "features/dictation/window_info.h"
#include "features/editions/browser_login.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tessal::platform {
class Os;
}

namespace tessal::core {
struct ClipboardLook;
class Clipboard;
class Config;
class ConfigSnapshot;
class Input;
class JobRunner;
class Notifier;
class Windows;
}  // namespace tessal::core

namespace tessal::features {

class JsonStateStore;

// Executables of Epic Hyperspace's own client: Hyperdrive, and the classic
// client's versioned EpicD<version>.exe (see is_epic_process).
inline const QStringList EPIC_PROCESSES{QStringLiteral("hyperdrive.exe"), QStringLiteral("epicd*.exe")};
// Whether a lower-case executable name is one of EPIC_PROCESSES (a trailing
// "*.exe" entry matches any name with that beginning).
bool is_epic_process(const QString& exe);

using ps::PS_TITLE_FALLBACKS;
using platform::ProcessId;
using platform::WindowId;

// The desktop the dictation keys act on: the program's own window, input and
// clipboard services, and the Os clock (virtual in tests).
struct DictationServices {
    platform::Os& os;
    core::Windows& windows;
    core::Input& input;
    core::Clipboard& clipboard;
    // Whether the clipboard, as seen, holds a report a transfer left there to
    // be wiped (the janitor's question): never saved, never put back.
    std::function<bool(const core::ClipboardLook&)> holds_transfer{};
    // Whose turn it is in the editor: the editor keys wait for a transfer
    // pressed before them; none: nothing to wait for.
    core::EditorTurn* editor_turn = nullptr;
};

// A hotkey as it was pressed: the modifiers of the chord as the hook matched
// it at its key event, so a job that runs later decides by what the user
// pressed and not by what they hold by then.
struct KeyPress {
    int mods = 0;  // core MOD_* bits
    // The window in front at the press: what the user aimed the key at, though
    // the job runs after keys queued before it moved the front.
    platform::WindowId front = 0;
    // The transfers running or waiting at the press, which an editor key waits for.
    std::optional<core::EditorTurn::Place> turn{};
};

// One hotkey as bindings() hands it to the application's registration.
struct DictationBinding {
    QString id;
    QString key;  // [Hotkeys] key
    QString group;
    core::HotkeyCallback callback;
};

// Optional hooks, each called on the job's thread; a throwing one is logged
// and passed over.
struct DictationHooks {
    std::function<void(const Route&)> on_route;
    std::function<void(const QString& site)> on_site_changed;
    std::function<void(const WindowInfo&)> on_window_info;
    // The browser login module's launcher; empty: the module's own, looked up
    // at first use.
    BrowserLauncher browser_login;
    // The PowerScribe watcher's state, for the sign-off's evidence that the
    // report was signed; empty: the watcher is not running.
    std::function<ps::PSState()> ps_state;
};

// The dictation, PACS, Epic, site, browser and window-utility hotkeys. Each
// key finds its target (the editor by the one editor rule, the viewer and Epic
// by theirs), takes it in front when it already is and activates it only
// otherwise, and sends its keys through one targeted key sequence that checks
// the front and the held modifiers before every chord; the route and the tip
// say what that sequence did. Settings are read afresh at every key. The key
// methods run on the job runner's dictation worker, one at a time (the
// browser keys on the pipeline worker); no log line carries a password,
// clipboard text or a clinical window's caption.
class DictationActions {
public:
    // Chooses the current site from the state store (loaded here) and the
    // settings; touches no window.
    DictationActions(core::Config& cfg, std::shared_ptr<core::Notifier> notifier, core::JobRunner& jobs,
                     std::function<QString()> pacs_type, std::shared_ptr<JsonStateStore> state_store,
                     DictationServices services, DictationHooks hooks = {});
    DictationActions(const DictationActions&) = delete;
    DictationActions& operator=(const DictationActions&) = delete;

    // Every HOTKEY_TABLE row whose group the running edition ships; each
    // callback reads the held modifiers and submits its method as a job named
    // after the binding id.
    std::vector<DictationBinding> bindings();
    // Whether this build carries the browser login module's launcher.
    bool launches_browsers() { return static_cast<bool>(browser_launcher()); }
    // Runs the method a HOTKEY_TABLE row names on the calling thread, as
    // pressed with `press`; false for a name no row has.
    bool run(QStringView method, KeyPress press = {});

    // Editor keys.
    Route ps_prev_field();
    Route ps_next_field();
    Route ps_sign();
    Route ps_record_toggle();
    Route ps_delete_word();
    Route ps_end_of_line();
    Route ps_undo();
    Route capslock();
    // F12 as pressed (run's press): with Ctrl, the sign-off.
    Route f12_router();
    Route sign_off_and_advance();
    // PACS keys.
    Route pacs_measure();
    Route pacs_arrow();
    Route pacs_window1();
    Route pacs_window2();
    Route pacs_window3();
    Route pacs_ctrl_k();
    Route pacs_ctrl_alt_k();
    // Epic keys.
    Route epic_open_pdf();
    Route epic_approve();
    Route epic_search();
    // Password sites and browser launchers.
    Route site_password();
    Route site_toggle();
    Route browser_chrome();
    Route browser_brave();
    Route browser_edge();
    // Window utilities.
    std::optional<WindowInfo> window_info();
    Route always_on_top();
    Route monitors_off();
    Route transparent();
    Route opaque();

    // Building blocks: the editor or the viewer in front, else activated; the
    // window that now takes its keys.
    std::optional<ps::TargetWindow> activate_powerscribe(std::optional<double> timeout_s = std::nullopt);
    std::optional<ps::TargetWindow> activate_pacs(std::optional<double> timeout_s = std::nullopt);
    bool ps_is_foreground();
    bool pacs_is_foreground();
    Route send_to_powerscribe(const QString& keys, const QString& key_name);
    Route send_to_pacs(const QString& keys, const QString& key_name, bool chord);

    QStringList site_names() const;
    QString site() const;
    // Read from the settings at the moment it is needed; never kept.
    QString current_password() const;
    // The site actually selected: the first name when the given one is unknown.
    QString set_site(const QString& site);

private:
    struct PacsTarget {
        QString label;
        ps::WindowRule rule;
    };
    // The detected PACS type, lower-cased; blank (Sectra) when it cannot be read.
    QString pacs_type_word();
    PacsTarget pacs_target();
    ps::EditorRule editor_rule();
    // [PowerScribe] ActivateTimeout, and a [PACS] wait or count, as read.
    double activate_timeout();
    qint64 pacs_whole(QStringView key);
    // Each candidate once, all of them within timeout_s together; the first
    // that came to the front.
    std::optional<ps::TargetWindow> activate_first(const std::vector<ps::TargetWindow>& candidates, double timeout_s);
    // The editor's keys go to any window of the editor in front; the viewer's
    // to any of the viewer's.
    core::KeysTarget editor_keys_target(const ps::TargetWindow& editor, const ps::EditorRule& rule);
    core::KeysTarget viewer_keys_target(const ps::TargetWindow& viewer, const ps::WindowRule& rule);
    // Sends through the one key sequence and writes what went out into the
    // route; a failure becomes the route's detail and the tip (target `none`
    // when nothing went out). True when every chord reached the target.
    bool send_keys(const core::KeysTarget& target, std::span<const core::KeyStep> steps, Route& route,
                   const QString& target_label, const core::KeysBudget& budget = {});
    bool send_keys(const core::KeysTarget& target, std::initializer_list<core::KeyStep> steps, Route& route,
                   const QString& target_label, const core::KeysBudget& budget = {}) {
        return send_keys(target, std::span<const core::KeyStep>(steps.begin(), steps.size()), route, target_label,
                         budget);
    }
    // Waits for the user to let go of every modifier. When one is still down
    // whatever is typed next would merge with it: then tips and returns the
    // finished route of a key that sent nothing.
    std::optional<Route> refuse_while_modifiers_held(const QString& key);
    // Waits, within a bound, for the transfers pressed before this key to be
    // done with the editor (the paste read by it): what they ended with.
    core::EditorTurn::Wait wait_editor_turn();
    // What the F12 did, in order of the evidence's strength.
    enum class SignEvidence { signed_report, not_signed, no_answer };
    // The watcher's word: the study open at the press closed as signed
    // (final or pending) within the log's lag, and no other study came first.
    SignEvidence watched_sign(const ps::PSState& before, bool answered);
    // Where the watcher cannot see: through a settle long enough for a
    // server's answer no window of the editor's process came up that was not
    // there before the F12, the report window stayed in front and answered.
    SignEvidence screen_sign(const ps::TargetWindow& editor, const std::vector<WindowId>& before, bool answered);
    std::vector<WindowId> windows_of(ProcessId process);
    std::optional<ps::PSState> ps_state();
    // The first window of Epic's own client (is_epic_process) whose caption
    // holds [Epic] Title; a browser page or another program's window carrying
    // the word is never Epic.
    std::optional<ps::TargetWindow> find_epic();
    // Epic found and brought in front; else the tip "Hyperspace not found".
    std::optional<ps::TargetWindow> epic_in_front();
    Route browser(const QString& kind);
    // The browser login module's launcher; empty where the build has none.
    BrowserLauncher browser_launcher();
    void tip(const QString& text);
    // The process of the window in front; 0 when none.
    ProcessId front_process();
    void sleep(double seconds);

    // Timing of the key being handled.
    void mark(const QString& label = {});
    void reset_timing();
    // Logs the route line and calls on_route; timed routes take the key's timing.
    Route finish(Route route, bool timed = true);
    void enqueue(const HotkeyRow& row);

    core::Config& cfg_;
    std::shared_ptr<core::Notifier> notifier_;
    core::JobRunner& jobs_;
    std::function<QString()> pacs_type_;
    std::shared_ptr<JsonStateStore> state_store_;
    DictationServices desk_;
    DictationHooks hooks_;
    ps::EditorTargets editors_;
    core::KeysTo keys_;
    std::mutex launcher_mutex_;
    // A sign-off was pressed and has not ended: a sign key pressed meanwhile
    // (a bounce, an impatient second press) would sign the next patient.
    std::atomic<bool> signing_{false};
    bool launcher_looked_up_ = false;

    mutable std::mutex site_mutex_;  // the tray reads the site from the GUI thread
    QString site_;

    // Used by the dictation worker only.
    KeyPress press_;
    bool timing_ = false;
    std::chrono::nanoseconds timing_start_{0};
    std::chrono::nanoseconds timing_last_{0};
    QStringList steps_;
};

}  // namespace tessal::features
