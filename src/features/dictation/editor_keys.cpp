// The editor keys and the sign-off.

#include "features/dictation/dictation_actions.h"

#include "core/hotkey_grammar.h"
#include "core/input.h"
#include "core/log.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"

namespace tessal::features {

using namespace actions;

namespace {

constexpr double kSignOffSettleS = 0.3;
// How long the editor may take to answer after the F12 before the report
// counts as not signed; also its readiness bound at the end of the settle.
constexpr double kSignReadyS = 1.0;
constexpr double kCapsActivateS = 0.5;

QString editor_label(const ps::EditorRule& rule) {
    return rule.is_powerscribe() ? QStringLiteral("PowerScribe") : QStringLiteral("Report editor");
}

bool signed_status(const QString& status) {
    return status == u"final" || status == u"pending";
}

}  // namespace

Route DictationActions::send_to_powerscribe(const QString& keys, const QString& key_name) {
    const ps::EditorRule rule = editor_rule();
    const auto editor = activate_powerscribe();
    if (!editor) {
        tip(rule.is_powerscribe() ? QStringLiteral("PowerScribe not found") : QStringLiteral("Report editor not found"));
        return finish({key_name, QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}});
    }
    Route route{key_name, QStringLiteral("ps"), {}, {}};
    (void)send_keys(editor_keys_target(*editor, rule), {{keys}}, route, editor_label(rule));
    mark(QStringLiteral("send"));
    return finish(std::move(route));
}

Route DictationActions::ps_prev_field() {
    return send_to_powerscribe(QStringLiteral("Shift+Tab"), QStringLiteral("F13"));
}

Route DictationActions::ps_next_field() {
    return send_to_powerscribe(QStringLiteral("Tab"), QStringLiteral("F14"));
}

Route DictationActions::ps_sign() {
    return send_to_powerscribe(QStringLiteral("F12"), QStringLiteral("F15"));
}

Route DictationActions::ps_record_toggle() {
    return send_to_powerscribe(QStringLiteral("F4"), QStringLiteral("F16"));
}

Route DictationActions::ps_delete_word() {
    return send_to_powerscribe(QStringLiteral("Ctrl+Backspace"), QStringLiteral("F17"));
}

Route DictationActions::ps_end_of_line() {
    return send_to_powerscribe(QStringLiteral("End"), QStringLiteral("F24"));
}

Route DictationActions::ps_undo() {
    const QString key = QStringLiteral("Ctrl+Z");
    const QString scope = cfg_.word(u"PowerScribe", u"CtrlZScope").toLower();
    if (scope != u"global" && !ps_is_foreground() && !pacs_is_foreground()) {
        // The hotkey swallowed the chord: give it back to the window in front.
        Route route{key, QStringLiteral("passthrough"), QStringLiteral("scope ") + scope, {}};
        const WindowId front = desk_.windows.foreground();
        (void)send_keys({front, {}}, {{key}}, route, QStringLiteral("The window"));
        return finish(std::move(route));
    }
    return send_to_powerscribe(key, key);
}

Route DictationActions::capslock() {
    const QString key = QStringLiteral("CapsLock");
    const QString tab = QStringLiteral("Tab");
    const QString mode = cfg_.word(u"PowerScribe", u"CapsLockMode").toLower();
    const ps::EditorRule rule = editor_rule();
    if (mode == u"ps_foreground_only") {
        if (const auto editor = editors_.in_front(rule)) {
            Route route{key, QStringLiteral("ps"), QStringLiteral("foreground"), {}};
            (void)send_keys(editor_keys_target(*editor, rule), {{tab}}, route, editor_label(rule));
            return finish(std::move(route));
        }
    } else if (const auto editor = activate_powerscribe(kCapsActivateS)) {
        Route route{key, QStringLiteral("ps"), {}, {}};
        (void)send_keys(editor_keys_target(*editor, rule), {{tab}}, route, editor_label(rule));
        mark(QStringLiteral("send"));
        return finish(std::move(route));
    }
    try {
        if (!desk_.input.set_capslock(!desk_.input.capslock_state())) {
            core::log(kComponent, QStringLiteral("capslock toggle failed: not sent"));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("capslock toggle failed: ") + error_text(e));
    }
    return finish({key, QStringLiteral("local"), QStringLiteral("toggle CapsLock"), {}});
}

Route DictationActions::f12_router() {
    // Decided by the chord as pressed: a plain F12 queued behind another key
    // stays a plain F12 though Ctrl is down by the time it runs.
    if (press_.mods & core::MOD_CTRL) {
        return sign_off_and_advance();
    }
    return send_to_powerscribe(QStringLiteral("F12"), QStringLiteral("F12"));
}

std::optional<ps::PSState> DictationActions::ps_state() {
    if (!hooks_.ps_state) {
        return std::nullopt;
    }
    try {
        return hooks_.ps_state();
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("PowerScribe state failed: ") + error_text(e));
        return std::nullopt;
    }
}

bool DictationActions::signed_after_f12(const ps::TargetWindow& editor, const std::optional<ps::PSState>& before) {
    if (before && before->report_open) {
        const auto now = ps_state();
        // The watcher saw the open study's report close: its status decides.
        if (now && now->event_seq != before->event_seq && now->last_close && now->last_close != before->last_close &&
            now->last_close->accessions == before->accessions) {
            return signed_status(now->last_close->status);
        }
    }
    // What the screen shows: a box asking "Sign anyway?" or a hung editor is
    // no signature.
    if (desk_.windows.foreground() != editor.window || editors_.dialog_of(editor.process)) {
        return false;
    }
    return desk_.windows.wait_input_ready(editor.window, kSignReadyS);
}

Route DictationActions::sign_off_and_advance() {
    const QString key = QStringLiteral("Ctrl+F12");
    const PacsTarget viewer = pacs_target();
    const QString skipped = viewer.label + QStringLiteral(" advance skipped");
    const auto refuse = [&](Route route, const QString& text) {
        tip(text);
        route.detail = route.detail.isEmpty() ? text : text + QStringLiteral("; ") + route.detail;
        return finish(std::move(route));
    };
    const ps::EditorRule rule = editor_rule();
    const auto editor = activate_powerscribe();
    if (!editor) {
        return refuse({key, QStringLiteral("none"), {}, {}}, QStringLiteral("PowerScribe not found; ") + skipped);
    }
    const auto before = ps_state();
    // The F12 goes to the report window itself, and only once the user's Ctrl
    // is up: merged with it, it would be this very key again.
    const core::KeysResult f12 =
        keys_.send({editor->window, {}, {}, [&] { return editors_.dialog_over(*editor, rule); }}, {{QStringLiteral("F12")}},
                   {.modifiers_s = kModifierWaitS, .ready_s = kSignReadyS});
    Route route{key, QStringLiteral("ps"), {}, f12.delivered};
    switch (f12.status) {
    case core::KeysResult::Status::sent:
    case core::KeysResult::Status::not_ready:
        break;
    case core::KeysResult::Status::modifiers_held:
        return refuse({key, QStringLiteral("none"), {}, {}},
                      QStringLiteral("Release %1 and press again").arg(f12.held_text()));
    case core::KeysResult::Status::focus_lost:
    case core::KeysResult::Status::changed:
        return refuse({key, QStringLiteral("none"), {}, {}}, QStringLiteral("PowerScribe not in front; ") + skipped);
    case core::KeysResult::Status::refused:
        if (f12.delivered.isEmpty()) {
            // The report is still unsigned: moving the viewer on would put it and
            // the editor on different patients.
            return refuse({key, QStringLiteral("none"), {}, {}},
                          QStringLiteral("F12 not sent to PowerScribe; ") + skipped);
        }
        route.detail = QStringLiteral("release not sent: F12");
        break;
    case core::KeysResult::Status::elevated:
        return refuse({key, QStringLiteral("none"), {}, {}}, core::elevated_words(QStringLiteral("PowerScribe")));
    case core::KeysResult::Status::blocked:
        return refuse({key, QStringLiteral("none"), {}, {}}, ps::dialog_words(rule) + QStringLiteral("; ") + skipped);
    }
    if (editor->caption_only()) {
        // A window recognised by its caption alone may be any program's: the
        // viewer moves on only for an editor known by its process.
        return refuse(std::move(route),
                      QStringLiteral("Signed; %1 advance needs the editor's process named in Settings").arg(viewer.label));
    }
    sleep(kSignOffSettleS);
    mark(QStringLiteral("settle"));
    if (f12.status == core::KeysResult::Status::not_ready || !signed_after_f12(*editor, before)) {
        return refuse(std::move(route), QStringLiteral("Not signed; ") + skipped);
    }

    QString chord;
    if (pacs_type_word() == u"other") {
        chord = setting(cfg_, u"PACS", u"OtherNextCaseKeys");
        if (chord.isEmpty()) {
            route.detail = QStringLiteral("signed; no next-case chord for this PACS") +
                           (route.detail.isEmpty() ? QString() : QStringLiteral("; ") + route.detail);
            return finish(std::move(route));
        }
    } else {
        chord = text_or(cfg_, u"PACS", u"SectraNextCaseKeys", QStringLiteral("Ctrl+Numpad0"));
    }

    const auto pacs = activate_pacs();
    if (!pacs) {
        return refuse(std::move(route), QStringLiteral("Signed PowerScribe; %1 not found").arg(viewer.label));
    }
    // Not ready in time is no error: the chord still goes, to the viewer only.
    (void)desk_.windows.wait_input_ready(pacs->window,
                                         static_cast<double>(pacs_whole(u"SectraReadyTimeoutMs")) / 1000.0);
    mark(QStringLiteral("ready"));
    if (send_keys(viewer_keys_target(*pacs, viewer.rule), {{chord}}, route, viewer.label)) {
        route.target = QStringLiteral("ps+pacs");
    }
    mark(QStringLiteral("send"));
    return finish(std::move(route));
}

}  // namespace tessal::features
