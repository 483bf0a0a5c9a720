#pragma once

#include "features/tessal/pipelines.h"  // AuditHook
#include "features/tessal/study_mark.h"
#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>

namespace tessal::core {
class Config;
class JobRunner;
class Notifier;
}  // namespace tessal::core
namespace tessal::ps {
class PSStateWatcher;
}

namespace tessal::features {

// The one-key round trip: the round-trip key sends the draft and remembers
// the study; the page's ready ping for that study queues the paste-back,
// which runs by itself only while every guard holds and otherwise leaves a
// toast asking for the paste-back key. No report text passes through here;
// the log carries neither the study token nor a window title.

inline const QString KIND_POLISHED = QStringLiteral("polished");
inline const QStringList READY_KINDS{KIND_POLISHED};
inline constexpr double PENDING_KEEP_S = 14400;
inline constexpr std::size_t MAX_PENDING = 16;
inline constexpr double MIC_QUIET_S = 3.0;
inline constexpr double INPUT_IDLE_S = 1.0;
inline constexpr double INPUT_IDLE_WAIT_S = 4.0;
inline constexpr double IDLE_POLL_S = 0.1;
inline constexpr double IGNORED_LOG_EVERY_S = 60;

// Why an automatic paste did not happen (also the audit's reason).
inline const QString STUDY_CLOSED = QStringLiteral("study closed");
inline const QString TOO_LATE = QStringLiteral("too late");
inline const QString AUTO_PASTE_OFF = QStringLiteral("auto paste off");
inline const QString MIC_ON = QStringLiteral("mic on");
inline const QString HUB_BUSY = QStringLiteral("hub busy");
inline const QString USER_ACTIVE = QStringLiteral("keyboard or mouse in use");
inline const QString NOT_IN_FRONT = QStringLiteral("powerscribe not in front");
inline const QString NO_EDITOR = QStringLiteral("report editor not showing");
inline const QString KEYBOARD_TAKEN = QStringLiteral("keyboard held by another app");
inline const QString DICTATED_SINCE = QStringLiteral("dictated since the send");
inline const QString STATE_BEHIND = QStringLiteral("powerscribe state behind");
inline const QString OTHER_DRAFT = QStringLiteral("page took another draft");
inline const QString PAGE_GONE = QStringLiteral("page closed");
inline const QString CLIPBOARD_SINCE = QStringLiteral("clipboard changed before the page read");
inline const QString OTHER_TAB = QStringLiteral("another page in front");

inline const QString READY_TITLE = QStringLiteral("Polished report ready");
inline const QString READY_BODY = QStringLiteral("Press {key} to paste it into PowerScribe.");
inline const QString EARLIER_TITLE = QStringLiteral("Ready for an earlier case");
inline const QString EARLIER_BODY = QStringLiteral("Open it and press {key}.");
inline const QString OTHER_DRAFT_TITLE = NOT_PASTED_TITLE;
inline const QString OTHER_DRAFT_BODY = QStringLiteral(
    "Tessal AI has taken another case's draft since this one was sent, so its report is no longer there. Send this "
    "case again.");
inline const QString CHECK_DRAFT_TITLE = QStringLiteral("Check the draft in Tessal AI");
inline const QString CLIPBOARD_SINCE_BODY = QStringLiteral(
    "Another program wrote to the clipboard before Tessal AI read this case's draft, so its polished report may hold "
    "that program's text. Nothing was pasted: check the draft in Tessal AI and send the report again.");
inline const QString UNTRACKED_TITLE = QStringLiteral("Sent to Tessal AI");
inline const QString UNTRACKED_BODY = QStringLiteral(
    "Tessal Hub could not tell which study is open, so the report will not come back by itself. Press {key} when it "
    "is ready.");
inline const QString DEFAULT_REVERSE_KEY = QStringLiteral("Ctrl+Backtick");

// What on_ready decided.
inline const QString READY_INVALID = QStringLiteral("invalid");
inline const QString READY_DISABLED = QStringLiteral("disabled");
inline const QString READY_IGNORED = QStringLiteral("ignored");
inline const QString READY_EARLIER = QStringLiteral("earlier");
inline const QString READY_BUSY = QStringLiteral("busy");
inline const QString READY_QUEUED = QStringLiteral("queued");

struct PendingTransfer {
    QString study;
    double sent_at = 0;  // monotonic seconds
    WindowId target_hwnd = 0;
    QString target_process;
    PageId page{};         // the Tessal AI page that took the draft; window 0: the one on top
    // The study as the watcher saw it when the draft was copied: the delivery
    // goes only into that open of it (a study closed and opened again since
    // may have had its report replaced).
    StudyMark mark{};

    double age(double now) const { return now > sent_at ? now - sent_at : 0.0; }
};

// A study token as the program makes it: trimmed, lower case, 16 to 64
// hexadecimal digits; blank for anything else.
QString normalise_study_key(QStringView value);

class RoundTrip {
public:
    RoundTrip(core::Config& cfg, TessalPipelines& pipelines, core::JobRunner& jobs, ps::PSStateWatcher* watcher,
              core::Notifier& notifier, AuditHook audit = {});
    RoundTrip(const RoundTrip&) = delete;
    RoundTrip& operator=(const RoundTrip&) = delete;

    bool enabled() const;
    bool auto_paste_enabled() const;
    double window_s() const;
    // The open study's token; blank when no study is open.
    QString study_now();
    std::size_t pending_count() const;

    // The round-trip key's long job.
    bool send();
    // A manual send or a successful manual paste-back supersedes the open study's round trip.
    bool cancel_open_study(const QString& reason);
    // On a feed connection's thread: takes only the lock and queues the
    // delivery; never throws.
    QString on_ready(const QString& study, const QString& kind = KIND_POLISHED);
    // The delivery job: true when pasted.
    bool deliver(const PendingTransfer& pending);
    // The first guard that fails, or nothing when the paste may go ahead.
    std::optional<QString> check(const PendingTransfer& pending);

    // The paste-back key as the user sees it, for the toasts.
    QString reverse_key();

private:
    void purge_locked(double now);
    void defer(const PendingTransfer& pending, const QString& reason);
    bool mic_quiet();
    bool dictated_since(double sent_at);
    // The open study is the send's: its token, and the same open of it.
    bool same_open(const PendingTransfer& pending);
    bool hub_busy();
    bool user_idle();
    bool editor_showing(WindowId window);
    bool keyboard_taken();
    void chime();
    void record(const QString& outcome, const AuditFields& fields);
    void toast(const QString& title, const QString& body, const QString& level);
    void log(const QString& message) const;
    double now_s() const;

    core::Config& cfg_;
    TessalPipelines& pipelines_;
    core::JobRunner& jobs_;
    ps::PSStateWatcher* watcher_;
    core::Notifier& notifier_;
    AuditHook audit_;

    mutable std::mutex mutex_;
    std::map<QString, PendingTransfer> pending_;
    int ignored_ = 0;
    std::optional<double> ignored_logged_at_;  // nothing: the first ignored ping logs at once
};

}  // namespace tessal::features
