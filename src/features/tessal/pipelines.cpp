/*
 * Carries report text between a dictation editor and a web page by keystrokes, clicks, UI
 * Automation and the clipboard. A transfer runs inside a TransferScope, which gives it one
 * settings snapshot and the editor hold. Focus helpers bring the report editor to the front and
 * report why they could not, read_editor fetches its text, and place_by_sections turns a polished
 * report into a selected range plus clipboard content. Results come back as values rather than
 * exceptions in the reading and focusing steps the caller branches on. Several members carry facts
 * from one call to the next: the last covering program, a cached click point, the process whose
 * editor gave no text, and a status the GUI thread also reads.
 */
#include "features/tessal/pipelines.h"

#include "core/clipboard.h"
#include "core/config.h"
#include "core/input.h"
#include "core/keys_to.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/numbers.h"
#include "core/site.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/editor_settings.h"
#include "features/tessal/editor_wording.h"
#include "features/tessal/rtf_writer.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "powerscribe/ps_event.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace tessal::features {

using platform::Point;
using platform::Rect;

// The entries are written exactly as origin_of() writes an origin, with no trailing slash and no
// default port, because is_tessal_page() compares whole strings.
const QStringList TESSAL_ORIGINS{QStringLiteral("https://") + QString::fromUtf16(core::SITE_HOST),
                                 QStringLiteral("https://") + QString::fromUtf16(core::SITE_WWW_HOST)};

namespace {

constexpr int kVkControl = 0x11;

// Scheme and host are held in lower case, so two origins that differ only in letter case give the
// same text.
struct Origin {
    QString scheme;
    QString host;
    int port = -1;  // -1: the scheme's default
};

// Only the scheme and the authority are read: whatever a page puts in its
// path, query or fragment (a bar, a caret, braces, a stray percent sign) never
// decides its origin. The authority ends where a browser ends it, at the first
// slash, backslash, question mark or number sign.
std::optional<Origin> parse_origin(const QString& address) {
    const QString text = address.trimmed();
    const qsizetype colon = text.indexOf(u':');
    // Covers both a missing colon (-1) and an address that starts with one (0), which has no
    // scheme.
    if (colon <= 0) {
        return std::nullopt;
    }
    const QString scheme = text.left(colon).toLower();
    if ((scheme != u"http" && scheme != u"https") || !text.mid(colon + 1).startsWith(QStringLiteral("//"))) {
        return std::nullopt;
    }
    // Skips the colon and the two slashes: for an https address the colon is at 5, so the
    // authority starts at 8.
    const qsizetype from = colon + 3;
    qsizetype to = from;
    while (to < text.size() && !QStringView(u"/\\?#").contains(text.at(to))) {
        ++to;
    }
    // Rebuilt from scheme and authority alone and parsed strictly, so a malformed host or port is
    // an error instead of being corrected. QUrl also splits off user info before an at sign, which
    // therefore never ends up in the host.
    const QUrl url(scheme + QStringLiteral("://") + text.mid(from, to - from), QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;  // an unreadable host or port
    }
    const QString host = url.host().toLower();
    // An address with a third slash right after the first two has an empty authority and ends here
    // at the latest.
    if (host.isEmpty()) {
        return std::nullopt;
    }
    // A port written out and the same port left implicit must compare equal: https with 443 and
    // https without a port both become -1, while https with 8443 keeps 8443.
    int port = url.port(-1);
    if ((scheme == u"http" && port == 80) || (scheme == u"https" && port == 443)) {
        port = -1;
    }
    return Origin{scheme, host, port};
}

QString yes_no(bool on) {
    return on ? QStringLiteral("yes") : QStringLiteral("no");
}

}  // namespace

// The order matters. Pairs are reduced to a line feed first, then lone carriage returns, and only
// then does each line feed become a pair. "a\r\nb\rc" passes through "a\nb\nc" and ends as
// "a\r\nb\r\nc"; if lone carriage returns went first, the pair after "a" would count as two line
// ends.
QString sanitize_text(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return out;
}

// Window 0 matches nothing, not even another 0. If either side knows its tab, the tabs decide, so
// a page whose tab was known before and is unknown now counts as a different one. Captions are
// compared only when neither side has a tab.
bool PageId::same(const PageId& now) const {
    if (window == 0 || now.window != window) {
        return false;
    }
    if (!tab.empty() || !now.tab.empty()) {
        return tab == now.tab;
    }
    return caption == now.caption;
}

// Gives an empty string for anything parse_origin() refuses, so callers must test for empty before
// comparing two results: two unreadable addresses would look equal.
QString origin_of(const QString& address) {
    const auto origin = parse_origin(address);
    if (!origin) {
        return {};
    }
    QString out = origin->scheme + QStringLiteral("://") + origin->host;
    if (origin->port >= 0) {
        out += u':' + QString::number(origin->port);
    }
    return out;
}

// Decides by the page's origin alone, never by its path. The configured address adds one origin to
// the built-in ones and does not replace them.
bool is_tessal_page(const QString& address, const QString& configured_address) {
    QString page = address.trimmed();
    if (page.left(5).compare(QStringLiteral("blob:"), Qt::CaseInsensitive) == 0) {
        page = page.mid(5);  // judged by the origin that made it
    }
    const auto origin = parse_origin(page);
    if (!origin) {
        return false;  // about:, data: and file: pages never pass
    }
    // Pages on the local machine pass with http or https and on any port, before the list of
    // allowed origins is looked at.
    if (origin->host == u"localhost" || origin->host == u"127.0.0.1") {
        return true;
    }
    QStringList allowed = TESSAL_ORIGINS;
    // A blank or unreadable setting has an empty origin and adds nothing to the list.
    if (const QString configured = origin_of(configured_address); !configured.isEmpty()) {
        allowed << configured;
    }
    // Scheme, host and port must all agree: the right host over http, or on an unusual port, is
    // not in the list unless the configured address names it that way.
    return allowed.contains(origin_of(page));
}

// Takes the pair whole or not at all: "0.5, 0.25" gives 0.5 and 0.25, while "0.5,1.2" gives both
// values of the fallback, not 0.5 with a default. Both ends of the range, 0 and 1, are allowed.
std::pair<double, double> parse_fraction(const QString& text, std::pair<double, double> fallback) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 2) {
        return fallback;
    }
    // Non-finite values have to be refused during parsing, since a NaN is neither below 0 nor
    // above 1 and would get through the range test.
    const auto x = core::parse_float(parts[0].trimmed(), core::NonFinite::Refuse);
    const auto y = core::parse_float(parts[1].trimmed(), core::NonFinite::Refuse);
    if (!x || !y || *x < 0 || *x > 1 || *y < 0 || *y > 1) {
        return fallback;
    }
    return {*x, *y};
}

core::EditorRead refused_read(const QString& reason) {
    core::EditorRead read;
    read.ok = false;
    read.reason = reason;
    return read;
}

QString focus_result_word(FocusResult result) {
    switch (result) {
    case FocusResult::ok: return QStringLiteral("ok");
    case FocusResult::not_visible: return QStringLiteral("not_visible");
    case FocusResult::focus_lost: return QStringLiteral("focus_lost");
    case FocusResult::covered: return QStringLiteral("covered");
    }
    return {};
}

// --- the object ---

TessalPipelines::TessalPipelines(core::Config& cfg_in, core::Notifier& notifier_in, core::JobRunner* jobs_in,
                                 ps::PSStateWatcher* watcher_in, core::Clipboard& clip, PipelineServices services_in,
                                 PipelineHooks hooks_in)
    : cfg(cfg_in), notifier(notifier_in), jobs(jobs_in), watcher(watcher_in), clipboard(clip),
      services(services_in), hooks(std::move(hooks_in)) {}

// The snapshot is stored before the thread id, because settings() uses the snapshot only once the
// id matches. The previous editor_hold_ pointer is kept in outer_ for the destructor to put back.
TessalPipelines::TransferScope::TransferScope(TessalPipelines& pipelines) : pipelines_(pipelines) {
    pipelines_.transfer_settings_ = pipelines_.cfg.snapshot();
    pipelines_.transfer_thread_.store(std::this_thread::get_id());
    if (pipelines_.editor_turn) {
        hold_ = pipelines_.editor_turn->hold();
    }
    outer_ = std::exchange(pipelines_.editor_hold_, &hold_);
}

// Undoes the constructor in reverse: the thread id goes before the snapshot it guards. hold_ is a
// member and outlives this body, so editor_hold_ has stopped pointing to it by the time it is
// destroyed.
TessalPipelines::TransferScope::~TransferScope() {
    pipelines_.editor_hold_ = outer_;
    pipelines_.transfer_thread_.store(std::thread::id{});
    pipelines_.transfer_settings_.reset();
}

// On the thread running a transfer this is the snapshot taken at its start, so a setting changed
// midway cannot give one transfer a mix of old and new values. Elsewhere it is the current
// configuration. The thread id has to be tested first: it keeps other threads from reading the
// shared pointer while the scope sets or resets it.
std::shared_ptr<const core::ConfigSnapshot> TessalPipelines::settings() const {
    // The GUI thread asks for the Tessal AI window while the worker runs (and
    // ends) a transfer: it never touches the transfer's snapshot.
    if (transfer_thread_.load() == std::this_thread::get_id() && transfer_settings_) {
        return transfer_settings_;
    }
    return cfg.snapshot();
}

void TessalPipelines::log(const QString& message) const {
    core::log(QStringLiteral("tessal"), message);
}

// Monotonic time in seconds, from the same clock sleep_s() waits on. Only differences and
// deadlines mean anything; it is not a time of day.
double TessalPipelines::now_s() const {
    return std::chrono::duration<double>(services.input.os().clock().monotonic()).count();
}

// Zero and negative waits return at once, so a caller can pass a deadline minus now_s() without
// checking whether it has passed.
void TessalPipelines::sleep_s(double seconds) {
    if (seconds > 0) {
        services.input.os().clock().sleep_for(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }
}

// Tries the most direct evidence first: the window's own process, then the watcher's state, then a
// search for a running product. A remote viewer's process name matches neither branch, so such a
// window is judged by the later steps. The result is never empty; with no evidence it is "psone",
// which callers then treat as the product.
QString TessalPipelines::product(std::optional<WindowId> window) {
    if (window && *window != 0) {
        const QString process = services.windows.window_process_name(*window).toLower();
        if (process == u"nuance.psone.exe" || process == u"nuance.nms.ui.exe") {
            return QStringLiteral("psone");
        }
        if (process == u"nuance.powerscribe360.exe") {
            return QStringLiteral("ps360");
        }
    }
    if (watcher) {
        // A source that throws counts as one that knows nothing, and the next one is asked.
        try {
            const auto p = watcher->state().product;
            if (p == ps::Product::ps360 || p == ps::Product::psone) {
                return ps::product_name(p);
            }
        } catch (...) {
        }
    }
    try {
        const auto p = ps::running_product(services.windows);
        if (p == ps::Product::ps360 || p == ps::Product::psone) {
            return ps::product_name(p);
        }
    } catch (...) {
    }
    return QStringLiteral("psone");
}

// Builds the target that keys_into() and editor_keys() send to. The catch-up is added only when
// there is a guard to benefit from it and a watcher to ask. The test looks at the target's member
// because the parameter has already been moved from.
core::KeysTarget TessalPipelines::guarded_target(WindowId window, std::function<bool()> still_valid) {
    core::KeysTarget target{window, {}, std::move(still_valid)};
    if (target.still_valid && watcher) {
        // A switch PowerScribe logged while the modifiers went down is in the
        // state before the key: the study guard sees it.
        target.catch_up = [this] { watcher->catch_up(); };
    }
    return target;
}

// Sends without the dialog check that editor_keys() adds, so chords meant for the report editor
// belong there instead.
core::KeysResult TessalPipelines::keys_into(WindowId window, std::initializer_list<core::KeyStep> steps,
                                            std::function<bool()> still_valid) {
    return core::KeysTo(services.windows, services.input).send(guarded_target(window, std::move(still_valid)), steps);
}

// A source recorded without a process id (0) gets it looked up from the window handle.
ps::TargetWindow TessalPipelines::editor_window(const SourceWindow& editor) {
    return {editor.hwnd, editor.pid != 0 ? editor.pid : services.windows.window_pid(editor.hwnd), editor.process};
}

core::KeysResult TessalPipelines::editor_keys(const SourceWindow& editor, std::initializer_list<core::KeyStep> steps,
                                              std::function<bool()> still_valid) {
    const ps::EditorRule rule = ps::EditorRule::from(*settings());
    core::KeysTarget target = guarded_target(editor.hwnd, std::move(still_valid));
    // A window taken only because it was in front has no dialog test; the rule describes the
    // configured editor. The rule and the window are captured by value, so the check does not
    // depend on this function's arguments.
    if (editor.kind != KIND_FOREGROUND) {
        target.blocked = [this, rule, window = editor_window(editor)] {
            return services.editors.dialog_over(window, rule);
        };
    }
    return core::KeysTo(services.windows, services.input).send(target, steps);
}

// False means the click failed for a reason other than a refusal, and the focus functions turn it
// into focus_lost. True does not prove that a click went out, so callers have to check the
// foreground or the focus afterwards.
bool TessalPipelines::click_into(WindowId window, platform::Point point) {
    // Checked right before the click, with the modifiers up: a window that
    // took the front since the last look, or a box of the editor's own, would
    // take it.
    core::KeysTarget target{window};
    target.blocked = [this, window] { return services.editors.dialog_of(services.windows.window_pid(window)); };
    const core::KeysResult clicked =
        core::KeysTo(services.windows, services.input).send(target, {core::KeyStep::clicked(point)});
    if (clicked.status == core::KeysResult::Status::refused) {
        return true;  // the click did not go out; the focus check that follows tells
    }
    return clicked.ok();
}

// True means stop: the user has been told and nothing was sent. The say callback must be set,
// since it is called without a test here, unlike in blocked().
bool TessalPipelines::editor_dialog(const SourceWindow& editor, const QString& label, const Say& say) {
    const ps::EditorRule rule = ps::EditorRule::from(*settings());
    if (editor.kind == KIND_FOREGROUND || !services.editors.dialog_over(editor_window(editor), rule)) {
        return false;
    }
    say(ps::dialog_words(rule), QStringLiteral("Nothing was sent."));
    log(label + QStringLiteral(": the editor shows a dialog; nothing sent"));
    return true;
}

// False covers both a blank chord setting and keys that did not go through. True reports the
// sending only and does not look at whether the editor selected anything. No study guard is passed
// along.
bool TessalPipelines::select_all(const SourceWindow& editor) {
    const QString chord = settings()->value(u"Dictation", u"SelectAllChord");
    if (chord.isEmpty()) {
        return false;
    }
    return editor_keys(editor, {{chord}}).ok();
}

// Waits up to MODIFIER_WAIT_S for the user to let go. A modifier still down would combine with the
// next chord sent and make it a different command, so true tells the caller to stop.
bool TessalPipelines::keys_held(const QString& label, const Say& say) {
    const QStringList held = core::KeysTo(services.windows, services.input).wait_released(0, MODIFIER_WAIT_S);
    if (held.isEmpty()) {
        return false;
    }
    const QString keys = held.join(u'+');
    say(core::release_words(held),
        QStringLiteral("Nothing more was sent while %1 was held down.").arg(keys));
    log(label + QStringLiteral(": %1 still held; stopped").arg(keys));
    return true;
}

// True means the transfer must not go on. Without a hook, with a blank reason, or when the hook
// throws, the transfer is allowed.
bool TessalPipelines::blocked(const QString& label, const Say& say) {
    if (!hooks.policy_block) {
        return false;
    }
    std::optional<QString> reason;
    try {
        reason = hooks.policy_block();
    } catch (...) {
        log(label + QStringLiteral(": clipboard policy check failed open: ") +
            core::describe_exception(std::current_exception()));
        return false;
    }
    if (!reason || reason->trimmed().isEmpty()) {
        return false;
    }
    // An empty callback silences only the message; the log line and the audit entry are still
    // written. The hook's own wording goes to the user alone, while the log and the audit get
    // fixed words.
    if (say) {
        say(QStringLiteral("Blocked by clipboard settings"), *reason);
    }
    log(label + QStringLiteral(": blocked by clipboard policy"));
    audit(label, QStringLiteral("blocked"), AuditFields{{"reason", "clipboard policy"}});
    return true;
}

// A throwing hook is logged and swallowed here, as in notify() and after_transfer(), so
// bookkeeping cannot abort a transfer that is under way.
void TessalPipelines::audit(const QString& event, const QString& outcome, const AuditFields& fields) {
    if (!hooks.audit) {
        return;
    }
    try {
        hooks.audit(event, outcome, fields);
    } catch (...) {
        log(QStringLiteral("audit hook failed: ") + core::describe_exception(std::current_exception()));
    }
}

void TessalPipelines::notify(const QString& title, const QString& body, const QString& level) {
    try {
        notifier.notify(title, body, level);
    } catch (...) {
        log(QStringLiteral("notify failed:\n") + core::describe_exception(std::current_exception()));
    }
}

void TessalPipelines::after_transfer(const QString& label, const core::ClipboardMark& left, double watch_s) {
    if (!hooks.after_transfer) {
        return;
    }
    // A copy chord the editor has not answered yet is still this program's:
    // its answer, however late, is followed and wiped like the text left.
    core::ClipboardMark mark = left;
    // The watch is only ever lengthened. With 5 seconds asked for and an unanswered copy followed
    // for another 12, the hook gets 12; with 3 left it still gets 5. A copy whose follow time has
    // run out changes nothing.
    if (owed_copy && owed_copy->follow_until_s > now_s()) {
        mark = left.or_copied_by(owed_copy->owners);
        watch_s = std::max(watch_s, owed_copy->follow_until_s - now_s());
    }
    try {
        hooks.after_transfer(label, mark, std::max(0.0, watch_s));
    } catch (...) {
        log(QStringLiteral("after_transfer hook failed: ") + core::describe_exception(std::current_exception()));
    }
}

// Any failure gives an empty label, which settle_for() treats as a local window.
QString TessalPipelines::remote_label(WindowId window) {
    try {
        return remote_viewer(*settings(), services.windows.window_process_name(window));
    } catch (...) {
        return {};
    }
}

// Lists the processes whose clipboard writes count as this source's copy. The window's own process
// comes first; helpers follow without zeros or repeats, so process 40 with helpers 40, 52, 0 and
// 52 gives 40 and 52.
std::vector<platform::ProcessId> TessalPipelines::copy_owners(const SourceWindow& source, const QString& remote) {
    std::vector<platform::ProcessId> owners{services.windows.window_pid(source.hwnd)};
    QStringList helpers = remote_copy_processes(*settings(), remote);
    // A hosted editor (a WebView2 page, a packaged app behind its frame
    // host) copies through the processes the user named as the editor's,
    // whether it was found as the custom source or as the window in front.
    const QStringList named = ps::split_list(settings()->value(u"Dictation", u"Processes"), true);
    const QString process = source.process.isEmpty() ? services.windows.window_process_name(source.hwnd).toLower()
                                                     : source.process;
    if (source.kind == KIND_CUSTOM || (!process.isEmpty() && named.contains(process))) {
        helpers << named;
    }
    for (const platform::ProcessId pid : services.windows.process_ids(helpers)) {
        if (pid != 0 && std::find(owners.begin(), owners.end(), pid) == owners.end()) {
            owners.push_back(pid);
        }
    }
    return owners;
}

double TessalPipelines::settle_for(const QString& label) const {
    return label.isEmpty() ? FOCUS_SETTLE_S : remote_settle(label);
}

// The readiness wait is a best effort: a timeout or an exception is ignored, and the settle pause
// follows in either case.
void TessalPipelines::ready(WindowId window, double settle_s) {
    try {
        (void)services.windows.wait_input_ready(window, INPUT_READY_TIMEOUT_S);
    } catch (...) {
    }
    sleep_s(settle_s);
}

void TessalPipelines::set_lease_hold(core::Lease& lease, double seconds) {
    lease.hold_after_s = std::max(0.0, seconds);
}

// Words for a message to the user. Process id 0 means the holder is unknown, and a program that is
// neither the page nor the dictation software is not named.
QString TessalPipelines::stuck_copy_owner() {
    const std::uint32_t pid = clipboard.stuck_owner_process();
    if (pid == 0) {
        return QStringLiteral("the program that copied");
    }
    if (const auto page = find_tessal_window(); page && services.windows.window_pid(*page) == pid) {
        return QStringLiteral("Tessal AI");
    }
    if (ps::PS_PROCESSES.contains(services.windows.process_name_of_pid(pid).toLower())) {
        return QStringLiteral("PowerScribe");
    }
    return QStringLiteral("another program");
}

// Looks at the process that owns the window. A session inside a remote viewer belongs to the
// viewer and gives false, even when the same product is shown in it.
bool TessalPipelines::local_powerscribe(WindowId window) {
    return ps::PS_PROCESSES.contains(services.windows.window_process_name(window).toLower());
}

EditorScreen TessalPipelines::editor_screen(WindowId window, bool look_inside) {
    return features::editor_screen(services.windows, services.uia, window, product(window), local_powerscribe(window),
                                   look_inside);
}

// No value means the accessions are unknown, because there is no watcher or it failed. That
// differs from an empty list, which is an answer.
std::optional<QStringList> TessalPipelines::accessions_now() {
    if (!watcher) {
        return std::nullopt;
    }
    try {
        return watcher->state().accessions;
    } catch (...) {
        return std::nullopt;
    }
}

// --- editor access ---

std::optional<Point> TessalPipelines::editor_point(WindowId window, bool force) {
    const Rect rect = services.windows.window_rect(window);
    // An empty rectangle cannot show whether the window moved, so it neither matches the cache nor
    // is stored in it.
    const bool keyed = !rect.empty();
    const QString prod = product(window);
    // The cached point is good only for the same window at the same place and size. psone is
    // looked up every time, and force skips the cache for the other product.
    if (prod != u"psone" && !force && keyed && click_point_cache_ && click_point_cache_->window == window &&
        click_point_cache_->rect == rect) {
        return click_point_cache_->point;
    }
    const auto point = services.uia.editor_click_point(window, prod);
    // Dropped before the new result is known, so a failed lookup does not leave an old point
    // behind for the next call.
    click_point_cache_.reset();
    if (point && keyed) {
        click_point_cache_ = ClickPointEntry{window, rect, *point};
    }
    return point;
}

// Only a local window gets a click; a remote viewer just has to be in front. When no point is
// found, require decides: true gives not_visible, false goes on without a click and answers by the
// foreground alone.
FocusResult TessalPipelines::focus_report_editor(WindowId window, bool powerscribe, const QString& label, bool force,
                                                 bool require) {
    if (!powerscribe) {
        return FocusResult::ok;  // the editor keeps the focus the user gave it
    }
    auto still_in_front = [&] {
        return services.windows.foreground() == window ? FocusResult::ok : FocusResult::focus_lost;
    };
    if (!local_powerscribe(window)) {
        log(label + QStringLiteral(": PowerScribe in a remote session, keys go to the viewer"));
        return still_in_front();
    }
    if (product(window) == u"psone") {
        return focus_psone(window, label);
    }
    const auto point = editor_point(window, force);
    if (!point && require) {
        return FocusResult::not_visible;
    }
    if (point) {
        // A window that came in front during the lookup (a PACS viewer)
        // would take the click, or lose the foreground to it.
        if (still_in_front() != FocusResult::ok) {
            return FocusResult::focus_lost;
        }
        if (covering_app(window, *point, label)) {
            return FocusResult::covered;
        }
        if (!click_into(window, *point)) {
            return FocusResult::focus_lost;
        }
        sleep_s(POST_CLICK_S);
    }
    // Looked at again after the pause, since the click itself or another program may have changed
    // the foreground meanwhile.
    return still_in_front();
}

// Clicks the candidate points one after another until the report reports the focus, checking the
// foreground and the cover anew before each click because every click and pause gives another
// window time to appear.
FocusResult TessalPipelines::focus_psone(WindowId window, const QString& label) {
    auto in_front = [&] { return services.windows.foreground() == window; };
    auto editor = services.uia.psone_editor(window);
    // With the toolbar there but no focus yet, one more look follows a short pause, so a focus
    // that is just arriving does not lead to a needless click.
    if (!editor.focused && editor.anchor) {
        sleep_s(PSONE_FOCUS_RECHECK_S);
        editor = services.uia.psone_editor(window);
    }
    // Already focused, so nothing is clicked and the caret stays where the user left it.
    if (editor.focused) {
        log(label + QStringLiteral(": PS One report has the focus"));
        return in_front() ? FocusResult::ok : FocusResult::focus_lost;
    }
    if (!editor.anchor) {
        log(label + QStringLiteral(": PS One toolbar not on screen"));
        return FocusResult::not_visible;
    }
    int n = 0;
    for (const Point& p : editor.points) {
        // The count goes up before the test, so with a limit of 3 the fourth point ends the loop
        // unclicked.
        if (++n > PSONE_MAX_CLICKS) {
            break;
        }
        if (!in_front()) {
            return FocusResult::focus_lost;  // the click would land in the window now in front
        }
        if (covering_app(window, p, label)) {
            return FocusResult::covered;
        }
        if (!click_into(window, p)) {
            return FocusResult::focus_lost;
        }
        sleep_s(POST_CLICK_S);
        if (!in_front()) {
            return FocusResult::focus_lost;
        }
        if (services.uia.psone_editor_focused(window)) {
            log(label + QStringLiteral(": PS One report focused by click %1").arg(n));
            return FocusResult::ok;
        }
    }
    log(label + QStringLiteral(": PS One report could not take the focus (%1 safe point(s))").arg(editor.points.size()));
    return FocusResult::not_visible;
}

// Has a side effect its callers rely on: the name is kept in last_cover for covered_body(). A
// point with no window under it (0) also counts as covered, under the general name.
std::optional<QString> TessalPipelines::covering_app(WindowId window, Point point, const QString& label) {
    const WindowId under = services.windows.root_window_at(point.x, point.y);
    if (under == window) {
        return std::nullopt;
    }
    // Only the program is named: window titles of clinical programs stay out of the log.
    last_cover = under != 0 ? services.windows.window_process_name(under) : QString();
    if (last_cover.isEmpty()) {
        last_cover = QStringLiteral("Another window");
    }
    log(label + QStringLiteral(": %1 covers the click point; no click").arg(last_cover));
    return last_cover;
}

// Meaningful only after a covered result, because last_cover is not cleared when a later check
// finds the point free. The outcome is a clause without a full stop, such as "nothing was pasted".
// Both values are filled in by one arg() call, so a percent sign in the first is not taken for a
// place marker.
QString TessalPipelines::covered_body(const QString& outcome) const {
    return QStringLiteral("%1 is over the report editor, so %2. Move it aside and press the key again.")
        .arg(last_cover, outcome);
}

// Automatic transfers use keystrokes whatever the setting says.
QString TessalPipelines::read_mode(bool automatic) const {
    return automatic ? QStringLiteral("keys") : features::read_mode(*settings());
}

// Each status is published as a new constant object and swapped in whole, so the GUI thread never
// sees one half written. To change a field, copy the current status and record the copy, as
// shadow_compare() does.
void TessalPipelines::record_status(EditorStatus status) {
    editor_status.store(std::make_shared<const EditorStatus>(std::move(status)));
}

// The mark is tied to a process id, so after the program restarts under a new id reading is tried
// again. Id 0 stands for no mark.
bool TessalPipelines::in_unreadable_psone(const SourceWindow& source) {
    return source.is_powerscribe() && unreadable_psone_pid_ != 0 &&
           services.windows.window_pid(source.hwnd) == unreadable_psone_pid_ && product(source.hwnd) == u"psone";
}

// Refusals and exceptions both come back as a read with ok false and a reason, so callers need
// only test ok. Remote sessions are refused before UI Automation is asked. With record false the
// status shown to the user stays as it was.
core::EditorRead TessalPipelines::read_editor(const SourceWindow& source, const QString& label, bool record) {
    const auto snapshot = settings();
    const QString mode = features::read_mode(*snapshot);
    const QString prod = source.is_powerscribe() ? product(source.hwnd) : QString();
    const QString process = source.process.isEmpty() ? services.windows.window_process_name(source.hwnd) : source.process;
    const QString remote = remote_viewer(*snapshot, process);
    if (!remote.isEmpty()) {
        if (record) {
            EditorStatus status;
            status.mode = mode;
            status.readable = false;
            status.reason = QStringLiteral("remote_session");
            status.product = prod;
            status.remote = remote;
            record_status(std::move(status));
        }
        log(label + QStringLiteral(": %1 session, keystroke mode").arg(remote));
        return refused_read(QStringLiteral("remote_session"));
    }
    std::optional<core::EditorBinding> binding;
    if (source.kind == KIND_CUSTOM) {
        binding = binding_from_cfg(*snapshot);
    }
    if (in_unreadable_psone(source)) {
        auto read = refused_read(QStringLiteral("psone_editor_not_found"));
        if (record) {
            record_status(status_from_read(read, mode, prod));
        }
        return read;
    }
    core::EditorRead read;
    try {
        // The choice of branch has to stay in step with reads_focused(), which is true exactly for
        // the sources that reach the last one.
        if (source.is_powerscribe()) {
            read = core::read_editor_text(services.uia, source.hwnd, prod);
        } else if (binding) {
            read = core::read_editor_text(services.uia, source.hwnd, QString(), binding);
        } else {
            read = core::read_editor_text(services.uia, source.hwnd, QString(), std::nullopt, true);
        }
    } catch (...) {
        log(label + QStringLiteral(": editor read failed: ") + core::exception_type_name(std::current_exception()));
        read = refused_read(QStringLiteral("uia_error"));
    }
    // Only a read with no candidate at all and one of the listed reasons marks the process. Other
    // failures may pass, so they are tried again next time. Once marked, each later read of that
    // process is refused near the top.
    if (source.is_powerscribe() && prod == u"psone" && !read.ok && PSONE_UNREADABLE_REASONS.contains(read.reason) &&
        read.candidates == 0) {
        unreadable_psone_pid_ = services.windows.window_pid(source.hwnd);
        log(label + QStringLiteral(": PS One editor exposes no text; reads skipped from now on"));
    }
    if (record) {
        record_status(status_from_read(read.detached(), mode, prod));
    }
    if (read.ok) {
        log(label + QStringLiteral(": editor read %1 chars, FINDINGS %2, IMPRESSION %3")
                        .arg(read.chars)
                        .arg(yes_no(read.findings), yes_no(read.impression)));
    } else {
        log(label + QStringLiteral(": editor read refused (%1)").arg(read.reason));
    }
    return read;
}

// Vertical tabs become line feeds before sanitize_text() runs, because it knows only carriage
// returns and line feeds. U+FFFC, the placeholder for an embedded object, is removed. The caller's
// text is not changed.
std::optional<core::ClipboardMark> TessalPipelines::put_editor_text(const QString& text) {
    QString clean = text;
    clean.replace(QChar(0x000B), QChar(u'\n'));
    clean.remove(QChar(0xFFFC));
    clean = sanitize_text(clean);
    auto written = clipboard.write_text(clean, LEASE_FORWARD);
    clean.fill(u' ');
    return written;
}

bool TessalPipelines::reads_focused(const SourceWindow& source) const {
    if (source.is_powerscribe()) {
        return false;
    }
    return !(source.kind == KIND_CUSTOM && binding_from_cfg(*settings()));
}

// A side check that sends nothing: it compares the UI Automation text with the keystroke copy on
// the clipboard and records whether they match. Every exception ends here, so it cannot affect the
// transfer it accompanies.
void TessalPipelines::shadow_compare(const SourceWindow& source, const StudyMark& study_at_copy,
                                     const QString& label, double trigger_s, std::optional<core::EditorRead> early) {
    try {
        if (in_unreadable_psone(source)) {
            return;
        }
        // Waits until a fixed time after the trigger, not a fixed span from now. With a trigger at
        // 100, a wait of 2 and the clock at 101.5 it sleeps 0.5; past 102 it goes on at once.
        sleep_s(trigger_s + SHADOW_SITE_WAIT_S - now_s());
        // Has to come after the wait: the user may have opened another report during it, and its
        // text would be compared with the earlier report's copy.
        if (!study_at_copy.holds(study_now())) {
            log(label + QStringLiteral(": shadow read skipped, another report is open"));
            return;
        }
        core::EditorRead read = early ? std::move(*early) : read_editor(source, label + QStringLiteral(" shadow"), true);
        if (!read.ok) {
            return;
        }
        auto copied = clipboard.read_with_budget(SHADOW_CLIP_BUDGET_S);
        if (!copied.text) {
            const int chars = read.chars;
            read.text.clear();
            log(label + QStringLiteral(": shadow read: keystroke copy not readable in time, uia %1 chars, no comparison")
                            .arg(chars));
            return;
        }
        const ShadowResult result = compare_reads(read.text, *copied.text);
        read.text.clear();
        copied.text.reset();
        if (auto current = editor_status.load()) {
            EditorStatus updated = *current;
            updated.shadow_match = result.match;
            record_status(std::move(updated));
        }
        log(label + QStringLiteral(": ") + shadow_log_line(result));
    } catch (...) {
        log(label + QStringLiteral(": shadow read failed: ") + core::exception_type_name(std::current_exception()));
    }
}

QString TessalPipelines::editor_status_text() {
    // The GUI thread asks: its own snapshot, never the running transfer's.
    const auto snapshot = cfg.snapshot();
    const QString mode = features::read_mode(*snapshot);
    const auto status = editor_status.load();
    QString remote;
    QString prod;
    // The editor is searched for only until a first read has been recorded; after that the stored
    // status answers. A failed search leaves both words blank.
    if (!status) {
        const QString source = source_mode(*snapshot);
        if (source == u"auto" || source == u"powerscribe") {
            try {
                if (const auto editor = services.editors.find(ps::EditorRule::from(*snapshot))) {
                    prod = product(std::nullopt);
                    remote = remote_viewer(*snapshot, editor->process_name);
                }
            } catch (...) {
            }
        }
    }
    return status_text(status ? std::optional<EditorStatus>(*status) : std::nullopt, mode, remote, prod);
}

// A mode the caller asks for is returned untouched, even one that place_by_sections() will then
// turn down.
QString TessalPipelines::reverse_mode(const SourceWindow& target, const std::optional<QString>& requested) {
    if (requested && !requested->isEmpty()) {
        return *requested;
    }
    const auto snapshot = settings();
    QString mode = effective_reverse_mode(*snapshot, target.is_powerscribe(),
                                          target.is_powerscribe() ? product(std::nullopt) : QString());
    // Sections need the editor's text, which keystroke mode does not provide, so the configured
    // choice becomes a whole replacement. "impression" is left alone and gets its refusal from
    // place_by_sections().
    if (mode == u"sections" && features::read_mode(*snapshot) == u"keys") {
        mode = QStringLiteral("replace");
    }
    return mode;
}

// On success the stretch is selected in the editor and the replacement is on the clipboard; the
// paste itself is left to the caller. An ordinary failure is a fallback for sections, where the
// whole report may be replaced instead, but a refusal for the impression, where that would
// overwrite more than was asked for.
Placement TessalPipelines::place_by_sections(const SourceWindow& target, const QString& polished, const QString& mode) {
    const Placement::Kind failure = mode == u"impression" ? Placement::Kind::refused : Placement::Kind::fallback;
    auto fail = [&](const QString& reason, bool dirty = false) { return Placement{failure, reason, {}, dirty, {}}; };
    if (read_mode() == u"keys") {
        return fail(QStringLiteral("the editor read is off ([Dictation] ReadMode=keys)"));
    }
    const auto snapshot = settings();
    const QString keep_tail = keep_tail_pattern(*snapshot);
    // A pattern that cannot find the closing lines would have the paste run over them.
    auto bad_pattern = [](const QString& problem) {
        Placement refused{Placement::Kind::refused, QStringLiteral("[Dictation] KeepTailPattern cannot be used (") +
                                                        problem + u')'};
        refused.bad_setting = true;
        return refused;
    };
    // Checked before the editor is read, and refused in both modes: a fallback would replace the
    // closing lines the pattern was meant to keep.
    if (const QString problem = tail_pattern_problem(keep_tail); !problem.isEmpty()) {
        return bad_pattern(problem);
    }
    core::EditorRead read = read_editor(target, QStringLiteral("reverse(%1)").arg(mode), false);
    // The editor's text goes on every way out, an exception from the planner included.
    struct Drop {
        core::EditorRead& read;
        ~Drop() { read.text.clear(); }
    } drop{read};
    if (!read.ok) {
        return fail(reason_text(read.reason));
    }
    PastePlan plan = plan_paste(read.text, polished, mode, keep_tail);
    // Refused in both modes as well, because a whole-report paste would remove those lines too.
    if (!plan.ok && plan.closing_lines_inside) {
        Placement refused{Placement::Kind::refused, plan.reason};
        refused.closing_lines_inside = true;
        return refused;
    }
    if (!plan.ok) {
        // A pattern can pass the earlier check and still exceed the engine's match limit on this
        // text, so the planner's verdict is handled the same way.
        return plan.bad_tail_pattern ? bad_pattern(plan.reason) : fail(plan.reason);
    }
    // The expected text goes along with the anchors, so the selection is held to the stretch the
    // plan was made for. It is cleared right after, its only use here.
    const auto selection = core::select_text_range(services.uia, read, plan.start, plan.end, plan.expected);
    plan.expected.clear();
    if (!selection) {
        const QString reason = QStringLiteral("the section could not be selected in the editor");
        // The text read again tells why: changed since the planning read, a
        // whole-report paste would overwrite what was dictated meanwhile, so
        // this refuses in either mode; unchanged, the editor only refused the
        // selection, and the mode's own failure applies.
        core::EditorRead again = read_editor(target, QStringLiteral("reverse(%1)").arg(mode), false);
        // The planning read's text must last until this comparison, which is why it is cleared by
        // hand only further down. A second read that fails counts as changed.
        const bool unchanged = again.ok && again.text == read.text;
        again.text.clear();
        if (unchanged) {
            return fail(reason);
        }
        return Placement{Placement::Kind::refused, reason, {}, false, {}};
    }
    read.text.clear();
    const QString prod = target.is_powerscribe() ? product(target.hwnd) : QString();
    const QString list_form = impression_list_mode(*snapshot, target.is_powerscribe(), prod);
    // The font comes from the selected stretch, so the pasted text follows the formatting around
    // it.
    const QString rtf = build_rtf(plan.text, list_form, selection->font_name, selection->font_size, plan.impression_body);
    const auto written = clipboard.write_rich(plan.text, rtf, LEASE_REVERSE);
    if (!written) {
        // The one failure returned with dirty set: a clipboard write has been attempted by now, so
        // the caller cannot assume the earlier content is still there.
        return fail(QStringLiteral("the rich text did not reach the clipboard"), true);
    }
    log(QStringLiteral("reverse(%1): %2 selected, %3 chars on the clipboard as text and RTF (%4 impression)")
            .arg(mode, plan.what)
            .arg(plan.chars)
            .arg(list_form));
    // The plan is moved only after the log line has used it. It still carries the replacement
    // text, while its expected text is already empty.
    Placement placed{Placement::Kind::ok, {}, std::move(plan), false, *written};
    placed.selected = *selection;
    return placed;
}

}  // namespace tessal::features
