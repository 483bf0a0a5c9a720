#pragma once

#include "app/compliance_runner.h"
#include "app/hub_factories.h"
#include "app/hotkey_wiring.h"
#include "app/hub_tables.h"
#include "core/compliance.h"
#include "core/hotkeys.h"
#include "ui/action_entry.h"
#include "powerscribe/feed_hold.h"
#include "ui/menu_item.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCoreApplication;
class QObject;
class QTimer;

namespace tessal::platform {
class Os;
}
namespace tessal::core {
class AuditTrail;
class Browsers;
class Clipboard;
class ClipboardGate;
class Config;
class EditorTurn;
class HotkeyService;
class Input;
class JobRunner;
class Notifier;
class RegistryReader;
class Uia;
class Windows;
}  // namespace tessal::core
namespace tessal::ps {
class PSStateWatcher;
class EditorTargets;
class StateFeed;
class StudyKey;
struct PSEvent;
struct PSState;
}  // namespace tessal::ps
namespace tessal::features {
class AutoSync;
class ClipboardJanitor;
struct DetectResult;
class DictationActions;
class PaceTracker;
class TarvikPipelines;
class TessalPipelines;
}  // namespace tessal::features

namespace tessal::app {

class Bridge;
class HubUi;
class PacsDetector;
class RoundTripPort;
class StallMonitor;
class UpdateController;
struct TrayFacts;

// A thread that missed its deadline at shutdown may still use an object: it
// is handed here and never destroyed. GUI thread.
void keep_until_exit(std::shared_ptr<void> object);
// Whether anything was; the process then ends without running destructors.
bool objects_kept_until_exit();

// The application object of the tray application: owns every service,
// feature and window for the life of the process and is the one place where
// they are built and wired together. Other parts never hold it; they get the
// callables it hands out. Every field starts empty, start() fills them in
// order, and every method tolerates a field that is still empty. GUI thread,
// except the hooks and job bodies noted below.
class HubApp {
public:
    // The clock, threads and every OS facility come from `os`; the widgets
    // from `ui`. All three must outlive the object.
    HubApp(QCoreApplication& qapp, Bridge& bridge, platform::Os& os, HubUi& ui, HubFactories factories = {});
    // Stops what exists in the reverse of the start-up order, each step with
    // its own deadline, each failure logged and passed over.
    ~HubApp();
    HubApp(const HubApp&) = delete;
    HubApp& operator=(const HubApp&) = delete;

    // Log line, settings, services, features, hotkeys. What throws escapes
    // to the caller; the fields after the failing step stay empty.
    void start();

    // --- Hooks handed out (any thread) ---
    // The audit trail's record when there is one.
    void audit_event(const QString& event, const QString& outcome = QStringLiteral("ok"),
                     const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());
    // True when the hotkey service exists and not all hotkeys are enabled.
    bool hotkeys_paused() const;
    // The page's ready ping, on a feed connection's thread: handed to the
    // round trip when there is one; touches neither input nor the clipboard.
    void on_ready_ping(const std::string& study, const std::string& kind);
    // The work area that should host the toasts (GUI thread, cached 5 s).
    std::optional<QRect> toast_monitor();
    // The watcher listener: emits the bridge's psEvent.
    void on_ps_event_any_thread(const ps::PSEvent& event, const ps::PSState& state);

    // --- Job submitters: callables that submit the body and answer whether
    // the job runner accepted it; they log a submit that throws and never throw.
    std::function<bool()> submit_long(const QString& name, std::function<bool()> body,
                                      std::optional<core::BusyMessage> busy = std::nullopt);
    std::function<bool()> submit_bypass(const QString& name, std::function<bool()> body);
    // A report transfer as a long job: it holds the editor from the press on,
    // so a dictation key pressed after it waits for it (editor_turn).
    std::function<bool()> submit_transfer(const QString& name, std::function<bool()> body,
                                          std::optional<core::BusyMessage> busy = std::nullopt);
    // The body of a report transfer key and its action.
    std::function<bool()> transfer_body(TransferBody body);
    // A worksheet operation submitted on its lane (refused with tarvik_busy() where its row says).
    std::function<bool()> tarvik_job(const TarvikRow& row);
    // A dictation method submitted as a job of that name.
    std::function<bool()> dictation_job(const QString& job, const QString& method, bool long_job);

    // --- Job bodies (pipeline worker; each answers true on success) ---
    std::function<bool()> manual_forward(bool with_template = false, bool final_report = false);
    bool round_trip_send();
    bool manual_reverse();
    bool manual_reverse_impression();
    bool manual_reverse_anyway();
    bool integrate();
    // The open study's round trip is superseded; errors are logged.
    void cancel_round_trip(const QString& reason);
    // The worksheet capture key: pokes a waiting snip, else captures.
    void capture_cb();

    // --- Editor-tool producers (pipeline worker, as short jobs) ---
    // {ok, message, values: a list of [settings key, value] pairs}.
    features::DetectResult editor_detect();
    QString editor_test_read(const QMap<QString, QString>& values);
    QStringList editor_probe();
    // Check my setup: {summary, lines, levels}, its lines also logged.
    QVariantMap setup_check();
    // The Tessal AI window without activating it; 0 when there is none.
    std::uint64_t tessal_hwnd();

    // The cached result unless refresh; nothing before the settings exist.
    // Runs the checks on the calling thread: never call it with refresh on the
    // GUI thread (a year's audit trail takes seconds to verify).
    std::optional<core::ChecksResult> run_compliance_checks(bool refresh = true);
    using ComplianceThen = ComplianceRunner::Then;
    // GUI thread: runs the checks on a thread of their own unless a run is under
    // way; `then` runs on the GUI thread with the result once it is there, and
    // the tray menu is rebuilt.
    void start_compliance_checks(ComplianceThen then = {});
    bool compliance_running() const { return compliance_.running(); }
    // The feed's error text; empty when it listens or is off.
    QString state_server_error() const;

    // The badge text beside the pace timer's AUTO mark.
    void update_auto_status();

    // --- Hotkey table, action table, tray menu ---
    // The modules this run has: the worksheet and sync modules built, the
    // browser launcher found.
    features::BuiltModules modules_here() const;
    // The rows of planned_hotkeys this run can register, with their callbacks;
    // a key for another PACS type is left out.
    std::vector<HotkeyTableRow> hotkey_table();
    std::vector<core::HotkeyFailure> register_hotkeys();
    // Binding id -> callable, for dict.undo and dict.capslock.
    std::map<QString, core::HotkeyCallback> own_process_callbacks();
    const ui::ActionTable& actions();
    // Runs an action by key as the interface does, never throwing.
    ui::ActionResult act(const QString& key, const ui::ActionArgs& args = {});
    ui::Menu tray_sections();
    void rebuild_tray_menu();
    QString status_line() const;
    QString compliance_line() const;
    void refresh_tray_tooltip();
    void on_busy(bool busy);

    // --- Update glue ---
    // The version given with --updated-from, before start.
    void set_updated_from(std::optional<QString> version) { updated_from_ = std::move(version); }
    // After the UI is up: the updated notice, then the checker where this copy
    // updates itself.
    void start_updater();
    // {enabled, status, ready}
    QVariantMap update_state() const;
    void check_for_update();
    void apply_update();

    // --- GUI-thread actions ---
    // The settings file read again and applied to what runs.
    void reload_settings();
    // Leaves the event loop with code 0, without asking the windows to close.
    void exit();
    void set_paused(bool paused);
    void set_autosync(bool on);
    void show_page(const QString& key);
    void open_audit();
    void open_log();
    void open_config();
    // Opens a file or folder in its program; a failure is logged and said in
    // a toast with the path, since nothing else on screen shows it.
    void open_in_shell(const QString& path, const QString& what, const QString& log_line);
    void show_orbell_widget();
    void toggle_orbell_widget();
    void kill_legacy();

    // --- UI, timers, notices, shutdown (GUI thread) ---
    // The widgets over the services, the bridge's slots, the four timers.
    void start_ui();
    // The start-up toasts, the compliance run and the "started" line.
    void announce();
    // A warning naming the values the last settings load refused, if any.
    void announce_refused_settings();
    // The start-up compliance toasts and audit event, once the result is there.
    void announce_compliance(const core::ChecksResult& result);
    // GUI thread: the first record this run could not write is told at once,
    // and the checks run again so the tray and the pages stop calling the
    // trail intact.
    void on_first_lost_record(const QString& reason);
    // Timers stopped, the shutdown audited, then every service and widget
    // stopped in order, each under its deadline; idempotent.
    void shutdown();
    bool shutting_down() const { return shutting_down_; }
    // The Windows session ends: the shutdown leaves the tray icon to go with
    // the shell (taking it away can keep the sign-out waiting for seconds).
    void session_ends() { session_ending_ = true; }
    bool session_ending() const { return session_ending_; }
    // A thread missed its deadline at shutdown: the objects stay alive.
    bool kept_alive() const { return keep_alive_; }
    void on_ps_event_gui(const ps::PSEvent& event, const ps::PSState& state);
    void on_site_changed(const QString& site);
    void poll_pacs();
    void poll_legacy();
    // The executable to start after shutdown, when an update was applied.
    QString restart_exe() const;
    // The replaced version's executable, started when restart_exe does not start.
    QString restart_fallback() const;

    // --- Fields (null while empty) ---
    platform::Os& os() const { return os_; }
    // Context of the calls posted to the GUI thread.
    QObject* gui_context() const { return gui_.get(); }
    Bridge& bridge() const { return bridge_; }
    HubUi& ui() const { return ui_; }
    core::Config* cfg() const { return cfg_.get(); }
    const QStringList& imported() const { return imported_; }
    core::Input* input() const { return input_.get(); }
    core::Windows* windows() const { return windows_.get(); }
    core::Clipboard* clipboard() const { return clipboard_.get(); }
    core::RegistryReader* registry() const { return registry_.get(); }
    ps::StudyKey* study_key() const { return study_key_.get(); }
    // The study a send holds the state feed to while its page reads.
    ps::FeedHold* feed_hold() const { return feed_hold_.get(); }
    core::AuditTrail* audit() const { return audit_.get(); }
    core::ClipboardGate* gate() const { return gate_.get(); }
    features::ClipboardJanitor* janitor() const { return janitor_.get(); }
    core::Browsers* browsers() const { return browsers_.get(); }
    ps::EditorTargets* editors() const { return editors_.get(); }
    std::shared_ptr<core::Notifier> notifier() const { return notifier_; }
    core::JobRunner* jobs() const { return jobs_.get(); }
    core::EditorTurn* editor_turn() const { return editor_turn_.get(); }
    core::Uia* uia() const { return uia_.get(); }
    ps::PSStateWatcher* watcher() const { return watcher_.get(); }
    // A copy: a settings reload may replace the feed meanwhile.
    std::shared_ptr<ps::StateFeed> server() const;
    std::optional<std::int64_t> server_port() const;
    core::HotkeyService* hotkeys() const { return hotkeys_.get(); }
    PacsDetector* pacs() const { return pacs_.get(); }
    StallMonitor* stall_monitor() const { return stall_monitor_.get(); }
    features::TessalPipelines* tessal() const { return tessal_.get(); }
    RoundTripPort* round_trip() const { return round_trip_.get(); }
    features::AutoSync* autosync() const { return autosync_.get(); }
    features::TarvikPipelines* tarvik() const { return tarvik_.get(); }
    features::DictationActions* dictation() const { return dictation_.get(); }
    features::PaceTracker* tracker() const { return tracker_.get(); }
    std::optional<core::ChecksResult> compliance() const { return compliance_.last(); }
    bool quitting() const { return quitting_; }
    UpdateController* updater() const { return updater_.get(); }
    QStringList legacy() const { return legacy_; }

    // The detected PACS type; blank without a detector. Any thread.
    QString pacs_type() const;

private:
    void timer(int period_ms, const char* name, std::function<void()> fn);
    void start_services();
    void start_state_server();
    void stop_state_server();
    void start_features();
    void stop_all();
    void note_manual_sync();
    std::function<bool()> tarvik_body(TarvikOp op);
    TrayFacts tray_facts() const;
    std::optional<QRect> lookup_toast_monitor();
    std::optional<ComplianceRunner::Inputs> compliance_inputs();
    ComplianceRunner::Hooks compliance_hooks();

    QCoreApplication& qapp_;
    Bridge& bridge_;
    platform::Os& os_;
    HubUi& ui_;
    HubFactories factories_;
    // Context of the calls posted to the GUI thread: they die with the object.
    std::unique_ptr<QObject> gui_;
    ComplianceRunner compliance_;

    std::shared_ptr<core::Config> cfg_;
    QStringList imported_;
    QString first_save_error_;  // the first run's save, said at announce
    std::unique_ptr<core::Input> input_;
    std::unique_ptr<core::Windows> windows_;
    std::unique_ptr<core::Clipboard> clipboard_;
    std::unique_ptr<core::RegistryReader> registry_;
    std::unique_ptr<core::Browsers> browsers_;
    std::unique_ptr<ps::EditorTargets> editors_;
    std::unique_ptr<ps::StudyKey> study_key_;
    std::unique_ptr<ps::FeedHold> feed_hold_ = std::make_unique<ps::FeedHold>();
    std::unique_ptr<core::AuditTrail> audit_;
    std::unique_ptr<core::ClipboardGate> gate_;
    std::unique_ptr<features::ClipboardJanitor> janitor_;
    std::shared_ptr<core::Notifier> notifier_;
    std::unique_ptr<core::EditorTurn> editor_turn_;
    std::unique_ptr<core::JobRunner> jobs_;
    std::unique_ptr<core::Uia> uia_;
    std::unique_ptr<ps::PSStateWatcher> watcher_;
    mutable std::mutex feed_mutex_;  // guards the three below, swapped whole by a reload
    std::shared_ptr<ps::StateFeed> feed_;
    std::optional<std::int64_t> server_port_;
    QString server_error_;  // the port could not be used at all
    std::unique_ptr<core::HotkeyService> hotkeys_;
    bool injection_listener_ = false;
    std::unique_ptr<PacsDetector> pacs_;
    std::unique_ptr<StallMonitor> stall_monitor_;
    std::unique_ptr<features::TessalPipelines> tessal_;
    std::unique_ptr<RoundTripPort> round_trip_;
    // What the feed's threads see of it: set once it is built, cleared before it goes.
    std::atomic<RoundTripPort*> ready_target_{nullptr};
    std::unique_ptr<features::AutoSync> autosync_;
    std::unique_ptr<features::TarvikPipelines> tarvik_;
    std::unique_ptr<features::DictationActions> dictation_;
    std::unique_ptr<features::PaceTracker> tracker_;

    std::optional<ui::ActionTable> actions_;
    std::optional<std::pair<std::chrono::nanoseconds, std::optional<QRect>>> toast_monitor_cache_;
    QStringList legacy_;
    bool quitting_ = false;
    std::vector<QPointer<QTimer>> timers_;
    bool legacy_warned_ = false;
    bool shutting_down_ = false;
    bool session_ending_ = false;
    bool keep_alive_ = false;
    std::atomic<bool> lost_record_told_{false};  // any thread
    std::optional<QString> updated_from_;
    std::unique_ptr<UpdateController> updater_;
};

}  // namespace tessal::app
