#include "features/dictation/dictation_actions.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/numbers.h"
#include "features/dictation/json_state_store.h"
#include "powerscribe/window.h"  // PS_PROCESSES

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <stdexcept>

namespace tessal::features {

namespace {

const QString kComponent = QStringLiteral("dictation");
const QString kVeloxProcess = QStringLiteral("veloxviewer.exe");
constexpr int kEnter = 13;
constexpr double kRepeatGapS = 0.12;
constexpr double kSignOffSettleS = 0.3;
constexpr int kTransparentAlpha = 150;
constexpr double kEpicActivateS = 0.5;
constexpr double kCapsActivateS = 0.5;
constexpr double kModifierWaitS = 1.0;
constexpr double kCopyWaitS = 2.0;
constexpr double kSaveReadBudgetS = 1.0;  // the saved text: an owner still rendering gives nothing
constexpr int kTipMs = 1600;
// Timing settings go straight into sleeps and loops on the dictation lane:
// no wait beyond a few seconds, no more than ten sends.

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// The file's value, else the shipped default; blank when neither holds one or
// the read fails, so the caller's fallback applies.
QString setting(const core::Config& cfg, QStringView section, QStringView key) {
    try {
        return cfg.value(section, key).trimmed();
    } catch (const std::exception&) {
        return {};
    }
}

QString text_or(const core::Config& cfg, QStringView section, QStringView key, const QString& fallback) {
    const QString value = setting(cfg, section, key);
    return value.isEmpty() ? fallback : value;
}

QStringList split_list(const QString& text, bool lower) {
    QStringList out;
    for (const QString& item : text.split(u',')) {
        const QString cleaned = item.trimmed();
        if (!cleaned.isEmpty()) {
            out << (lower ? cleaned.toLower() : cleaned);
        }
    }
    return out;
}

QStringList list_or(const core::Config& cfg, QStringView section, QStringView key, const QString& fallback,
                    bool lower) {
    return split_list(text_or(cfg, section, key, fallback), lower);
}

bool caption_has_any(const QString& caption, const QStringList& fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const QString& f) { return caption.contains(f, Qt::CaseInsensitive); });
}

// Without Epic the keys still go out, to whatever window is in front.
Route epic_route(const QString& key, bool found) {
    return found ? Route{key, QStringLiteral("epic"), {}, {}}
                 : Route{key, QStringLiteral("passthrough"), QStringLiteral("Hyperspace not found"), {}};
}

qint64 whole_ms(std::chrono::nanoseconds elapsed) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

using Method = void (*)(DictationActions&);

template <auto Fn>
void call(DictationActions& actions) {
    (void)(actions.*Fn)();
}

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

}  // namespace

DictationActions::DictationActions(core::Config& cfg, std::shared_ptr<core::Notifier> notifier, core::JobRunner& jobs,
                                   std::function<QString()> pacs_type, std::shared_ptr<JsonStateStore> state_store,
                                   std::shared_ptr<DictationIO> io, DictationHooks hooks)
    : cfg_(cfg),
      notifier_(std::move(notifier)),
      jobs_(jobs),
      pacs_type_(std::move(pacs_type)),
      state_store_(std::move(state_store)),
      io_(std::move(io)),
      hooks_(std::move(hooks)) {
    if (!io_ || !state_store_ || !notifier_) {
        throw std::invalid_argument("DictationActions needs a desktop, a state store and a notifier");
    }
    state_store_->load();
    const QStringList names = site_names();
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
    const bool launcher = static_cast<bool>(browser_launcher());
    for (const HotkeyRow& row : HOTKEY_TABLE) {
        if (!core::feature_enabled(row.group)) {
            continue;
        }
        if (row.method.startsWith(u"browser_") && !launcher) {
            continue;  // a build without the browser login module, as an edition without it
        }
        out.push_back({row.id.toString(), row.key.toString(), row.group.toString(), [this, &row] { enqueue(row); }});
    }
    return out;
}

void DictationActions::enqueue(const HotkeyRow& row) {
    const bool browser_key = row.method.startsWith(u"browser_");
    const QStringView method = row.method;
    try {
        // A refused submit is logged by the runner.
        (void)jobs_.submit(row.id.toString(), [this, method] { run(method); },
                           browser_key ? core::JobKind::Long : core::JobKind::Dictation);
    } catch (const std::exception& e) {
        core::log(kComponent, row.id.toString() + QStringLiteral(": submit failed: ") + error_text(e));
    }
}

bool DictationActions::run(QStringView method) {
    const auto it = methods().find(method);
    if (it == methods().end()) {
        return false;
    }
    if (!method.startsWith(u"browser_")) {
        reset_timing();  // a key that threw must not leave its clock running into the next
    }
    it->second(*this);
    return true;
}

// --- timing and the route line ---

void DictationActions::reset_timing() {
    timing_ = false;
    steps_.clear();
}

void DictationActions::mark(const QString& label) {
    const auto now = io_->now();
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

Route DictationActions::finish(Route route, bool timed) {
    QStringList parts;
    if (!route.detail.isEmpty()) {
        parts << route.detail;
    }
    if (timed && timing_) {
        steps_ << QStringLiteral("total %1 ms").arg(whole_ms(io_->now() - timing_start_));
        parts << steps_;
        reset_timing();
    }
    QString line = route.key + QStringLiteral(" -> ") + route.target;
    if (!parts.isEmpty()) {
        line += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    }
    core::log(kComponent, line);
    if (hooks_.on_route) {
        try {
            hooks_.on_route(route);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_route failed: ") + error_text(e));
        }
    }
    return route;
}

void DictationActions::tip(const QString& text) {
    try {
        notifier_->tip(text, kTipMs);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("tip failed: ") + error_text(e));
    }
}

void DictationActions::send(const QString& spec, Route& route) {
    const core::ChordSent sent = io_->send_keys_spec_pressed(spec);
    if (sent.pressed) {
        route.sent << spec;
    }
    if (sent.complete) {
        return;
    }
    const QString note = (sent.pressed ? QStringLiteral("release not sent: ") : QStringLiteral("not sent: ")) + spec;
    route.detail = route.detail.isEmpty() ? note : route.detail + QStringLiteral("; ") + note;
}

std::optional<Route> DictationActions::refuse_while_modifiers_held(const QString& key) {
    if (io_->wait_modifiers_released(kModifierWaitS)) {
        return std::nullopt;
    }
    const QStringList held = io_->held_modifiers();
    if (held.isEmpty()) {
        return std::nullopt;  // let go right after the wait
    }
    const QString text = QStringLiteral("Release %1 and press again").arg(held.join(u'+'));
    tip(text);
    return finish({key, QStringLiteral("none"), text, {}});
}

// --- targets ---

DictationActions::EditorTarget DictationActions::editor_target() {
    EditorTarget target;
    target.mode = text_or(cfg_, u"Dictation", u"Source", QStringLiteral("auto")).toLower();
    if (target.mode != u"powerscribe" && target.mode != u"foreground" && target.mode != u"custom") {
        target.mode = QStringLiteral("auto");
    }
    const QStringList ps_processes = list_or(cfg_, u"PowerScribe", u"Processes", ps::PS_PROCESSES.join(u','), true);
    target.processes = ps_processes;
    target.titles = PS_TITLE_FALLBACKS;
    if (target.mode == u"custom") {
        const QStringList processes = split_list(setting(cfg_, u"Dictation", u"Processes"), true);
        const QStringList titles = split_list(setting(cfg_, u"Dictation", u"TitleFragments"), false);
        if (!processes.isEmpty()) {
            target.processes = processes;
        }
        if (!titles.isEmpty()) {
            target.titles = titles;
        }
        // Fragments without processes are all the user said about the editor.
        target.titles_anywhere = processes.isEmpty() && !titles.isEmpty();
    }
    return target;
}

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
    if (type == u"impax") {
        return {QStringLiteral("IMPAX"),
                list_or(cfg_, u"PACS", u"ImpaxProcess", QStringLiteral("impax-client-main.exe"), true),
                {}};
    }
    if (type == u"intellispace") {
        return {QStringLiteral("IntelliSpace"),
                list_or(cfg_, u"PACS", u"IntelliSpaceProcess", QStringLiteral("IntelliSpacePACSRadiology.exe"), true),
                {}};
    }
    if (type == u"velox") {
        return {QStringLiteral("Velox"), {kVeloxProcess}, {}};
    }
    if (type == u"other") {
        PacsTarget target{QStringLiteral("PACS"), list_or(cfg_, u"PACS", u"OtherProcess", {}, true),
                          list_or(cfg_, u"PACS", u"OtherTitles", {}, false)};
        // A viewer given by its titles alone.
        target.titles_anywhere = target.processes.isEmpty();
        return target;
    }
    return {QStringLiteral("Sectra"),
            list_or(cfg_, u"PACS", u"SectraProcess", QStringLiteral("SectraWorkstation.exe"), true),
            list_or(cfg_, u"PACS", u"SectraTitles", QStringLiteral("Sectra SH Radiology,Sectra"), false)};
}

// The waits and counts are held to their ranges by the settings' rules (a
// wait never past 3 s), so a key press never hangs on a typo.
double DictationActions::activate_timeout() {
    return cfg_.number(u"PowerScribe", u"ActivateTimeout");
}

qint64 DictationActions::pacs_whole(QStringView key) {
    return static_cast<qint64>(cfg_.number(u"PACS", key));
}

std::set<QString> DictationActions::process_names(const QStringList& wanted) {
    std::set<QString> names;
    try {
        names = io_->running_process_names();
        const bool any = std::any_of(wanted.begin(), wanted.end(), [&](const QString& p) { return names.count(p); });
        if (!any && !wanted.isEmpty()) {
            names = io_->running_process_names_fresh();  // a process started a moment ago
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("process list failed: ") + error_text(e));
        names.clear();
    }
    return names;
}

std::optional<WindowId> DictationActions::find(const QString& title, const QStringList& processes, bool skip_owned) {
    // A viewer keeps panes, toolbars and dialogs owned by its main window; a
    // dialog leading the z-order must not take the key.
    if (skip_owned) {
        if (auto window = io_->find_window(title, processes, true)) {
            return window;
        }
    }
    return io_->find_window(title, processes, false);
}

std::vector<core::WindowEntry> DictationActions::process_windows(const QStringList& processes,
                                                                 const std::set<QString>& running, bool skip_owned) {
    std::map<QString, std::vector<core::WindowEntry>> all;
    std::map<QString, std::vector<core::WindowEntry>> unowned;
    for (const auto& entry : io_->enum_windows()) {
        const QString process = io_->window_process_name(entry.hwnd).toLower();
        if (!running.count(process) || !processes.contains(process)) {
            continue;
        }
        all[process].push_back(entry);
        if (skip_owned && io_->window_owner(entry.hwnd) == 0) {
            unowned[process].push_back(entry);
        }
    }
    std::vector<core::WindowEntry> out;
    std::set<QString> listed;
    for (const QString& process : processes) {
        if (!listed.insert(process).second) {
            continue;
        }
        // A viewer's owned panes and dialogs only when it shows no main window.
        const auto& windows = skip_owned && !unowned[process].empty() ? unowned[process] : all[process];
        out.insert(out.end(), windows.begin(), windows.end());
    }
    return out;
}

bool DictationActions::activate_by(const QStringList& processes, const QStringList& titles, bool titles_anywhere,
                                   double timeout_s, bool skip_owned) {
    const std::set<QString> running = process_names(processes);
    last_activated_ = 0;
    // The target's own windows, those whose caption holds a fragment first:
    // its first window may be one that will not come to the front (a second
    // monitor's, a window closing), or another program a remote-app host draws.
    std::vector<WindowId> candidates;
    std::vector<WindowId> others;
    for (const auto& entry : process_windows(processes, running, skip_owned)) {
        (caption_has_any(entry.title, titles) ? candidates : others).push_back(entry.hwnd);
    }
    candidates.insert(candidates.end(), others.begin(), others.end());
    if (titles_anywhere) {
        for (const QString& title : titles) {
            const auto window = find(title, {}, skip_owned);
            if (window && std::find(candidates.begin(), candidates.end(), *window) == candidates.end()) {
                candidates.push_back(*window);
            }
        }
    }
    // One budget for all attempts together: refused activations must not hold
    // the dictation lane until the keys queued behind are dropped.
    const auto deadline = io_->now() + core::saturating_ns(timeout_s);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double left = std::chrono::duration<double>(deadline - io_->now()).count();
        if (i > 0 && left <= 0) {
            break;
        }
        if (io_->activate_window(candidates[i], std::max(left, 0.0))) {
            last_activated_ = candidates[i];
            return true;
        }
    }
    return false;
}

bool DictationActions::activate_powerscribe(std::optional<double> timeout_s) {
    mark();
    const EditorTarget target = editor_target();
    bool ok = false;
    if (target.mode == u"foreground") {
        const WindowId front = io_->foreground();
        if (front != 0) {
            last_activated_ = front;
            ok = true;
        }
    } else {
        ok = activate_by(target.processes, target.titles, target.titles_anywhere,
                         timeout_s.value_or(activate_timeout()), false);
    }
    mark(QStringLiteral("activate"));
    return ok;
}

bool DictationActions::activate_pacs(std::optional<double> timeout_s) {
    mark();
    const PacsTarget target = pacs_target();
    const bool ok = activate_by(target.processes, target.titles, target.titles_anywhere,
                                timeout_s.value_or(activate_timeout()), true);
    mark(QStringLiteral("activate"));
    return ok;
}

bool DictationActions::in_front_of(WindowId window, const QStringList& processes, const QStringList& titles,
                                   bool titles_anywhere) {
    if (window == 0) {
        return false;
    }
    if (processes.contains(io_->window_process_name(window).toLower())) {
        return true;
    }
    return titles_anywhere && caption_has_any(io_->window_title(window), titles);
}

bool DictationActions::ps_is_foreground() {
    try {
        const EditorTarget target = editor_target();
        const WindowId front = io_->foreground();
        if (target.mode == u"foreground") {
            return front != 0;
        }
        // The editor is known by its process: any page can carry its name.
        return in_front_of(front, target.processes, target.titles, target.titles_anywhere);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("foreground check failed: ") + error_text(e));
        return false;
    }
}

bool DictationActions::pacs_is_foreground() {
    try {
        const PacsTarget target = pacs_target();
        return in_front_of(io_->foreground(), target.processes, target.titles, target.titles_anywhere);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("foreground check failed: ") + error_text(e));
        return false;
    }
}

// --- editor keys ---

Route DictationActions::send_to_powerscribe(const QString& keys, const QString& key_name) {
    if (!activate_powerscribe()) {
        const QString mode = editor_target().mode;
        tip(mode == u"auto" || mode == u"powerscribe" ? QStringLiteral("PowerScribe not found")
                                                       : QStringLiteral("Report editor not found"));
        return finish({key_name, QStringLiteral("none"), QStringLiteral("PowerScribe not found"), {}});
    }
    Route route{key_name, QStringLiteral("ps"), {}, {}};
    send(keys, route);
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
    const QString scope = text_or(cfg_, u"PowerScribe", u"CtrlZScope", QStringLiteral("global")).toLower();
    if (scope != u"global" && !ps_is_foreground() && !pacs_is_foreground()) {
        // The hotkey swallowed the chord: give it back to the window in front.
        Route route{key, QStringLiteral("passthrough"), QStringLiteral("scope ") + scope, {}};
        send(key, route);
        return finish(std::move(route));
    }
    return send_to_powerscribe(key, key);
}

Route DictationActions::capslock() {
    const QString key = QStringLiteral("CapsLock");
    const QString tab = QStringLiteral("Tab");
    const QString mode = text_or(cfg_, u"PowerScribe", u"CapsLockMode", QStringLiteral("activate_ps")).toLower();
    if (mode == u"ps_foreground_only") {
        if (ps_is_foreground()) {
            Route route{key, QStringLiteral("ps"), QStringLiteral("foreground"), {}};
            send(tab, route);
            return finish(std::move(route));
        }
    } else if (activate_powerscribe(kCapsActivateS)) {
        Route route{key, QStringLiteral("ps"), {}, {}};
        send(tab, route);
        mark(QStringLiteral("send"));
        return finish(std::move(route));
    }
    try {
        if (!io_->set_capslock(!io_->capslock_state())) {
            core::log(kComponent, QStringLiteral("capslock toggle failed: not sent"));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("capslock toggle failed: ") + error_text(e));
    }
    return finish({key, QStringLiteral("local"), QStringLiteral("toggle CapsLock"), {}});
}

Route DictationActions::f12_router() {
    if (io_->is_ctrl_down()) {
        return sign_off_and_advance();
    }
    return send_to_powerscribe(QStringLiteral("F12"), QStringLiteral("F12"));
}

Route DictationActions::sign_off_and_advance() {
    const QString key = QStringLiteral("Ctrl+F12");
    if (!activate_powerscribe()) {
        const QString text = QStringLiteral("PowerScribe not found; Sectra advance skipped");
        tip(text);
        return finish({key, QStringLiteral("none"), text, {}});
    }
    // An F12 merged with a held Ctrl would be this very key again, the
    // viewer moving on with the report unsigned.
    if (auto refused = refuse_while_modifiers_held(key)) {
        return *refused;
    }
    if (!ps_is_foreground()) {
        // Another window came up during the wait: the F12 would sign nothing.
        const QString text = QStringLiteral("PowerScribe not in front; Sectra advance skipped");
        tip(text);
        return finish({key, QStringLiteral("none"), text, {}});
    }
    Route signed_only{key, QStringLiteral("ps"), {}, {}};
    send(QStringLiteral("F12"), signed_only);
    if (signed_only.sent.isEmpty()) {
        // The report is still unsigned: moving the viewer on would put it and
        // the editor on different patients.
        const QString text = QStringLiteral("F12 not sent to PowerScribe; Sectra advance skipped");
        tip(text);
        return finish({key, QStringLiteral("none"), text, {}});
    }
    io_->sleep(kSignOffSettleS);

    QString chord;
    if (pacs_type_word() == u"other") {
        chord = setting(cfg_, u"PACS", u"OtherNextCaseKeys");
        if (chord.isEmpty()) {
            Route route = signed_only;
            route.detail = QStringLiteral("signed; no next-case chord for this PACS") +
                           (signed_only.detail.isEmpty() ? QString() : QStringLiteral("; ") + signed_only.detail);
            return finish(std::move(route));
        }
    } else {
        chord = text_or(cfg_, u"PACS", u"SectraNextCaseKeys", QStringLiteral("Ctrl+Numpad0"));
    }

    if (!activate_pacs()) {
        const QString text = QStringLiteral("Signed PowerScribe; Sectra not found");
        tip(text);
        Route route = signed_only;
        route.detail = text + (signed_only.detail.isEmpty() ? QString() : QStringLiteral("; ") + signed_only.detail);
        return finish(std::move(route));
    }
    wait_pacs_ready();
    Route route = signed_only;
    route.target = QStringLiteral("ps+pacs");
    send(chord, route);
    mark(QStringLiteral("send"));
    return finish(std::move(route));
}

// --- PACS keys ---

void DictationActions::wait_pacs_ready() {
    const qint64 ready_ms = pacs_whole(u"SectraReadyTimeoutMs");
    try {
        // Not ready in time is no error: the key still goes.
        (void)io_->wait_input_ready(last_activated_, static_cast<double>(ready_ms) / 1000.0);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("wait_input_ready failed: ") + error_text(e));
    }
    mark(QStringLiteral("ready"));
}

Route DictationActions::send_to_pacs(const QString& keys, const QString& key_name, bool chord) {
    mark();
    const PacsTarget target = pacs_target();
    const bool in_front = pacs_is_foreground();
    if (!in_front) {
        // Activating a viewer already in front would raise its first window,
        // which need not be the pane the user works in; so only when behind.
        if (!activate_pacs()) {
            const QString text = target.label + QStringLiteral(" not found");
            tip(text);
            return finish({key_name, QStringLiteral("none"), text, {}});
        }
        io_->sleep(static_cast<double>(pacs_whole(u"SectraSettleMs")) / 1000.0);
        mark(QStringLiteral("settle"));
        wait_pacs_ready();
    }
    Route route{key_name, QStringLiteral("pacs"),
                in_front ? QStringLiteral("foreground") : QStringLiteral("activated"), {}};
    send(keys, route);
    // Toggle commands (measure, arrow) would switch straight off again if
    // repeated, so only plain keys after an activation, and only when asked.
    const qint64 sends = pacs_whole(u"SectraSendsAfterActivate");
    if (!in_front && !chord) {
        for (qint64 i = 1; i < sends; ++i) {
            io_->sleep(kRepeatGapS);
            send(keys, route);
        }
    }
    mark(QStringLiteral("send"));
    return finish(std::move(route));
}

Route DictationActions::pacs_measure() {
    return send_to_pacs(QStringLiteral("q"), QStringLiteral("F18"), false);
}

Route DictationActions::pacs_arrow() {
    return send_to_pacs(QStringLiteral("a"), QStringLiteral("F19"), false);
}

Route DictationActions::pacs_window1() {
    return send_to_pacs(QStringLiteral("1"), QStringLiteral("F21"), false);
}

Route DictationActions::pacs_window2() {
    return send_to_pacs(QStringLiteral("2"), QStringLiteral("F22"), false);
}

Route DictationActions::pacs_window3() {
    return send_to_pacs(QStringLiteral("3"), QStringLiteral("F23"), false);
}

Route DictationActions::pacs_ctrl_k() {
    return send_to_pacs(QStringLiteral("Ctrl+K"), QStringLiteral("Ctrl+K"), true);
}

Route DictationActions::pacs_ctrl_alt_k() {
    return send_to_pacs(QStringLiteral("Ctrl+Alt+K"), QStringLiteral("Ctrl+Alt+K"), true);
}

// --- Epic keys ---

bool is_epic_process(const QString& exe) {
    const QString name = exe.trimmed().toLower();
    return std::any_of(EPIC_PROCESSES.begin(), EPIC_PROCESSES.end(), [&](const QString& entry) {
        if (entry.endsWith(u"*.exe")) {
            const QStringView stem = QStringView(entry).chopped(5);
            return name.size() > stem.size() + 4 && name.startsWith(stem) && name.endsWith(u".exe");
        }
        return name == entry;
    });
}

std::optional<WindowId> DictationActions::find_epic(bool activate) {
    const QString title = text_or(cfg_, u"Epic", u"Title", QStringLiteral("Hyperspace"));
    std::optional<WindowId> epic;
    for (const auto& entry : io_->enum_windows()) {
        if (entry.title.contains(title, Qt::CaseInsensitive) &&
            is_epic_process(io_->window_process_name(entry.hwnd))) {
            epic = entry.hwnd;
            break;
        }
    }
    if (epic && activate) {
        // Found counts whether or not it came to the front.
        (void)io_->activate_window(*epic, kEpicActivateS);
    }
    return epic;
}

Route DictationActions::epic_open_pdf() {
    const auto epic = find_epic(false);
    // Blank switches the close step off.
    const QString scan = setting(cfg_, u"Epic", u"ScanTitle");
    if (epic && !scan.isEmpty()) {
        // Only Epic's own scan window: a study viewer titled "CT Scan ..." of
        // another program must never be closed.
        try {
            const ProcessId epic_pid = io_->window_pid(*epic);
            const ProcessId own_pid = io_->current_process_id();
            for (const auto& entry : io_->enum_windows()) {
                if (entry.hwnd == *epic || !entry.title.contains(scan, Qt::CaseSensitive)) {
                    continue;
                }
                const ProcessId pid = io_->window_pid(entry.hwnd);
                if (pid == 0 || pid != epic_pid || pid == own_pid) {
                    continue;
                }
                const QString process = io_->window_process_name(entry.hwnd);
                io_->close_window(entry.hwnd);
                core::log(kComponent, QStringLiteral("F1: closed a Scan window of ") + process);
                break;
            }
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("F1: closing Scan windows failed: ") + error_text(e));
        }
    }
    io_->sleep(0.05);
    if (epic) {
        (void)io_->activate_window(*epic, kEpicActivateS);
    }
    Route route = epic_route(QStringLiteral("F1"), epic.has_value());
    send(QStringLiteral("Ctrl+K"), route);
    io_->sleep(0.1);
    send(QStringLiteral("PgDn"), route);
    io_->sleep(0.05);
    send(QStringLiteral("Alt+O"), route);
    return finish(std::move(route));
}

Route DictationActions::epic_approve() {
    Route route = epic_route(QStringLiteral("F2"), find_epic(true).has_value());
    send(QStringLiteral("Alt+Shift+A"), route);
    return finish(std::move(route));
}

Route DictationActions::epic_search() {
    const QString key = QStringLiteral("Ctrl+Shift+3");
    // Before the clipboard is touched: a Ctrl+C merged with a held Shift or
    // Alt is another command.
    if (auto refused = refuse_while_modifiers_held(key)) {
        return *refused;
    }
    // A report a transfer left for wiping is cleared below and never put
    // back; anything else is read within a budget, since a slow owner's
    // delayed copy would otherwise hold the key indefinitely.
    std::optional<QString> saved;
    try {
        if (!io_->clipboard_holds_transfer()) {
            saved = io_->clipboard_read_text(kSaveReadBudgetS);
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("clipboard read failed: ") + error_text(e));
    }
    try {
        if (!io_->clipboard_set_text(QString())) {
            core::log(kComponent, QStringLiteral("clipboard clear failed: refused"));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("clipboard clear failed: ") + error_text(e));
    }
    const std::uint32_t before = io_->clipboard_sequence();
    Route copy{key, QStringLiteral("none"), QStringLiteral("Clipboard copy failed"), {}};
    send(QStringLiteral("Ctrl+C"), copy);
    if (!io_->clipboard_wait_commit(before, kCopyWaitS)) {
        if (saved && !saved->isEmpty()) {
            try {
                if (!io_->clipboard_set_text(*saved)) {
                    core::log(kComponent, QStringLiteral("clipboard restore failed: refused"));
                }
            } catch (const std::exception& e) {
                core::log(kComponent, QStringLiteral("clipboard restore failed: ") + error_text(e));
            }
        }
        tip(QStringLiteral("Clipboard copy failed"));
        return finish(std::move(copy));
    }
    io_->sleep(0.1);
    Route route = epic_route(key, find_epic(true).has_value());
    route.sent = copy.sent;
    send(QStringLiteral("Ctrl+2"), route);
    io_->sleep(0.3);
    send(QStringLiteral("Ctrl+V"), route);
    io_->sleep(0.1);
    send(QStringLiteral("Enter"), route);
    io_->sleep(0.2);
    send(QStringLiteral("Enter"), route);
    return finish(std::move(route));
}

// --- password sites ---

QStringList DictationActions::site_names() const {
    return list_or(cfg_, u"Sites", u"Names", core::Config::shipped_default(u"Sites", u"Names"), false);
}

QString DictationActions::site() const {
    const QStringList names = site_names();
    {
        std::lock_guard lock(site_mutex_);
        if (names.isEmpty() || names.contains(site_)) {
            return site_;
        }
    }
    // A reload renamed the chosen site away: chosen again as at start, so the
    // password key and the pages agree on one site.
    const QString current = text_or(cfg_, u"Sites", u"Current", QStringLiteral("Site1"));
    return names.contains(current) ? current : names.first();
}

QString DictationActions::current_password() const {
    const QString current = site();
    QString password = setting(cfg_, u"Credentials", current);
    if (password.isEmpty()) {
        const QStringList names = site_names();
        if (!names.isEmpty() && names.first() != current) {
            password = setting(cfg_, u"Credentials", names.first());
        }
    }
    return password;
}

QString DictationActions::set_site(const QString& site) {
    const QStringList names = site_names();
    const QString chosen = !names.contains(site) && !names.isEmpty() ? names.first() : site;
    {
        std::lock_guard lock(site_mutex_);
        site_ = chosen;
    }
    try {
        (void)state_store_->set(QStringLiteral("site"), chosen);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("site persist failed: ") + error_text(e));
    }
    if (hooks_.on_site_changed) {
        try {
            hooks_.on_site_changed(chosen);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_site_changed failed: ") + error_text(e));
        }
    }
    return chosen;
}

Route DictationActions::site_toggle() {
    QString current;
    {
        // The stored choice: one renamed away toggles to the first name.
        std::lock_guard lock(site_mutex_);
        current = site_;
    }
    QStringList names = site_names();
    if (names.isEmpty()) {
        names << current;
    }
    const qsizetype at = names.indexOf(current);  // -1 when missing: the first comes next
    const QString chosen = set_site(names.at((at + 1) % names.size()));
    tip(QStringLiteral("Password site: ") + chosen);
    return finish({QStringLiteral("Ctrl+Shift+8"), QStringLiteral("local"), QStringLiteral("site ") + chosen, {}});
}

Route DictationActions::site_password() {
    const QString key = QStringLiteral("Ctrl+Shift+1");
    const QString current = site();
    const QString password = current_password();
    if (password.isEmpty()) {
        tip(QStringLiteral("No password configured for ") + current);
        return finish({key, QStringLiteral("none"), QStringLiteral("no password"), {}});
    }
    // Typed text merged with the held Ctrl and Shift would reach the page as
    // shortcuts, not as the password.
    if (auto refused = refuse_while_modifiers_held(key)) {
        return *refused;
    }
    Route route{key, QStringLiteral("passthrough"), QStringLiteral("site ") + current, {}};
    if (!io_->type_text(password)) {
        // No Enter after a password that never went out: it would submit the form blank.
        route.detail += QStringLiteral("; not sent: <password>");
        return finish(std::move(route));
    }
    route.sent << QStringLiteral("<password>");
    if (io_->send_key(kEnter)) {
        route.sent << QStringLiteral("Enter");
    } else {
        route.detail += QStringLiteral("; not sent: Enter");
    }
    return finish(std::move(route));
}

// --- browser launchers ---

Route DictationActions::browser(const QString& kind) {
    Route route = finish({QStringLiteral("browser:") + kind, QStringLiteral("local"),
                          QStringLiteral("private window + QGenda login"), {}},
                         false);
    const BrowserLauncher launcher = browser_launcher();
    if (!launcher) {
        throw std::runtime_error("the browser login module is not part of this build");
    }
    launcher(kind, cfg_, *notifier_);
    return route;
}

BrowserLauncher DictationActions::browser_launcher() {
    std::lock_guard lock(launcher_mutex_);
    if (!hooks_.browser_login && !launcher_looked_up_) {
        hooks_.browser_login = make_browser_launcher();
        launcher_looked_up_ = true;
    }
    return hooks_.browser_login;
}

Route DictationActions::browser_chrome() {
    return browser(QStringLiteral("chrome"));
}

Route DictationActions::browser_brave() {
    return browser(QStringLiteral("brave"));
}

Route DictationActions::browser_edge() {
    return browser(QStringLiteral("edge"));
}

// --- window utilities ---

std::optional<WindowInfo> DictationActions::window_info() {
    WindowInfo info;
    try {
        const WindowId front = io_->foreground();
        if (front == 0) {
            throw std::runtime_error("no window in front");
        }
        info.title = io_->window_title(front);
        info.exe = io_->window_process_name(front);
        info.pid = io_->window_pid(front);
        info.cls = io_->window_class(front);
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("window info failed: ") + error_text(e));
        return std::nullopt;
    }
    if (hooks_.on_window_info) {
        try {
            hooks_.on_window_info(info);
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("on_window_info failed: ") + error_text(e));
        }
    } else {
        try {
            notifier_->notify(QStringLiteral("Window Info"), info.text(), u"info");
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("window info notify failed: ") + error_text(e));
        }
    }
    finish({QStringLiteral("Ctrl+Shift+9"), QStringLiteral("local"), QStringLiteral("exe ") + info.exe, {}});
    return info;
}

Route DictationActions::always_on_top() {
    const QString key = QStringLiteral("Ctrl+Space");
    const WindowId front = io_->foreground();
    if (front == 0) {
        return finish({key, QStringLiteral("none"), QStringLiteral("no foreground window"), {}});
    }
    const bool on = !io_->is_topmost(front);
    io_->set_topmost(front, on);
    const QString state = on ? QStringLiteral("ON") : QStringLiteral("OFF");
    tip(QStringLiteral("Always On Top: ") + state);
    return finish({key, QStringLiteral("local"), state, {}});
}

Route DictationActions::monitors_off() {
    io_->sleep(1.0);  // lets the key's own release pass before the screens go dark
    io_->monitors_off();
    return finish({QStringLiteral("Win+M"), QStringLiteral("local"), QStringLiteral("monitors off"), {}});
}

Route DictationActions::transparent() {
    if (const WindowId front = io_->foreground()) {
        io_->set_window_alpha(front, kTransparentAlpha);
    }
    return finish({QStringLiteral("Win+Alt+1"), QStringLiteral("local"), QStringLiteral("alpha 150"), {}});
}

Route DictationActions::opaque() {
    if (const WindowId front = io_->foreground()) {
        io_->set_window_alpha(front, std::nullopt);
    }
    return finish({QStringLiteral("Win+Alt+2"), QStringLiteral("local"), QStringLiteral("opaque"), {}});
}

}  // namespace tessal::features
