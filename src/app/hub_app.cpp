/*
 * Builds the program's services and features in dependency order, connects them, and takes them
 * down again. start() loads the settings, then brings up services, features, hotkeys, UI and
 * updater, each step using what the earlier ones created. At run time a hotkey or menu action goes
 * through a submitter into the job runner, whose threads call the feature objects; results for the
 * screen return to the GUI thread. Settings are read from cfg_, which reload_settings refreshes in
 * place before passing changes on. Feature objects may be null, so methods check before use.
 */
#include "app/hub_app.h"

#include "app/action_table.h"
#include "app/bridge.h"
#include "app/hub_ui.h"
#include "app/legacy_cutover.h"
#include "app/pacs_detector.h"
#include "app/round_trip_port.h"
#include "app/settings_load.h"
#include "app/stall_monitor.h"
#include "app/tray_menu.h"
#include "app/update_controller.h"
#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/clipboard_gate.h"
#include "core/config.h"
#include "core/config_template.h"
#include "core/edition.h"
#include "core/input.h"
#include "core/editor_turn.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/paths.h"
#include "core/registry_reader.h"
#include "core/shipped_settings.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/dictation/dictation_actions.h"
#include "features/editions/auto_sync.h"
#include "features/editions/tarvik_pipelines.h"
#include "features/orbell/pace_tracker.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/editor_tools.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/report_window.h"
#include "features/tessal/setup_check.h"
#include "platform/os.h"
#include "platform/clock.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/state_feed.h"
#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"
#include "ui/detect_answer.h"
#include "ui/error_text.h"
#include "ui/screen_area.h"
#include "ui/ui_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QVariantList>

#include <algorithm>
#include <exception>
#include <limits>
#include <set>

namespace tessal::app {

namespace {

using namespace std::chrono_literals;

// How long toast_monitor reuses its last answer, a failed lookup included.
constexpr auto TOAST_MONITOR_TTL = 5s;
constexpr auto FEED_READY_WAIT = 1000ms;
constexpr auto JOBS_STOP_WAIT = 1000ms;

void app_log(const QString& message) { core::log(QStringLiteral("app"), message); }

QString current_error() { return ui::error_text(std::current_exception()); }

QString app_name() { return QString::fromUtf16(core::APP_NAME); }

// Moves each owner into a shared_ptr<void>, which remembers the deleter of the real type. The
// fields are empty afterwards, so the hub's own destruction no longer touches the objects.
template <class... T>
void keep_for_good(T&... fields) {
    (keep_until_exit(std::shared_ptr<void>(std::move(fields))), ...);
}

// Never destroyed, not even at exit; what it holds stays reachable, so a leak
// checker does not count it as lost.
std::vector<std::shared_ptr<void>>& kept_objects() {
    static auto* const kept = new std::vector<std::shared_ptr<void>>;
    return *kept;
}

}  // namespace

// Empty owners are skipped, so objects_kept_until_exit() tells of real objects and not of fields
// that were never filled.
void keep_until_exit(std::shared_ptr<void> object) {
    if (object) {
        kept_objects().push_back(std::move(object));
    }
}

bool objects_kept_until_exit() { return !kept_objects().empty(); }

// compliance_hooks() takes a guarded pointer to gui_, so gui_ has to be constructed before
// compliance_; otherwise the hooks would hold null and refuse to submit a run.
HubApp::HubApp(QCoreApplication& qapp, Bridge& bridge, platform::Os& os, HubUi& ui, HubFactories factories)
    : qapp_(qapp),
      bridge_(bridge),
      os_(os),
      ui_(ui),
      factories_(factories.with_defaults()),
      gui_(std::make_unique<QObject>()),
      compliance_(compliance_hooks()),
      editor_turn_(std::make_unique<core::EditorTurn>(os.clock())) {}

// shutdown() comes first: stop_all() frees the objects or keeps them according to keep_alive_, so
// that must be settled by then.
HubApp::~HubApp() {
    shutdown();
    stop_all();
}

// Either hands the objects over for the rest of the process or destroys them, users before what
// they use. A field added to the hub needs a place in both lists if a thread may still use it.
void HubApp::stop_all() {
    if (keep_alive_) {
        // A thread that missed its deadline at shutdown may still use any of
        // these; they stay for the rest of the process.
        keep_for_good(updater_, tracker_, dictation_, tarvik_, autosync_, round_trip_, tessal_, stall_monitor_, pacs_,
                      hotkeys_, watcher_, uia_, jobs_, editor_turn_, janitor_, gate_, audit_, study_key_, editors_, browsers_,
                      registry_, clipboard_, windows_, input_, cfg_, notifier_);
        return;
    }
    // Objects go in the reverse order too: nothing is destroyed before what uses it.
    updater_.reset();
    tracker_.reset();
    dictation_.reset();
    tarvik_.reset();
    autosync_.reset();
    // on_ready_ping reads this pointer without owning the object, so it is cleared before the
    // object goes.
    ready_target_.store(nullptr);
    round_trip_.reset();
    tessal_.reset();
    stall_monitor_.reset();
    pacs_.reset();
    hotkeys_.reset();
    watcher_.reset();
    uia_.reset();
    jobs_.reset();
    janitor_.reset();
}

// ---------------------------------------------------------------- start-up

void HubApp::start() {
    const auto& env = os_.environment();
    app_log(QStringLiteral("%1 %2 starting (frozen=%3, app dir %4)")
                .arg(app_name(), QString::fromUtf16(core::APP_VERSION),
                     core::is_frozen(env) ? QStringLiteral("true") : QStringLiteral("false"), core::app_dir(env)));
    // The rest of start() relies on cfg_. Features come before register_hotkeys(), since the
    // callbacks are taken from the live feature objects, and services before both, since features
    // submit to the job runner.
    LoadedConfig loaded = load_config(os_);
    cfg_ = std::move(loaded.cfg);
    imported_ = std::move(loaded.imported);
    first_save_error_ = std::move(loaded.save_error);
    start_services();
    start_features();
    register_hotkeys();
    start_ui();
    start_updater();
    announce();
}

// The order follows the constructor arguments: Windows needs Input, Clipboard and Browsers need
// Windows. The factories receive the whole hub, so what they read from it has to be set before
// their line.
void HubApp::start_services() {
    input_ = std::make_unique<core::Input>(os_);
    windows_ = std::make_unique<core::Windows>(os_, *input_);
    clipboard_ = std::make_unique<core::Clipboard>(os_, windows_.get());
    registry_ = std::make_unique<core::RegistryReader>(os_.registry());
    browsers_ = std::make_unique<core::Browsers>(os_, *windows_);
    editors_ = std::make_unique<ps::EditorTargets>(*windows_);
    study_key_ = std::make_unique<ps::StudyKey>(os_);

    clipboard_->set_fast_read(cfg_->on(u"Tarvik", u"FastClipRead"));
    clipboard_->set_privacy_formats(true);

    audit_ = factories_.audit(*this);
    gate_ = factories_.gate(*this);
    janitor_ = factories_.janitor(*this);

    // The notifier calls back for the toast's monitor and the busy state. Both can happen before
    // start_ui(), which is why on_busy checks for a tray and lookup_toast_monitor for its
    // services.
    notifier_ = ui_.make_notifier([this] { return toast_monitor(); }, [this](bool busy) { on_busy(busy); });
    cfg_->set_notifier(notifier_);

    // Started ahead of the watcher, the state server and the hotkeys, so that work they cause
    // finds a running job runner.
    jobs_ = factories_.jobs(*this);
    jobs_->start();

    // Loading the automation client happens on first use: the warm-up's own
    // thread pays for it, so the first transfer does not.
    uia_ = std::make_unique<core::Uia>(os_, *windows_);
    // A failed warm-up is logged and start-up goes on; uia_ stays set.
    try {
        uia_->warm_up();
    } catch (...) {
        app_log(QStringLiteral("UIA warm-up skipped: ") + current_error());
    }

    watcher_ = factories_.watcher(*this);
    // The listener is added before the watcher starts, so events from its first moments are not
    // missed.
    watcher_->add_listener(QStringLiteral("app"),
                           [this](const ps::PSEvent& event, const ps::PSState& state) { on_ps_event_any_thread(event, state); });
    watcher_->start();

    start_state_server();

    hotkeys_ = factories_.hotkeys(*this);
    // The listener captures this raw pointer and is keyed by it, so it has to be removed from
    // input_ before hotkeys_ is destroyed. It tells the hotkey service which chords the program
    // itself has sent.
    core::HotkeyService* service = hotkeys_.get();
    input_->add_injection_listener(service, [service](const core::ParsedSpec& chord) { service->note_injection(chord); });
    injection_listener_ = true;
    hotkeys_->start();

    pacs_ = factories_.pacs(*this);

    stall_monitor_ = factories_.stall_monitor(*this);
    stall_monitor_->start();
}

// Ends in one of three states: switched off (no feed, no port, no error), refused (no feed, but
// the port and an error), or a feed with its port. reload_settings compares the stored port with
// the wanted one, so a refused port is stored too: an unchanged bad value does not warn again on
// each reload.
void HubApp::start_state_server() {
    if (!cfg_->on(u"Tessal", u"SyncServer")) {
        std::lock_guard lock(feed_mutex_);
        feed_.reset();
        server_port_.reset();
        server_error_.clear();
        return;
    }
    const std::int64_t port = static_cast<std::int64_t>(cfg_->number(u"Tessal", u"SyncPort"));
    // The range is checked on the wide integer, before the cast to 16 bits. 70000, for example,
    // would become 4464 in the cast.
    if (port < 1 || port > 65535) {
        // A number that does not fit would wrap into another port, and 0 would
        // listen on any port at all.
        const QString error = QStringLiteral("port %1 is not a valid port").arg(port);
        {
            std::lock_guard lock(feed_mutex_);
            feed_.reset();
            server_port_ = port;
            server_error_ = error;
        }
        app_log(QStringLiteral("state server not started: ") + error);
        notifier_->notify(QStringLiteral("Tessal AI cannot follow PowerScribe here"),
                          QStringLiteral("Port %1 in TessalHub.ini is not a valid port number.").arg(port), u"warn");
        return;
    }
    // The cast cannot lose anything now: the port is between 1 and 65535.
    std::shared_ptr<ps::StateFeed> feed = factories_.state_feed(*this, static_cast<std::uint16_t>(port));
    {
        // The feed is published before it starts, and the lock is released before the start and
        // the wait below, so callers of server() are not held up by them.
        std::lock_guard lock(feed_mutex_);
        feed_ = feed;
        server_port_ = port;
        server_error_.clear();
    }
    feed->start();
    // Waits at most a second for the server to report, since a port already in use shows up only
    // once it has tried to listen. An error that comes later is not announced here, but
    // state_server_error() still reads it from the live server.
    feed->server().wait_ready(FEED_READY_WAIT);
    if (!feed->server().error().empty()) {
        notifier_->notify(QStringLiteral("Tessal AI cannot follow PowerScribe here"),
                          QStringLiteral("Port %1 is already in use, possibly by Tessal Hub in another Windows session. "
                                         "Sign the other user out, then restart Tessal Hub.")
                              .arg(port),
                          u"warn");
    }
}

// The feed is taken out of the field under the lock and stopped outside it, so a slow stop does
// not block server() or server_port(). Calling this with no feed only clears the fields.
void HubApp::stop_state_server() {
    std::shared_ptr<ps::StateFeed> feed;
    {
        std::lock_guard lock(feed_mutex_);
        feed = std::move(feed_);
        feed_.reset();
        server_port_.reset();
        server_error_.clear();
    }
    if (feed) {
        feed->stop();
    }
}

// Returns a shared owner, so the caller can go on using the feed even if a reload replaces it
// meanwhile.
std::shared_ptr<ps::StateFeed> HubApp::server() const {
    std::lock_guard lock(feed_mutex_);
    return feed_;
}

// Empty while the server is switched off. A refused port is returned as it was set, so a value
// here does not prove that a server is listening.
std::optional<std::int64_t> HubApp::server_port() const {
    std::lock_guard lock(feed_mutex_);
    return server_port_;
}

// With a feed, the error is asked of the live server, outside the lock; without one, it is the
// error that start_state_server stored, such as an invalid port.
QString HubApp::state_server_error() const {
    std::shared_ptr<ps::StateFeed> feed;
    {
        std::lock_guard lock(feed_mutex_);
        if (!feed_) {
            return server_error_;
        }
        feed = feed_;
    }
    return QString::fromStdString(feed->server().error());
}

void HubApp::start_features() {
    // The factories may return nothing, so each result is checked before use. The pipelines come
    // first, because the round trip is only built when they and the job runner exist.
    tessal_ = factories_.tessal(*this);
    if (tessal_) {
        // A raw pointer: editor_turn_ has to outlive tessal_, which stop_all() takes care of by
        // resetting tessal_ and leaving editor_turn_ in place.
        tessal_->editor_turn = editor_turn_.get();
    }
    if (core::feature_enabled(u"round_trip") && tessal_ && jobs_) {
        round_trip_ = factories_.round_trip(*this);
        // Published only once the object is complete, as a ready ping can arrive on another thread
        // from now on.
        ready_target_.store(round_trip_.get());
    }
    if (core::feature_enabled(u"autosync")) {
        autosync_ = factories_.autosync(*this);
        if (autosync_) {
            // Set before start(), so the service has its way to find the window from the first
            // run.
            autosync_->set_find_tessal([this] { return static_cast<platform::WindowId>(tessal_hwnd()); });
            autosync_->start();
        }
    }
    if (core::feature_enabled(u"tarvik")) {
        tarvik_ = factories_.tarvik(*this);
    }
    dictation_ = factories_.dictation(*this);
    tracker_ = factories_.tracker(*this);
    // Needs the tracker, so it comes last.
    update_auto_status();
}

// ---------------------------------------------------------------- hooks

void HubApp::audit_event(const QString& event, const QString& outcome, const nlohmann::ordered_json& fields) {
    // Goes on only for a real loss: there is a trail, the record failed, and the trail is switched
    // on. A failed record on a disabled trail is no loss.
    if (!audit_ || audit_->record(event, outcome, fields) || !audit_->enabled()) {
        return;
    }
    // exchange returns the old value, so if several threads lose records at once, exactly one gets
    // false and goes on to tell the user.
    if (lost_record_told_.exchange(true)) {
        return;
    }
    // Records come from workers too; what is shown happens on the GUI thread.
    QMetaObject::invokeMethod(
        gui_.get(), [this, reason = audit_->last_error()] { on_first_lost_record(reason); }, Qt::QueuedConnection);
}

// Loads the pointer once and works on that copy. Null means that the round trip is not running,
// and the ping is dropped.
void HubApp::on_ready_ping(const std::string& study, const std::string& kind) {
    if (RoundTripPort* round_trip = ready_target_.load()) {
        round_trip->on_ready(QString::fromStdString(study), QString::fromStdString(kind));
    }
}

// Without a hotkey service the answer is false: nothing has been paused.
bool HubApp::hotkeys_paused() const {
    return hotkeys_ && !hotkeys_->all_enabled();
}

// Runs on the watcher's side, so it touches no hub state and only passes the event on as a bridge
// signal.
void HubApp::on_ps_event_any_thread(const ps::PSEvent& event, const ps::PSState& state) {
    emit bridge_.psEvent(event, state);
}

QString HubApp::pacs_type() const {
    return pacs_ ? pacs_->type() : QString();
}

// Looking for windows is costly enough to reuse the answer, even an empty one. An answer from
// second 100 still serves at 104; at 105 the difference is no longer below the limit and the
// lookup runs again. The monotonic clock keeps changes of the system time out of this.
std::optional<QRect> HubApp::toast_monitor() {
    const auto now = os_.clock().monotonic();
    if (toast_monitor_cache_ && now - toast_monitor_cache_->first < TOAST_MONITOR_TTL) {
        return toast_monitor_cache_->second;
    }
    const auto answer = lookup_toast_monitor();
    toast_monitor_cache_ = std::make_pair(now, answer);
    return answer;
}

std::optional<QRect> HubApp::lookup_toast_monitor() {
    if (!windows_ || !cfg_) {
        return std::nullopt;
    }
    try {
        std::optional<platform::WindowId> window;
        // The report editor decides first; the PACS window is the second choice, tried only when
        // no editor is found.
        if (const auto editor = editors_->find(ps::EditorRule::from(*cfg_->snapshot()))) {
            window = editor->window;
        }
        if (!window && pacs_) {
            const QString type = pacs_->type();
            QStringList processes;
            if (type == u"velox") {
                processes << QStringLiteral("veloxviewer.exe");
            } else if (type == u"sectra" || type == u"impax" || type == u"intellispace") {
                // at() throws on a missing key, so this map needs an entry for each type the
                // condition above lets in.
                static const std::map<QString, QString> keys{{QStringLiteral("sectra"), QStringLiteral("SectraProcess")},
                                                             {QStringLiteral("impax"), QStringLiteral("ImpaxProcess")},
                                                             {QStringLiteral("intellispace"),
                                                              QStringLiteral("IntelliSpaceProcess")}};
                processes << cfg_->get(u"PACS", keys.at(type)).trimmed().toLower();
            } else if (type == u"other") {
                // Splits a comma list: "a.exe, ,B.exe" gives "a.exe", "" and "b.exe", and the
                // empty entry is removed below.
                for (const QString& name : cfg_->get(u"PACS", u"OtherProcess").split(u',')) {
                    processes << name.trimmed().toLower();
                }
            }
            // A blank setting leaves nothing in the list, and then no window search is made.
            processes.removeAll(QString());
            if (!processes.isEmpty()) {
                core::FindWindowQuery query;
                query.processes = processes;
                window = windows_->find_window(query);
            }
        }
        if (!window) {
            return std::nullopt;
        }
        return ui::screen_work_area_for_hwnd(*windows_, *window, ui_.screens());
    } catch (...) {
        // A toast without a known monitor is better than none, so a failed lookup counts as no
        // answer.
        app_log(QStringLiteral("toast monitor lookup failed: ") + current_error());
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- jobs

std::function<bool()> HubApp::submit_long(const QString& name, std::function<bool()> body,
                                          std::optional<core::BusyMessage> busy) {
    // The returned function answers whether the job was accepted, not how the body ended; the
    // body's own result is dropped. jobs_ is read at each call, so the function may be built
    // before the runner exists. An exception from submit is logged and counts as a refusal.
    return [this, name, body = std::move(body), busy] {
        try {
            if (!jobs_) {
                return false;
            }
            return jobs_->submit(name, [body] { body(); }, core::JobKind::Long, busy);
        } catch (...) {
            app_log(QStringLiteral("%1: submit failed: %2").arg(name, current_error()));
            return false;
        }
    };
}

// Like submit_long, but the press also takes a hold on the editor turn, which lasts until the
// transfer is over.
std::function<bool()> HubApp::submit_transfer(const QString& name, std::function<bool()> body,
                                              std::optional<core::BusyMessage> busy) {
    return [this, name, body = std::move(body), busy] {
        try {
            if (!jobs_) {
                return false;
            }
            // Taken at the press, so a key pressed next waits for this transfer
            // while its job still waits to begin; a refused job drops it.
            auto hold = std::make_shared<core::EditorTurn::Hold>(editor_turn_->hold());
            // The hold sits behind a shared pointer so that copies of the job share a single hold,
            // and releasing it in one releases it for all.
            return jobs_->submit(
                name,
                [body, hold] {
                    // After a normal end the hold is released at once, not whenever the runner
                    // discards the job. If the body throws, the release is skipped and the hold
                    // ends with the last copy of the job.
                    body();
                    *hold = core::EditorTurn::Hold();
                },
                core::JobKind::Long, busy);
        } catch (...) {
            app_log(QStringLiteral("%1: submit failed: %2").arg(name, current_error()));
            return false;
        }
    };
}

// For short actions that are submitted as Bypass instead of Long, and so carry no busy message.
std::function<bool()> HubApp::submit_bypass(const QString& name, std::function<bool()> body) {
    return [this, name, body = std::move(body)] {
        try {
            if (!jobs_) {
                return false;
            }
            return jobs_->submit(name, [body] { body(); }, core::JobKind::Bypass);
        } catch (...) {
            app_log(QStringLiteral("%1: submit failed: %2").arg(name, current_error()));
            return false;
        }
    };
}

// Failures stay in here: a problem in the auto-sync service must not stop the send that follows.
void HubApp::note_manual_sync() {
    if (!autosync_) {
        return;
    }
    try {
        autosync_->note_manual_sync();
    } catch (...) {
        app_log(QStringLiteral("note_manual_sync failed: ") + current_error());
    }
}

// Auto-sync is told and an open round trip cancelled before the send, whether or not the send then
// succeeds. The pastes below do it the other way round and cancel only after success.
std::function<bool()> HubApp::manual_forward(bool with_template, bool final_report) {
    return [this, with_template, final_report] {
        note_manual_sync();
        cancel_round_trip(QStringLiteral("a manual send"));
        return tessal_ && tessal_->forward(with_template, false, false, final_report);
    };
}

// Does not cancel the open study as manual_forward does, since this send belongs to the round trip
// itself. Without a round-trip object it falls back to a plain forward.
bool HubApp::round_trip_send() {
    note_manual_sync();
    if (round_trip_) {
        return round_trip_->send();
    }
    return tessal_ && tessal_->forward(false, false, true);
}

// If nothing was pasted, the open round trip stays alive, so its ready ping can still deliver the
// result.
bool HubApp::manual_reverse() {
    const bool pasted = tessal_ && tessal_->reverse();
    if (pasted) {
        // A later ready ping must not paste over what the user pasted and edited.
        cancel_round_trip(QStringLiteral("a manual paste"));
    }
    return pasted;
}

bool HubApp::manual_reverse_impression() {
    const bool pasted = tessal_ && tessal_->reverse_impression();
    if (pasted) {
        cancel_round_trip(QStringLiteral("a manual paste"));
    }
    return pasted;
}

bool HubApp::manual_reverse_anyway() {
    const bool pasted = tessal_ && tessal_->reverse_anyway();
    if (pasted) {
        cancel_round_trip(QStringLiteral("a manual paste"));
    }
    return pasted;
}

// Leaves auto-sync and an open round trip alone, unlike the manual sends and pastes.
bool HubApp::integrate() {
    return tessal_ && tessal_->integrate();
}

// An exception is logged and swallowed, because the callers are in the middle of a send or have
// just pasted.
void HubApp::cancel_round_trip(const QString& reason) {
    if (!round_trip_) {
        return;
    }
    try {
        round_trip_->cancel_open_study(reason);
    } catch (...) {
        app_log(QStringLiteral("round trip cancel failed: ") + current_error());
    }
}

// Translates a row of the transfer table into what its job runs. The hub's methods are called
// through this, so they look up the feature objects when the job runs and not when the table is
// built.
std::function<bool()> HubApp::transfer_body(TransferBody body) {
    switch (body) {
    case TransferBody::forward: return manual_forward();
    case TransferBody::forward_template: return manual_forward(true, false);
    case TransferBody::forward_final: return manual_forward(false, true);
    case TransferBody::reverse: return [this] { return manual_reverse(); };
    case TransferBody::reverse_impression: return [this] { return manual_reverse_impression(); };
    case TransferBody::reverse_anyway: return [this] { return manual_reverse_anyway(); };
    case TransferBody::integrate: return [this] { return integrate(); };
    case TransferBody::round_trip: return [this] { return round_trip_send(); };
    }
    // Reached only by a value outside the enum: a body that does nothing and answers false.
    return [] { return false; };
}

// One key with two meanings, decided at the press: during a capture it pokes the running one,
// otherwise it starts a new one.
void HubApp::capture_cb() {
    if (!tarvik_) {
        return;
    }
    try {
        if (tarvik_->capture_active()) {
            if (jobs_) {
                // Submitted as Bypass, because the capture it has to reach is itself a Long job.
                jobs_->submit(QStringLiteral("tvk.poke"), [t = tarvik_.get()] { t->poke_capture(); }, core::JobKind::Bypass);
            }
        } else if (jobs_) {
            jobs_->submit(QStringLiteral("capture"), [t = tarvik_.get()] { t->capture(); }, core::JobKind::Long);
        }
    } catch (...) {
        app_log(QStringLiteral("capture: submit failed: ") + current_error());
    }
}

std::function<bool()> HubApp::tarvik_body(TarvikOp op) {
    // The bodies keep this raw pointer, so jobs made from them must be finished before tarvik_ is
    // destroyed; if they might not be, stop_all() keeps the object instead.
    features::TarvikPipelines* t = tarvik_.get();
    if (t == nullptr) {
        return [] { return false; };
    }
    switch (op) {
    case TarvikOp::capture: return [t] { return t->capture(); };
    case TarvikOp::send: return [t] { return t->send(); };
    case TarvikOp::repaste: return [t] { return t->repaste(); };
    // Operations without a result of their own count as successful.
    case TarvikOp::toggle_mode: return [t] { t->toggle_mode(); return true; };
    case TarvikOp::run_case: return [t] { return t->run_case(); };
    case TarvikOp::grab_page: return [t] { return t->grab_page(); };
    case TarvikOp::toggle_batch: return [t] { t->toggle_batch(); return true; };
    case TarvikOp::clear: return [t] { t->clear_captures(); return true; };
    case TarvikOp::preview: return [t] { return t->preview_grab(); };
    }
    return [] { return false; };
}

// The submitter of one worksheet row; the capture key answers whether a job was submitted.
std::function<bool()> HubApp::tarvik_job(const TarvikRow& row) {
    // The row's lane picks the way into the job runner, and its op picks the body. The capture
    // lane does not use the op, because capture_cb chooses between starting and poking.
    const QString job = row.job.toString();
    switch (row.lane) {
    case TarvikLane::capture:
        // True tells that the key was handled; it does not depend on what capture_cb submitted.
        return [this] {
            capture_cb();
            return true;
        };
    case TarvikLane::bypass: return submit_bypass(job, tarvik_body(row.op));
    case TarvikLane::long_job:
        return submit_long(job, tarvik_body(row.op), row.busy ? std::optional(tarvik_busy()) : std::nullopt);
    }
    return [] { return false; };
}

// Both objects are checked at the press, so the function can be kept while a module is absent.
// Short methods run as Dictation jobs, long ones as Long.
std::function<bool()> HubApp::dictation_job(const QString& job, const QString& method, bool long_job) {
    return [this, job, method, long_job] {
        if (!jobs_ || !dictation_) {
            return false;
        }
        try {
            return jobs_->submit(job, [d = dictation_.get(), method] { d->run(method); },
                                 long_job ? core::JobKind::Long : core::JobKind::Dictation);
        } catch (...) {
            app_log(QStringLiteral("%1: submit failed: %2").arg(job, current_error()));
            return false;
        }
    };
}

// ---------------------------------------------------------------- editor tools

std::uint64_t HubApp::tessal_hwnd() {
    // Zero stands for no window, whether the module is missing, the window is not found or the
    // search throws. Callers need no error handling, but those that use the handle as a window
    // should test for zero.
    if (!tessal_) {
        return 0;
    }
    try {
        return static_cast<std::uint64_t>(tessal_->find_tessal_window().value_or(0));
    } catch (...) {
        return 0;
    }
}

features::DetectResult HubApp::editor_detect() {
    if (!cfg_ || !uia_) {
        return {.ok = false, .message = QStringLiteral("UI Automation is not available."), .values = {}};
    }
    return features::detect_binding(*cfg_->snapshot(), *uia_, static_cast<platform::WindowId>(tessal_hwnd()));
}

QString HubApp::editor_test_read(const QMap<QString, QString>& values) {
    if (!cfg_ || !uia_) {
        return QStringLiteral("UI Automation is not available.");
    }
    features::FormValues form;
    for (auto it = values.begin(); it != values.end(); ++it) {
        form[it.key()] = it.value();
    }
    // The product name is blank when there is no watcher or the watcher has not seen a product
    // yet.
    const QString product = watcher_ ? [&] {
        const auto p = watcher_->state().product;
        return p == ps::Product::none ? QString() : ps::product_name(p);
    }()
                                     : QString();
    // Tessal's own window is excluded, so the test read cannot take it for the report editor. With
    // no such window the set stays empty.
    std::set<platform::WindowId> exclude;
    if (const auto tessal = tessal_hwnd(); tessal != 0) {
        exclude.insert(static_cast<platform::WindowId>(tessal));
    }
    return features::test_read(*cfg_->snapshot(), *uia_, *editors_, form, product, exclude);
}

QStringList HubApp::editor_probe() {
    if (!uia_) {
        return {QStringLiteral("UI Automation is not available.")};
    }
    return features::probe(*uia_, 0, true);
}

QVariantMap HubApp::setup_check() {
    // Without settings, windows or automation there is nothing to check, and the map comes back
    // empty, without its usual keys.
    if (!cfg_ || !windows_ || !uia_) {
        return {};
    }
    features::setup_check::EnvOptions options;
    options.pipelines = tessal_.get();
    if (hotkeys_) {
        // Stays at its default without a hotkey service, so the check can tell that from a service
        // with no bindings.
        options.bindings = hotkeys_->bindings();
    }
    const std::shared_ptr<ps::StateFeed> feed = server();  // kept alive for the run
    options.server = feed ? &feed->server() : nullptr;
    auto env = features::setup_check::default_env(*cfg_, *windows_, *input_, *uia_, *editors_, clipboard_.get(),
                                                  std::move(options));
    const auto items = features::setup_check::run(env);
    const QString summary = features::setup_check::summary(items);
    app_log(features::setup_check::LOG_PREFIX + summary);
    QStringList lines;
    QStringList levels;
    // lines and levels are filled together, so the same index in both belongs to one item. The
    // full result goes to the log as well.
    for (const auto& item : items) {
        app_log(features::setup_check::LOG_PREFIX + item.line());
        lines << item.line();
        levels << item.level;
    }
    return {{QStringLiteral("summary"), summary}, {QStringLiteral("lines"), lines}, {QStringLiteral("levels"), levels}};
}

// ---------------------------------------------------------------- compliance

std::optional<ComplianceRunner::Inputs> HubApp::compliance_inputs() {
    // Collected afresh for each run, so the checks see the settings and the server as they are
    // now. Without settings there is no run.
    if (!cfg_) {
        return std::nullopt;
    }
    core::ChecksInputs inputs;
    inputs.registry = registry_.get();
    inputs.on_windows = factories_.on_windows;
    inputs.edition = core::current_edition();
    inputs.frozen = core::is_frozen(os_.environment());
    inputs.audit = audit_.get();
    inputs.audit_dir = core::audit_dir(os_.environment());
    // The stored port may be a refused one. 70000 fits an int and is passed on together with its
    // error; a negative number or one beyond the int range is left out, and the error alone tells
    // of it.
    if (const auto port = server_port(); port && *port >= 0 && *port <= std::numeric_limits<int>::max()) {
        inputs.server_port = static_cast<int>(*port);
    }
    inputs.server_error = state_server_error();
    inputs.settings_error = cfg_->load_error();
    inputs.settings_refused = cfg_->refused_values();
    // Before the updater exists, the same facts are worked out from the setup it would be given,
    // so the checks do not depend on its having started.
    inputs.updates = updater_ ? updater_->update_facts() : [this] {
        const UpdateSetup setup = update_setup(os_, *cfg_, updated_from_);
        return core::update_facts(os_.environment(), setup.packaged, setup.installed, setup.auto_update,
                                  setup.edition, setup.manifest_value);
    }();
    return ComplianceRunner::Inputs{cfg_->snapshot(), std::move(inputs)};
}

ComplianceRunner::Hooks HubApp::compliance_hooks() {
    // The GUI context lives as long as this object: a run that ends after it
    // is gone posts to nobody.
    QPointer<QObject> gui = gui_.get();
    return {
        .inputs = [this] { return compliance_inputs(); },
        .submit =
            [this, gui](std::function<void()> work) {
                // False tells the runner that the work was not taken: no job runner, no GUI
                // object, or a refusal by the job runner.
                return jobs_ && gui && jobs_->submit(QStringLiteral("compliance"), std::move(work), core::JobKind::Bypass);
            },
        .post = [gui](std::function<void()> fn) { QMetaObject::invokeMethod(gui.data(), std::move(fn), Qt::QueuedConnection); },
        .changed =
            [this] {
                // The tray menu shows the compliance line, so it is rebuilt along with the page.
                ui_.compliance_changed();
                rebuild_tray_menu();
            },
        .shutting_down = [this] { return shutting_down_; },
    };
}

std::optional<core::ChecksResult> HubApp::run_compliance_checks(bool refresh) {
    return compliance_.run(refresh);
}

void HubApp::start_compliance_checks(ComplianceThen then) {
    compliance_.start(std::move(then));
}

// ---------------------------------------------------------------- pace badge

void HubApp::update_auto_status() {
    // Chooses the text of the pace badge. With automatic counting off the status is cleared;
    // otherwise the product is tested before the log sources, so without a product it says that it
    // is waiting, even if no logs are known either.
    if (!tracker_) {
        return;
    }
    if (!tracker_->state().auto_count_enabled) {
        tracker_->set_auto_status(std::nullopt);
        return;
    }
    const std::optional<ps::PSState> state = watcher_ ? std::optional(watcher_->state()) : std::nullopt;
    if (!state || state->product == ps::Product::none) {
        tracker_->set_auto_status(QStringLiteral("Waiting for PowerScribe"));
    } else if (state->sources.isEmpty()) {
        tracker_->set_auto_status(QStringLiteral("PowerScribe logs not found"));
    } else {
        tracker_->set_auto_status(QStringLiteral("Watching PowerScribe"));
    }
}

// ---------------------------------------------------------------- hotkey table

features::BuiltModules HubApp::modules_here() const {
    // Describes the objects this run created, not what the build could offer. If the worksheet
    // factory returned nothing, its hotkeys are not planned at all.
    return {.tarvik = tarvik_ != nullptr,
            .autosync = autosync_ != nullptr,
            .browser_login = dictation_ && dictation_->launches_browsers()};
}

// The app:: is needed here and in the next two: without it the name would find the member itself.
std::vector<HotkeyTableRow> HubApp::hotkey_table() { return app::hotkey_table(*this); }

std::map<QString, core::HotkeyCallback> HubApp::own_process_callbacks() { return app::own_process_callbacks(*this); }

std::vector<core::HotkeyFailure> HubApp::register_hotkeys() { return app::register_hotkeys(*this); }

// ---------------------------------------------------------------- action table

const ui::ActionTable& HubApp::actions() {
    // Built on the first request and kept, so later calls return the same table.
    if (!actions_) {
        actions_ = build_action_table(*this);
    }
    return *actions_;
}

ui::ActionResult HubApp::act(const QString& key, const ui::ActionArgs& args) {
    ui::UiContext context;
    context.cfg = cfg_.get();
    // The context lives only for this call, so actions run from the tray go through the same path
    // as those from the UI.
    context.actions = actions();
    return context.act(key, args);
}

// ---------------------------------------------------------------- tray menu

TrayFacts HubApp::tray_facts() const {
    TrayFacts facts;
    facts.status_line = status_line();
    facts.compliance_line = compliance_line();
    facts.velox = pacs_type() == u"velox";
    facts.paused = hotkeys_paused();
    facts.tarvik = tarvik_ != nullptr;
    facts.batch_active = tarvik_ && tarvik_->batch_active();
    // Set only when the service exists, so that off can be told apart from not available.
    if (autosync_) {
        facts.autosync = autosync_->enabled();
    }
    facts.login = core::feature_enabled(u"login");
    facts.site = facts.login && dictation_ ? dictation_->site() : QString();
    facts.compliance = core::feature_enabled(u"compliance");
    // A widget that is visible but docked does not count as shown; toggle_orbell_widget goes by
    // the same test.
    facts.widget_shown = ui_.has_pace_widget() && ui_.pace_widget_visible() && ui_.pace_widget_floating();
    facts.timer_paused = tracker_ && tracker_->state().paused;
    if (updater_) {
        for (const UpdateRow& r : updater_->menu_items()) {
            facts.update_rows.emplace_back(r.label, r.action);
        }
    }
    return facts;
}

ui::Menu HubApp::tray_sections() {
    // Dereferences cfg_, so the settings must be loaded; rebuild_tray_menu checks that before it
    // calls this.
    TrayHandlers handlers;
    handlers.act = [this](const QString& key, const ui::ActionArgs& args) { act(key, args); };
    handlers.open_dashboard = [this] {
        if (ui_.has_main_window()) {
            ui_.show_dashboard();
        }
    };
    handlers.open_compliance = [this] { show_page(QStringLiteral("compliance")); };
    return app::tray_sections(tray_facts(), *cfg_, handlers);
}

// Called after any change the menu shows. Before the tray exists it does nothing, so callers need
// not ask.
void HubApp::rebuild_tray_menu() {
    if (!ui_.has_tray() || !cfg_) {
        return;
    }
    ui_.set_tray_menu(tray_sections());
    ui_.set_tray_paused(hotkeys_paused());
}

QString HubApp::status_line() const {
    std::optional<ps::PSState> state;
    if (watcher_) {
        state = watcher_->state();
    }
    const QString mode = cfg_ ? features::source_mode(*cfg_->snapshot()) : QString();
    // No detector is passed on as no value, which is different from a detector that reports a
    // blank type.
    return app::status_line(state, mode, pacs_ ? std::optional(pacs_->type()) : std::nullopt);
}

QString HubApp::compliance_line() const {
    return app::compliance_line(compliance_.last());
}

void HubApp::refresh_tray_tooltip() {
    if (!ui_.has_tray()) {
        return;
    }
    // Stays empty without the worksheet module, so the tooltip can tell that from zero captures.
    std::optional<int> captures;
    QString mode;
    if (tarvik_) {
        captures = tarvik_->capture_count();
        mode = tarvik_->mode();
    }
    ui_.set_tray_tooltip(tray_tooltip(captures, mode, hotkeys_paused()));
}

void HubApp::on_busy(bool busy) {
    if (ui_.has_tray()) {
        ui_.set_tray_busy(busy);
    }
}

// ---------------------------------------------------------------- GUI-thread actions

void HubApp::reload_settings() {
    if (!cfg_) {
        return;
    }
    // The folders are compared before and after the reload. If finding them throws, the answer is
    // empty and the comparison is skipped.
    const auto watcher_dirs = [this]() -> std::optional<ps::PsDirs> {
        try {
            return ps::default_dirs(os_.environment(), *cfg_);
        } catch (...) {
            return std::nullopt;
        }
    };
    // Must be read before reload(), which changes cfg_ in place.
    const std::optional<ps::PsDirs> dirs_before = watcher_dirs();
    if (const core::ConfigResult loaded = cfg_->reload(); !loaded.ok()) {
        // The audit trail, the policy and the keys stay as they were rather
        // than falling back to the shipped defaults.
        if (notifier_) {
            notifier_->notify(QStringLiteral("Settings not reloaded"),
                              QStringLiteral("TessalHub.ini could not be read (%1). The previous settings stay in effect.")
                                  .arg(loaded.error),
                              u"warn");
        }
        app_log(QStringLiteral("settings not reloaded: ") + loaded.error);
        return;
    }
    if (clipboard_) {
        clipboard_->set_fast_read(cfg_->on(u"Tarvik", u"FastClipRead"));
    }
    try {
        // A page that fails to refresh is logged, and the remaining services still get the new
        // settings.
        ui_.sync_settings_page();
    } catch (...) {
        app_log(QStringLiteral("settings page sync failed: ") + current_error());
    }
    // The PACS type comes before the hotkeys, because it decides which rows are inactive and left
    // out of the registration.
    if (pacs_) {
        try {
            pacs_->refresh();
        } catch (...) {
            app_log(QStringLiteral("pacs refresh failed: ") + current_error());
        }
    }
    const std::vector<core::HotkeyFailure> failures = register_hotkeys();
    // The running watcher keeps its folders, so the user is told to restart instead.
    if (const auto dirs_after = watcher_dirs(); dirs_before && dirs_after && *dirs_before != *dirs_after) {
        app_log(QStringLiteral("log folder settings changed; restart required for the watcher"));
        if (notifier_) {
            notifier_->notify(QStringLiteral("Log folder changed"),
                              QStringLiteral("Log folder changes take effect after restart."), u"warn");
        }
    }
    // No value means that the server should be off. Compared with the stored port, this covers
    // every change: a new number restarts the server, switching off leaves it stopped, as
    // start_state_server then only clears the fields, and equal values leave it running.
    const std::optional<std::int64_t> wanted_port =
        cfg_->on(u"Tessal", u"SyncServer")
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(cfg_->number(u"Tessal", u"SyncPort")))
            : std::nullopt;
    if (wanted_port != server_port()) {
        stop_state_server();
        start_state_server();
    } else if (const auto feed = server()) {
        // The port is unchanged, so the new origins setting is applied to the running server
        // without dropping its connections.
        feed->server().set_local_dev_origins(cfg_->on(u"Tessal", u"LocalDevOrigins"));
    }
    if (autosync_) {
        autosync_->set_enabled(cfg_->on(u"Tessal", u"AutoSync"));
    }
    if (janitor_) {
        janitor_->set_delay(cfg_->number(u"Privacy", u"ClipboardClearDelay"));
    }
    if (audit_) {
        audit_->set_enabled(cfg_->on(u"Privacy", u"AuditTrail"));
    }
    rebuild_tray_menu();
    if (notifier_) {
        // One message for the result: the failed chords if there are any, otherwise the
        // confirmation.
        if (!failures.empty()) {
            QStringList specs;
            for (const auto& f : failures) {
                specs << f.spec;
            }
            notifier_->notify(QStringLiteral("Some hotkeys are unavailable"),
                              QStringLiteral("Could not register: %1. Another app may own them; pick different keys in "
                                             "TessalHub.ini and reload.")
                                  .arg(specs.join(QStringLiteral(", "))),
                              u"warn");
        } else {
            notifier_->notify(QStringLiteral("Settings reloaded"), QStringLiteral("Hotkeys re-registered."), u"ok");
        }
    }
    announce_refused_settings();
    app_log(QStringLiteral("settings reloaded"));
}

// The flags are set before the event loop is told to end, so what closes on the way out already
// sees that the program is quitting. The objects are taken down later, by shutdown() and the
// destructor.
void HubApp::exit() {
    quitting_ = true;
    ui_.set_quitting();
    qapp_.exit(0);
}

// Needs settings and a notifier; without them there is no updater, and the update methods below
// cope with a null one.
void HubApp::start_updater() {
    if (!cfg_ || !notifier_) {
        return;
    }
    updater_ = std::make_unique<UpdateController>(
        os_, notifier_, [this](const QString& event, const nlohmann::ordered_json& fields) {
            audit_event(event, QStringLiteral("ok"), fields);
        });
    // The callbacks are connected before start(), so the updater can use them from its first step.
    updater_->rebuild_tray = [this] { rebuild_tray_menu(); };
    updater_->request_exit = [this] { exit(); };
    UpdateSetup setup = update_setup(os_, *cfg_, updated_from_);
    // Lets the factories adjust the setup before it is moved into the updater.
    if (factories_.updates) {
        factories_.updates(setup);
    }
    updater_->start(std::move(setup));
}

QVariantMap HubApp::update_state() const {
    // Without an updater the answer still has its three keys, so the reader finds a disabled state
    // and not an empty map.
    if (!updater_) {
        return {{QStringLiteral("enabled"), false}, {QStringLiteral("status"), QString()},
                {QStringLiteral("ready"), QVariant()}};
    }
    return updater_->update_state();
}

void HubApp::check_for_update() {
    if (updater_) {
        updater_->check_for_update();
    }
}

void HubApp::apply_update() {
    if (updater_) {
        updater_->apply_update();
    }
}

void HubApp::set_paused(bool paused) {
    if (!hotkeys_) {
        return;
    }
    // The bindings are not taken out, only switched as a whole, so resuming needs no new
    // registration.
    hotkeys_->set_all_enabled(!paused);
    if (ui_.has_tray()) {
        ui_.set_tray_paused(paused);
    }
    if (notifier_) {
        if (paused) {
            notifier_->notify(app_name(), QStringLiteral("Hotkeys paused. Right-click for the menu."), u"warn");
        } else {
            notifier_->notify(app_name(), QStringLiteral("Hotkeys active. Right-click for the menu."), u"ok");
        }
    }
    rebuild_tray_menu();
}

void HubApp::set_autosync(bool on) {
    // Changes the running service only; cfg_ is not written here, so the next reload puts the
    // AutoSync setting back in force.
    if (autosync_) {
        autosync_->set_enabled(on);
    }
    rebuild_tray_menu();
}

void HubApp::show_page(const QString& key) {
    if (!ui_.has_main_window()) {
        return;
    }
    ui_.show_page(key);
    ui_.bring_to_front();
}

void HubApp::open_in_shell(const QString& path, const QString& what, const QString& log_line) {
    // A missing browser service counts as a failure to open, so the user hears of it in both
    // cases.
    if (browsers_ && browsers_->open_path(path)) {
        return;
    }
    app_log(log_line);
    if (notifier_) {
        notifier_->notify(QStringLiteral("Could not open the %1").arg(what), QDir::toNativeSeparators(path),
                          u"error");
    }
}

void HubApp::open_audit() {
    open_in_shell(core::audit_dir(os_.environment()), QStringLiteral("audit folder"),
                  QStringLiteral("open audit folder failed: the folder could not be opened"));
}

void HubApp::open_log() {
    open_in_shell(core::current_log_path(), QStringLiteral("log file"),
                  QStringLiteral("open log failed: the log file could not be opened"));
}

void HubApp::open_config() {
    // Before the settings are loaded, the path is worked out from the environment, so the file can
    // still be opened.
    const QString path = cfg_ ? cfg_->path() : core::config_path(os_.environment());
    core::write_default_config(path);
    open_in_shell(path, QStringLiteral("settings file"),
                  QStringLiteral("open config failed: the settings file could not be opened"));
}

void HubApp::show_orbell_widget() {
    if (!ui_.has_pace_widget()) {
        return;
    }
    // A docked widget is made to float first, because only a floating one counts as shown in the
    // tray menu.
    if (!ui_.pace_widget_floating()) {
        ui_.float_pace_widget();
    }
    ui_.show_pace_widget();
    rebuild_tray_menu();
}

void HubApp::toggle_orbell_widget() {
    // Hides only a widget that is both visible and floating. A docked one is floated by the other
    // branch, so the first press brings it out and the second hides it.
    if (ui_.has_pace_widget() && ui_.pace_widget_visible() && ui_.pace_widget_floating()) {
        ui_.hide_pace_widget();
        rebuild_tray_menu();
        return;
    }
    show_orbell_widget();
}

void HubApp::kill_legacy() {
    if (!windows_) {
        return;
    }
    // The processes are ended first, then their startup items are moved away, and only then is the
    // list of running ones read again, so legacy_ holds what survived.
    const int terminated = app::kill_legacy(*windows_);
    const QStringList moved = move_legacy_startup(os_);
    legacy_ = legacy_running([w = windows_.get()] { return w->running_process_names(0.0); });
    std::size_t failures = 0;
    // Keys held by the ended programs may be free now, so registration is tried again. If nothing
    // was ended or moved, it is skipped and the failure count stays zero.
    if (terminated > 0 || !moved.isEmpty()) {
        try {
            failures = register_hotkeys().size();
        } catch (...) {
            app_log(QStringLiteral("re-register after legacy exit failed: ") + current_error());
        }
        rebuild_tray_menu();
    }
    const QString names = moved.join(QStringLiteral(", "));
    app_log(QStringLiteral("legacy cut-over: terminated %1, moved %2, hotkey failures %3")
                .arg(terminated)
                .arg(moved.isEmpty() ? QStringLiteral("none") : names)
                .arg(failures));
    // One started as administrator, for one, cannot be ended from here.
    const QString still = legacy_.join(QStringLiteral(", "));
    if (!legacy_.isEmpty()) {
        app_log(QStringLiteral("legacy cut-over: still running: %1").arg(still));
    }
    if (!notifier_) {
        return;
    }
    const QString moved_sentence = QStringLiteral("Moved %1 from the Startup folder to %2.")
                                       .arg(names, legacy_backup_dir(os_.environment()));
    // Survivors come first, as the user has to act on them, even if other processes were ended.
    // Ended processes come next, then a moved startup item alone, then nothing found.
    if (!legacy_.isEmpty()) {
        const QString them = legacy_.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
        // The number fills %1 first; the two-argument call then fills %2 and %3 in one pass, so a
        // percent sign in a process name is not taken for a placeholder. With 2 ended and one
        // survivor it reads "Terminated 2 process(es), but ... could not be ended; close it
        // yourself."
        QString body = terminated > 0 ? QStringLiteral("Terminated %1 process(es), but %2 could not be ended; close %3 "
                                                       "yourself.")
                                            .arg(terminated)
                                            .arg(still, them)
                                      : QStringLiteral("%1 could not be ended; close %2 yourself.").arg(still, them);
        if (!moved.isEmpty()) {
            body += u' ' + moved_sentence;
        }
        notifier_->notify(QStringLiteral("Legacy apps still running"), body, u"warn");
    } else if (terminated > 0) {
        QString body = QStringLiteral("Terminated %1 process(es). Hotkeys are now owned by Tessal Hub.").arg(terminated);
        if (!moved.isEmpty()) {
            body += u' ' + moved_sentence;
        }
        notifier_->notify(QStringLiteral("Legacy apps closed"), body, u"ok");
    } else if (!moved.isEmpty()) {
        notifier_->notify(QStringLiteral("Startup item moved"), moved_sentence, u"ok");
    } else {
        notifier_->notify(QStringLiteral("Nothing to close"),
                          QStringLiteral("No Tarvik / TessalBridge / Orbell / AutoHotkey process is running."), u"info");
    }
}

}  // namespace tessal::app
