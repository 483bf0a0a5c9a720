#include "app/action_table.h"

#include "app/hub_app.h"
#include "app/hub_tables.h"
#include "app/hub_ui.h"
#include "core/edition.h"
#include "core/job_runner.h"
#include "core/notifier.h"
#include "features/dictation/dictation_actions.h"
#include "features/orbell/pace_tracker.h"
#include "features/tessal/setup_check.h"
#include "ui/detect_answer.h"
#include "ui/error_text.h"

#include <QVariant>

#include <atomic>
#include <exception>
#include <memory>

namespace tessal::app {

namespace {

QString current_error() { return ui::error_text(std::current_exception()); }

// Hands a tool's answer to its done callback once. The queued job holds the
// last reference, so a job the runner drops unrun still answers as it goes.
class ToolAnswer {
public:
    explicit ToolAnswer(std::function<void(QVariant)> done) : done_(std::move(done)) {}
    ~ToolAnswer() { give(QVariant::fromValue(ui::ActionFailure{QString::fromUtf16(ui::TOOL_BUSY_TEXT)})); }
    ToolAnswer(const ToolAnswer&) = delete;
    ToolAnswer& operator=(const ToolAnswer&) = delete;

    void give(const QVariant& result) {
        if (done_ && !given_.exchange(true)) {
            done_(result);
        }
    }

private:
    std::function<void(QVariant)> done_;
    std::atomic<bool> given_{false};
};

// A job-submitting action: false when the runner refused, nothing when it took the job.
ui::ActionResult refused(bool accepted) {
    if (accepted) {
        return std::nullopt;
    }
    return false;
}

void add_job_actions(HubApp& app, ui::ActionTable& table) {
    for (const TransferRow& row : TRANSFER_ROWS) {
        if (!row.action) {
            continue;
        }
        auto submit = app.submit_transfer(row.job.toString(), app.transfer_body(row.body),
                                      row.busy ? std::optional(tessal_busy()) : std::nullopt);
        table[row.id.toString()] = [submit](const ui::ActionArgs&) { return refused(submit()); };
    }

    // The producers hand their result to `done` on the worker; a job refused,
    // dropped unrun or failed answers why, so the page never waits for good.
    const auto short_job = [&app](const QString& name, std::function<QVariant(const ui::ActionArgs&)> produce) {
        return [&app, name, produce](const ui::ActionArgs& args) -> ui::ActionResult {
            auto answer = std::make_shared<ToolAnswer>(args.done);
            const bool accepted = app.jobs() && app.jobs()->submit(
                name,
                [produce, args, answer] {
                    try {
                        answer->give(produce(args));
                    } catch (...) {
                        answer->give(QVariant::fromValue(ui::ActionFailure{QStringLiteral("Failed: ") + current_error()}));
                        throw;  // the runner logs it and says so in a toast
                    }
                },
                core::JobKind::Short);
            if (!accepted) {
                answer->give(QVariant::fromValue(ui::ActionFailure{QString::fromUtf16(ui::TOOL_BUSY_TEXT)}));
            }
            return refused(accepted);
        };
    };
    table[QStringLiteral("editor.detect")] =
        short_job(QStringLiteral("editor.detect"), [&app](const ui::ActionArgs&) { return QVariant::fromValue(app.editor_detect()); });
    table[QStringLiteral("editor.test_read")] =
        short_job(QStringLiteral("editor.test_read"),
                  [&app](const ui::ActionArgs& args) { return QVariant(app.editor_test_read(args.form)); });
    table[QStringLiteral("editor.probe")] =
        short_job(QStringLiteral("editor.probe"), [&app](const ui::ActionArgs&) { return QVariant(app.editor_probe()); });
    table[QStringLiteral("editor.check_setup")] =
        short_job(QStringLiteral("editor.check_setup"), [&app](const ui::ActionArgs&) { return QVariant(app.setup_check()); });

    if (app.tarvik()) {
        for (const TarvikRow& row : TARVIK_ROWS) {
            auto submit = app.tarvik_job(row);
            table[row.id.toString()] = [submit](const ui::ActionArgs&) { return refused(submit()); };
        }
    }

    for (const DictationActionRow& row : DICTATION_ACTION_ROWS) {
        if (!row.feature.isEmpty() && !core::feature_enabled(row.feature)) {
            continue;
        }
        auto submit = app.dictation_job(row.job.toString(), row.method.toString(), row.long_job);
        table[row.key.toString()] = [submit](const ui::ActionArgs&) { return refused(submit()); };
    }
    if (core::feature_enabled(u"login")) {
        table[QStringLiteral("dict.site.set")] = [&app](const ui::ActionArgs& args) -> ui::ActionResult {
            if (!app.jobs() || !app.dictation()) {
                return false;
            }
            // Says which site the password key now types, as the toggle key does.
            return refused(app.jobs()->submit(QStringLiteral("login.site"),
                                              [d = app.dictation(), notifier = app.notifier(), site = args.text] {
                                                  const QString chosen = d->set_site(site);
                                                  if (notifier) {
                                                      notifier->tip(QStringLiteral("Password site: ") + chosen);
                                                  }
                                              },
                                              core::JobKind::Dictation));
        };
    }
}

void add_direct_actions(HubApp& app, ui::ActionTable& table) {
    const auto direct = [](std::function<void(const ui::ActionArgs&)> fn) {
        return [fn = std::move(fn)](const ui::ActionArgs& args) -> ui::ActionResult {
            fn(args);
            return std::nullopt;
        };
    };
    const auto on_tracker = [&app, direct](void (features::PaceTracker::*method)()) {
        return direct([&app, method](const ui::ActionArgs&) {
            if (app.tracker()) {
                (app.tracker()->*method)();
                app.ui().refresh_pace_widget();
            }
        });
    };
    table[QStringLiteral("orbell.add")] = on_tracker(&features::PaceTracker::add_case);
    table[QStringLiteral("orbell.undo")] = on_tracker(&features::PaceTracker::remove_case);
    table[QStringLiteral("orbell.pause")] = on_tracker(&features::PaceTracker::toggle_pause);
    table[QStringLiteral("orbell.reset")] = on_tracker(&features::PaceTracker::reset_block);
    table[QStringLiteral("orbell.popout")] = direct([&app](const ui::ActionArgs&) { app.show_orbell_widget(); });
    table[QStringLiteral("orbell.toggle")] = direct([&app](const ui::ActionArgs&) { app.toggle_orbell_widget(); });
    table[QStringLiteral("app.pause_all")] =
        direct([&app](const ui::ActionArgs& args) { app.set_paused(args.flag.value_or(!app.hotkeys_paused())); });
    table[QStringLiteral("app.reload")] = direct([&app](const ui::ActionArgs&) { app.reload_settings(); });
    table[QStringLiteral("app.exit")] = direct([&app](const ui::ActionArgs&) { app.exit(); });
    table[QStringLiteral("app.update_check")] = direct([&app](const ui::ActionArgs&) { app.check_for_update(); });
    table[QStringLiteral("app.update_apply")] = direct([&app](const ui::ActionArgs&) { app.apply_update(); });
    table[QStringLiteral("app.kill_legacy")] = direct([&app](const ui::ActionArgs&) { app.kill_legacy(); });
    table[QStringLiteral("app.open_log")] = direct([&app](const ui::ActionArgs&) { app.open_log(); });
    table[QStringLiteral("app.open_config")] = direct([&app](const ui::ActionArgs&) { app.open_config(); });
    table[QStringLiteral("app.autosync")] =
        direct([&app](const ui::ActionArgs& args) { app.set_autosync(args.flag.value_or(false)); });
    table[QStringLiteral("app.show_page")] = direct([&app](const ui::ActionArgs& args) { app.show_page(args.text); });
    table[QStringLiteral("app.compliance")] = direct([&app](const ui::ActionArgs&) { app.start_compliance_checks(); });
    table[QStringLiteral("app.open_audit")] = direct([&app](const ui::ActionArgs&) { app.open_audit(); });
}

}  // namespace

ui::ActionTable build_action_table(HubApp& app) {
    ui::ActionTable table;
    add_job_actions(app, table);
    add_direct_actions(app, table);
    return table;
}

}  // namespace tessal::app
