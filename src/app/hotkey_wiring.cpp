/*
 * Joins the planned hotkeys to the jobs they start and hands the result to the hotkey service.
 * hotkey_table gathers a callback per binding id from the transfer, worksheet and dictation
 * sources, then matches them with the planned rows. own_process_callbacks builds the replacements
 * used while one of this program's windows is in front. register_hotkeys combines the two; as it
 * also runs on a settings reload, it removes outdated bindings before it registers. The callbacks
 * refer to the HubApp, so it has to outlive them.
 */
#include "app/hotkey_wiring.h"

#include "app/hub_app.h"
#include "app/hub_tables.h"
#include "app/hub_ui.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/keys_to.h"
#include "core/windows.h"
#include "core/log.h"
#include "core/shipped_settings.h"
#include "features/dictation/dictation_actions.h"
#include "features/dictation/hotkey_table.h"
#include "features/orbell/pace_tracker.h"
#include "ui/error_text.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <set>

namespace tessal::app {

namespace {

void app_log(const QString& message) { core::log(QStringLiteral("app"), message); }

QString current_error() { return ui::error_text(std::current_exception()); }

// A hotkey has nobody to answer to, so the submitter's result, whether the job was accepted, is
// dropped here.
core::HotkeyCallback as_callback(std::function<bool()> submit) {
    return [submit = std::move(submit)] { submit(); };
}

}  // namespace

std::vector<HotkeyTableRow> hotkey_table(HubApp& app) {
    if (!app.cfg()) {
        return {};
    }
    // Filled from the modules that exist now: a missing one leaves no entries, and its planned
    // rows drop out at the lookup below. If an id comes twice, the later callback wins.
    std::map<QString, core::HotkeyCallback> callbacks;
    for (const TransferRow& row : TRANSFER_ROWS) {
        callbacks[row.id.toString()] = as_callback(
            app.submit_transfer(row.job.toString(), app.transfer_body(row.body), row.busy ? std::optional(tessal_busy()) : std::nullopt));
    }
    if (app.tarvik()) {
        for (const TarvikRow& row : TARVIK_ROWS) {
            callbacks[row.id.toString()] = as_callback(app.tarvik_job(row));
        }
    }
    if (app.dictation()) {
        for (features::DictationBinding& b : app.dictation()->bindings()) {
            callbacks[b.id] = std::move(b.callback);
        }
    }
    // Blank and switched-off rows stay in the table with their state; register_hotkeys is what
    // filters them.
    std::vector<HotkeyTableRow> rows;
    for (PlannedHotkey& planned : planned_hotkeys(*app.cfg()->snapshot(), app.modules_here(), app.pacs_type())) {
        auto callback = callbacks.find(planned.id);
        // A key for another PACS is no row at all: nothing would run it here.
        if (planned.state == HotkeyState::inactive || callback == callbacks.end()) {
            continue;
        }
        // The callback is moved out of the map, so an id can serve one planned row only.
        rows.push_back({std::move(planned), std::move(callback->second)});
    }
    return rows;
}

std::map<QString, core::HotkeyCallback> own_process_callbacks(HubApp& app) {
    std::map<QString, core::HotkeyCallback> out;
    // The services are looked up at the press rather than when the map is built, and the front
    // window is read before the job is queued, because it may have changed by the time the job
    // runs.
    const auto send_job = [&app](const QString& name, const QString& spec) {
        if (!app.jobs() || !app.input() || !app.windows()) {
            return;
        }
        // The chord goes back to the window it was pressed in, through the one
        // key road: after the modifiers it does not carry come up, and only
        // while that window is still in front.
        const platform::WindowId front = app.windows()->foreground();
        app.jobs()->submit(
            name,
            [windows = app.windows(), input = app.input(), spec, front] {
                (void)core::KeysTo(*windows, *input).send({front}, {{spec}});
            },
            core::JobKind::Dictation);
    };
    for (const features::HotkeyRow& row : features::HOTKEY_TABLE) {
        if (!row.own_window_keys.isEmpty()) {
            out[row.id.toString()] = [send_job, name = row.id.toString() + QStringLiteral("(own)"),
                                      keys = row.own_window_keys.toString()] { send_job(name, keys); };
        }
    }
    // Runs on the dispatcher thread; whether the pace widget is the active
    // window is a question for the GUI thread. The widget takes the undo for
    // its own count.
    out[QStringLiteral("dict.undo")] = [&app, send_undo = out[QStringLiteral("dict.undo")]] {
        // send_undo was copied before the assignment replaced the map entry, so it is still the
        // plain key sender from the loop above. That loop therefore has to run first.
        QMetaObject::invokeMethod(
            app.gui_context(),
            [&app, send_undo] {
                bool handled = false;
                try {
                    if (app.tracker() && app.ui().has_pace_widget() && app.ui().pace_widget_active()) {
                        app.tracker()->remove_case();
                        handled = true;
                    }
                } catch (...) {
                    app_log(QStringLiteral("own-process undo failed: ") + current_error());
                }
                // handled turns true only after remove_case() returns, so an exception there still
                // lets the chord through.
                if (!handled) {
                    send_undo();
                }
            },
            Qt::QueuedConnection);
    };
    return out;
}

std::vector<core::HotkeyFailure> register_hotkeys(HubApp& app) {
    if (!app.hotkeys() || !app.cfg()) {
        return {};
    }
    const auto snapshot = app.cfg()->snapshot();
    QStringList off = core::hotkey_groups_off(*snapshot);
    // Before any row registers: a binding that would take a chord this
    // program sends is hooked instead (every row asks "auto").
    app.hotkeys()->set_sent_chords(program_sent_chords(*snapshot));
    std::vector<HotkeyTableRow> rows = hotkey_table(app);
    std::erase_if(rows, [](const HotkeyTableRow& row) { return row.state != HotkeyState::in_effect; });

    // On a reload the service still holds the previous bindings. Those whose id is no longer in
    // effect go first, so a chord given up by one row is free for another.
    std::set<QString> ids;
    for (const auto& row : rows) {
        ids.insert(row.id);
    }
    for (const core::Binding& b : app.hotkeys()->bindings()) {
        if (!ids.count(b.id)) {
            app.hotkeys()->unregister(b.id);
        }
    }

    auto own = own_process_callbacks(app);
    for (HotkeyTableRow& row : rows) {
        core::HotkeyOptions options;
        options.group = row.group;
        options.passthrough_when_own_process = row.passthrough;
        options.refused = row.refused;
        if (row.passthrough) {
            options.own_process_callback = own[row.id];
        }
        // Caught per row: one chord that throws must not keep the rows after it from registering.
        try {
            app.hotkeys()->register_hotkey(row.id, row.spec, row.callback, options);
        } catch (...) {
            app_log(QStringLiteral("%1: register failed: %2").arg(row.id, current_error()));
        }
    }

    // Read back from the service, which knows the outcome: not ok is a failure, ok with a reason
    // is a fall-back, ok without one needs no mention.
    std::vector<core::HotkeyFailure> failures;
    int fallbacks = 0;
    for (const core::Binding& b : app.hotkeys()->bindings()) {
        if (!b.ok) {
            failures.push_back({b.id, b.spec, b.reason});
        } else if (!b.reason.isEmpty()) {
            ++fallbacks;  // in effect, with the note of its fall-back to the hook
        }
    }
    off.sort();
    app_log(QStringLiteral("hotkeys registered: %1; failed: %2; hook fallback: %3; groups off: %4")
                .arg(rows.size())
                .arg(failures.size())
                .arg(fallbacks)
                .arg(off.isEmpty() ? QStringLiteral("none") : off.join(QStringLiteral(", "))));
    app_log(QStringLiteral("hotkey modes: ") + app.hotkeys()->describe_modes());
    return failures;
}

}  // namespace tessal::app
