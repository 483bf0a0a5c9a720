#pragma once

#include "core/clipboard_mark.h"
#include "core/editor_read.h"
#include "core/editor_turn.h"
#include "core/keys_to.h"
#include "features/tessal/editor_screen.h"
#include "features/tessal/editor_status.h"
#include "features/tessal/paste_planner.h"
#include "features/tessal/report_window.h"
#include "features/tessal/study_mark.h"
#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace tessal::core {
class Browsers;
class Clipboard;
class Config;
class ConfigSnapshot;
class Input;
class JobRunner;
class Lease;
class Notifier;
class Uia;
class Windows;
}  // namespace tessal::core
namespace tessal::ps {
class FeedHold;
class PSStateWatcher;
class EditorTargets;
struct TargetWindow;
class StudyKey;
}  // namespace tessal::ps

namespace tessal::features {

// Timings and limits the transfers share (seconds unless noted).
inline constexpr double FOCUS_SETTLE_S = 0.08;
inline constexpr double KEY_GAP_S = 0.04;
// How long a held modifier may take to come up before a transfer stops.
inline constexpr double MODIFIER_WAIT_S = 1.0;
inline constexpr double POST_CLICK_S = 0.06;
inline constexpr double COMMIT_WAIT_FIRST_S = 1.2;
inline constexpr double COMMIT_WAIT_RETRY_S = 3.5;
inline constexpr double REMOTE_COMMIT_WAIT_S = 6.0;
inline constexpr double ACTIVATE_TIMEOUT_S = 1.5;
inline constexpr double TESSAL_LAUNCH_WAIT_S = 12.0;
inline constexpr double TESSAL_LAUNCH_POLL_S = 0.4;
inline constexpr double TESSAL_PAGE_SETTLE_S = 1.0;
inline constexpr double AUTO_REFOCUS_DELAY_S = 0.8;
inline constexpr double INPUT_READY_TIMEOUT_S = 0.5;
inline constexpr double BROWSER_SETTLE_S = 0.15;
inline constexpr double BUTTON_COPY_WAIT_S = 1.0;
inline constexpr double CHORD_COPY_WAIT_S = 2.0;
inline constexpr double COORD_CLICK_WAIT_S = 1.4;
// How long the janitor follows an editor's answer to a copy chord that never
// registered: an editor busy for that long still answers it at last.
inline constexpr double OWED_COPY_FOLLOW_S = 60.0;
// How long after the page's copy its second write of the same report may come.
inline constexpr double PAGE_REWRITE_S = 0.3;
inline constexpr int COORD_CLICK_MIN_W = 600;  // pixels
inline constexpr int COORD_CLICK_MIN_H = 400;
inline constexpr double FORWARD_LEASE_HOLD_S = 3.0;
inline constexpr double REVERSE_LEASE_HOLD_S = 2.5;
inline constexpr double LEASE_POLL_S = 0.1;  // 35 steps: (3.0 + 0.5) / 0.1
inline constexpr double SHADOW_SITE_WAIT_S = 1.0;
inline constexpr double SHADOW_CLIP_BUDGET_S = 1.0;
inline constexpr double PSONE_FOCUS_RECHECK_S = 0.12;
inline constexpr int PSONE_MAX_CLICKS = 3;
inline constexpr double REMOTE_PASTE_SYNC_S = 0.6;
inline constexpr int MIN_REPORT_CHARS = 20;
// The confirming key within this pastes another case's report anyway; one
// sooner than CONFIRM_AFTER_S came before the question could be read.
inline constexpr double CONFIRM_AGAIN_S = 10.0;
inline constexpr double CONFIRM_AFTER_S = 0.5;  // after trimming white space at both ends

// Every chord the report transfers may inject, as a core::SentColumn: the
// select, copy and paste chords (a literal after a setting is the fallback
// when it is blank), the page's import keys, the page's copy chord, the
// browser's select-all, the collapse after the copy and the marker's keys.
inline constexpr char16_t TRANSFER_SENDS[] =
    u"[Dictation] SelectAllChord|Ctrl+A|[Tessal] CopyChord|Ctrl+C|[Tessal] PasteChord|Ctrl+V|[Tessal] TriggerKey|"
    u"[Tessal] TriggerKeyTemplate|[Tessal] TriggerKeyFinal|Ctrl+Alt+Backtick|Right|Ctrl+End|Enter";

inline const QString LEASE_FORWARD = QStringLiteral("tessal.forward");
inline const QString LEASE_REVERSE = QStringLiteral("tessal.reverse");
inline const QString COPY_BUTTON_NAMES = QStringLiteral("copy polished report|copy full report");
inline const QString COPY_BUTTON_AUTOMATION_ID = QStringLiteral("tessal-copy-full-report");
inline const QString NO_REPORT_TITLE = QStringLiteral("No report open in PowerScribe");
inline const QString NO_REPORT_SEND_BODY = QStringLiteral("Open the report in PowerScribe, then press the key again. "
                                                          "Nothing was sent.");
inline const QString NO_REPORT_PASTE_BODY = QStringLiteral("Open the report in PowerScribe, then press the key again. "
                                                           "Nothing was pasted.");
inline const QString NOT_PASTED_TITLE = QStringLiteral("Polished report not pasted");
inline const QString PAGE_GONE_BODY = QStringLiteral(
    "The Tessal AI page this case was sent to has closed, so nothing was pasted. Send this case again.");
inline const QString OTHER_TAB_BODY = QStringLiteral(
    "Tessal AI is showing another tab than the one this case was sent to, so nothing was pasted. Bring that tab to "
    "the front and press {key}.");
inline const QString EDITOR_HINT = QStringLiteral("Click into the report text in PowerScribe, then press the key again.");
// The report service's two origins: its bare host and its www host, https only.
extern const QStringList TESSAL_ORIGINS;
inline const QString PAGE_TESSAL = QStringLiteral("tessal");
inline const QString PAGE_OTHER_SITE = QStringLiteral("other_site");
inline const QString PAGE_UNKNOWN = QStringLiteral("unknown");
// Read refusals that mark a PowerScribe One process whose editor exposes no text.
inline const QStringList PSONE_UNREADABLE_REASONS{QStringLiteral("psone_editor_not_found"),
                                                  QStringLiteral("no_text_control"), QStringLiteral("budget"),
                                                  QStringLiteral("low_score")};
inline constexpr std::pair<double, double> DEFAULT_COPY_BUTTON_FRACTION{0.467, 0.244};

// Every line end as CR LF (the editor takes a bare LF from the browser as a soft break).
QString sanitize_text(const QString& text);
// "scheme://host[:port]" of an http or https address, the default port
// dropped; blank for anything else or an unreadable port.
QString origin_of(const QString& address);
// Whether a page address is the report service's (or a development server on
// this computer, or the configured address's origin).
bool is_tessal_page(const QString& address, const QString& configured_address);
// Two comma-separated fractions from 0 to 1; anything else gives the default.
std::pair<double, double> parse_fraction(const QString& text,
                                         std::pair<double, double> fallback = DEFAULT_COPY_BUTTON_FRACTION);

// A read that never reached UI Automation; accepted wherever a read is.
core::EditorRead refused_read(const QString& reason);

// What a section placement came to.
struct Placement {
    enum class Kind { ok, fallback, refused };
    Kind kind = Kind::fallback;
    QString reason{};  // the user's words for why; blank for ok
    PastePlan plan{};  // for ok (its editor text already dropped)
    bool clipboard_dirty = false;  // a rich-text write was tried and failed
    core::ClipboardMark placed{};  // for ok: the clipboard as the rich-text write left it
    bool bad_setting = false;      // refused for a setting the user must correct
    bool closing_lines_inside = false;  // refused: the stretch holds closing lines the paste would remove
    // For ok: the stretch selected in the editor, asked again right before
    // the paste chord; thread-affine (the pipeline worker's).
    core::TextSelection selected{};
};

// Where the focus placement left the editor; `covered`: another window lies
// over the place to click, so nothing was clicked.
enum class FocusResult { ok, not_visible, focus_lost, covered };
QString focus_result_word(FocusResult result);

using AuditFields = nlohmann::ordered_json;
// (event, outcome, fields): the audit trail records the fields as given.
using AuditHook = std::function<void(const QString& event, const QString& outcome, const AuditFields& fields)>;
// A reason the clipboard policy refuses the transfer, or nothing when allowed.
using PolicyHook = std::function<std::optional<QString>()>;
// After a transfer: what it left on the clipboard, and for how many seconds
// more a copy it asked for may still land (a slow editor answering a retried
// copy chord), so the wipe follows that copy too.
using AfterTransferHook =
    std::function<void(const QString& label, const core::ClipboardMark& left, double watch_s)>;
// How a transfer speaks to the user: a warn toast, or only a log line.
using Say = std::function<void(const QString& title, const QString& body)>;

// The Tessal AI page as exactly as Windows lets it be told: its browser
// window, the tab selected there by UI Automation's runtime id (the tab's own
// while it is open), and the window's caption, which is all there is where
// automation shows no tab strip. Two tabs of one window showing pages of the
// same title are told apart only by the tab.
struct PageId {
    WindowId window = 0;  // 0: no page known (the trusted window on top stands in)
    std::vector<std::int32_t> tab;  // empty: no tab could be read
    QString caption;                // never logged

    // Surely the same page: the same window and, when a tab was read then,
    // the same tab now; else, with no tab read either time, the same caption.
    bool same(const PageId& now) const;
};

// The services the transfers call.
struct PipelineServices {
    core::Windows& windows;
    core::Input& input;
    core::Uia& uia;
    core::Browsers& browsers;
    ps::EditorTargets& editors;
    ps::StudyKey& study_key;
};

struct PipelineHooks {
    AuditHook audit{};
    PolicyHook policy_block{};
    AfterTransferHook after_transfer{};
};

// Carries a report between the dictation editor and the Tessal AI page.
// The transfers run one at a time on the job runner's pipeline worker and take
// no lock of their own; report text lives only in their local values and is
// never logged, audited, stored or shown. Every log line goes under "tessal".
// What the transfers share lives here: settings access, the product choice,
// the policy, audit and toast wrappers, the settle and readiness waits, the
// lease hold, and the editor access (focus, read, shadow comparison, paste
// mode and section placement).
class TessalPipelines {
public:
    TessalPipelines(core::Config& cfg, core::Notifier& notifier, core::JobRunner* jobs, ps::PSStateWatcher* watcher,
                    core::Clipboard& clip, PipelineServices services, PipelineHooks hooks = {});
    TessalPipelines(const TessalPipelines&) = delete;
    TessalPipelines& operator=(const TessalPipelines&) = delete;

    core::Config& cfg;
    core::Notifier& notifier;
    core::JobRunner* jobs;  // kept for callers; the pipelines submit nothing
    ps::PSStateWatcher* watcher;
    core::Clipboard& clipboard;
    PipelineServices services;
    PipelineHooks hooks;
    // The study the state feed shows: held to the send's from its import
    // chord until the page has read (the import hold). None: no feed.
    ps::FeedHold* feed_hold = nullptr;
    // Whose turn it is in the editor: a dictation key waits for a transfer
    // running into it; none: nothing waits.
    core::EditorTurn* editor_turn = nullptr;
    // Set by the automatic sync: true when an automatic send must stop.
    std::function<bool()> auto_abort_check;
    // How long the paste-back watches the clipboard and the study after its
    // chord: the reverse hold, in which the editor reads it lazily. Tests on
    // real time shorten it; the fakes there paste at the chord.
    double paste_watch_s = REVERSE_LEASE_HOLD_S;
    // The same for the send after its import chord: the page reads the
    // clipboard once it has handled the key, and files the draft under the
    // study the state feed shows then.
    double import_watch_s = FORWARD_LEASE_HOLD_S;
    // The source of the last send whose copy registered.
    std::optional<SourceWindow> last_source;
    // The last draft the page imported whole: the study it was copied for
    // and the page window that took it. The page's next polished report is
    // made from it. Pipeline worker only.
    struct SentDraft {
        StudyMark study;
        PageId page;
        double at_s = 0;        // on the now_s() clock
        bool doubtful = false;  // the clipboard or the study changed before the page read
        // The clipboard as the import hold left it, while nothing has shown
        // that the page has read it: a page may read long after its chord.
        std::optional<core::ClipboardMark> unread{};
        bool clipboard_written = false;  // another program wrote before the page showed it had read
    };
    std::optional<SentDraft> last_send;
    // Once the page's report is asked for it has read its draft: whether any
    // other program wrote to the clipboard since the import settles then
    // whether that report can be trusted (last_send turns doubtful).
    void settle_page_read();
    // A copy chord the editor may still answer (a send that needed its retry,
    // or gave up): the next send's copy waits that answer out, so the last
    // study's late copy is never taken for its own. Pipeline worker only.
    struct OwedCopy {
        std::vector<platform::ProcessId> owners;
        double until_s = 0;  // on the now_s() clock
        int answers = 1;     // copy chords still unanswered
        // Until when the janitor follows their answers onto the clipboard
        // (after_transfer), however late they come.
        double follow_until_s = 0;
    };
    std::optional<OwedCopy> owed_copy;
    // The last recorded editor read, replaced whole (read by the GUI thread).
    std::atomic<std::shared_ptr<const EditorStatus>> editor_status;
    // The send's exam-name memory: (accessions, window) and the name found there.
    struct ExamNameEntry {
        QStringList accessions;
        WindowId window = 0;
        QString name;
    };
    std::optional<ExamNameEntry> exam_name_cache;

    // --- settings: each transfer reads one snapshot, taken at its start ---
    // The snapshot belongs to the thread that began the transfer (the
    // pipeline worker); every other thread reads a snapshot of its own.
    // A transfer also holds the editor (editor_turn) for as long as it runs.
    class TransferScope {
    public:
        explicit TransferScope(TessalPipelines& pipelines);
        ~TransferScope();
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;

    private:
        TessalPipelines& pipelines_;
        std::optional<core::EditorTurn::Hold> hold_;
        std::optional<core::EditorTurn::Hold>* outer_ = nullptr;
    };
    TransferScope begin_transfer() { return TransferScope(*this); }

    // --- what the transfers share ---
    // "psone" or "ps360": the window's process, else the watcher's product,
    // else the running PowerScribe, else "psone".
    QString product(std::optional<WindowId> window = std::nullopt);
    // The [Dictation] SelectAllChord; false when nothing was sent.
    // The transfers' chords into `window`, through the one key road: each goes
    // out only while `window` is in front and `still_valid` (when given) holds,
    // so a window that came up in between gets nothing.
    core::KeysResult keys_into(WindowId window, std::initializer_list<core::KeyStep> steps,
                               std::function<bool()> still_valid = {});
    // The key road's target for `window`: a guarded one has the watcher read
    // its logs right before each chord's main key.
    core::KeysTarget guarded_target(WindowId window, std::function<bool()> still_valid);
    // The same into the editor's report window, stopped too by a dialog of the
    // editor's own up before any chord or coming up before its main key.
    core::KeysResult editor_keys(const SourceWindow& editor, std::initializer_list<core::KeyStep> steps,
                                 std::function<bool()> still_valid = {});
    // The focus placement's click at `point`, through the one key road, only
    // while `window` is in front; false when it did not go out for that.
    bool click_into(WindowId window, platform::Point point);
    // Whether the watcher follows the PowerScribe product this window belongs
    // to (true for any other editor, or when it follows none): with two editors
    // running, its study is the other one's.
    bool followed_editor(const SourceWindow& editor);
    // The editor's window as the editor target knows it.
    ps::TargetWindow editor_window(const SourceWindow& editor);
    // A dialog of the editor's own is up: true after saying so and logging.
    bool editor_dialog(const SourceWindow& editor, const QString& label, const Say& say);
    // The editor's select-all chord into its window; false when it did not go out there.
    bool select_all(const SourceWindow& editor);
    // The clipboard policy: true (after saying so, logging and auditing) when it refuses.
    bool blocked(const QString& label, const Say& say);
    // Waits for the user to let go of every modifier; true (after saying so
    // and logging) when one is still down, since every chord sent now would
    // carry it (Shift turns Ctrl+A into Ctrl+Shift+A).
    bool keys_held(const QString& label, const Say& say);
    void audit(const QString& event, const QString& outcome, const AuditFields& fields = AuditFields::object());
    void notify(const QString& title, const QString& body, const QString& level = QStringLiteral("info"));
    // The after_transfer hook (the janitor arms for what the transfer left).
    void after_transfer(const QString& label, const core::ClipboardMark& left, double watch_s = 0);
    // The remote viewer label of the window's process; blank when none.
    QString remote_label(WindowId window);
    // The processes whose copy is the source's report: its own, and for a
    // remote label or a custom editor the helpers that write its copies.
    std::vector<platform::ProcessId> copy_owners(const SourceWindow& source, const QString& remote);
    // The settle after activating an editor: the viewer's for a remote label, else FOCUS_SETTLE_S.
    double settle_for(const QString& remote_label) const;
    // Waits for the window to take input, then the settle time.
    void ready(WindowId window, double settle_s);
    static void set_lease_hold(core::Lease& lease, double seconds);
    // The window's process is PowerScribe itself (not a remote viewer showing its title).
    bool local_powerscribe(WindowId window);
    // Whether the PowerScribe window is on its report editor (the one rule).
    EditorScreen editor_screen(WindowId window, bool look_inside = true);
    // The watcher's accessions now; nothing without a watcher state.
    std::optional<QStringList> accessions_now();
    double now_s() const;
    void sleep_s(double seconds);
    void log(const QString& message) const;

    // --- editor access ---
    std::optional<platform::Point> editor_point(WindowId window, bool force);
    FocusResult focus_report_editor(WindowId window, bool powerscribe, const QString& label, bool force = false,
                                    bool require = true);
    FocusResult focus_psone(WindowId window, const QString& label);
    // Right before a click into `window`: the top-level window under the
    // point must be its own (an always-on-top window there takes the click).
    // Nothing when the click may go; else the covering window's program,
    // which last_cover also keeps for the transfer's message.
    std::optional<QString> covering_app(WindowId window, platform::Point point, const QString& label);
    // The program over the last click point refused; blank when none.
    QString last_cover;
    // "<program> is over the report editor, so <outcome>."
    QString covered_body(const QString& outcome) const;
    // "keys" for an automatic send, else the configured read mode.
    QString read_mode(bool automatic = false) const;
    core::EditorRead read_editor(const SourceWindow& source, const QString& label, bool record = true);
    // The read text on the clipboard as this program's own write; its mark, or nothing.
    std::optional<core::ClipboardMark> put_editor_text(const QString& text);
    bool reads_focused(const SourceWindow& source) const;
    void shadow_compare(const SourceWindow& source, const StudyMark& study_at_copy,
                        const QString& label, double trigger_s, std::optional<core::EditorRead> early = std::nullopt);
    // The dashboard's editor line; any thread.
    QString editor_status_text();
    QString reverse_mode(const SourceWindow& target, const std::optional<QString>& requested = std::nullopt);
    Placement place_by_sections(const SourceWindow& target, const QString& polished, const QString& mode);

    // --- the send ---
    // True when the import chord was sent. A final send always gives the focus back.
    bool forward(bool with_template = false, bool automatic = false, bool restore_focus = false,
                 bool final_report = false);
    // The top window titled [Tessal] TitleFragment (any case) of another
    // process; title only, nothing activated. Any thread.
    std::optional<WindowId> find_tessal_window();
    struct TrustedWindow {
        std::optional<WindowId> window;
        bool refused = false;  // windows found, all showing another site
    };
    TrustedWindow trusted_tessal_window(const QString& label);
    // The page `window` shows in front now: its selected tab, else its caption.
    PageId page_in_front(WindowId window);
    // Who has not rendered the copy a stuck clipboard read waits on, for the
    // user: "Tessal AI", "PowerScribe", "another program".
    QString stuck_copy_owner();
    // True (after saying so) when another owner holds the clipboard lease.
    bool clipboard_refused(const QString& own_owner, const Say& say);
    // The study open in PowerScribe now, as a mark to hold a transfer to.
    StudyMark study_now();
    // The open study's key; blank when none or when it cannot tell.
    QString open_study_token();
    // True (after saying so) when the watcher still has PowerScribe's log to
    // read: a study switch may be waiting in it, so no transfer can tell
    // which study is open.
    bool state_behind(const QString& label, const Say& say);
    // How the watch after a transfer's last chord ended.
    enum class HoldBreak { held, clipboard, study, focus };
    // Watches `seconds` (at least one look) that the clipboard still holds
    // `clip` and the study `study`, and, when given, that `in_front` stays in
    // front; the first change ends it.
    HoldBreak watch_hold(const core::ClipboardMark& clip, const StudyMark& study, double seconds,
                         WindowId in_front = 0);

    // --- the paste-back and the integrate marker ---
    // True when the paste chord was sent; no mode: the configured one.
    // `study`: the token of the study the paste must land in (the round
    // trip's pending study); nothing: the study open when the paste-back starts.
    // `page`: the Tessal AI page to copy from (the one that took the round
    // trip's draft), and no other; window 0: the trusted one on top.
    bool reverse(const std::optional<QString>& mode = std::nullopt, const std::optional<QString>& study = std::nullopt,
                 const PageId& page = {});
    // The [Hotkeys] ReverseAnyway key: the paste-back that answers its
    // question about another case's report, right after it was asked; with
    // no question asked it is the paste-back, asking as that does.
    bool reverse_anyway();
    // What to do when the page in front is not the one that took the draft.
    QString other_tab_body();
    // Set by the last paste-back whose chord went out but whose watch saw a
    // change (its audit's reason); nothing otherwise. Pipeline worker only.
    std::optional<QString> last_paste_attention;
    // The running transfer's hold on the editor: warned when it ends asking
    // for the report to be checked, so no key signs it unseen.
    std::optional<core::EditorTurn::Hold>* editor_hold_ = nullptr;
    bool reverse_impression();
    bool integrate();
    std::optional<SourceWindow> paste_target(std::optional<WindowId> tessal);
    // The polished report as the page's copy left it on the clipboard, with
    // the mark of that copy.
    struct PageCopy {
        QString text;
        core::ClipboardMark mark;
    };
    // `stopped`: it said why (a key still held) and nothing more should be said.
    std::optional<PageCopy> copy_polished(WindowId tessal, const Say& say, bool& stopped);

private:
    // On the thread running a transfer, that transfer's snapshot; on any
    // other thread, or outside a transfer, the current one.
    std::shared_ptr<const core::ConfigSnapshot> settings() const;

    struct ClickPointEntry {
        WindowId window = 0;
        platform::Rect rect;
        platform::Point point;
    };

    bool in_unreadable_psone(const SourceWindow& source);
    void record_status(EditorStatus status);

    // The send's and the paste-back's own steps.
    // What a transfer left for the janitor: the mark of its text on the
    // clipboard (or of a copy still awaited), and until when a copy asked of
    // the source may still land.
    struct Leftover {
        std::optional<core::ClipboardMark> mark;
        double watch_until_s = 0;  // on the now_s() clock
    };
    bool forward_run(bool with_template, bool automatic, bool restore_focus, bool final_report, const QString& label,
                     Leftover& left);
    // How long the send's lease lingers after its import hold.
    double hold_left_after_import(bool held, double chord_s) const;
    // Waits until the answers `owed_copy` holds, when these owners owe them,
    // have come or can no longer come.
    void absorb_owed_copy(const std::vector<platform::ProcessId>& owners, const QString& label);
    // The send from inside the page: its own text copied, then imported.
    bool in_page_send(WindowId page, const QString& chord, const QString& label, const Say& say, Leftover& left);
    // After the import chord: the hold in which the page reads, watched; the
    // audit (`ok` or `attention`) and last_send follow from it. `focus_back`:
    // the window given the focus back early in the hold; 0 for none.
    // Holds the feed to the open study for as long as it lives.
    class FeedHoldScope {
    public:
        explicit FeedHoldScope(TessalPipelines& pipelines);
        ~FeedHoldScope();
        FeedHoldScope(const FeedHoldScope&) = delete;
        FeedHoldScope& operator=(const FeedHoldScope&) = delete;
        // Waits, while it holds, until `until_s` (on the now_s() clock).
        void last_until(double until_s);

    private:
        TessalPipelines& pipelines_;
        ps::FeedHold* hold_ = nullptr;
    };
    bool import_held(const PageId& page, const core::ClipboardMark& copied, const StudyMark& study, const QString& label,
                     const Say& say, AuditFields fields, WindowId focus_back);
    void publish_exam_name(WindowId window, const QString& label);
    // Names the process that wrote the clipboard since `before`, when one did:
    // a helper that copies for the editor shows up here.
    void log_refused_copy(std::uint32_t before, const QString& label);
    std::optional<WindowId> launch_tessal();
    void say_not_that_window(const Say& say, const QString& outcome);
    bool reverse_run(const std::optional<QString>& requested, const std::optional<QString>& study, const PageId& page,
                     Leftover& left, bool confirming = false);
    // True when the paste may go ahead: the page's report was made for the
    // open study, or the user pressed again to paste another case's anyway.
    struct OtherCasePress {
        QString report_study;
        StudyMark open;  // the report asked about; a reopen of it is another
        double at_s = 0;
    };
    bool confirmed_other_case(const PageId& shown, const SourceWindow& target, const StudyMark& open,
                              const std::optional<OtherCasePress>& asked, bool confirming, const Say& say);
    std::optional<OtherCasePress> other_case_press_;
    bool other_case_confirmed_ = false;  // set by confirmed_other_case when the confirming key answered
    void no_target(const QString& label);
    std::optional<PageCopy> coordinate_click_copy(WindowId tessal);
    std::optional<PageCopy> wait_copied(WindowId tessal, std::uint32_t sequence_before, double timeout_s);

    // Written and read only by the thread named in transfer_thread_.
    std::shared_ptr<const core::ConfigSnapshot> transfer_settings_;
    std::atomic<std::thread::id> transfer_thread_{};
    std::optional<ClickPointEntry> click_point_cache_;
    platform::ProcessId unreadable_psone_pid_ = 0;
};

}  // namespace tessal::features
