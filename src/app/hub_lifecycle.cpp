// The application object's second half: the widgets and their wiring, the
// repeating timers, the PowerScribe fan-in on the GUI thread, the start-up
// notices and the ordered shutdown.
#include "app/hub_app.h"

#include "app/bridge.h"
#include "app/hub_ui.h"
#include "app/legacy_cutover.h"
#include "app/pacs_detector.h"
#include "app/settings_load.h"
#include "app/stall_monitor.h"
#include "app/update_controller.h"
#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/config.h"
#include "core/edition.h"
#include "core/hotkey_grammar.h"
#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/windows.h"
#include "platform/os.h"
#include "features/editions/auto_sync.h"
#include "features/editions/tarvik_pipelines.h"
#include "features/orbell/fingerprint.h"
#include "features/orbell/pace_tracker.h"
#include "features/tessal/clipboard_janitor.h"
#include "powerscribe/state_feed.h"
#include "powerscribe/watcher.h"
#include "ui/error_text.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tessal::app {

namespace {

using namespace std::chrono_literals;

constexpr int PACS_POLL_MS = 5000;
constexpr int LEGACY_POLL_MS = 10000;
constexpr int TOOLTIP_MS = 1000;
constexpr int AUTO_STATUS_MS = 2000;
constexpr auto SHUTDOWN_JOBS_WAIT = 1000ms;
constexpr auto SHUTDOWN_UPDATER_WAIT = 1000ms;
// The whole shutdown runs inside the session-end message at sign-out, and
// Windows may end the process soon after it came (it says the program is
// preventing sign-out after about 5 s): the steps that may wait get no more
// than what is left of this budget, which keeps the whole sign-out within
// 2.5 s, and the saves come before them.
constexpr auto SHUTDOWN_BUDGET = 2000ms;
// What a thread asked to stop is given even when the budget is spent.
constexpr auto SHUTDOWN_THREAD_END = 100ms;
// A step that takes longer is named in the log with its time.
constexpr auto SLOW_SHUTDOWN_STEP = 200ms;
// A wipe is one open, compare and empty; only an owner that does not answer takes longer.
constexpr auto SHUTDOWN_JANITOR_WAIT = 1000ms;

void life_log(const QString& message) { core::log(QStringLiteral("app"), message); }

QString error_now() { return ui::error_text(std::current_exception()); }

QString hub_name() { return QString::fromUtf16(core::APP_NAME); }

QString key_label(const core::Config& cfg, QStringView key) {
    return core::human_hotkey(cfg.hotkey(key).trimmed());
}

}  // namespace

// ---------------------------------------------------------------- UI start

void HubApp::timer(int period_ms, const char* name, std::function<void()> fn) {
    auto* t = new QTimer(gui_.get());
    t->setInterval(period_ms);
    const QString label = name ? QString::fromUtf8(name) : QStringLiteral("timer");
    QObject::connect(t, &QTimer::timeout, gui_.get(), [label, fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            life_log(QStringLiteral("%1 failed: %2").arg(label, error_now()));
        }
    });
    t->start();
    timers_.push_back(t);
}

void HubApp::start_ui() {
    HubUi::Parts parts;
    ui::UiContext& ctx = parts.context;
    ctx.cfg = cfg_.get();
    ctx.notifier = notifier_;
    ctx.jobs = jobs_.get();
    ctx.watcher = watcher_.get();
    ctx.hotkeys = hotkeys_.get();
    ctx.tessal = tessal_.get();
    ctx.tarvik = tarvik_.get();
    ctx.dictation = dictation_.get();
    ctx.tracker = tracker_.get();
    ctx.pacs_type = [this] { return pacs_type(); };
    ctx.actions = actions();
    ctx.legacy_running = [this] { return legacy_; };
    ctx.audit = audit_.get();
    // The window and pages ask from the GUI thread: they get the cached result,
    // or nothing while a run is started off it. A refresh runs where asked (the
    // Compliance page asks from a worker).
    ctx.compliance_checks = [this](bool refresh) -> std::optional<core::ChecksResult> {
        if (refresh) {
            return run_compliance_checks(true);
        }
        if (auto cached = compliance()) {
            return cached;
        }
        QMetaObject::invokeMethod(
            gui_.get(),
            [this] {
                if (!compliance()) {
                    start_compliance_checks();
                }
            },
            Qt::QueuedConnection);
        return std::nullopt;
    };
    ctx.edition = core::edition_name(core::current_edition());
    ctx.update_state = [this] { return update_state(); };
    ctx.windows = windows_.get();
    ctx.browsers = browsers_.get();
    ctx.clipboard = clipboard_.get();
    ctx.environment = &os_.environment();
    parts.pace_changed = [this] { rebuild_tray_menu(); };
    parts.open_dashboard = [this] { ui_.show_dashboard(); };
    ui_.build(std::move(parts));

    QObject* gui = gui_.get();
    QObject::connect(&bridge_, &Bridge::windowInfo, gui,
                     [this](const features::WindowInfo& info) { ui_.show_info_box(QStringLiteral("Window Info"), info.text()); });
    QObject::connect(&bridge_, &Bridge::siteChanged, gui, [this](const QString& site) { on_site_changed(site); });
    QObject::connect(&bridge_, &Bridge::psEvent, gui,
                     [this](const ps::PSEvent& event, const ps::PSState& state) { on_ps_event_gui(event, state); });
    QObject::connect(&bridge_, &Bridge::capturesChanged, gui, [this] { refresh_tray_tooltip(); });

    rebuild_tray_menu();
    ui_.show_tray();
    if (cfg_->on(u"Orbell", u"ShowWidgetOnStart") && tracker_) {
        show_orbell_widget();
    }
    if (cfg_->on(u"General", u"ShowDashboardOnStart") && !cfg_->on(u"General", u"StartMinimized")) {
        ui_.show_main_window();
    }
    timer(PACS_POLL_MS, "_poll_pacs", [this] { poll_pacs(); });
    timer(LEGACY_POLL_MS, "_poll_legacy", [this] { poll_legacy(); });
    timer(TOOLTIP_MS, "_refresh_tray_tooltip", [this] { refresh_tray_tooltip(); });
    timer(AUTO_STATUS_MS, "_update_auto_status", [this] { update_auto_status(); });
    try {
        poll_legacy();
    } catch (...) {
        life_log(QStringLiteral("_poll_legacy failed: ") + error_now());
    }
}

// ---------------------------------------------------------------- bridge slots

void HubApp::on_ps_event_gui(const ps::PSEvent& event, const ps::PSState&) {
    const QString kind = ps::event_kind_name(event.kind);
    const bool pace_kind = kind == u"draft" || kind == u"final" || kind == u"discarded";
    if (!tracker_ || !pace_kind) {
        static const QStringList status_kinds{QStringLiteral("opened"), QStringLiteral("closed"), QStringLiteral("product"),
                                              QStringLiteral("login"), QStringLiteral("logout")};
        if (ui_.has_tray() && status_kinds.contains(kind)) {
            rebuild_tray_menu();
        }
        return;
    }
    if (!tracker_->state().auto_count_enabled) {
        return;
    }
    try {
        const auto key = features::fingerprint(event.accessions, tracker_->session_key());
        tracker_->on_ps_event(kind, event.ts, key, event.origin);
        ui_.refresh_pace_widget();
    } catch (...) {
        life_log(QStringLiteral("orbell event failed: ") + error_now());
    }
}

void HubApp::on_site_changed(const QString& site) {
    if (!cfg_) {
        return;
    }
    cfg_->set(QStringLiteral("Sites"), QStringLiteral("Current"), site);
    cfg_->save();
    rebuild_tray_menu();
}

// ---------------------------------------------------------------- polls

void HubApp::poll_pacs() {
    if (!pacs_ || !pacs_->refresh()) {
        return;
    }
    register_hotkeys();
    rebuild_tray_menu();
    QString type = pacs_->type();
    if (!type.isEmpty()) {
        type[0] = type[0].toUpper();
    }
    if (notifier_) {
        notifier_->tip(QStringLiteral("PACS detected: ") + type);
    }
}

void HubApp::poll_legacy() {
    if (!windows_) {
        return;
    }
    legacy_ = legacy_running([w = windows_.get()] { return w->running_process_names(0.0); });
    if (legacy_.isEmpty()) {
        legacy_warned_ = false;
        return;
    }
    if (legacy_warned_) {
        return;
    }
    legacy_warned_ = true;
    if (notifier_) {
        notifier_->notify(QStringLiteral("Old helper apps are still running"),
                          QStringLiteral("%1 would claim the same hotkeys. Use 'Exit them for me' on the dashboard, or "
                                         "close them and remove TessalHotkey.ahk from Startup.")
                              .arg(legacy_.join(QStringLiteral(", "))),
                          u"warn");
    }
}

// ---------------------------------------------------------------- notices

void HubApp::announce_compliance(const core::ChecksResult& result) {
    if (!notifier_) {
        return;
    }
    const auto attention = [this](const std::vector<core::Check>& failing) {
        QStringList labels;
        for (const auto& c : failing) {
            labels << c.label;
        }
        notifier_->notify(QStringLiteral("Compliance check: attention needed"),
                          QStringLiteral("%1. Open the Compliance page for details.").arg(labels.join(QStringLiteral("; "))),
                          u"warn");
    };
    const auto failing = result.failures();
    const auto warnings = result.warnings();
    if (!failing.empty()) {
        attention(failing);
    }
    for (const auto& c : warnings) {
        if (c.id == u"clipboard_history") {
            notifier_->notify(QStringLiteral("Clipboard history is on"),
                              QStringLiteral("Copied reports stay retrievable with Win+V for this sign-in session. "
                                             "Turn it off in Settings > System > Clipboard when you can."),
                              u"warn");
        }
    }
    QStringList issues;
    for (const auto& c : failing) {
        issues << c.id;
    }
    for (const auto& c : warnings) {
        issues << c.id;
    }
    audit_event(QStringLiteral("startup"), failing.empty() ? QStringLiteral("ok") : QStringLiteral("attention"),
                {{"checks", result.checks.size()},
                 {"failing", failing.size()},
                 {"warnings", warnings.size()},
                 {"issues", issues.join(QStringLiteral(", ")).left(200).toStdString()}});
    // The start-up record itself may be the first one lost.
    const bool audit_failing =
        std::any_of(failing.begin(), failing.end(), [](const core::Check& c) { return c.id == u"audit"; });
    if (!audit_failing && audit_ && !audit_->lost_record_error().isEmpty()) {
        start_compliance_checks([attention](const std::optional<core::ChecksResult>& again) {
            if (again) {
                attention(again->failures());
            }
        });
    }
}

void HubApp::on_first_lost_record(const QString& reason) {
    if (shutting_down_) {
        return;
    }
    if (notifier_) {
        notifier_->notify(QStringLiteral("Audit trail"),
                          QStringLiteral("An audit record could not be written: %1").arg(reason), u"warn");
    }
    start_compliance_checks();
}

void HubApp::announce_refused_settings() {
    const QStringList refused = cfg_ ? cfg_->refused_values() : QStringList();
    if (refused.isEmpty() || !notifier_) {
        return;
    }
    notifier_->notify(QStringLiteral("Some settings were refused"),
                      refused.join(QStringLiteral("; ")) + QStringLiteral(". Correct them in TessalHub.ini and reload."),
                      u"warn");
}

void HubApp::announce() {
    if (!cfg_ || !notifier_) {
        return;
    }
    const std::vector<core::HotkeyFailure> failures = hotkeys_ ? hotkeys_->failures() : std::vector<core::HotkeyFailure>{};
    if (!failures.empty()) {
        // Keys that need the keyboard hook fail for the hook, not for another
        // program owning them: the toast says which.
        QStringList owned;
        QStringList hooked;
        QString hook_reason;
        QStringList details;
        for (const auto& f : failures) {
            if (f.reason.startsWith(u"keyboard hook unavailable")) {
                hooked << f.spec;
                hook_reason = f.reason;
            } else {
                owned << f.spec;
            }
            details << QStringLiteral("%1 %2 (%3)").arg(f.id, f.spec, f.reason);
        }
        QStringList body;
        if (!hooked.isEmpty()) {
            body << QStringLiteral("Could not register: %1. These keys need the keyboard hook, and Windows refused "
                                   "it (%2). Reload settings to try again.")
                        .arg(hooked.join(QStringLiteral(", ")), hook_reason.mid(hook_reason.indexOf(u'(') + 1).chopped(1));
        }
        if (!owned.isEmpty()) {
            body << QStringLiteral("Could not register: %1. Another app (for example the old TessalHotkey.ahk "
                                   "script) may own them. Close it and reload settings.")
                        .arg(owned.join(QStringLiteral(", ")));
        }
        notifier_->notify(QStringLiteral("Some hotkeys are unavailable"), body.join(u' '), u"warn");
        life_log(QStringLiteral("hotkey registration failures: ") + details.join(QStringLiteral(", ")));
    } else if (tarvik_) {
        notifier_->notify(QStringLiteral("%1 is running").arg(hub_name()),
                          QStringLiteral("%1 sends the PowerScribe draft to Tessal AI, %2 snips a worksheet, %3 sends the "
                                         "case. Right-click the tray icon for options.")
                              .arg(key_label(*cfg_, u"Forward"), key_label(*cfg_, u"Capture"), key_label(*cfg_, u"Send")),
                          u"ok");
    } else {
        notifier_->notify(QStringLiteral("%1 (%2) is running").arg(hub_name(), core::label()),
                          QStringLiteral("%1 sends the open report to Tessal AI, %2 pastes the polished report back. "
                                         "Right-click the tray icon for options.")
                              .arg(key_label(*cfg_, u"Forward"), key_label(*cfg_, u"Reverse")),
                          u"ok");
    }
    if (const QString error = cfg_->load_error(); !error.isEmpty()) {
        // As loud as a failed reload: the user's audit, wipe and policy
        // settings are not the ones in force.
        notifier_->notify(QStringLiteral("Settings file unreadable"),
                          QStringLiteral("TessalHub.ini could not be read (%1). Tessal Hub runs on the shipped defaults; "
                                         "the file was left as it is. Mend it, then reload settings.")
                              .arg(error),
                          u"warn");
        life_log(QStringLiteral("TessalHub.ini unreadable (%1): running on the shipped defaults; the file was left as it "
                                "is")
                     .arg(error));
    }
    announce_refused_settings();
    if (!first_save_error_.isEmpty()) {
        // Before the notifier was up only the log heard of it.
        notifier_->notify(QStringLiteral("Settings not saved"),
                          QStringLiteral("%1 could not be saved at the first start (%2); the import will be tried again "
                                         "at the next start.")
                              .arg(QStringLiteral("TessalHub.ini"), first_save_error_),
                          u"warn");
        first_save_error_.clear();
    }
    if (!imported_.isEmpty()) {
        notifier_->notify(QStringLiteral("Legacy settings imported"),
                          QStringLiteral("%1 value(s) from Tarvik.ini / TessalBridge.ini were copied into TessalHub.ini.")
                              .arg(imported_.size()),
                          u"info");
    }
    if (core::feature_enabled(u"compliance") || (audit_ && audit_->enabled())) {
        start_compliance_checks([this](const std::optional<core::ChecksResult>& result) {
            if (result) {
                announce_compliance(*result);
            }
        });
    }
    int ok = 0;
    if (hotkeys_) {
        for (const auto& b : hotkeys_->bindings()) {
            ok += b.ok ? 1 : 0;
        }
    }
    const auto port = server_port();
    life_log(QStringLiteral("started; PACS=%1 (%2); state server port=%3; hotkeys ok=%4")
                 .arg(pacs_ ? pacs_->type() : QString(), pacs_ ? pacs_->detail() : QString(),
                      port ? QString::number(*port) : QStringLiteral("None"))
                 .arg(ok));
}

// ---------------------------------------------------------------- shutdown

QString HubApp::restart_exe() const {
    return updater_ ? updater_->restart_target() : QString();
}

QString HubApp::restart_fallback() const {
    return updater_ ? updater_->restart_fallback() : QString();
}

void HubApp::shutdown() {
    if (shutting_down_) {
        return;
    }
    shutting_down_ = true;
    life_log(QStringLiteral("shutting down"));
    for (const QPointer<QTimer>& t : timers_) {
        if (t) {
            t->stop();
        }
    }
    audit_event(QStringLiteral("shutdown"));

    // Each step runs when its object exists; a failure is logged and the next
    // one runs. A step whose thread misses its deadline names it; everything
    // that thread may touch is then kept alive to the end of the process.
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + SHUTDOWN_BUDGET;
    const auto within_budget = [deadline](std::chrono::milliseconds wait) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        return std::clamp(left, 0ms, wait);
    };
    const auto run = [this](const char* name, bool exists, const std::function<QString()>& fn) {
        if (!exists) {
            return;
        }
        const auto began = Steady::now();
        try {
            const QString left = fn();
            if (!left.isEmpty()) {
                keep_alive_ = true;
                life_log(QStringLiteral("shutdown %1: %2 still running; its objects are kept")
                             .arg(QString::fromUtf8(name), left));
            }
        } catch (...) {
            life_log(QStringLiteral("shutdown %1 failed: %2").arg(QString::fromUtf8(name), error_now()));
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - began);
        if (took >= SLOW_SHUTDOWN_STEP) {
            life_log(QStringLiteral("shutdown %1 took %2 ms").arg(QString::fromUtf8(name)).arg(took.count()));
        }
    };
    // The saves first (the pace widget's place, the pace state, the main
    // window's): nothing later may wait them out of the session's end. A
    // class event the watcher still delivers is saved by the closed tracker
    // as it comes.
    run("orbell", ui_.has_pace_widget(), [this] {
        ui_.shutdown_pace_widget();
        return QString();
    });
    run("tracker", tracker_ != nullptr, [this] {
        tracker_->close();  // the last save lands before the writer's thread is joined
        return QString();
    });
    run("window", ui_.has_main_window(), [this] {
        ui_.shutdown_main_window();
        return QString();
    });
    // Then, before anything that waits: a download still under way would
    // otherwise stage an update, and offer it, after the stop was asked.
    run("updater", updater_ != nullptr, [this, &within_budget] {
        const std::chrono::duration<double> wait = within_budget(SHUTDOWN_UPDATER_WAIT);
        return updater_->stop(wait.count()) ? QString() : QStringLiteral("TessalHub-update");
    });
    run("janitor", janitor_ != nullptr, [this, &within_budget] {
        return janitor_->shutdown(within_budget(SHUTDOWN_JANITOR_WAIT)) ? QString()
                                                                       : QString::fromUtf16(features::JANITOR_THREAD);
    });
    run("tarvik", tarvik_ != nullptr, [this] {
        tarvik_->shutdown();
        return QString();
    });
    run("autosync", autosync_ != nullptr, [this] {
        autosync_->stop();
        return QString();
    });
    run("hotkeys", hotkeys_ != nullptr, [this] {
        if (input_ && injection_listener_) {
            input_->remove_injection_listener(hotkeys_.get());
            injection_listener_ = false;
        }
        hotkeys_->stop();
        return hotkeys_->is_running() ? QStringLiteral("tessalhub-hotkeys") : QString();
    });
    run("stall_monitor", stall_monitor_ != nullptr, [this] {
        stall_monitor_->stop();
        return QString();
    });
    run("watcher", watcher_ != nullptr, [this, &within_budget] {
        watcher_->stop();
        // Its thread ends within milliseconds once asked; a spent budget still
        // gives it that long before it is named as still running.
        const std::chrono::duration<double> wait = std::max(
            SHUTDOWN_THREAD_END,
            within_budget(std::chrono::milliseconds(static_cast<int>(ps::PSStateWatcher::STOP_TIMEOUT_S * 1000))));
        return watcher_->join(wait.count()) ? QString() : QStringLiteral("PSStateWatcher");
    });
    run("server", server() != nullptr, [this] {
        stop_state_server();
        return QString();
    });
    run("jobs", jobs_ != nullptr, [this, &within_budget] {
        jobs_->stop(within_budget(SHUTDOWN_JOBS_WAIT));
        // Either lane or a bypass job's own thread may be the one still inside a job.
        return jobs_->still_running().join(QStringLiteral(", "));
    });
    run("tray", ui_.has_tray() && !session_ending_, [this] {
        ui_.hide_tray();
        return QString();
    });
    life_log(QStringLiteral("%1 exited").arg(hub_name()));
}

}  // namespace tessal::app
