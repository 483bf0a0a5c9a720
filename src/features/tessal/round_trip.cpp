/*
 * Remembers each draft sent for an open study and, when a ready ping names that study, either
 * pastes the polished report back or shows a toast instead. send() files a PendingTransfer under
 * the study token; on_ready() takes it out and queues a job; deliver() runs the guards in check()
 * and then the pipelines' reverse(). The map and the ignored-ping counters are shared between
 * threads under mutex_, which is released before toasts, audit entries and job submission. Because
 * the entry is taken out before its job is queued, a second ping for the same send finds nothing.
 */
#include "features/tessal/round_trip.h"

#include "core/config.h"
#include "core/edition.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/keyboard_probe.h"
#include "core/log.h"
#include "core/notifier.h"
#include "core/numbers.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/paste_back.h"
#include "platform/clock.h"
#include "platform/os.h"
#include "platform/system.h"
#include "powerscribe/watcher.h"
#include "powerscribe/window.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace tessal::features {

namespace {

// Rounds down for the audit fields, so a wait of 59.9 s is recorded as 59.
int whole_seconds(double seconds) {
    return static_cast<int>(std::floor(seconds));
}

// Rounds to the nearest second for log lines: 59.9 prints as 60, so the log may read one second
// more than the audit for the same wait.
QString no_decimals(double seconds) {
    return QString::number(seconds, 'f', 0);
}

}  // namespace

// Trims and lowers the case before checking, so " ABCDEF0123456789 " becomes "abcdef0123456789"
// and passes with exactly 16 digits, while 15 digits or a hyphen give a blank. Callers take a
// blank as "no study".
QString normalise_study_key(QStringView value) {
    const QString key = value.trimmed().toString().toLower();
    if (key.size() < 16 || key.size() > 64) {
        return {};
    }
    for (const QChar c : key) {
        // Compared against plain ranges because QChar::isDigit() would also accept digits of other
        // scripts.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return {};
        }
    }
    return key;
}

// Everything but the audit hook is held by reference or pointer, and queued deliveries capture
// this, so both the collaborators and this object must outlive those jobs. A null watcher is
// allowed: study_now() is then blank and check() turns each delivery down.
RoundTrip::RoundTrip(core::Config& cfg, TessalPipelines& pipelines, core::JobRunner& jobs, ps::PSStateWatcher* watcher,
                     core::Notifier& notifier, AuditHook audit)
    : cfg_(cfg), pipelines_(pipelines), jobs_(jobs), watcher_(watcher), notifier_(notifier), audit_(std::move(audit)) {}

bool RoundTrip::enabled() const {
    return core::feature_enabled(u"round_trip");
}

bool RoundTrip::auto_paste_enabled() const {
    // The edition and the user's setting must both allow it. It is asked at the time of the paste,
    // not at the send.
    return core::feature_enabled(u"round_trip_autopaste") && cfg_.snapshot()->on(u"RoundTrip", u"AutoPaste");
}

double RoundTrip::window_s() const {
    // Held to 1 to 30 minutes by the setting's rule.
    return cfg_.snapshot()->number(u"RoundTrip", u"WindowMinutes") * 60.0;
}

QString RoundTrip::study_now() {
    if (!watcher_) {
        return {};
    }
    try {
        return normalise_study_key(pipelines_.open_study_token());
    } catch (...) {
        // A failed read looks like "no study open". A blank can't equal a pending token, since
        // send() files non-blank ones only, so a failure here blocks the paste.
        return {};
    }
}

std::size_t RoundTrip::pending_count() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

QString RoundTrip::reverse_key() {
    QString spec;
    try {
        spec = cfg_.snapshot()->hotkey(u"Reverse").trimmed();
    } catch (...) {
        // The toasts need some key to name, so a setting that can't be read falls back to the
        // default instead of failing the caller.
        return DEFAULT_REVERSE_KEY;
    }
    return reverse_key_name(spec, QStringLiteral("your paste-back key"), spec);
}

void RoundTrip::log(const QString& message) const {
    core::log(QStringLiteral("tessal"), message);
}

double RoundTrip::now_s() const {
    return pipelines_.now_s();
}

// The hook is optional, and a throw from it is logged and dropped, so a failing audit can't change
// the outcome of a send or a paste.
void RoundTrip::record(const QString& outcome, const AuditFields& fields) {
    if (!audit_) {
        return;
    }
    try {
        audit_(QStringLiteral("round_trip"), outcome, fields);
    } catch (...) {
        log(QStringLiteral("round trip: audit failed: ") + core::describe_exception(std::current_exception()));
    }
}

// A failing notifier ends here as well, which lets defer() go on to its chime and its audit entry.
void RoundTrip::toast(const QString& title, const QString& body, const QString& level) {
    try {
        notifier_.notify(title, body, level);
    } catch (...) {
        log(QStringLiteral("round trip: notify failed: ") + core::describe_exception(std::current_exception()));
    }
}

void RoundTrip::chime() {
    try {
        if (cfg_.snapshot()->on(u"RoundTrip", u"Chime")) {
            (void)pipelines_.services.input.os().system().beep(platform::Beep::default_sound);
        }
    } catch (...) {
    }
}

// The caller must hold mutex_. Old entries go first, then the count is cut to MAX_PENDING. An age
// of exactly PENDING_KEEP_S is still kept.
void RoundTrip::purge_locked(double now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        it = it->second.age(now) > PENDING_KEEP_S ? pending_.erase(it) : std::next(it);
    }
    while (pending_.size() > MAX_PENDING) {
        auto oldest = pending_.begin();
        // The map is ordered by token, not by time, so the oldest entry has to be searched for.
        // With 17 entries one pass drops the earliest sent_at and 16 remain.
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->second.sent_at < oldest->second.sent_at) {
                oldest = it;
            }
        }
        pending_.erase(oldest);
    }
}

// True means the draft went out, tracked or not; false means that forward() refused. The study and
// window come from what forward() left in last_send and last_source, not from a fresh look at the
// screen, so they belong to the draft that was copied.
bool RoundTrip::send() {
    if (!pipelines_.forward(false, false, true)) {
        return false;  // the send has said why
    }
    // The study the draft was copied for, held through the page's read.
    const std::optional<TessalPipelines::SentDraft> sent = pipelines_.last_send;
    const std::optional<SourceWindow> source = pipelines_.last_source;
    const QString study = sent ? normalise_study_key(sent->study.study) : QString();
    QString reason;
    // This test must stay first: a missing last_send gives a blank study, so the branches below
    // can read through sent.
    if (study.isEmpty()) {
        reason = QStringLiteral("no study");
    } else if (sent->study.unnamed || sent->study.behind) {
        // Its token is this open's own, but which patient it is nobody can
        // tell: the polished report comes back only when the user asks.
        reason = QStringLiteral("study unknown");
    } else if (!sent->study.holds(pipelines_.study_now())) {
        reason = QStringLiteral("study changed");
    } else if (!source || !source->is_powerscribe() || source->hwnd == 0 ||
               !pipelines_.services.windows.is_window(source->hwnd)) {
        reason = QStringLiteral("not powerscribe");
    }
    if (!reason.isEmpty()) {
        toast(UNTRACKED_TITLE, QString(UNTRACKED_BODY).replace(QStringLiteral("{key}"), reverse_key()),
              QStringLiteral("warn"));
        record(QStringLiteral("not_tracked"), AuditFields{{"reason", reason.toStdString()}});
        log(QStringLiteral("round trip: sent, not tracked (%1)").arg(reason));
        return true;
    }
    // The fallback is lowered in case; a name that the source already carries is taken as it
    // stands.
    const QString process =
        source->process.isEmpty() ? pipelines_.services.windows.window_process_name(source->hwnd).toLower()
                                  : source->process;
    {
        std::lock_guard lock(mutex_);
        const double now = now_s();
        // A second send of the same study replaces the first, so the ping is matched against the
        // newest time, window, page and mark.
        pending_[study] = PendingTransfer{study, now, source->hwnd, process, sent->page, sent->study};
        // Purging after the insert keeps the map within MAX_PENDING by the time the lock is
        // released.
        purge_locked(now);
    }
    record(QStringLiteral("waiting"), AuditFields{{"study", study.toStdString()}, {"target_app", process.toStdString()}});
    log(QStringLiteral("round trip: sent, waiting for the polished report"));
    return true;
}

// Removes the entry of the open study and leaves other studies waiting. A delivery that on_ready()
// has already queued is no longer in the map, so it is not withdrawn here; the guards in check()
// decide about it. False means there was nothing to cancel.
bool RoundTrip::cancel_open_study(const QString& reason) {
    const QString study = study_now();
    if (study.isEmpty()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (pending_.erase(study) == 0) {
            return false;
        }
    }
    record(QStringLiteral("cancelled"), AuditFields{{"reason", reason.toStdString()}, {"study", study.toStdString()}});
    log(QStringLiteral("round trip: cancelled by ") + reason);
    return true;
}

// An invalid or disabled ping leaves the map alone. A matched ping uses up its entry even if the
// delivery is then deferred or refused by the job queue, so the user is told once per send.
QString RoundTrip::on_ready(const QString& study, const QString& kind) {
    try {
        const QString key = normalise_study_key(study);
        if (key.isEmpty() || !READY_KINDS.contains(kind)) {
            return READY_INVALID;
        }
        if (!enabled()) {
            return READY_DISABLED;
        }
        std::optional<PendingTransfer> pending;
        std::optional<int> ignored_to_log;
        {
            std::lock_guard lock(mutex_);
            const double now = now_s();
            // Purged before the lookup, so an entry past its keeping time can't be matched by a
            // late ping.
            purge_locked(now);
            if (auto it = pending_.find(key); it != pending_.end()) {
                pending = it->second;
                // Found and removed under one lock, so two pings arriving together can't both
                // start a delivery.
                pending_.erase(it);
            } else {
                ++ignored_;
                // Ignored pings are counted and logged at most once per interval. With pings at 0,
                // 10 and 70 s, the first logs a count of 1, the second is only counted, and the
                // third logs 2.
                if (!ignored_logged_at_ || now - *ignored_logged_at_ >= IGNORED_LOG_EVERY_S) {
                    ignored_to_log = ignored_;
                    ignored_ = 0;
                    ignored_logged_at_ = now;
                }
            }
        }
        if (!pending) {
            if (ignored_to_log) {
                log(QStringLiteral("round trip: %1 ready ping(s) with no pending round trip, ignored").arg(*ignored_to_log));
            }
            return READY_IGNORED;
        }
        // Asked here so that a closed study gets its toast at once instead of waiting in the job
        // queue; check() asks again when the job runs.
        if (!same_open(*pending)) {
            defer(*pending, STUDY_CLOSED);
            return READY_EARLIER;
        }
        bool accepted = false;
        try {
            // The job needs its own copy, because pending is local to this call and the job may
            // run after it has returned.
            const PendingTransfer job = *pending;
            accepted = jobs_.submit(
                QStringLiteral("round trip"), [this, job] { (void)deliver(job); }, core::JobKind::Long);
        } catch (...) {
            log(QStringLiteral("round trip: submit failed: ") + core::describe_exception(std::current_exception()));
            accepted = false;
        }
        // A refusal and a throw from submit() end alike: the entry is already gone from the map,
        // so the toast has to hand the paste over to the user.
        if (!accepted) {
            defer(*pending, HUB_BUSY);
            return READY_BUSY;
        }
        return READY_QUEUED;
    } catch (...) {
        // The feed only hands over; whatever went wrong here stays here.
        log(QStringLiteral("round trip: ready ping failed: ") + core::exception_type_name(std::current_exception()));
        return READY_INVALID;
    }
}

// Chooses the toast by reason. OTHER_DRAFT and CLIPBOARD_SINCE ask for the case to be sent again
// and name no key; reasons without a branch of their own, such as MIC_ON or TOO_LATE, get the
// "ready" toast with the key. The transfer is not put back into the map.
void RoundTrip::defer(const PendingTransfer& pending, const QString& reason) {
    const QString key = reverse_key();
    if (reason == OTHER_DRAFT) {
        toast(OTHER_DRAFT_TITLE, OTHER_DRAFT_BODY, QStringLiteral("warn"));
    } else if (reason == CLIPBOARD_SINCE) {
        toast(CHECK_DRAFT_TITLE, CLIPBOARD_SINCE_BODY, QStringLiteral("warn"));
    } else if (reason == PAGE_GONE) {
        toast(NOT_PASTED_TITLE, PAGE_GONE_BODY, QStringLiteral("warn"));
    } else if (reason == OTHER_TAB) {
        toast(NOT_PASTED_TITLE, QString(OTHER_TAB_BODY).replace(QStringLiteral("{key}"), key), QStringLiteral("warn"));
    } else if (reason == STUDY_CLOSED) {
        toast(EARLIER_TITLE, QString(EARLIER_BODY).replace(QStringLiteral("{key}"), key), QStringLiteral("warn"));
    } else {
        toast(READY_TITLE, QString(READY_BODY).replace(QStringLiteral("{key}"), key), QStringLiteral("info"));
    }
    chime();
    const double waited = pending.age(now_s());
    record(QStringLiteral("deferred"), AuditFields{{"mode", "key"},
                                                   {"reason", reason.toStdString()},
                                                   {"study", pending.study.toStdString()},
                                                   {"waited_s", whole_seconds(waited)}});
    log(QStringLiteral("round trip: polished report ready, toast instead of an automatic paste (%1) %2 s after the send")
            .arg(reason, no_decimals(waited)));
}

// The token alone is not enough, since a study closed and opened again has the same one; the mark
// tells the two opens apart. While the watcher is behind this answers true, so callers about to
// paste must test behind as well.
bool RoundTrip::same_open(const PendingTransfer& pending) {
    if (study_now() != pending.study) {
        return false;
    }
    const StudyMark now = pipelines_.study_now();
    // A watcher behind its log is its own reason (the caller asks it apart).
    return now.behind || pending.mark.holds(now);
}

// A missing watcher or a failed read counts as "not quiet", which holds the paste back.
bool RoundTrip::mic_quiet() {
    if (!watcher_) {
        return false;
    }
    try {
        return watcher_->state().mic_quiet(now_s(), MIC_QUIET_S);
    } catch (...) {
        return false;
    }
}

bool RoundTrip::dictated_since(double sent_at) {
    // What was dictated after the send is not in the polished report: an
    // automatic paste would overwrite it. Both times are of the monotonic
    // clock: a wall clock stepped back would hide it.
    if (!watcher_) {
        // Harmless without a watcher, because check() asks mic_quiet() first and that has already
        // failed.
        return false;
    }
    try {
        return watcher_->state().dictated_after(sent_at);
    } catch (...) {
        // If the answer can't be read, assume there is dictation to lose.
        return true;
    }
}

bool RoundTrip::hub_busy() {
    try {
        return jobs_.queued() > 0 || jobs_.dictation_running() || jobs_.dictation_queued() > 0;
    } catch (...) {
        return true;
    }
}

// Blocks the calling job until the last input is INPUT_IDLE_S old or INPUT_IDLE_WAIT_S has passed.
// If the user typed 0.3 s ago and then stops, it returns true after about 0.7 s. An unreadable
// idle time gives false at once, without waiting.
bool RoundTrip::user_idle() {
    const double deadline = now_s() + INPUT_IDLE_WAIT_S;
    while (true) {
        std::optional<double> idle;
        try {
            idle = pipelines_.services.input.idle_seconds_read();
        } catch (...) {
            idle.reset();
        }
        if (!idle) {
            return false;
        }
        // Tested before the deadline, so there is at least one reading and the last one still
        // counts.
        if (*idle >= INPUT_IDLE_S) {
            return true;
        }
        if (now_s() >= deadline) {
            return false;
        }
        pipelines_.sleep_s(IDLE_POLL_S);
    }
}

bool RoundTrip::editor_showing(WindowId window) {
    try {
        return pipelines_.editor_screen(window).showing();
    } catch (...) {
        return false;
    }
}

bool RoundTrip::keyboard_taken() {
    try {
        return core::keyboard_reaches_hotkeys(pipelines_.services.input) == false;
    } catch (...) {
        return false;  // only the probe counts a failure as free
    }
}

// The order matters twice: the first failing guard picks the toast the user sees, and the slow
// steps come late so that the quick ones can turn a delivery down without waiting.
std::optional<QString> RoundTrip::check(const PendingTransfer& pending) {
    if (study_now() != pending.study) {
        return STUDY_CLOSED;
    }
    // Must come before same_open(), which lets a watcher that is behind pass.
    if (pipelines_.study_now().behind) {
        return STATE_BEHIND;
    }
    // The token already matched above, so this catches the same study opened a second time since
    // the send.
    if (!same_open(pending)) {
        return STUDY_CLOSED;
    }
    // The limit itself still passes: with a window of 600 s, 600.0 is accepted and 600.5 is too
    // late.
    if (pending.age(now_s()) > window_s()) {
        return TOO_LATE;
    }
    if (!auto_paste_enabled()) {
        return AUTO_PASTE_OFF;
    }
    if (!mic_quiet()) {
        return MIC_ON;
    }
    if (dictated_since(pending.sent_at)) {
        return DICTATED_SINCE;
    }
    // The page makes its report from the last draft it took: once it took
    // another case's, this study's report is gone from it.
    const auto& sent = pipelines_.last_send;
    if (sent && sent->clipboard_written && sent->study.study == pending.study) {
        return CLIPBOARD_SINCE;
    }
    // A transfer whose page window is 0 skips this guard and the page checks below. Otherwise
    // last_send must still describe this transfer: same page, same study, not doubtful. The test
    // for no last_send comes first because the others read through it.
    if (pending.page.window != 0 &&
        (!sent || sent->doubtful || !sent->page.same(pending.page) || sent->study.study != pending.study)) {
        return OTHER_DRAFT;
    }
    // Only the page that took the draft holds this case's report.
    if (pending.page.window != 0) {
        // Tested before the page comparison, so a closed window is reported as gone and not as
        // another page in front.
        if (!pipelines_.services.windows.is_window(pending.page.window)) {
            return PAGE_GONE;
        }
        if (!pending.page.same(pipelines_.page_in_front(pending.page.window))) {
            return OTHER_TAB;
        }
    }
    if (hub_busy()) {
        return HUB_BUSY;
    }
    // This may wait for seconds, so the window, editor and keyboard are looked at after it;
    // answers taken earlier could be stale by the time of the paste.
    if (!user_idle()) {
        return USER_ACTIVE;
    }
    WindowId front = 0;
    bool still_window = false;
    try {
        front = pipelines_.services.windows.foreground();
        still_window = pipelines_.services.windows.is_window(pending.target_hwnd);
    } catch (...) {
        // Clearing front makes a failure of either call end as NOT_IN_FRONT, even if foreground()
        // had already answered.
        front = 0;
    }
    if (front == 0 || front != pending.target_hwnd || !still_window) {
        return NOT_IN_FRONT;
    }
    if (!editor_showing(pending.target_hwnd)) {
        return NO_EDITOR;
    }
    if (keyboard_taken()) {
        return KEYBOARD_TAKEN;
    }
    // The idle wait and the probe take time: the study and the microphone once more.
    if (!same_open(pending)) {
        return STUDY_CLOSED;
    }
    if (!mic_quiet()) {
        return MIC_ON;
    }
    if (dictated_since(pending.sent_at)) {
        return DICTATED_SINCE;
    }
    // Completes the same_open() test above, which also passes when the watcher has fallen behind
    // in the meantime.
    if (pipelines_.study_now().behind) {
        return STATE_BEHIND;
    }
    return std::nullopt;
}

// Runs as the job queued by on_ready() and blocks while check() waits for the user to pause. A
// failed guard ends in defer(); otherwise the result of reverse() is audited as ok, attention or
// failed. A paste that went out but was flagged returns false.
bool RoundTrip::deliver(const PendingTransfer& pending) {
    // The ping says the page has made its report, so it has read its draft.
    pipelines_.settle_page_read();
    if (const auto reason = check(pending)) {
        defer(pending, *reason);
        return false;
    }
    // Taken before the paste, so the recorded wait leaves out the time the paste itself takes.
    const double age = pending.age(now_s());
    const int waited = whole_seconds(age);
    bool pasted = false;
    try {
        // The paste lands in the pending study or nowhere: a study opened
        // since the guards ran makes the paste-back refuse.
        pasted = pipelines_.reverse(std::nullopt, pending.study, pending.page);
    } catch (...) {
        record(QStringLiteral("failed"), AuditFields{{"mode", "auto"},
                                                     {"reason", "paste-back crashed"},
                                                     {"study", pending.study.toStdString()},
                                                     {"waited_s", waited}});
        // Passed on after the audit entry, so the job runner sees the failure; the closing log
        // line is skipped.
        throw;
    }
    if (pasted) {
        record(QStringLiteral("ok"), AuditFields{{"mode", "auto"},
                                                 {"study", pending.study.toStdString()},
                                                 {"target_app", pending.target_process.toStdString()},
                                                 {"waited_s", waited}});
        chime();
    } else if (const auto attention = pipelines_.last_paste_attention) {
        // The paste went out, but what the editor read cannot be vouched for.
        record(QStringLiteral("attention"), AuditFields{{"mode", "auto"},
                                                        {"study", pending.study.toStdString()},
                                                        {"target_app", pending.target_process.toStdString()},
                                                        {"waited_s", waited},
                                                        {"reason", attention->toStdString()}});
    } else {
        record(QStringLiteral("failed"), AuditFields{{"mode", "auto"},
                                                     {"study", pending.study.toStdString()},
                                                     {"target_app", pending.target_process.toStdString()},
                                                     {"waited_s", waited},
                                                     {"reason", "paste-back refused"}});
    }
    log(QStringLiteral("round trip: automatic paste-back %1 %2 s after the send")
            .arg(pasted ? QStringLiteral("done")
                        : (pipelines_.last_paste_attention ? QStringLiteral("sent, flagged") : QStringLiteral("refused")),
                 no_decimals(age)));
    return pasted;
}

}  // namespace tessal::features
