/*
 * Fills in the recipes by which the application object builds its services and features.
 * with_defaults leaves a field alone when a caller has set it and otherwise stores a lambda, so
 * nothing is constructed until that factory is called with the HubApp. Each lambda then pulls what
 * it needs out of the app, so the order in which the app calls the factories matters, not the
 * order of the blocks here. Many results keep references, raw pointers or callbacks into the app,
 * which therefore has to outlive them.
 */
#include "app/hub_factories.h"

#include "app/bridge.h"
#include "app/hub_app.h"
#include "app/pacs_detector.h"
#include "app/round_trip_port.h"
#include "app/settings_load.h"
#include "app/stall_monitor.h"
#include "core/audit_trail.h"
#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/clipboard_gate.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/paths.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/dictation/dictation_actions.h"
#include "features/dictation/json_state_store.h"
#include "features/editions/edition_modules.h"
#include "features/orbell/pace_tracker.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/round_trip.h"
#include "platform/os.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/study_key.h"
#include "powerscribe/state_feed.h"
#include "powerscribe/watcher.h"
#include "powerscribe/window.h"

namespace tessal::app {

namespace {

std::unique_ptr<core::AuditTrail> make_audit(HubApp& app) {
    return make_audit_trail(app.os(), *app.cfg());
}

// Hands out a question rather than an answer: the type is looked up at each call, so a PACS
// detected after the feature was built is still seen.
std::function<QString()> pacs_source(HubApp& app) {
    return [&app] { return app.pacs_type(); };
}

}  // namespace

std::unique_ptr<core::AuditTrail> make_audit_trail(platform::Os& os, const core::Config& cfg) {
    const auto& env = os.environment();
    core::AuditTrail::Setup setup;
    setup.directory = core::audit_dir(env);
    // Read once here, so a later change of the setting does not reach a trail already built
    // through this value.
    setup.enabled = cfg.on(u"Privacy", u"AuditTrail");
    setup.user = core::audit_user(env);
    setup.host = core::audit_host(env);
    // Only the address is passed on; the Os object keeps ownership and must live as long as the
    // trail uses its locks.
    setup.locks = &os.locks();
    return std::make_unique<core::AuditTrail>(setup);
}

HubFactories HubFactories::with_defaults() const {
    // Works on a copy, so the caller's set stays as it was. The tests below look at whether a
    // factory is set, not at what it returns: a test's factory that yields a null pointer is kept
    // and not replaced by the real class.
    HubFactories f = *this;
    if (!f.audit) {
        f.audit = make_audit;
    }
    if (!f.gate) {
        // Copied to a local because the lambda outlives f, a local of this function; it also
        // carries a value the caller has overridden into the gate.
        const bool on_windows = f.on_windows;
        f.gate = [on_windows](HubApp& app) {
            return std::make_unique<core::ClipboardGate>(*app.cfg(), *app.registry(), app.os().clock(), on_windows);
        };
    }
    if (!f.janitor) {
        f.janitor = [](HubApp& app) {
            const double delay =
                app.cfg()->number(u"Privacy", u"ClipboardClearDelay");
            return std::make_unique<features::ClipboardJanitor>(
                *app.clipboard(), app.os().threads(), delay, [&app](const QString& reason) {
                    app.audit_event(QStringLiteral("clipboard_cleared"), QStringLiteral("ok"),
                                    {{"after", reason.toStdString()}});
                });
        };
    }
    if (!f.tessal) {
        f.tessal = [](HubApp& app) {
            // These are dereferenced on the spot, so each of the six must exist before this
            // factory runs.
            features::PipelineServices services{*app.windows(), *app.input(),     *app.uia(),
                                                *app.browsers(), *app.editors(), *app.study_key()};
            features::PipelineHooks hooks;
            hooks.audit = [&app](const QString& event, const QString& outcome, const features::AuditFields& fields) {
                app.audit_event(event, outcome, fields);
            };
            // Checked once, while the pipelines are built. A gate or janitor created afterwards
            // would not be picked up, and its hook would stay empty for the life of the pipelines.
            if (core::ClipboardGate* gate = app.gate()) {
                hooks.policy_block = [gate] { return gate->block_reason(); };
            }
            if (features::ClipboardJanitor* janitor = app.janitor()) {
                // After a transfer the janitor is armed with the mark of what was left on the
                // clipboard, which ties the later wipe to that transfer.
                hooks.after_transfer = [janitor](const QString& label, const core::ClipboardMark& left, double watch_s) {
                    janitor->arm(label, left, watch_s);
                };
            }
            auto pipelines = std::make_unique<features::TessalPipelines>(
                *app.cfg(), *app.notifier(), app.jobs(), app.watcher(), *app.clipboard(), services, std::move(hooks));
            // The state feed's factory passes on the same app.feed_hold(), which is how the
            // pipelines and the feed come to work with one hold.
            pipelines->feed_hold = app.feed_hold();
            return pipelines;
        };
    }
    if (!f.round_trip) {
        f.round_trip = [](HubApp& app) {
            // Dereferences the pipelines and the job runner, so both must be built first; the
            // watcher goes in as a pointer.
            return round_trip_port(std::make_unique<features::RoundTrip>(
                *app.cfg(), *app.tessal(), *app.jobs(), app.watcher(), *app.notifier(),
                [&app](const QString& event, const QString& outcome, const features::AuditFields& fields) {
                    app.audit_event(event, outcome, fields);
                }));
        };
    }
    if (!f.jobs) {
        f.jobs = [](HubApp& app) { return std::make_unique<core::JobRunner>(app.os(), app.notifier()); };
    }
    if (!f.watcher) {
        f.watcher = [](HubApp& app) {
            return std::make_unique<ps::PSStateWatcher>(app.os(), ps::default_dirs(app.os().environment(), *app.cfg()),
                                                        ps::shared_process_table(*app.windows()));
        };
    }
    if (!f.state_feed) {
        // The port comes from the caller and not from the settings, unlike the local origins
        // option, which is read at the time of building.
        f.state_feed = [](HubApp& app, std::uint16_t port) {
            ps::StateServer::Options options;
            options.port = port;
            options.local_dev_origins = app.cfg()->on(u"Tessal", u"LocalDevOrigins");
            return std::make_unique<ps::StateFeed>(
                app.os(), *app.watcher(), *app.study_key(),
                [&app](const std::string& study, const std::string& kind) { app.on_ready_ping(study, kind); }, options,
                app.feed_hold());
        };
    }
    if (!f.hotkeys) {
        f.hotkeys = [](HubApp& app) { return std::make_unique<core::HotkeyService>(app.os()); };
    }
    if (!f.pacs) {
        f.pacs = [](HubApp& app) {
            return std::make_unique<PacsDetector>(app.os(), *app.cfg(), app.watcher(),
                                                  ps::shared_process_names(*app.windows()));
        };
    }
    if (!f.stall_monitor) {
        f.stall_monitor = [](HubApp& app) { return std::make_unique<StallMonitor>(app.os().threads()); };
    }
    if (!f.autosync) {
        f.autosync = [](HubApp& app) {
            features::AutoSyncDeps deps;
            deps.config = app.cfg();
            deps.pipelines = app.tessal();
            deps.jobs = app.jobs();
            deps.watcher = app.watcher();
            // A borrowed pointer: the app's own handle has to keep the notifier alive while the
            // feature uses it.
            deps.notifier = app.notifier().get();
            // Asked anew at each call, so pausing the hotkeys takes effect without rebuilding the
            // feature.
            deps.is_paused = [&app] { return app.hotkeys_paused(); };
            return features::make_auto_sync(deps);
        };
    }
    if (!f.tarvik) {
        f.tarvik = [](HubApp& app) {
            features::TarvikDeps deps;
            deps.config = app.cfg();
            deps.notifier = app.notifier().get();
            deps.jobs = app.jobs();
            deps.watcher = app.watcher();
            deps.clipboard = app.clipboard();
            deps.pacs_type = pacs_source(app);
            Bridge* bridge = &app.bridge();
            // Emitting a signal keeps this callback free of widget code. The UI connects with a
            // GUI object as context, so an emit from a worker thread is queued to the GUI thread.
            deps.on_captures_changed = [bridge] { emit bridge->capturesChanged(); };
            deps.show_preview = [bridge](const QByteArray& image) { emit bridge->showPreview(image); };
            return features::make_tarvik_pipelines(deps);
        };
    }
    if (!f.dictation) {
        f.dictation = [](HubApp& app) {
            auto& os = app.os();
            features::DictationServices services{os, *app.windows(), *app.input(), *app.clipboard()};
            services.editor_turn = app.editor_turn();
            if (features::ClipboardJanitor* janitor = app.janitor()) {
                // Lets dictation ask whether the clipboard content it has just looked at is text
                // of a transfer the janitor is holding. Without a janitor the hook stays empty.
                services.holds_transfer = [janitor](const core::ClipboardLook& now) {
                    return janitor->holds_transfer_text(now);
                };
            }
            auto store = std::make_shared<features::JsonStateStore>(
                core::state_path(os.environment(), QStringLiteral("dictation")));
            features::DictationHooks hooks;
            Bridge* bridge = &app.bridge();
            // Ends in HubApp::on_site_changed, which stores the site in the settings, saves them
            // and rebuilds the tray menu.
            hooks.on_site_changed = [bridge](const QString& site) { emit bridge->siteChanged(site); };
            hooks.on_window_info = [bridge](const features::WindowInfo& info) { emit bridge->windowInfo(info); };
            // With no watcher the hook is left empty instead of being given a lambda that would
            // follow a null pointer.
            if (ps::PSStateWatcher* watcher = app.watcher()) {
                hooks.ps_state = [watcher] { return watcher->state(); };
            }
            return std::make_unique<features::DictationActions>(*app.cfg(), app.notifier(), *app.jobs(),
                                                                pacs_source(app), store, std::move(services), std::move(hooks));
        };
    }
    if (!f.tracker) {
        f.tracker = [](HubApp& app) {
            // The saving mode is set before the tracker is handed over, so the app never holds one
            // that still saves on the calling thread.
            auto tracker = std::make_unique<features::PaceTracker>(app.os());
            tracker->save_in_background();  // the GUI thread never waits on the disk's sync
            return tracker;
        };
    }
    return f;
}

}  // namespace tessal::app
