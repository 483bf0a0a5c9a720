// The editor keys and the sign-off.

#include "features/dictation/dictation_actions.h"

#include "core/hotkey_grammar.h"
#include "core/input.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"
#include "platform/clock.h"
#include "platform/os.h"

#include <algorithm>

namespace tessal::features {

using namespace actions;

namespace {

// How long the editor may take to drain its input after the F12.
constexpr double kSignReadyS = 1.0;
// How long after the F12 the watcher's word may take: PowerScribe logs the
// close and pairs it with its server's answer up to 1.5 s later (a pending
// close about a second before the final one), and the watcher reads its log
// a poll after that.
constexpr double kSignWatchS = 4.0;
// Where the watcher cannot see: long enough for a server's refusal to come
// up as a window of the editor (seen up to about 0.9 s after the F12).
constexpr double kScreenSettleS = 1.5;
// How long an editor key waits for a transfer into the editor pressed before
// it: the paste-back's copy, activation, paste and the editor's read of it.
constexpr double kEditorTurnS = 10.0;
constexpr double kLookEveryS = 0.02;
constexpr double kCapsActivateS = 0.5;

const QString kCheckBeforeSigning = QStringLiteral("Check the report before signing");

QString editor_label(const ps::EditorRule& rule) {
    return rule.is_powerscribe() ? QStringLiteral("PowerScribe") : QStringLiteral("Report editor");
}

bool signed_status(const QString& status) {
    return status == u"final" || status == u"pending";
}

// The watcher follows this editor: PowerScribe's own, with a log that names
// its opens, read up to now.
bool watcher_follows(const std::optional<ps::PSState>& state, const ps::EditorRule& rule) {
    return rule.is_powerscribe() && state && state->product != ps::Product::none &&
           state->integration != ps::Integration::none && state->authoritative;
}

}  // namespace

core::EditorTurn::Wait DictationActions::wait_editor_turn() {
    if (!desk_.editor_turn || !press_.turn || press_.turn->last < press_.turn->first) {
        return core::EditorTurn::Wait::clear;  // no transfer was under way at the press
    }
    mark();
    const auto wait = desk_.editor_turn->wait(*press_.turn, kEditorTurnS);
    mark(QStringLiteral("transfer"));
    return wait;
}

Route DictationActions::send_to_powerscribe(const QString& keys, const QString& key_name) {
    // F12 signs: never a report a transfer is still changing, or one it asked to be checked.
    if (wait_editor_turn() != core::EditorTurn::Wait::clear && keys == u"F12") {
        tip(kCheckBeforeSigning);
        return finish({key_name, QStringLiteral("none"), kCheckBeforeSigning, {}});
    }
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
    (void)wait_editor_turn();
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

std::vector<WindowId> DictationActions::windows_of(ProcessId process) {
    std::vector<WindowId> out;
    if (process == 0) {
        return out;
    }
    for (const auto& entry : desk_.windows.enum_windows()) {
        if (desk_.windows.window_pid(entry.hwnd) == process) {
            out.push_back(entry.hwnd);
        }
    }
    return out;
}

DictationActions::SignEvidence DictationActions::watched_sign(const ps::PSState& before, bool answered) {
    auto& clock = desk_.os.clock();
    const auto deadline = clock.monotonic() + core::saturating_ns(kSignWatchS);
    for (;;) {
        if (const auto now = ps_state(); now && !now->behind) {
            if (now->last_close != before.last_close) {
                // The close must be the study open at the press, with nothing
                // opened before it (the next study may already follow it).
                const long long seen = now->study_seq - before.study_seq;
                const bool ours = now->last_close->accessions == before.accessions &&
                                  (seen == 1 || (seen == 2 && now->report_open));
                return ours && signed_status(now->last_close->status) ? SignEvidence::signed_report
                                                                      : SignEvidence::not_signed;
            }
            if (now->study_seq != before.study_seq) {
                return SignEvidence::not_signed;  // another study came up without this one closing
            }
        }
        if (clock.monotonic() >= deadline) {
            return answered ? SignEvidence::not_signed : SignEvidence::no_answer;
        }
        sleep(kLookEveryS);
    }
}

DictationActions::SignEvidence DictationActions::screen_sign(const ps::TargetWindow& editor,
                                                             const std::vector<WindowId>& before, bool answered) {
    auto& clock = desk_.os.clock();
    const auto deadline = clock.monotonic() + core::saturating_ns(kScreenSettleS);
    for (;;) {
        // Any window of the editor's that came up since the F12 is its answer:
        // a box asking "Sign anyway?", a server's refusal, a form of its own.
        for (const WindowId window : windows_of(editor.process)) {
            if (std::find(before.begin(), before.end(), window) == before.end()) {
                return SignEvidence::not_signed;
            }
        }
        if (clock.monotonic() >= deadline) {
            break;
        }
        sleep(kLookEveryS);
    }
    if (desk_.windows.foreground() != editor.window || editors_.dialog_of(editor.process)) {
        return SignEvidence::not_signed;
    }
    if (!answered || !desk_.windows.wait_input_ready(editor.window, kSignReadyS)) {
        return SignEvidence::no_answer;
    }
    return SignEvidence::signed_report;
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
    if (wait_editor_turn() != core::EditorTurn::Wait::clear) {
        return refuse({key, QStringLiteral("none"), {}, {}}, kCheckBeforeSigning);
    }
    const ps::EditorRule rule = editor_rule();
    const auto before = ps_state();
    const bool watched = watcher_follows(before, rule);
    if (watched && !before->report_open && !before->behind) {
        return refuse({key, QStringLiteral("none"), {}, {}}, QStringLiteral("No report open in PowerScribe"));
    }
    const auto editor = activate_powerscribe();
    if (!editor) {
        return refuse({key, QStringLiteral("none"), {}, {}}, QStringLiteral("PowerScribe not found; ") + skipped);
    }
    const std::vector<WindowId> windows_before = watched ? std::vector<WindowId>{} : windows_of(editor->process);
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
        return refuse({key, QStringLiteral("none"), {}, {}}, core::release_words(f12.held));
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
        // A window recognised by its caption alone may be any program's, and
        // nothing tells whether it signed: the viewer stays.
        return refuse(std::move(route),
                      QStringLiteral("F12 sent; %1 advance needs the editor's process named in Settings").arg(viewer.label));
    }
    const bool answered = f12.status != core::KeysResult::Status::not_ready;
    const SignEvidence evidence =
        watched ? watched_sign(*before, answered) : screen_sign(*editor, windows_before, answered);
    mark(QStringLiteral("settle"));
    if (evidence == SignEvidence::no_answer) {
        return refuse(std::move(route), editor_label(rule) + QStringLiteral(" did not answer; ") + skipped);
    }
    if (evidence == SignEvidence::not_signed) {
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
