/*
 * Turns hotkey presses into queued jobs and supplies the steps those jobs are built from.
 * bindings() hands out one callback per enabled hotkey; the callback runs enqueue(), which records
 * the chord, the front window and the editor turn at the press and submits run(), which looks the
 * action up by name. The remaining methods find and activate the editor or viewer, send keys to it
 * and log the route taken. signing_ spans both halves: it is set at the press and cleared when the
 * job ends or is dropped. press_ and the timing fields belong to the running dictation job, and
 * browser keys leave them alone.
 */
#include "features/dictation/dictation_actions.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/hotkey_grammar.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/numbers.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"
#include "features/dictation/json_state_store.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/processes.h"

#include <algorithm>
#include <exception>
#include <map>
#include <stdexcept>

namespace tessal::features {

using namespace actions;

namespace {

const QString kVeloxProcess = QStringLiteral("veloxviewer.exe");

// Truncates: 1.9 ms is shown as 1 ms.
qint64 whole_ms(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

using Method = void (*)(DictationActions&);

// Wraps a member function as a plain function pointer and discards its result, so actions with
// different return types fit in one table.
template <auto Fn>
void call(DictationActions& actions) {
    (void)(actions.*Fn)();
}

// The keys are views of string literals, which live as long as the program. A name must match the
// method text of its hotkey row exactly, or run() finds nothing and returns false.
const std::map<QStringView, Method>& methods() {
    static const std::map<QStringView, Method> table{
        {u"ps_prev_field", call<&DictationActions::ps_prev_field>},
        {u"ps_next_field", call<&DictationActions::ps_next_field>},
        {u"ps_sign", call<&DictationActions::ps_sign>},
        {u"ps_record_toggle", call<&DictationActions::ps_record_toggle>},
        {u"ps_delete_word", call<&DictationActions::ps_delete_word>},
        {u"ps_end_of_line", call<&DictationActions::ps_end_of_line>},
        {u"ps_undo", call<&DictationActions::ps_undo>},
        {u"capslock", call<&DictationActions::capslock>},
        {u"f12_router", call<&DictationActions::f12_router>},
        {u"sign_off_and_advance", call<&DictationActions::sign_off_and_advance>},
        {u"pacs_measure", call<&DictationActions::pacs_measure>},
        {u"pacs_arrow", call<&DictationActions::pacs_arrow>},
        {u"pacs_window1", call<&DictationActions::pacs_window1>},
        {u"pacs_window2", call<&DictationActions::pacs_window2>},
        {u"pacs_window3", call<&DictationActions::pacs_window3>},
        {u"pacs_ctrl_k", call<&DictationActions::pacs_ctrl_k>},
        {u"pacs_ctrl_alt_k", call<&DictationActions::pacs_ctrl_alt_k>},
        {u"epic_open_pdf", call<&DictationActions::epic_open_pdf>},
        {u"epic_approve", call<&DictationActions::epic_approve>},
        {u"epic_search", call<&DictationActions::epic_search>},
        {u"site_password", call<&DictationActions::site_password>},
        {u"site_toggle", call<&DictationActions::site_toggle>},
        {u"browser_chrome", call<&DictationActions::browser_chrome>},
        {u"browser_brave", call<&DictationActions::browser_brave>},
        {u"browser_edge", call<&DictationActions::browser_edge>},
        {u"window_info", call<&DictationActions::window_info>},
        {u"always_on_top", call<&DictationActions::always_on_top>},
        {u"monitors_off", call<&DictationActions::monitors_off>},
        {u"transparent", call<&DictationActions::transparent>},
        {u"opaque", call<&DictationActions::opaque>},
    };
    return table;
}

// The modifier bits of a chord's names, as the route and the tips spell them.
int bits_of(const QStringList& names) {
    int bits = 0;
    for (const QString& name : names) {
        // A name other than Ctrl, Alt or Shift counts as the Windows key. Ctrl and Shift together
        // give MOD_CTRL | MOD_SHIFT.
        bits |= name == u"Ctrl" ? core::MOD_CTRL : name == u"Alt" ? core::MOD_ALT : name == u"Shift" ? core::MOD_SHIFT
                                                                                               : core::MOD_WIN;
    }
    return bits;
}

}  // namespace

// editors_ and keys_ are built from desk_, so desk_ must be declared ahead of them in the class:
// members are initialised in declaration order, whatever the order written here.
DictationActions::DictationActions(core::Config& cfg, std::shared_ptr<core::Notifier> notifier, core::JobRunner& jobs,
                                   std::function<QString()> pacs_type, std::shared_ptr<JsonStateStore> state_store,
                                   DictationServices services, DictationHooks hooks)
    : cfg_(cfg),
      notifier_(std::move(notifier)),
      jobs_(jobs),
      pacs_type_(std::move(pacs_type)),
      state_store_(std::move(state_store)),
      desk_(std::move(services)),
      hooks_(std::move(hooks)),
      editors_(desk_.windows),
      keys_(desk_.windows, desk_.input) {
    // Tests the members, because the parameters have been moved from and are null by now.
    if (!state_store_ || !notifier_) {
        throw std::invalid_argument("DictationActions needs a state store and a notifier");
    }
    state_store_->load();
    const QStringList names = site_names();
    // The site is chosen in three steps: the saved one, the configured one, then the first known
    // name. With sites A and B, a saved C and a configured B, the result is B; if the setting were
    // also C, it would be A. With no known sites, the configured text or "Site1" stands.
    QString site = state_store_->get(QStringLiteral("site"));
    if (!names.contains(site)) {
        site = text_or(cfg_, u"Sites", u"Current", QStringLiteral("Site1"));
    }
    if (!names.contains(site) && !names.isEmpty()) {
        site = names.first();
    }
    site_ = site;
}

// --- job plumbing ---

std::vector<DictationBinding> DictationActions::bindings() {
    std::vector<DictationBinding> out;
    const bool launcher = launches_browsers();
    for (const HotkeyRow& row : HOTKEY_TABLE) {
        if (!core::feature_enabled(row.group)) {
            continue;
        }
        if (row.method.startsWith(u"browser_") && !launcher) {
            continue;  // a build without the browser login module, as an edition without it
        }
        // The callback holds this and a reference to the table row, so both the object and the
        // table must outlive the bindings handed out.
        out.push_back({row.id.toString(), row.key.toString(), row.group.toString(), [this, &row] { enqueue(row); }});
    }
    return out;
}

namespace {

// The keys that type into the report editor: they wait for a transfer into it.
bool types_into_editor(QStringView method) {
    return method.startsWith(u"ps_") || method == u"capslock" || method == u"f12_router" ||
           method == u"sign_off_and_advance";
}

// The keys that sign: an F12 reaches the editor.
bool signs(QStringView method) {
    return method == u"ps_sign" || method == u"f12_router" || method == u"sign_off_and_advance";
}

// Ctrl with the F12 router counts as a sign-off, while plain F12 signs without being one.
// enqueue() and run() both ask this with the same recorded press, so the flag one sets is the flag
// the other clears.
bool signs_off(QStringView method, const KeyPress& press) {
    return method == u"sign_off_and_advance" || (method == u"f12_router" && (press.mods & core::MOD_CTRL) != 0);
}

}  // namespace

void DictationActions::enqueue(const HotkeyRow& row) {
    const bool browser_key = row.method.startsWith(u"browser_");
    const QStringView method = row.method;
    // The chord as the hook matched it at its key event: by the time the
    // dispatcher or the job runs, the user may already hold Ctrl for the
    // next chord. A trigger without a key event reads the keyboard now.
    KeyPress press{core::pressed_modifiers().value_or(bits_of(keys_.held_modifiers()))};
    // Recorded now because another window may be in front by the time the job starts.
    press.front = desk_.windows.foreground();
    // The place is taken at the press, not when the job starts, and travels to the job inside
    // press.
    if (desk_.editor_turn && types_into_editor(method)) {
        press.turn = desk_.editor_turn->place();
    }
    // While a sign-off is pending or running, every signing key is turned away, including plain
    // F12 and ps_sign. Other keys still queue.
    if (signs(method) && signing_.load()) {
        // Queued, it would sign whatever report the viewer's advance opens next.
        core::log(kComponent, row.id.toString() + QStringLiteral(": not queued, a sign-off is running"));
        tip(QStringLiteral("Sign-off still running"));
        return;
    }
    const bool sign_off = signs_off(method, press);
    // Set before submitting: the job could finish before submit returns, and a flag set after that
    // would stay on with nothing left to clear it.
    if (sign_off) {
        signing_.store(true);
    }
    const QString name = row.id.toString();
    const QString key = row.key.toString();
    // Stands in for run() when the job will not run: it releases the sign-off flag, which would
    // otherwise block every later signing key, and tells the user. It copies what it needs because
    // it may be called after enqueue() has returned.
    const auto dropped = [this, sign_off, key] {
        if (sign_off) {
            signing_.store(false);
        }
        // The tip shows the configured chord, or the setting's key name if no chord can be read.
        const QString chord = setting(cfg_, u"Hotkeys", key);
        tip(QStringLiteral("%1 not sent: the keys before it took too long").arg(chord.isEmpty() ? key : chord));
    };
    bool accepted = false;
    try {
        // A refused submit is logged by the runner.
        if (browser_key) {
            // Browser keys go in as Long jobs with no drop handler. They never set signing_, so
            // there is nothing to release.
            accepted = jobs_.submit(name, [this, method, press] { run(method, press); }, core::JobKind::Long);
        } else {
            accepted = jobs_.submit(name, [this, method, press] { run(method, press); }, core::JobKind::Dictation,
                                    std::nullopt, dropped);
        }
    } catch (const std::exception& e) {
        core::log(kComponent, name + QStringLiteral(": submit failed: ") + error_text(e));
    }
    // Covers a refused submit as well as one that threw, since accepted stays false in both cases.
    if (!accepted && !browser_key) {
        dropped();
    }
}

bool DictationActions::run(QStringView method, KeyPress press) {
    const auto it = methods().find(method);
    // Both methods that count as a sign-off are in the table, so this early return cannot leave
    // signing_ set.
    if (it == methods().end()) {
        return false;
    }
    // The sign-off pressed has ended, however it ended.
    struct SignOffEnds {
        std::atomic<bool>* flag;
        // Being a destructor, it also runs when the action throws. For keys that are no sign-off
        // the flag is null and nothing is touched.
        ~SignOffEnds() {
            if (flag) {
                flag->store(false);
            }
        }
    } ends{signs_off(method, press) ? &signing_ : nullptr};
    // Browser jobs are submitted under another kind, so they must not reset the clock or the press
    // of a dictation job.
    if (!method.startsWith(u"browser_")) {
        reset_timing();  // a key that threw must not leave its clock running into the next
        press_ = press;
    }
    it->second(*this);
    if (!method.startsWith(u"browser_")) {
        press_ = {};
    }
    return true;
}

// --- timing and the route line ---

void DictationActions::reset_timing() {
    timing_ = false;
    steps_.clear();
}

// The first call starts the clock and ignores its label. Later calls with a label record the time
// since the previous recorded step; a later call without one changes nothing. For example mark()
// at 0 ms, mark("activate") at 120 ms and mark("keys") at 150 ms record "activate 120 ms" and
// "keys 30 ms".
void DictationActions::mark(const QString& label) {
    const auto now = desk_.os.clock().monotonic();
    if (!timing_) {
        timing_ = true;
        timing_start_ = now;
        timing_last_ = now;
        steps_.clear();
        return;
    }
    if (!label.isEmpty()) {
        steps_ << QStringLiteral("%1 %2 ms").arg(label).arg(whole_ms(now - timing_last_));
        timing_last_ = now;
    }
}

// Logs one line for the route and passes it to the hook. With the steps "activate 120 ms" and
// "keys 30 ms" and a finish at 160 ms, the brackets end in "activate 120 ms, keys 30 ms, total 160
// ms". A timed finish also stops the clock, so the next mark() starts afresh.
Route DictationActions::finish(Route route, bool timed) {
    QStringList parts;
    if (!route.detail.isEmpty()) {
        parts << route.detail;
    }
    if (timed && timing_) {
        steps_ << QStringLiteral("total %1 ms").arg(whole_ms(desk_.os.clock().monotonic() - timing_start_));
        parts << steps_;
        reset_timing();
    }
    QString line = route.key + QStringLiteral(" -> ") + route.target;
    if (!parts.isEmpty()) {
        line += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    }
    core::log(kComponent, line);
    if (hooks_.on_route) {
        // The key has already been handled, so a failing hook is logged and the route is still
        // returned.
        try {
            hooks_.on_route(route);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_route failed: ") + error_text(e));
        }
    }
    return route;
}

// A tip that fails is logged and swallowed, so it cannot abort the action that wanted to show it.
void DictationActions::tip(const QString& text) {
    try {
        notifier_->tip(text, kTipMs);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("tip failed: ") + error_text(e));
    }
}

void DictationActions::sleep(double seconds) {
    if (const auto span = core::saturating_ns(seconds); span.count() > 0) {
        desk_.os.clock().sleep_for(span);
    }
}

// Zero means that no window is in front.
ProcessId DictationActions::front_process() {
    const WindowId front = desk_.windows.foreground();
    return front == 0 ? 0 : desk_.windows.window_pid(front);
}

// --- the one key sequence ---

bool DictationActions::send_keys(const core::KeysTarget& target, std::span<const core::KeyStep> steps, Route& route,
                                 const QString& target_label, const core::KeysBudget& budget) {
    const core::KeysResult result = keys_.send(target, steps, budget);
    // Recorded before the result is judged, so keys that landed ahead of a failure still appear in
    // the route.
    route.sent << result.delivered;
    if (result.ok()) {
        return true;
    }
    const QString failure = core::keys_words(result, target, steps, target_label);
    // The target becomes "none" if nothing has been recorded as sent on this route, by this call
    // or an earlier one. After a partial send the target stays, and the failure is added to the
    // detail.
    if (route.sent.isEmpty()) {
        route.target = QStringLiteral("none");
    }
    route.detail = route.detail.isEmpty() ? failure : route.detail + QStringLiteral("; ") + failure;
    if (result.status == core::KeysResult::Status::refused) {
        // Windows took nothing, or not the release: the user must know the key did not land.
        tip(target_label + QStringLiteral(": Windows refused the key (") + failure + u')');
    } else {
        tip(failure);
    }
    return false;
}

// An empty result means the caller may go on. A returned route has already been shown and logged,
// so the caller should just return it.
std::optional<Route> DictationActions::refuse_while_modifiers_held(const QString& key) {
    const QStringList held = keys_.wait_released(0, kModifierWaitS);
    if (held.isEmpty()) {
        return std::nullopt;
    }
    const QString text = core::release_words(held);
    tip(text);
    return finish({key, QStringLiteral("none"), text, {}});
}

// --- targets ---

ps::EditorRule DictationActions::editor_rule() {
    // Built from the current settings on every call, so a changed setting applies from the next
    // key press.
    return ps::EditorRule::from(*cfg_.snapshot());
}

// Gives a blank word when no source is set or it throws; pacs_target() then falls through to its
// default viewer.
QString DictationActions::pacs_type_word() {
    try {
        return pacs_type_ ? pacs_type_().trimmed().toLower() : QString();
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("pacs type failed: ") + error_text(e));
        return {};
    }
}

DictationActions::PacsTarget DictationActions::pacs_target() {
    const QString type = pacs_type_word();
    PacsTarget target;
    target.rule.skip_owned = true;
    if (type == u"impax") {
        target.label = QStringLiteral("IMPAX");
        // Process names are lowered on reading, while the title lists below keep their case.
        target.rule.processes = list_or(cfg_, u"PACS", u"ImpaxProcess", QStringLiteral("impax-client-main.exe"), true);
    } else if (type == u"intellispace") {
        target.label = QStringLiteral("IntelliSpace");
        target.rule.processes =
            list_or(cfg_, u"PACS", u"IntelliSpaceProcess", QStringLiteral("IntelliSpacePACSRadiology.exe"), true);
    } else if (type == u"velox") {
        target.label = QStringLiteral("Velox");
        target.rule.processes = {kVeloxProcess};
    } else if (type == u"other") {
        target.label = QStringLiteral("PACS");
        target.rule.processes = list_or(cfg_, u"PACS", u"OtherProcess", {}, true);
        target.rule.titles = list_or(cfg_, u"PACS", u"OtherTitles", {}, false);
        // A viewer given by its titles alone.
        target.rule.titles_anywhere = target.rule.processes.isEmpty();
    } else {
        // Also reached by a blank or unknown type, not just by Sectra's own.
        target.label = QStringLiteral("Sectra");
        target.rule.processes =
            list_or(cfg_, u"PACS", u"SectraProcess", QStringLiteral("SectraWorkstation.exe"), true);
        target.rule.titles = list_or(cfg_, u"PACS", u"SectraTitles", QStringLiteral("Sectra SH Radiology,Sectra"), false);
    }
    return target;
}

// The waits and counts are held to their ranges by the settings' rules (a
// wait never past 3 s), so a key press never hangs on a typo.
double DictationActions::activate_timeout() {
    return cfg_.number(u"PowerScribe", u"ActivateTimeout");
}

// Drops the fraction: 2.9 becomes 2.
qint64 DictationActions::pacs_whole(QStringView key) {
    return static_cast<qint64>(cfg_.number(u"PACS", key));
}

std::optional<ps::TargetWindow> DictationActions::activate_first(const std::vector<ps::TargetWindow>& candidates,
                                                                 double timeout_s) {
    // One budget for all attempts together: refused activations must not hold
    // the dictation lane until the keys queued behind are dropped.
    auto& clock = desk_.os.clock();
    const auto deadline = clock.monotonic() + core::saturating_ns(timeout_s);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double left = std::chrono::duration<double>(deadline - clock.monotonic()).count();
        // The first candidate is tried even with no time left; later ones need some of the budget.
        // With 1.5 s and a first refusal after 1.1 s, the second gets about 0.4 s.
        if (i > 0 && left <= 0) {
            break;
        }
        if (desk_.windows.activate_window(candidates[i].window, std::max(left, 0.0))) {
            return candidates[i];
        }
    }
    return std::nullopt;
}

// Returns the editor now in front, or nothing if none could be brought there. A timeout given by
// the caller replaces the configured one.
std::optional<ps::TargetWindow> DictationActions::activate_powerscribe(std::optional<double> timeout_s) {
    mark();
    std::optional<ps::TargetWindow> editor;
    try {
        const ps::EditorRule rule = editor_rule();
        // An editor window in front takes the key where it is: activating by
        // the list would sign in the editor behind.
        editor = editors_.in_front(rule);
        // In foreground mode no window is activated, so an editor that is not already in front
        // gives an empty result.
        if (!editor && rule.mode != u"foreground") {
            editor = activate_first(editors_.candidates(rule), timeout_s.value_or(activate_timeout()));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("editor lookup failed: ") + error_text(e));
        // After a failed lookup the caller sees the same empty result as when no editor is found.
        editor.reset();
    }
    // Outside the try block, so a failed attempt is timed as well.
    mark(QStringLiteral("activate"));
    return editor;
}

// Works like activate_powerscribe() with the viewer's rule, but has no foreground mode: a viewer
// behind other windows is always a candidate for activation.
std::optional<ps::TargetWindow> DictationActions::activate_pacs(std::optional<double> timeout_s) {
    mark();
    std::optional<ps::TargetWindow> viewer;
    try {
        const PacsTarget target = pacs_target();
        viewer = editors_.windows().in_front(target.rule);
        if (!viewer) {
            viewer = activate_first(editors_.windows().candidates(target.rule), timeout_s.value_or(activate_timeout()));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("viewer lookup failed: ") + error_text(e));
        viewer.reset();
    }
    mark(QStringLiteral("activate"));
    return viewer;
}

bool DictationActions::ps_is_foreground() {
    try {
        return editors_.in_front(editor_rule()).has_value();
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("foreground check failed: ") + error_text(e));
        // A check that fails counts as not in front.
        return false;
    }
}

bool DictationActions::pacs_is_foreground() {
    try {
        return editors_.windows().in_front(pacs_target().rule).has_value();
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("foreground check failed: ") + error_text(e));
        return false;
    }
}

core::KeysTarget DictationActions::editor_keys_target(const ps::TargetWindow& editor, const ps::EditorRule& rule) {
    // This mode passes the window alone, without the front-window test and the dialog check added
    // below.
    if (rule.mode == u"foreground") {
        return {editor.window, {}};
    }
    // A dialog of the editor's own, up at the press or coming up before a
    // chord's main key, would take the key (or its modal box would).
    return {editor.window, [this, rule](WindowId front) { return editors_.is_editor(front, rule); }, {},
            [this, rule, editor] { return editors_.dialog_over(editor, rule); }};
}

core::KeysTarget DictationActions::viewer_keys_target(const ps::TargetWindow& viewer, const ps::WindowRule& rule) {
    // A viewer keeps panes, toolbars and tool boxes of its own open; one of its
    // boxes in front, though, would take the key as the editor's does.
    return {viewer.window, [this, rule](WindowId front) { return editors_.windows().judge(front, rule).has_value(); },
            {}, [this, process = viewer.process] { return editors_.windows().message_box_in_front(process); }};
}

}  // namespace tessal::features
