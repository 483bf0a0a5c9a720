#include "app/console_modes.h"

#include "app/hotkeys_in_effect.h"
#include "app/hub_factories.h"
#include "app/hub_tables.h"
#include "app/legacy_cutover.h"
#include "app/pacs_detector.h"
#include "app/settings_load.h"
#include "app/update_controller.h"
#include "core/app_info.h"
#include "core/audit_trail.h"
#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/clipboard_gate.h"
#include "core/compliance.h"
#include "core/config.h"
#include "core/console_notifier.h"
#include "core/edition.h"
#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/registry_reader.h"
#include "core/sealed_payload.h"
#include "core/shipped_settings.h"
#include "core/uia.h"
#include "core/update_facts.h"
#include "core/windows.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/editor_settings.h"
#include "features/tessal/editor_tools.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/report_window.h"
#include "features/tessal/setup_check.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/interrupts.h"
#include "platform/os.h"
#include "powerscribe/feed_probe.h"
#include "powerscribe/health.h"
#include "powerscribe/ps_dirs.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"
#include "ui/error_text.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace tessal::app {

namespace {

using namespace std::chrono_literals;

// Longest wait beyond the delay for the janitor's wipe after the last one-shot.
constexpr double JANITOR_WAIT_MARGIN_S = 5.0;
// A feed that answers does so at once; a stopped one never does.
constexpr std::chrono::milliseconds FEED_PROBE_WAIT{2000};

void say(std::ostream& out, const QString& line) {
    out << line.toStdString() << '\n';
    out.flush();
}

QString row(const QString& label, const QString& content) {
    return QStringLiteral("  ") + label.leftJustified(13) + QStringLiteral(": ") + content;
}

// A row whose content follows on the lines below it: nothing after the colon.
QString heading(const QString& label) {
    return QStringLiteral("  ") + label.leftJustified(13) + u':';
}

QString on_off(bool flag) {
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

double now_s(platform::Os& os) {
    return std::chrono::duration<double>(os.clock().wall().time_since_epoch()).count();
}

void countdown(platform::Os& os, std::ostream& out, int seconds) {
    for (int n = seconds; n >= 1; --n) {
        out << "  " << n << "..." << std::endl;
        os.clock().sleep_for(1s);
    }
}

// The services a transfer needs, built the way the tray application builds them.
struct ConsoleServices {
    explicit ConsoleServices(platform::Os& os)
        : input(os),
          windows(os, input),
          clipboard(os, &windows),
          registry(os.registry()),
          browsers(os, windows),
          editors(windows),
          study_key(os),
          uia(os, windows) {}

    core::Input input;
    core::Windows windows;
    core::Clipboard clipboard;
    core::RegistryReader registry;
    core::Browsers browsers;
    ps::EditorTargets editors;
    ps::StudyKey study_key;
    core::Uia uia;

    features::PipelineServices pipeline() { return {windows, input, uia, browsers, editors, study_key}; }
};

QString prompts_line(platform::Os& os, QString& label) {
    if (core::is_hipaa()) {
        label = QStringLiteral("worksheets");
        return QStringLiteral("not in this edition (no cloud report engine, no prompts)");
    }
    label = QStringLiteral("prompts");
    if (core::is_portable()) {
        return QStringLiteral("sealed in the exe (%1 file(s))").arg(core::payload().prompt_names().size());
    }
    const QString dir = core::prompts_dir(os.environment());
    QStringList names = QDir(dir).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    return QStringLiteral("%1 [%2]").arg(dir, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", ")));
}

void hotkey_rows(platform::Os& os, core::Config& cfg, const QString& pacs_type, const features::BuiltModules& modules,
                 std::ostream& out) {
    core::HotkeyService service(os);
    service.start();
    const auto snapshot = cfg.snapshot();
    // The modes the program itself would use: hooked where it sends the chord.
    service.set_sent_chords(program_sent_chords(*snapshot));
    std::map<QString, PlannedHotkey> planned;
    for (PlannedHotkey& row : planned_hotkeys(*snapshot, modules, pacs_type)) {
        planned[row.key] = std::move(row);
    }
    int ok = 0;
    int off = 0;
    int failed = 0;
    try {
        say(out, heading(QStringLiteral("hotkeys")));
        // Listed in the order of the settings file.
        const core::ShippedSection* table = core::shipped_section(u"Hotkeys");
        for (const core::ShippedKey& entry : table ? table->keys : std::span<const core::ShippedKey>{}) {
            const auto it = planned.find(QString::fromStdU16String(std::u16string(entry.key)));
            if (it == planned.end()) {
                continue;
            }
            const PlannedHotkey& row = it->second;
            QString shown = row.spec;
            QString status;
            switch (row.state) {
            case HotkeyState::blank:
                shown = QStringLiteral("(disabled)");
                status = QStringLiteral("-");
                break;
            case HotkeyState::group_off:
                status = QStringLiteral("off ([HotkeyGroups])");
                ++off;
                break;
            case HotkeyState::inactive:
                status = QStringLiteral("inactive (PACS is not velox)");
                break;
            case HotkeyState::in_effect: {
                core::HotkeyOptions options;
                options.group = QStringLiteral("check");
                options.refused = row.refused;
                const QString id = QStringLiteral("check.") + row.key;
                service.register_hotkey(id, row.spec, [] {}, options);
                for (const core::Binding& b : service.bindings()) {
                    if (b.id != id) {
                        continue;
                    }
                    status = (b.ok ? QStringLiteral("ok ") : QStringLiteral("FAIL ")) + b.active_mode;
                    if (!b.reason.isEmpty()) {
                        status += QStringLiteral(" (%1)").arg(b.reason);
                    }
                    (b.ok ? ok : failed) += 1;
                }
                break;
            }
            }
            say(out, QStringLiteral("    ") + row.key.leftJustified(20) + u' ' + shown.leftJustified(22) + u' ' + status);
        }
        int via_hook = 0;
        for (const core::Binding& b : service.bindings()) {
            via_hook += (b.ok && !b.reason.isEmpty()) ? 1 : 0;  // in effect with a fall-back note
        }
        QString summary = QStringLiteral("%1 ok (%2 via hook fallback), %3 failed").arg(ok).arg(via_hook).arg(failed);
        if (!service.hook_error().isEmpty()) {
            summary += QStringLiteral(" (%1)").arg(service.hook_error());
        }
        if (off > 0) {
            summary += QStringLiteral(", %1 off ([HotkeyGroups])").arg(off);
        }
        say(out, row(QStringLiteral("hotkey result"), summary));
        say(out, row(QStringLiteral("hotkey modes"), service.describe_modes()));
        say(out, row(QStringLiteral("keyboard hook"),
                     service.hook_installed() ? QStringLiteral("installed") : QStringLiteral("not installed")));
    } catch (...) {
        service.stop();
        throw;
    }
    service.stop();
}

// The tray program's feed as a page meets it: a feed whose accept loop ended
// keeps its port bound while nobody answers. The row, and what the network
// check is told (one look for both).
struct FeedLook {
    QString row;
    core::ChecksInputs::FeedSeen seen = core::ChecksInputs::FeedSeen::not_looked;
};

FeedLook look_at_feed(core::Config& cfg) {
    if (!cfg.on(u"Tessal", u"SyncServer")) {
        return {QStringLiteral("off ([Tessal] SyncServer)")};
    }
    const auto port = static_cast<std::int64_t>(cfg.number(u"Tessal", u"SyncPort"));
    if (port < 1 || port > 65535) {
        return {QStringLiteral("off - port %1 is not a valid port ([Tessal] SyncPort)").arg(port)};
    }
    const auto p = static_cast<std::uint16_t>(port);
    const ps::FeedProbe probe = ps::probe_feed(p, FEED_PROBE_WAIT);
    using Seen = core::ChecksInputs::FeedSeen;
    Seen seen = Seen::other;
    switch (probe.answer) {
    case ps::FeedAnswer::answering: seen = Seen::answering; break;
    case ps::FeedAnswer::nothing_listens: seen = Seen::nothing_listens; break;
    case ps::FeedAnswer::silent: seen = Seen::silent; break;
    case ps::FeedAnswer::other: seen = Seen::other; break;
    }
    return {QString::fromStdString(ps::describe_feed(p, probe)), seen};
}

}  // namespace

int run_check(platform::Os& os, core::Config& cfg, std::ostream& out, const features::BuiltModules& modules) {
    const auto& env = os.environment();
    const auto snapshot = cfg.snapshot();
    say(out, QStringLiteral("%1 %2 (%3 - %4) --check")
                 .arg(QString::fromUtf16(core::APP_NAME), QString::fromUtf16(core::APP_VERSION),
                      core::edition_name(core::current_edition()), core::label()));
    say(out, row(QStringLiteral("app dir"), core::app_dir(env)));
    say(out, row(QStringLiteral("config"), cfg.path() + (QFileInfo::exists(cfg.path()) ? QStringLiteral(" (present)")
                                                                                         : QStringLiteral(" (missing)"))));
    QString prompts_label;
    const QString prompts = prompts_line(os, prompts_label);
    say(out, row(prompts_label, prompts));
    say(out, row(QStringLiteral("log"), core::current_log_path()));
    const auto offline = ps::server_offline(env, cfg, now_s(os));
    say(out, row(QStringLiteral("ps server"),
                 (offline ? QStringLiteral("OFFLINE - ") + *offline : QStringLiteral("no recent errors")) +
                     QStringLiteral(" [%1]").arg(ps::error_log_path(env, cfg))));
    const QString orbell = core::orbell_state_path(env);
    say(out, row(QStringLiteral("orbell"), orbell + (QFileInfo::exists(orbell) ? QStringLiteral(" (present)")
                                                                                : QStringLiteral(" (new)"))));
    if (features::module_here(u"tarvik", modules)) {
        const bool key = !core::resolve_api_key(cfg).isEmpty();
        if (core::is_portable()) {
            say(out, row(QStringLiteral("report ai"), key ? QStringLiteral("sealed key ok") : QStringLiteral("NO KEY")));
        } else {
            say(out, row(QStringLiteral("gemini"), (key ? QStringLiteral("key set") : QStringLiteral("NO API KEY")) +
                                                       QStringLiteral("; model ") + cfg.value(u"Gemini", u"Model")));
        }
    }
    say(out, row(QStringLiteral("editor"), features::describe_mode(*snapshot) + QStringLiteral(" ([Dictation] Source)")));
    say(out, row(QStringLiteral("editor read"),
                 QStringLiteral("%1 ([Dictation] ReadMode); paste back %2 ([Dictation] ReverseMode); --probe-editor lists "
                                "what the editor exposes")
                     .arg(features::read_mode(*snapshot), features::configured_reverse_mode(*snapshot))));
    const double wipe = cfg.number(u"Privacy", u"ClipboardClearDelay");
    say(out, row(QStringLiteral("audit"),
                 QStringLiteral("%1 [%2]; clipboard wipe %3s; policy %4")
                     .arg(cfg.on(u"Privacy", u"AuditTrail") ? QStringLiteral("on") : QStringLiteral("off"),
                          core::audit_dir(env))
                     .arg(static_cast<long long>(std::llround(wipe)))
                     .arg(cfg.word(u"Privacy", u"ClipboardPolicy"))));

    core::Input input(os);
    core::Windows windows(os, input);
    const ps::ProcessNames names = ps::shared_process_names(windows);
    const ps::PsDirs dirs = ps::default_dirs(env, cfg);
    ps::PSStateWatcher watcher(os, dirs, ps::shared_process_table(windows));
    try {
        watcher.step();
        os.clock().sleep_for(300ms);
        watcher.step();
    } catch (...) {
        say(out, row(QStringLiteral("watcher"), QStringLiteral("failed: ") + ui::error_text(std::current_exception())));
    }
    const ps::PSState state = watcher.state();
    ps::EditorTargets editors(windows);
    const bool window = editors.find(ps::EditorRule::from(*cfg.snapshot())).has_value();
    say(out, row(QStringLiteral("powerscribe"), QStringLiteral("product=%1 window=%2 (title~'%3')")
                                                    .arg(ps::product_name(state.product),
                                                         window ? QStringLiteral("found") : QStringLiteral("not found"),
                                                         cfg.value(u"PowerScribe", u"TitleFragment"))));
    say(out, row(QStringLiteral("integration"),
                 ps::integration_name(state.integration) + QStringLiteral("; sources: ") + watcher.source_summary()));
    const QString accessions =
        state.accessions.isEmpty() ? QStringLiteral("-") : core::mask_accessions(state.accessions.join(u','));
    say(out, row(QStringLiteral("ps state"), QStringLiteral("logged_in=%1 report_open=%2 accessions=%3 authoritative=%4 mic=%5")
                                                 .arg(on_off(state.logged_in), on_off(state.report_open), accessions,
                                                      on_off(state.authoritative), ps::mic_name(state.mic))));
    const std::pair<QString, QString> folders[] = {{QStringLiteral("applog"), dirs.applog},
                                                   {QStringLiteral("pacs"), dirs.pacs},
                                                   {QStringLiteral("psone"), dirs.psone},
                                                   {QStringLiteral("status"), dirs.status},
                                                   {QStringLiteral("shutdown"), dirs.shutdown}};
    for (const auto& [name, path] : folders) {
        say(out, QStringLiteral("    ") + name.leftJustified(9) + QStringLiteral(": ") + path +
                     (QFileInfo::exists(path) ? QStringLiteral(" (ok)") : QStringLiteral(" (missing)")));
    }
    const FeedLook feed = look_at_feed(cfg);
    say(out, row(QStringLiteral("state feed"), feed.row));
    PacsDetector pacs(os, cfg, &watcher, names);
    say(out, row(QStringLiteral("pacs"), QStringLiteral("%1 (%2)").arg(pacs.type(), pacs.detail())));
    const QStringList legacy = legacy_running(names);
    say(out, row(QStringLiteral("legacy apps"), legacy.isEmpty() ? QStringLiteral("none running") : legacy.join(QStringLiteral(", "))));

    say(out, heading(QStringLiteral("compliance")));
    try {
        core::RegistryReader registry(os.registry());
        core::ChecksInputs inputs;
        inputs.registry = &registry;
        inputs.on_windows = HubFactories{}.on_windows;
        inputs.edition = core::current_edition();
        inputs.frozen = core::is_frozen(env);
        inputs.audit_dir = core::audit_dir(env);
        inputs.settings_error = cfg.load_error();
        inputs.settings_refused = cfg.refused_values();
        inputs.feed_seen = feed.seen;
        if (const auto trail = make_audit_trail(os, cfg); trail->enabled()) {
            inputs.audit_write_error = trail->write_probe();
        }
        const UpdateSetup setup = update_setup(os, cfg, std::nullopt);
        inputs.updates = core::update_facts(env, setup.packaged, setup.installed, setup.auto_update, setup.edition,
                                            setup.manifest_value);
        for (const QString& line : core::format_checks(core::run_checks(*snapshot, inputs))) {
            say(out, QStringLiteral("  ") + line);
        }
    } catch (...) {
        say(out, QStringLiteral("    failed: ") + ui::error_text(std::current_exception()));
    }
    hotkey_rows(os, cfg, pacs.type(), modules, out);
    say(out, QStringLiteral("  Qt %1").arg(QString::fromUtf8(qVersion())));
    return 0;
}

int run_probe_editor(platform::Os& os, std::ostream& out, int countdown_s) {
    say(out, QStringLiteral("Tessal Hub editor probe: click into your report editor now."));
    countdown(os, out, countdown_s);
    core::Input input(os);
    core::Windows windows(os, input);
    core::Uia uia(os, windows);
    for (const QString& line : features::probe(uia, 0, true)) {
        say(out, line);
    }
    say(out, QStringLiteral("(also written to %1)").arg(core::current_log_path()));
    return 0;
}

int run_setup_check(platform::Os& os, core::Config& cfg, core::Notifier& notifier, std::ostream& out, int countdown_s) {
    say(out, QStringLiteral("Tessal Hub setup check: click into the report you dictate in now."));
    countdown(os, out, countdown_s);
    ConsoleServices services(os);
    features::TessalPipelines pipelines(cfg, notifier, nullptr, nullptr, services.clipboard, services.pipeline());
    features::setup_check::EnvOptions options;
    options.pipelines = &pipelines;
    options.in_app = false;
    auto env = features::setup_check::default_env(cfg, services.windows, services.input, services.uia, services.editors,
                                                  &services.clipboard, std::move(options));
    const auto items = features::setup_check::run(env);
    bool failed = false;
    for (const auto& item : items) {
        say(out, item.line());
        failed = failed || item.level == features::setup_check::FAIL;
    }
    say(out, features::setup_check::summary(items));
    return failed ? 1 : 0;
}

int run_cli(platform::Os& os, const QStringList& args, ConsoleStreams io, const TarvikMaker& make_tarvik,
            const features::BuiltModules& modules) {
    std::ostream& out = io.out;
    auto notifier = std::make_shared<core::ConsoleNotifier>(io.notices);
    LoadedConfig loaded = load_config(os);
    core::Config& cfg = *loaded.cfg;

    if (args.contains(QStringLiteral("--check"))) {
        return run_check(os, cfg, out, modules);
    }
    if (args.contains(QStringLiteral("--probe-editor"))) {
        return run_probe_editor(os, out);
    }
    if (args.contains(QStringLiteral("--check-setup"))) {
        return run_setup_check(os, cfg, *notifier, out);
    }

    // Ctrl+C, a stop request or closing the console ends the one-shots early
    // instead of killing the process on the spot: what is left is skipped, a
    // wipe still pending is done at once, and the run ends with
    // INTERRUPTED_EXIT.
    std::atomic<bool> interrupted{false};
    platform::InterruptWatch interrupts([&interrupted] {
        if (!interrupted.exchange(true)) {
            core::log(QStringLiteral("app"), QStringLiteral("one-shot interrupted"));
        }
    });

    ConsoleServices services(os);
    ps::PSStateWatcher watcher(os, ps::default_dirs(os.environment(), cfg), ps::shared_process_table(services.windows));
    watcher.start();
    struct WatcherStop {
        ps::PSStateWatcher& w;
        ~WatcherStop() {
            w.stop();
            w.join(ps::PSStateWatcher::STOP_TIMEOUT_S);
        }
    } watcher_stop{watcher};
    os.clock().sleep_for(800ms);
    core::JobRunner::Options job_options;
    job_options.com = false;
    core::JobRunner jobs(os, notifier, job_options);
    PacsDetector pacs(os, cfg, &watcher, ps::shared_process_names(services.windows));
    int code = 0;

    static const QStringList transfer_flags{QStringLiteral("--forward"), QStringLiteral("--reverse"),
                                            QStringLiteral("--integrate")};
    bool any_transfer = false;
    for (const QString& f : transfer_flags) {
        any_transfer = any_transfer || args.contains(f);
    }
    if (any_transfer) {
        // The one-shots keep every privacy rule of the tray application: the
        // clipboard policy, the audit trail and the clipboard wipe.
        std::unique_ptr<core::AuditTrail> audit = make_audit_trail(os, cfg);
        core::ClipboardGate gate(cfg, services.registry, os.clock(), HubFactories{}.on_windows);
        const double delay = cfg.number(u"Privacy", u"ClipboardClearDelay");
        features::ClipboardJanitor janitor(services.clipboard, os.threads(), delay, [&audit](const QString& reason) {
            audit->record(QStringLiteral("clipboard_cleared"), QStringLiteral("ok"), {{"after", reason.toStdString()}});
        });
        // A closing console ends the process about 4 s on, whether or not the
        // transfer has ended by then: what it left on the clipboard goes
        // first, even from under a transfer that still holds the clipboard.
        interrupts.on_process_end([&janitor] { janitor.end_now(); });
        struct LastWipeOff {
            platform::InterruptWatch& w;
            ~LastWipeOff() { w.on_process_end(nullptr); }
        } last_wipe_off{interrupts};
        features::PipelineHooks hooks;
        // A transfer whose record never reached the trail is not reported done.
        std::atomic<bool> audit_lost{false};
        hooks.audit = [&audit, &audit_lost](const QString& event, const QString& outcome,
                                            const features::AuditFields& fields) {
            if (!audit->record(event, outcome, fields) && audit->enabled()) {
                audit_lost = true;
            }
        };
        hooks.policy_block = [&gate] { return gate.block_reason(); };
        hooks.after_transfer = [&janitor](const QString& label, const core::ClipboardMark& left, double watch_s) {
            janitor.arm(label, left, watch_s);
        };
        features::TessalPipelines pipelines(cfg, *notifier, &jobs, &watcher, services.clipboard, services.pipeline(),
                                            std::move(hooks));
        const QString log_name = QFileInfo(core::current_log_path()).fileName();
        for (const QString& flag : transfer_flags) {
            if (!args.contains(flag) || interrupted) {
                continue;
            }
            const QString name = flag.mid(2);
            std::optional<bool> ok;
            audit_lost = false;
            if (name == u"forward") {
                ok = jobs.run_blocking(name, [&pipelines] { return pipelines.forward(); });
            } else if (name == u"reverse") {
                ok = jobs.run_blocking(name, [&pipelines] { return pipelines.reverse(); });
            } else {
                ok = jobs.run_blocking(name, [&pipelines] { return pipelines.integrate(); });
            }
            const bool done = ok.value_or(false);
            if (audit_lost) {
                say(out, QStringLiteral("%1: %2, but its audit record could not be written (%3; see %4)")
                             .arg(name, done ? QStringLiteral("done") : QStringLiteral("failed"), audit->last_error(),
                                  log_name));
            } else {
                say(out, QStringLiteral("%1: %2 (see %3 for detail)")
                             .arg(name, done ? QStringLiteral("done") : QStringLiteral("failed"), log_name));
            }
            if ((!done || audit_lost) && code == 0) {
                code = 1;
            }
        }
        if (janitor.enabled() && janitor.pending() && !interrupted) {
            say(out, QStringLiteral("waiting %1 s to clear the clipboard ([Privacy] ClipboardClearDelay)")
                         .arg(static_cast<long long>(std::llround(janitor.delay_s()))));
            const auto deadline =
                os.clock().monotonic() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(janitor.delay_s() + JANITOR_WAIT_MARGIN_S));
            while (janitor.pending() && !interrupted && os.clock().monotonic() < deadline) {
                os.clock().sleep_for(50ms);
            }
        }
        if (interrupted && janitor.pending()) {
            janitor.fire();
        }
        janitor.shutdown();
    }
    if (interrupted) {
        say(out, QStringLiteral("interrupted"));
        // Wiped, audited and said: a closing console may end the process now.
        interrupts.finished();
        return INTERRUPTED_EXIT;
    }

    static const QStringList worksheet_flags{QStringLiteral("--capture"), QStringLiteral("--send"), QStringLiteral("--grab")};
    bool any_worksheet = false;
    for (const QString& f : worksheet_flags) {
        any_worksheet = any_worksheet || args.contains(f);
    }
    if (!any_worksheet) {
        return code;
    }
    if (!core::feature_enabled(u"tarvik")) {
        say(out, QStringLiteral("worksheet capture/send is not part of the %1 edition").arg(core::label()));
        return 2;
    }
    std::unique_ptr<features::TarvikPipelines> tarvik;
    {
        features::TarvikDeps deps;
        deps.config = &cfg;
        deps.notifier = notifier.get();
        deps.jobs = &jobs;
        deps.watcher = &watcher;
        deps.clipboard = &services.clipboard;
        deps.pacs_type = [&pacs] { return pacs.type(); };
        tarvik = make_tarvik(deps);
    }
    if (!tarvik) {
        say(out, QStringLiteral("worksheet capture/send is not in this build"));
        return 2;
    }
    struct TarvikStop {
        features::TarvikPipelines& t;
        ~TarvikStop() { t.shutdown(); }
    } tarvik_stop{*tarvik};
    const auto failed = [&code](std::optional<bool> ok) {
        if (!ok.value_or(false) && code == 0) {
            code = 1;
        }
        return !ok.value_or(false);
    };
    if (args.contains(QStringLiteral("--grab")) && !interrupted) {
        say(out, QStringLiteral("Velox windows visible (TitleFragment='%1'):").arg(cfg.value(u"Velox", u"TitleFragment")));
        for (const core::WindowEntry& w : services.windows.enum_windows()) {
            if (w.title.contains(QStringLiteral("velox"), Qt::CaseInsensitive)) {
                say(out, QStringLiteral("  ") + w.title);
            }
        }
        const bool grab_failed = failed(jobs.run_blocking(QStringLiteral("grab_page"), [&tarvik] { return tarvik->grab_page(); }));
        say(out, grab_failed ? QStringLiteral("grab FAILED - see the log") : QStringLiteral("grab OK"));
    }
    if (args.contains(QStringLiteral("--capture")) && !interrupted) {
        say(out, QStringLiteral("Snip overlay opening; draw the capture rectangle..."));
        jobs.run_blocking(QStringLiteral("capture"), [&tarvik] { return tarvik->capture(); });
        say(out, QStringLiteral("captures stored this run: %1").arg(tarvik->captures().size()));
    }
    if (args.contains(QStringLiteral("--send")) && !interrupted) {
        failed(jobs.run_blocking(QStringLiteral("send"), [&tarvik] { return tarvik->send(); }));
    }
    if (interrupted) {
        say(out, QStringLiteral("interrupted"));
        // Wiped, audited and said: a closing console may end the process now.
        interrupts.finished();
        return INTERRUPTED_EXIT;
    }
    say(out, QStringLiteral("done (see %1 for detail)").arg(core::current_log_path()));
    return code;
}

}  // namespace tessal::app
