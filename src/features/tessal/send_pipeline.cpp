/*
 * Copies the report out of the dictation editor, puts it on the clipboard and presses an import
 * chord in the Tessal AI page, then watches until the page has had time to read it. forward opens
 * the transfer and arms the clipboard janitor with whatever forward_run leaves behind; forward_run
 * does the checks, the copy and the chord, and hands over to in_page_send when the user is already
 * in the page. Both paths end in import_held, which records the outcome in last_send. The order
 * matters: the clipboard sequence and the study are noted before the copy keys, and both are
 * compared again at the import chord and during the watch after it. A clipboard lease keeps other
 * transfers off the clipboard meanwhile, and FeedHoldScope keeps the feed on the study that was
 * sent.
 */
#include "features/tessal/send_pipeline.h"

#include "core/keys_to.h"

#include "core/browsers.h"
#include "core/clipboard.h"
#include "core/config.h"
#include "core/input.h"
#include "core/job_runner.h"
#include "core/log.h"
#include "core/site.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/clipboard_janitor.h"
#include "features/tessal/pipelines.h"
#include "powerscribe/exam_name_reader.h"
#include "powerscribe/feed_hold.h"
#include "powerscribe/study_key.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"

#include <algorithm>
#include <utility>
#include <exception>

namespace tessal::features {

namespace {


QString site_host() {
    return QString::fromUtf16(core::SITE_HOST);
}

// Fixed notation with two decimals, so 1.5 becomes "1.50" and the elapsed times in the log line
// up.
QString seconds2(double seconds) {
    return QString::number(seconds, 'f', 2);
}

}  // namespace

// The final report wins over both other flags. Of those, automatic decides only the label and
// with_template still picks the chord: an automatic send with a template is logged as
// forward(auto) but presses TriggerKeyTemplate.
SendVariant send_variant(bool with_template, bool automatic, bool final_report) {
    if (final_report) {
        return {QStringLiteral("forward(final)"), QStringLiteral("TriggerKeyFinal")};
    }
    const QString key = with_template ? QStringLiteral("TriggerKeyTemplate") : QStringLiteral("TriggerKey");
    if (automatic) {
        return {QStringLiteral("forward(auto)"), key};
    }
    return {with_template ? QStringLiteral("forward(template)") : QStringLiteral("forward"), key};
}

// The name already stored with the source is returned as it is; the process is looked up, and its
// name lowercased, only when that is empty.
QString window_app(core::Windows& windows, const SourceWindow& window) {
    return window.process.isEmpty() ? windows.window_process_name(window.hwnd).toLower() : window.process;
}

// Case and surrounding blanks are ignored, so " Off " switches exam names off. A blank setting
// matches none of the four words and leaves them on.
bool exam_names_off(const QString& setting) {
    const QString v = setting.trimmed().toLower();
    return v == u"off" || v == u"none" || v == u"0" || v == u"false";
}

// --- what the transfers share with the send ---

std::optional<WindowId> TessalPipelines::find_tessal_window() {
    const QString fragment = settings()->value(u"Tessal", u"TitleFragment").toLower();
    // An empty fragment is contained in every title, so a blank setting would pick whichever
    // foreign window is listed first.
    if (fragment.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& entry : services.windows.list_windows().windows) {
        if (entry.title.toLower().contains(fragment) && !services.windows.is_own_window(entry.hwnd)) {
            return entry.hwnd;
        }
    }
    return std::nullopt;
}

// Has three outcomes: a window to use, an empty result when no title matches, or refused when
// titles match but the pages shown are on another site. Callers depend on the difference, because
// an empty result leads to launching the page while refused stops the send with a message.
TessalPipelines::TrustedWindow TessalPipelines::trusted_tessal_window(const QString& label) {
    const QString fragment = settings()->value(u"Tessal", u"TitleFragment").toLower();
    if (fragment.isEmpty()) {
        return {};
    }
    const QString configured = settings()->value(u"Tessal", u"Url");
    int other_site = 0;
    for (const auto& entry : services.windows.list_windows().windows) {
        if (!entry.title.toLower().contains(fragment) || services.windows.is_own_window(entry.hwnd)) {
            continue;
        }
        QStringList urls;
        try {
            urls = services.uia.page_urls(entry.hwnd);
        } catch (...) {
            urls.clear();  // the title match stands
        }
        // No readable address leaves this false, so the title alone decides. With several
        // addresses one match is enough: a window listing two foreign pages and one Tessal page is
        // accepted.
        bool other = !urls.isEmpty();
        for (const QString& url : urls) {
            if (is_tessal_page(url, configured)) {
                other = false;
                break;
            }
        }
        if (!other) {
            return {entry.hwnd, false};
        }
        ++other_site;
    }
    if (other_site > 0) {
        log(label + QStringLiteral(": %1 window(s) titled Tessal AI, none on %2").arg(other_site).arg(site_host()));
        return {std::nullopt, true};
    }
    return {};
}

// Identifies the page by the selected tab's runtime id, and by the window caption only when UI
// Automation reports no selected tab. One of the two stays empty, which tells a later comparison
// what it has to go by. Window 0 yields a page with neither.
PageId TessalPipelines::page_in_front(WindowId window) {
    PageId page{window, {}, {}};
    if (window == 0) {
        return page;
    }
    if (const auto tab = services.uia.selected_tab(window)) {
        page.tab = tab->runtime_id;
    } else {
        page.caption = services.windows.window_title(window);
    }
    return page;
}

// The outcome is a clause without a full stop, since it lands in the middle of a sentence:
// "nothing was sent" reads as "... is not showing the site, so nothing was sent. Open Tessal AI at
// ...". The host fills both places marked %1.
void TessalPipelines::say_not_that_window(const Say& say, const QString& outcome) {
    say(QStringLiteral("Tessal AI is not in that window"),
        QStringLiteral("A browser window is titled Tessal AI but is not showing %1, so %2. Open Tessal AI at %1 and "
                       "try again.")
            .arg(site_host(), outcome));
}

// Returns true when the caller must stop, and by then the user has been told and the log written.
// A lease held under the caller's own name is no obstacle, so a transfer is not refused because of
// its own earlier hold.
bool TessalPipelines::clipboard_refused(const QString& own_owner, const Say& say) {
    const auto holder = clipboard.leased_by();
    if (!holder || *holder == own_owner) {
        return false;
    }
    if (*holder == LEASE_FORWARD) {
        say(QStringLiteral("Clipboard is busy"), QStringLiteral("Tessal AI is still importing the report you just sent. "
                                                                "Press the key again once the polished report is shown."));
    } else {
        // The holder in the user's words: the lease's owner is an internal name.
        const QString who = *holder == LEASE_REVERSE ? QStringLiteral("the paste-back")
                            : *holder == QString::fromUtf16(JANITOR_LEASE_OWNER)
                                ? QStringLiteral("the clipboard wipe")
                                : QStringLiteral("another Tessal Hub task");
        say(QStringLiteral("Clipboard is busy"),
            QStringLiteral("The clipboard is in use by %1. Try again in a few seconds.").arg(who));
    }
    log(own_owner + QStringLiteral(": refused, clipboard leased by ") + *holder);
    return true;
}

// Takes the study mark afresh at each call. Callers keep an earlier mark and ask it whether it
// still holds against a new one, which is how a report switch during a transfer is noticed.
StudyMark TessalPipelines::study_now() {
    return study_mark(watcher, services.study_key);
}

// Answers false in one case: the watcher follows one of the two PowerScribe products and this
// window belongs to a different one, such as a PowerScribe One window while the watcher follows
// PowerScribe 360. Another kind of editor, no watcher, an undecided product or a failed lookup all
// count as followed, so a send is not marked doubtful on a guess.
bool TessalPipelines::followed_editor(const SourceWindow& editor) {
    if (!editor.is_powerscribe() || !watcher) {
        return true;
    }
    try {
        const ps::Product followed = watcher->state().product;
        if (followed != ps::Product::ps360 && followed != ps::Product::psone) {
            return true;
        }
        return product(editor.hwnd) == ps::product_name(followed);
    } catch (...) {
        return true;
    }
}

// True means stop, with the message and log line already given. While the state lags behind the
// log, a comparison of study marks could pass on old data, so callers ask this before they rely on
// one.
bool TessalPipelines::state_behind(const QString& label, const Say& say) {
    if (!study_now().behind) {
        return false;
    }
    say(QStringLiteral("PowerScribe is busy"),
        QStringLiteral("Tessal Hub cannot tell yet which report PowerScribe has open (it is still reading what "
                       "PowerScribe wrote, or a report is closing). Try again in a few seconds."));
    log(label + QStringLiteral(": the PowerScribe state is behind its log; nothing done"));
    return true;
}

QString TessalPipelines::open_study_token() {
    return study_now().study;
}

// Polls until the time is up or something changes, and reports the first change found in the order
// clipboard, study, focus. The checks come before the look at the clock, so zero or negative
// seconds still get one full check, and the last sleep is followed by another before held is
// returned. Passing 0 for in_front leaves the focus unwatched.
TessalPipelines::HoldBreak TessalPipelines::watch_hold(const core::ClipboardMark& clip, const StudyMark& study,
                                                       double seconds, WindowId in_front) {
    const double deadline = now_s() + std::max(0.0, seconds);
    while (true) {
        if (!clip.holds(clipboard.look())) {
            return HoldBreak::clipboard;
        }
        if (!study.holds(study_now())) {
            return HoldBreak::study;
        }
        if (in_front != 0 && services.windows.foreground() != in_front) {
            return HoldBreak::focus;
        }
        const double left = deadline - now_s();
        // A remainder below a millisecond would be a sleep the clock never takes.
        if (left < 0.001) {
            return HoldBreak::held;
        }
        // The last sleep is cut to the time remaining, so the final check falls at the deadline
        // and not up to a full poll interval after it.
        sleep_s(std::min(LEASE_POLL_S, left));
    }
}

// Reads the exam name from the window and hands it to the watcher, provided the accessions are the
// same before and after the read. Failures are logged and go no further, since the send does not
// depend on the name.
void TessalPipelines::publish_exam_name(WindowId window, const QString& label) {
    if (exam_names_off(settings()->get(u"PowerScribe", u"ExamNameSource"))) {
        return;
    }
    const auto before = accessions_now();
    QString name;
    // The cached name counts only for the same window and the same non-empty accessions. Without
    // accessions two different studies would look alike, so the name is then read again each time.
    if (before && !before->isEmpty() && exam_name_cache && exam_name_cache->accessions == *before &&
        exam_name_cache->window == window) {
        name = exam_name_cache->name;
    } else {
        try {
            name = ps::read_exam_name(services.uia, window, 0.35,
                                      [&](const QString& line) { log(label + QStringLiteral(": ") + line); });
        } catch (...) {
            log(label + QStringLiteral(": exam name read failed: ") + core::describe_exception(std::current_exception()));
            name.clear();
        }
    }
    const auto after = accessions_now();
    // A name read while the study changed may be the other study's: neither
    // kept nor announced.
    if (before != after) {
        log(label + QStringLiteral(": exam name dropped, the study changed during the read"));
        return;
    }
    if (name.isEmpty()) {
        return;
    }
    if (after && !after->isEmpty()) {
        exam_name_cache = ExamNameEntry{*after, window, name};
    }
    if (!watcher) {
        return;
    }
    try {
        (void)watcher->set_exam_name(name);
    } catch (...) {
        log(label + QStringLiteral(": exam name publish failed: ") + core::describe_exception(std::current_exception()));
    }
}

// Opens the page and returns its window once it has appeared and had time to settle. A failure has
// already been reported to the user when this returns nothing, so the caller just stops. The
// report is on the clipboard by now, which is why the messages can point to pressing F3 by hand.
std::optional<WindowId> TessalPipelines::launch_tessal() {
    notify(QStringLiteral("Opening Tessal AI"),
           QStringLiteral("Tessal AI was not open. Launching it now; the report stays on the clipboard."));
    log(QStringLiteral("forward: launching Tessal AI"));
    const QString url = settings()->value(u"Tessal", u"Url");
    bool started = false;
    try {
        if (services.browsers.resolve_browser(u"msedge.exe")) {
            started = services.browsers.launch(u"msedge.exe", {url});
        }
        // Covers both a missing Edge and an Edge that would not start: the address then goes to
        // open_url.
        if (!started) {
            started = services.browsers.open_url(url);
        }
    } catch (...) {
        log(QStringLiteral("forward: could not launch browser: ") + core::describe_exception(std::current_exception()));
        started = false;
    }
    if (!started) {
        notify(QStringLiteral("Could not open Tessal AI"),
               QStringLiteral("The browser would not start. The report is on the clipboard - open Tessal AI and press F3."),
               QStringLiteral("error"));
        log(QStringLiteral("forward: could not launch browser"));
        return std::nullopt;
    }
    const double deadline = now_s() + TESSAL_LAUNCH_WAIT_S;
    while (now_s() < deadline) {
        sleep_s(TESSAL_LAUNCH_POLL_S);
        // Goes through the address check as well as the title, so a window that merely has the
        // right title does not end the wait while its page shows another site.
        if (const auto found = trusted_tessal_window(QStringLiteral("forward")).window) {
            // A window title can appear before the page handles keys, so the import chord has to
            // wait a little longer.
            sleep_s(TESSAL_PAGE_SETTLE_S);
            return found;
        }
    }
    notify(QStringLiteral("Tessal AI did not open in time"),
           QStringLiteral("The report is on the clipboard - press F3 in Tessal AI once it loads."), QStringLiteral("warn"));
    log(QStringLiteral("forward: Tessal window did not appear"));
    return std::nullopt;
}

// Helps explain a copy that did not count. The sequence has moved past the value noted before the
// chord, so somebody wrote to the clipboard, and the process owning it now is named. An unchanged
// sequence means nobody wrote, and nothing is logged.
void TessalPipelines::log_refused_copy(std::uint32_t before, const QString& label) {
    const core::ClipboardLook now = clipboard.look();
    if (now.sequence != before && now.owner != 0) {
        const QString name = services.windows.process_name_of_pid(now.owner);
        log(label + QStringLiteral(": copy owned by ") + (name.isEmpty() ? QStringLiteral("?") : name));
    }
}

// Deals with copy chords of an earlier send that the editor had not answered. A late answer comes
// from the same process as the copy about to be asked for, and would pass for it, so it is waited
// out before the next chord goes out.
void TessalPipelines::absorb_owed_copy(const std::vector<platform::ProcessId>& owners, const QString& label) {
    // Emptied at once, so the debt is gone on every way out unless KeepFollowing puts it back.
    auto owed = std::exchange(owed_copy, std::nullopt);
    if (!owed) {
        return;
    }
    // Answers still to come after the wait are followed by the janitor, not waited for.
    struct KeepFollowing {
        TessalPipelines& self;
        std::optional<OwedCopy>& owed;
        // Runs on each return below and sees the count as the loop left it, because it holds a
        // reference to the local value.
        ~KeepFollowing() {
            if (owed && owed->answers > 0 && owed->follow_until_s > self.now_s()) {
                // Marks the waiting as used up. The next call finds this time in the past and
                // returns without delay, while the remaining answers are still followed until
                // follow_until_s.
                owed->until_s = 0;
                self.owed_copy = owed;
            }
        }
    } keep{*this, owed};
    // Nothing is waited for when the time has passed or when the owners have no process in common:
    // the late answer would then come from a process whose writes the new copy does not accept.
    if (owed->until_s <= now_s() || std::none_of(owners.begin(), owners.end(), [&](platform::ProcessId pid) {
            return std::find(owed->owners.begin(), owed->owners.end(), pid) != owed->owners.end();
        })) {
        return;
    }
    log(label + QStringLiteral(": waiting out the editor's answer to the last copy"));
    while (owed->answers > 0 && owed->until_s > now_s()) {
        // Starts from the current sequence on each pass, so one late copy cannot be counted twice.
        // With two answers owed, the first arrival leaves one and the loop waits again; if the
        // time then runs out, that one stays owed.
        if (!clipboard.wait_for(core::ClipboardMark::awaited(clipboard.sequence(), owed->owners),
                                owed->until_s - now_s())) {
            return;
        }
        --owed->answers;
        log(label + QStringLiteral(": the last copy's late answer came and is not taken"));
    }
}

// --- the send ---

bool TessalPipelines::forward(bool with_template, bool automatic, bool restore_focus, bool final_report) {
    // Held in a local so that the scope also covers arming the janitor below and not just the run
    // itself.
    auto scope = begin_transfer();
    other_case_press_.reset();  // a question is answered only by the next key
    const QString label = send_variant(with_template, automatic, final_report).label;
    // Filled in by forward_run as it goes. Its many early returns give back a plain false, and
    // this is how a stop after the copy still tells what is on the clipboard or may yet arrive.
    Leftover left;
    const bool sent = forward_run(with_template, automatic, restore_focus, final_report, label, left);
    // The report stays on the clipboard after any stop that follows the copy,
    // and a copy asked for may still land: the janitor is armed for those as
    // for a success.
    if (left.mark) {
        after_transfer(label, *left.mark, left.watch_until_s - now_s());
    }
    return sent;
}

// Runs the send in stages: checks that touch nothing, the search for the source, the copy, the
// search for the page, and the import chord with its watch. Each stage returns false on its own
// once it has reported why. Several conditions are asked more than once on purpose, because
// activating windows and waiting for keys gives the user time to change them.
bool TessalPipelines::forward_run(bool with_template, bool automatic, bool restore_focus, bool final_report,
                                  const QString& label, Leftover& left) {
    const double started = now_s();
    const auto variant = send_variant(with_template, automatic, final_report);
    // A final report returns the focus whatever the caller asked for.
    const bool focus_back = final_report || restore_focus;
    const auto snapshot = settings();
    // An automatic send was not asked for by a key press, so its messages go to the log and do not
    // interrupt anyone.
    const Say say = [&](const QString& title, const QString& body) {
        if (automatic) {
            log(label + QStringLiteral(": ") + title + QStringLiteral(": ") + body);
        } else {
            notify(title, body, QStringLiteral("warn"));
        }
    };
    auto since = [&] { return seconds2(now_s() - started); };
    log(label + QStringLiteral(": start"));
    // Has to be read before any window is activated. It serves as the possible source, shows
    // whether the user is already in the page, and is where the focus goes back to at the end.
    const WindowId front = services.windows.foreground();

    // A blank or unreadable import chord would send nothing while the run
    // went on as if the page had imported: stop before the clipboard is touched.
    const QString chord = snapshot->value(u"Tessal", variant.chord_key);
    if (chord.isEmpty() || !services.input.parse_keys_spec(chord)) {
        say(QStringLiteral("Send key not set"),
            QStringLiteral("[Tessal] %1 is blank or not a key chord, so nothing was sent. Set it and try again.")
                .arg(variant.chord_key));
        log(label + QStringLiteral(": [Tessal] %1 is blank or unreadable; nothing sent").arg(variant.chord_key));
        return false;
    }
    // A read that has not come back yet would get in the way of a new copy, so the send stops
    // here, before any keys go out.
    if (clipboard.reader_stuck()) {
        say(QStringLiteral("Clipboard is busy"),
            QStringLiteral("Still waiting for %1 to release the previous copy. Try again in a few seconds.")
                .arg(stuck_copy_owner()));
        log(label + QStringLiteral(": aborted, previous clipboard read still stuck"));
        return false;
    }
    if (clipboard_refused(LEASE_FORWARD, say)) {
        return false;
    }
    if (blocked(label, say)) {
        return false;
    }

    // A match by title is enough here, since it serves to keep the page from being taken as the
    // source and to see whether it is in front. On the path that copies from an editor,
    // trusted_tessal_window checks the address before the chord.
    const auto tessal = find_tessal_window();
    const QString mode = source_mode(*snapshot);
    const bool editor_modes = mode == u"foreground" || mode == u"custom";
    // Stays empty in the foreground and custom modes, where no PowerScribe editor is looked for. A
    // manual send with the page in front therefore goes to in_page_send in those modes even while
    // PowerScribe is running.
    std::optional<WindowId> ps_window;
    if (!editor_modes) {
        if (const auto editor = services.editors.find(ps::EditorRule::from(*snapshot))) {
            ps_window = editor->window;
        }
    }

    if (!automatic && !ps_window && tessal && front == *tessal) {
        return in_page_send(*tessal, chord, label, say, left);
    }

    SourceQuery query;
    // Without this the page itself could be resolved as the editor, and its own text would be sent
    // back to it as the report.
    if (tessal) {
        query.exclude.insert(*tessal);
    }
    query.foreground = front;
    // Taking whatever window is in front needs both the setting and a key press: an automatic send
    // has no user who chose that window.
    query.fallback_foreground = !automatic && snapshot->on(u"Tessal", u"SourceFallbackForeground");
    const auto found = resolve_source(*snapshot, services.editors, query);
    if (!found) {
        if (editor_modes) {
            say(QStringLiteral("Open your report editor"),
                QStringLiteral("Click into the report you dictate in, then press the hotkey again."));
        } else {
            say(QStringLiteral("Open PowerScribe"), QStringLiteral("PowerScribe One is not running, and no report window "
                                                                   "is active."));
        }
        log(label + QStringLiteral(": no source window"));
        audit(label, QStringLiteral("failed"), AuditFields{{"reason", "no source window"}});
        return false;
    }
    const SourceWindow source = *found;
    if (editor_dialog(source, label, say)) {
        return false;
    }
    const QString source_app = window_app(services.windows, source);
    // The editor inside is looked for by the focus placement, once the window is in front.
    const bool non_editor = source.is_powerscribe() && !editor_screen(source.hwnd, false).showing();
    if (non_editor && !automatic) {
        say(QStringLiteral("Open the report editor"), QStringLiteral("PowerScribe is showing a worklist or dialog."));
        log(label + QStringLiteral(": PS non-editor screen; skipped"));
        return false;
    }
    // PowerScribe with no report open would hand over whatever its screen shows.
    if (source.is_powerscribe() && study_now().no_report) {
        say(NO_REPORT_TITLE, NO_REPORT_SEND_BODY);
        log(label + QStringLiteral(": no report open in PowerScribe; nothing sent"));
        audit(label, QStringLiteral("failed"),
              AuditFields{{"reason", "no report open"}, {"source_app", source_app.toStdString()}});
        return false;
    }
    if (source.kind == KIND_FOREGROUND && !editor_modes) {
        log(label + QStringLiteral(": no PowerScribe, using foreground window as source"));
    }
    // An automatic send needs the page to be open already. Launching a browser is left to sends
    // the user asked for.
    if (automatic) {
        if (non_editor) {
            log(label + QStringLiteral(": PS showing non-editor screen, skipped"));
            return false;
        }
        if (!tessal) {
            log(label + QStringLiteral(": Tessal AI not open, skipped"));
            return false;
        }
    }
    log(label + QStringLiteral(": source found (%1) at +%2s").arg(source.kind, since()));

    // The value "uia" reads the text through UI Automation and falls back to the copy keys if that
    // fails. With "shadow" the keys do the work and a second reading is compared afterwards. Other
    // values mean keys alone.
    const QString read = read_mode(automatic);
    // The study is taken once, before the read or at the first copy chord: a
    // late answer to a retried chord is still the first study's report.
    std::optional<StudyMark> study_at_copy;
    // Whether this holds a value decides the rest of the run: with it the editor is not activated
    // and no copy keys are sent, without it the keystroke path applies, even in "uia" mode.
    std::optional<core::EditorRead> uia_read;
    if (read == u"uia") {
        study_at_copy = study_now();
        auto attempt = read_editor(source, label);
        if (attempt.ok) {
            uia_read = std::move(attempt);
        }
    }
    // A non-empty label marks an editor shown through a remote session, which gets its own settle
    // time, copy owners and wait for the copy.
    const QString remote = remote_label(source.hwnd);

    if (!uia_read) {
        if (read == u"uia") {
            log(label + QStringLiteral(": keystroke copy instead"));
        }
        if (keys_held(label, say)) {
            return false;
        }
        // Windows would drop the copy keys and still call them sent.
        if (services.windows.above_own_integrity(source.hwnd)) {
            say(QStringLiteral("Nothing was sent"),
                core::elevated_words(source.is_powerscribe() ? QStringLiteral("PowerScribe")
                                                             : QStringLiteral("The report editor")));
            log(label + QStringLiteral(": the editor runs elevated; no keys sent"));
            return false;
        }
        if (!services.windows.activate_window(source.hwnd, ACTIVATE_TIMEOUT_S)) {
            say(QStringLiteral("Could not focus PowerScribe"),
                QStringLiteral("The report window would not come to the foreground."));
            log(label + QStringLiteral(": activation failed"));
            return false;
        }
        ready(source.hwnd, settle_for(remote));
        // Asked again because activation and settling take time: a modifier pressed meanwhile
        // would combine with the copy chord into a different shortcut.
        if (keys_held(label, say)) {
            return false;
        }
        if (automatic) {
            bool abort = false;
            if (auto_abort_check) {
                try {
                    abort = auto_abort_check();
                } catch (...) {
                    // If the check itself fails, nobody knows whether dictation has started, and
                    // an automatic send gives way.
                    abort = true;
                }
            }
            if (abort) {
                log(label + QStringLiteral(": aborted, mic went live or report closed"));
                return false;
            }
            // Unattended keys need firmer ground than a manual send: a PowerScribe on this machine
            // with its editor actually visible. PowerScribe One is let through without the visible
            // point being looked up.
            if (!source.is_powerscribe() || !local_powerscribe(source.hwnd) ||
                (product(source.hwnd) != u"psone" && !editor_point(source.hwnd, true))) {
                log(label + QStringLiteral(": report editor not visible, skipped"));
                return false;
            }
        }
        log(label + QStringLiteral(": activated at +%1s").arg(since()));
    }

    std::optional<core::EditorRead> early;
    // Such an editor is read now, while it is in front. The comparison runs after the import, when
    // the page may have the focus.
    if (!uia_read && read == u"shadow" && reads_focused(source)) {
        early = read_editor(source, label + QStringLiteral(" shadow"));
    }

    QString copy_chord = snapshot->value(u"Tessal", u"CopyChord");
    if (copy_chord.isEmpty()) {
        copy_chord = QStringLiteral("Ctrl+C");
    }
    // Taken before the first write and kept through the import, so other transfers stay off the
    // clipboard in between. Stops before a copy has been taken set the hold to 0 so that the user
    // can retry at once; after an import attempt the remaining time comes from
    // hold_left_after_import.
    core::Lease lease(clipboard, LEASE_FORWARD, FORWARD_LEASE_HOLD_S);
    // What the import chord must still find on the clipboard.
    std::optional<core::ClipboardMark> copied;
    if (uia_read) {
        copied = put_editor_text(uia_read->text);
        // Overwrites the characters before the string is emptied, since clearing alone frees the
        // memory without erasing the report's text in it.
        uia_read->text.fill(u' ');
        uia_read->text.clear();
        if (!copied) {
            log(label + QStringLiteral(": the read text did not reach the clipboard"));
        }
    } else {
        // The copy counts only once the editor's own process (or a helper
        // that copies for it) owns the clipboard: another program writing
        // meanwhile is not the report.
        const auto owners = copy_owners(source, remote);
        // The sequence before the first chord, kept across the retry. A late answer to either
        // chord lies beyond it, so a mark built on this value covers both.
        std::optional<std::uint32_t> first_before;
        double first_chord_s = 0;
        // One try and one retry, ending as soon as a copy counts. The second round asks
        // focus_report_editor for a retry placement through its fourth argument, and no copy after
        // it is a failure.
        for (int attempt = 1; attempt <= 2 && !copied; ++attempt) {
            const FocusResult focus = focus_report_editor(source.hwnd, source.is_powerscribe(), label, attempt == 2, false);
            if (focus == FocusResult::not_visible) {
                set_lease_hold(lease, 0);
                say(QStringLiteral("Open the report editor"), EDITOR_HINT + QStringLiteral(" Nothing was sent."));
                log(label + QStringLiteral(": report editor not reachable; aborting before copy"));
                audit(label, QStringLiteral("failed"),
                      AuditFields{{"reason", "editor not reachable"}, {"source_app", source_app.toStdString()}});
                return false;
            }
            if (focus == FocusResult::focus_lost) {
                set_lease_hold(lease, 0);
                say(QStringLiteral("Open the report editor"), QStringLiteral("PowerScribe focus changed, so nothing was sent."));
                log(label + QStringLiteral(": focus changed; aborting before copy"));
                return false;
            }
            if (focus == FocusResult::covered) {
                set_lease_hold(lease, 0);
                say(QStringLiteral("Open the report editor"), covered_body(QStringLiteral("nothing was sent")));
                return false;
            }
            // An editor other than PowerScribe must itself be the window in front; copy keys sent
            // with another window there would copy that window's text.
            if (!source.is_powerscribe() && services.windows.foreground() != source.hwnd) {
                set_lease_hold(lease, 0);
                say(QStringLiteral("Open your report editor"), QStringLiteral("The focus moved away, so nothing was sent."));
                log(label + QStringLiteral(": editor lost the foreground; aborting before copy"));
                return false;
            }
            // Taken after the focus placement and right before the first chord, so it names the
            // report the keys actually reach. A retry keeps it.
            if (!study_at_copy) {
                study_at_copy = study_now();
            }
            if (attempt == 1) {
                // Has to come before the sequence is read below. A late answer arriving after that
                // point would count as the answer to the new chord and could be an older report.
                absorb_owed_copy(owners, label);
            }
            // Read before the keys go out: a fast editor may have copied by the time they return,
            // and that copy would then go unnoticed.
            const auto before = clipboard.sequence();
            const QString select = settings()->value(u"Dictation", u"SelectAllChord");
            // With a blank select-all chord only the copy is sent, so what goes out is whatever is
            // selected in the editor. Otherwise KEY_GAP_S is put in front of the copy to let the
            // selection take effect.
            const core::KeysResult keys = select.isEmpty()
                                              ? editor_keys(source, {{copy_chord}})
                                              : editor_keys(source, {{select}, {copy_chord, KEY_GAP_S}});
            if (keys.status == core::KeysResult::Status::blocked) {
                set_lease_hold(lease, 0);
                say(ps::dialog_words(ps::EditorRule::from(*snapshot)), QStringLiteral("Nothing was sent."));
                log(label + QStringLiteral(": the editor shows a dialog; aborting before copy"));
                return false;
            }
            // Stops only if no key was delivered. Once some went out, the copy may already be on
            // its way, so the run goes on to wait for it.
            if (keys.status == core::KeysResult::Status::focus_lost && keys.delivered.isEmpty()) {
                set_lease_hold(lease, 0);
                say(QStringLiteral("Open the report editor"), QStringLiteral("The focus moved away, so nothing was sent."));
                log(label + QStringLiteral(": editor lost the foreground; aborting before copy"));
                return false;
            }
            const double chord_s = now_s();
            if (!first_before) {
                first_before = before;
                first_chord_s = chord_s;
            }
            const double wait = !remote.isEmpty() ? REMOTE_COMMIT_WAIT_S
                                                  : (attempt == 1 ? COMMIT_WAIT_FIRST_S : COMMIT_WAIT_RETRY_S);
            copied = clipboard.wait_for(core::ClipboardMark::awaited(before, owners), wait);
            // Every chord sent may still be answered: an editor slower than
            // the wait lands each copy about as long after its chord as the
            // first one took. The watch covers the gap between the chords and
            // one more wait beyond the copy that counted, or beyond giving up;
            // after a first chord unanswered, as long as the retry would have
            // waited, so a send stopped before its retry is watched as far.
            const double beyond = remote.isEmpty() && !copied ? std::max(wait, COMMIT_WAIT_RETRY_S) : wait;
            // With made-up times: chords at 10.0 and 11.5, and a copy at 12.0 under a wait of 2.0,
            // give 12.0 + 1.5 + 2.0 = 15.5. On the first attempt the middle term is 0.
            left.watch_until_s = now_s() + (chord_s - first_chord_s) + beyond;
            if (!copied) {
                log(label + QStringLiteral(": attempt %1: no copy registered").arg(attempt));
                log_refused_copy(before, label);
                // Measured from the first chord and not from this attempt's, so the janitor
                // recognises an answer to either of them.
                left.mark = core::ClipboardMark::awaited(*first_before, owners);
            } else if (attempt == 1) {
                left.watch_until_s = 0;  // one chord, one copy: nothing more to come
            }
            // Kept whichever way this send ends from here: a stop before the
            // retry leaves the chord unanswered too.
            const int owed = attempt - (copied ? 1 : 0);  // chords sent, less the answer taken
            // A copy on the first attempt owes 2 - 2 = 0 in effect, one chord and one answer; a
            // copy on the second leaves 2 - 1 = 1, and two silent attempts leave 2. What is owed
            // here is picked up by absorb_owed_copy in the next send.
            if (owed > 0 && left.watch_until_s > now_s()) {
                // A copy that never registered may come however late; one
                // answered shows how late the other answer comes.
                owed_copy = OwedCopy{owners, left.watch_until_s, owed,
                                     copied ? left.watch_until_s : now_s() + OWED_COPY_FOLLOW_S};
            } else {
                owed_copy.reset();
            }
        }
        (void)editor_keys(source, {{QStringLiteral("Right")}});  // collapse the editor's selection
    }
    const QString read_word = uia_read ? QStringLiteral("uia") : QStringLiteral("keys");
    if (!copied) {
        set_lease_hold(lease, 0);
        say(QStringLiteral("Could not copy the report"), QStringLiteral("Click inside the report editor and try again."));
        log(label + QStringLiteral(": copy never registered"));
        audit(label, QStringLiteral("failed"),
              AuditFields{{"reason", "copy not registered"},
                          {"source_app", source_app.toStdString()},
                          {"read_mode", read_word.toStdString()}});
        return false;
    }
    // Replaces the awaited mark of a failed first attempt with the copy that was actually taken.
    left.mark = copied;
    // Published at once: a send cut off from here on (the program closing)
    // still leaves the janitor what to wipe.
    after_transfer(label, *copied);
    // With two editors running the watcher follows one: a draft from the other
    // carries no study it could name, and its polished report is asked about
    // before it is pasted anywhere.
    const bool unfollowed = !followed_editor(source);
    // For an editor the watcher does not follow, an empty mark is used: the watcher's study
    // belongs to the other editor and would put the wrong name on this draft.
    const StudyMark study = unfollowed ? StudyMark{} : study_at_copy.value_or(study_now());
    log(label + QStringLiteral(": copy registered at +%1s").arg(since()) +
        (uia_read ? QStringLiteral(" (read through UI Automation)") : QString()));
    last_source = source;
    if (source.is_powerscribe() && local_powerscribe(source.hwnd)) {
        publish_exam_name(source.hwnd, label);
    }

    // Looked up afresh and not taken from the first search, because the window may have closed or
    // changed its page during the copy.
    const auto trusted = trusted_tessal_window(label);
    if (trusted.refused) {
        say_not_that_window(say, QStringLiteral("nothing was sent"));
        audit(label, QStringLiteral("failed"),
              AuditFields{{"reason", (QStringLiteral("tessal window not on ") + site_host()).toStdString()},
                          {"source_app", source_app.toStdString()}});
        return false;
    }
    std::optional<WindowId> page = trusted.window;
    if (!page) {
        // The page was open when this automatic send began, so its absence now means it was
        // closed, and it is not reopened unasked.
        if (automatic) {
            log(label + QStringLiteral(": Tessal AI closed mid-sync, skipped"));
            return false;
        }
        page = launch_tessal();
        if (!page) {
            return false;
        }
    }
    if (!services.windows.activate_window(*page, ACTIVATE_TIMEOUT_S)) {
        say(QStringLiteral("Could not focus Tessal AI"),
            QStringLiteral("Tessal AI is open but would not come to the foreground. Press F3 in it to import the report."));
        log(label + QStringLiteral(": Tessal activation failed"));
        return false;
    }
    ready(*page, BROWSER_SETTLE_S);
    // The checks come after the wait for held keys, which may take seconds,
    // and the audit's study is the one checked, not the one open after the chord.
    if (keys_held(label, say)) {
        return false;
    }
    // The check at the chord compares study marks, which is worth little while the watcher has not
    // caught up with PowerScribe.
    if (state_behind(label, say)) {
        return false;
    }
    // The study, the page in front and the clipboard are asked at the chord
    // itself: everything since the copy ran without looking at the
    // clipboard, and the page imports whatever is there at the chord.
    // The page that takes the draft: the tab in front as the chord goes out.
    const PageId took = page_in_front(*page);
    // Starts before the chord so that the feed is already fixed on the study when the page reads
    // the draft. The optional lets it end right after the import, while an early return releases
    // it through the destructor.
    std::optional<FeedHoldScope> feed_held(std::in_place, *this);
    // The key result has a single status for a failed check, so this remembers whether it was the
    // study; if it was not, the clipboard had changed.
    bool study_held = true;
    const core::KeysResult import = keys_into(*page, {{chord}}, [&] {
        study_held = study.holds(study_now());
        return study_held && copied->holds(clipboard.look()).has_value();
    });
    if (import.status == core::KeysResult::Status::focus_lost) {
        say(QStringLiteral("Could not focus Tessal AI"), QStringLiteral("Focus changed, so nothing was imported."));
        return false;
    }
    if (import.status == core::KeysResult::Status::changed && !study_held) {
        log(label + QStringLiteral(": report switched mid-flight, aborted"));
        say(QStringLiteral("Report changed"),
            QStringLiteral("PowerScribe switched to a different report while sending - nothing was imported. Press the "
                           "hotkey again in the report you want to send."));
        return false;
    }
    if (import.status == core::KeysResult::Status::changed) {
        say(QStringLiteral("Clipboard changed - nothing was imported"),
            QStringLiteral("Another program put something on the clipboard after the report was copied, so nothing was "
                           "imported. Press the hotkey again."));
        log(label + QStringLiteral(": the clipboard changed before the import; aborting"));
        audit(label, QStringLiteral("failed"),
              AuditFields{{"reason", "clipboard changed"}, {"source_app", source_app.toStdString()}});
        return false;
    }
    if (!import.ok()) {
        say(QStringLiteral("Could not send to Tessal AI"),
            QStringLiteral("The import key did not go out. The report is on the clipboard - press F3 in Tessal AI."));
        log(label + QStringLiteral(": import chord not sent"));
        return false;
    }
    const double trigger = now_s();
    // Records how the text was really obtained: a "uia" send that fell back to the copy chord is
    // audited as keys, and one in shadow mode as shadow.
    const QString read_field = uia_read ? QStringLiteral("uia") : (read == u"shadow" ? QStringLiteral("shadow")
                                                                                       : QStringLiteral("keys"));
    AuditFields fields{{"source_app", source_app.toStdString()},
                       {"source_kind", source.kind.toStdString()},
                       {"study", study.study.toStdString()},
                       {"read_mode", read_field.toStdString()}};
    // There is nothing to give back when no window was in front at the start or when it was the
    // page itself; import_held takes 0 to mean that.
    const bool focus_returns = focus_back && front != 0 && front != *page;
    const double chord_s = now_s();
    const bool imported = import_held(took, *copied, study, label, say, fields, focus_returns ? front : 0);
    // A watch that broke off early has returned before import_watch_s was over, so the feed hold
    // is still kept to its full length, counted from the chord.
    feed_held->last_until(chord_s + import_watch_s);
    feed_held.reset();
    // Even a clean import is doubtful here, as no study was known for the draft. import_held has
    // just stored the send that gets the flag.
    if (unfollowed && last_send) {
        last_send->doubtful = true;
    }
    set_lease_hold(lease, hold_left_after_import(imported, chord_s));
    if (!imported) {
        return false;
    }
    log(label + QStringLiteral(": OK in %1s (trigger %2)").arg(since(), chord));
    if (!uia_read && read == u"shadow") {
        // Comes last, when the send has already succeeded, so a difference between the two
        // readings does not alter the result.
        shadow_compare(source, study, label, trigger, std::move(early));
    }
    return true;
}

bool TessalPipelines::import_held(const PageId& page, const core::ClipboardMark& copied, const StudyMark& study,
                                  const QString& label, const Say& say, AuditFields fields, WindowId focus_back) {
    // The page reads the clipboard only once it has handled the chord, and
    // files the draft under the study the feed shows then: the send is done
    // when that hold has passed with both unchanged, not at the chord.
    // A page reads the clipboard only while it has the focus (a browser
    // refuses the read otherwise), so until the focus goes back to the editor
    // the page must stay in front too.
    double watch = import_watch_s;
    // Splits the watch at the moment the focus goes back. With a watch of 3.0 and a refocus delay
    // of 1.0, the page must stay in front for 1.0 and the other 2.0 run without that condition.
    // With a watch of 0.5 the first part takes all of it and the second is a single check.
    const double first = std::min(AUTO_REFOCUS_DELAY_S, watch);
    HoldBreak broke = watch_hold(copied, study, first, page.window);
    watch -= first;
    // A window that came up meanwhile keeps the focus it took.
    if (focus_back != 0 && broke != HoldBreak::focus && services.windows.is_window(focus_back)) {
        (void)services.windows.activate_window(focus_back, 0.8);
        log(label + QStringLiteral(": focus restored"));
    }
    // No window is named this time, since the focus may just have been moved away from the page. A
    // break found in the first part is kept and not overwritten by a second watch.
    if (broke == HoldBreak::held) {
        broke = watch_hold(copied, study, watch);
    }
    if (broke == HoldBreak::held) {
        audit(label, QStringLiteral("ok"), fields);
        last_send = SentDraft{study, page, now_s()};
        // Kept for settle_page_read, which compares it with the clipboard later. If the clipboard
        // no longer matches at this moment, the mark of the copy itself is stored, so the change
        // can still be found then.
        last_send->unread = copied.holds(clipboard.look()).value_or(copied);
        return true;
    }
    // The page may have taken another program's text, or filed the draft
    // under the study opened meanwhile: what it makes of it belongs to no
    // study a paste-back can trust.
    last_send = SentDraft{study, page, now_s(), true};
    if (broke == HoldBreak::focus) {
        say(QStringLiteral("Check the draft in Tessal AI"),
            QStringLiteral("Another window came in front of Tessal AI before it read the report, so it may not have "
                           "imported it. Check the draft in Tessal AI and send the report again."));
        log(label + QStringLiteral(": the page lost the focus before it read the draft"));
        fields["reason"] = "focus left the page during the import";
    } else if (broke == HoldBreak::clipboard) {
        say(QStringLiteral("Check the draft in Tessal AI"),
            QStringLiteral("The clipboard changed while Tessal AI imported the report, so it may hold another "
                           "program's text. Check the draft in Tessal AI and send the report again."));
        log(label + QStringLiteral(": the clipboard changed before the page read it"));
        fields["reason"] = "clipboard changed during the import";
    } else {
        say(QStringLiteral("Check the draft in Tessal AI"),
            QStringLiteral("PowerScribe switched report while Tessal AI imported it - check the draft in Tessal AI "
                           "and send the report again."));
        log(label + QStringLiteral(": report switched before the page read the draft"));
        fields["reason"] = "report switched during the import";
    }
    // The chord did go out and the page may hold a draft, so this is neither ok nor failed: the
    // user has to look.
    audit(label, QStringLiteral("attention"), fields);
    return false;
}

// The send for a user who has the page in front and no PowerScribe editor found. It uses the same
// import chord and the same watch as forward_run, but source and target are one window, so there
// is no editor to activate and no focus to give back.
bool TessalPipelines::in_page_send(WindowId page, const QString& chord, const QString& label, const Say& say,
                                   Leftover& left) {
    // The user is already in the page: it imports what its own text area
    // holds, copied here first, never whatever another program left on the
    // clipboard.
    if (keys_held(label, say)) {
        return false;
    }
    // Starts with no hold, so the early returns below leave nothing behind that would delay a
    // retry. The final value is set after the import.
    core::Lease lease(clipboard, LEASE_FORWARD, 0);
    const StudyMark study = study_now();
    const platform::ProcessId browser = services.windows.window_pid(page);
    const auto before = clipboard.sequence();
    const bool copy = keys_into(page, {{QStringLiteral("Ctrl+A")}, {QStringLiteral("Ctrl+C"), KEY_GAP_S}}).ok();
    // Only a write by the browser's own process counts as the page's text, and nothing is waited
    // for if the keys did not go out.
    const auto copied = copy ? clipboard.wait_for(core::ClipboardMark::awaited(before, {browser}), CHORD_COPY_WAIT_S)
                             : std::nullopt;
    if (!copied) {
        say(QStringLiteral("Could not copy the report"),
            QStringLiteral("Tessal AI's text did not reach the clipboard, so nothing was imported. Try again."));
        log(label + QStringLiteral(": the page's text was not copied; nothing imported"));
        audit(label, QStringLiteral("failed"),
              AuditFields{{"reason", "copy not registered"}, {"source_app", "browser"}, {"in_browser", true}});
        return false;
    }
    left.mark = *copied;
    after_transfer(label, *copied);
    // Waiting for the copy took time, and a modifier still down would turn the import chord into
    // another shortcut.
    if (keys_held(label, say)) {
        return false;
    }
    const PageId took = page_in_front(page);
    std::optional<FeedHoldScope> feed_held(std::in_place, *this);
    // The clipboard is checked at the chord itself, while the study is left to the watch in
    // import_held. Lost focus, a changed clipboard and undelivered keys share one message, as
    // nothing was imported in any of these cases.
    if (!keys_into(page, {{chord}}, [&] { return copied->holds(clipboard.look()).has_value(); }).ok()) {
        say(QStringLiteral("Could not send to Tessal AI"),
            QStringLiteral("The focus or the clipboard changed before the import key, so nothing was imported."));
        log(label + QStringLiteral(": browser trigger not sent"));
        return false;
    }
    log(label + QStringLiteral(": no PowerScribe and browser in front, browser trigger sent"));
    const double chord_s = now_s();
    const bool imported =
        import_held(took, *copied, study, label, say,
                    AuditFields{{"source_app", "browser"}, {"in_browser", true}, {"study", study.study.toStdString()}}, 0);
    feed_held->last_until(chord_s + import_watch_s);
    feed_held.reset();
    set_lease_hold(lease, hold_left_after_import(imported, chord_s));
    return imported;
}

// Sleeps until the given moment, or not at all if it has passed. Without an active hold there is
// nothing to prolong, so the send is not delayed.
void TessalPipelines::FeedHoldScope::last_until(double until_s) {
    // A hold cut short by a change still has the page read in it, and the
    // page files what it reads under the study the feed shows then.
    if (hold_) {
        pipelines_.sleep_s(std::max(0.0, until_s - pipelines_.now_s()));
    }
}

TessalPipelines::FeedHoldScope::FeedHoldScope(TessalPipelines& pipelines) : pipelines_(pipelines) {
    if (!pipelines.feed_hold || !pipelines.watcher) {
        return;
    }
    try {
        pipelines.feed_hold->hold(pipelines.watcher->state());
        // Set only after the hold has succeeded, so the destructor does not release one that was
        // never taken. If holding fails, the send goes on without it.
        hold_ = pipelines.feed_hold;
    } catch (...) {
        pipelines.log(QStringLiteral("forward: the feed could not be held to the study: ") +
                      core::describe_exception(std::current_exception()));
    }
}

// Releases the feed on every way out of the send, including the returns after a chord that did not
// go out.
TessalPipelines::FeedHoldScope::~FeedHoldScope() {
    if (hold_) {
        hold_->release();
    }
}

// Decides, before the polished report is asked for, whether the last draft can still be trusted.
// The clipboard must still match the mark import_held stored, or have changed since then through
// our own writes alone; otherwise another program wrote in between and the send is marked
// doubtful.
void TessalPipelines::settle_page_read() {
    if (!last_send || !last_send->unread) {
        return;
    }
    // Taking the mark out makes this a single check per send, so a later call neither repeats it
    // nor blames the draft for newer clipboard changes.
    const core::ClipboardMark left = *std::exchange(last_send->unread, std::nullopt);
    if (left.holds(clipboard.look()) || clipboard.only_own_changes_since(left.sequence)) {
        return;
    }
    last_send->doubtful = true;
    last_send->clipboard_written = true;
    log(QStringLiteral("round trip: another program wrote to the clipboard after the import, before the page's report "
                       "was asked for"));
}

// With a chord at 100.0 and a watch of 5.0, a break noticed at 102.0 leaves a hold of 3.0, and one
// handled after 105.0 leaves none. A passed watch gives 0 straight away.
double TessalPipelines::hold_left_after_import(bool held, double chord_s) const {
    // A hold the page passed: the page has read and the clipboard is free. A
    // hold cut short by a change: the page may still read, so no transfer of
    // ours writes the clipboard before its time is up.
    return held ? 0.0 : std::max(0.0, chord_s + import_watch_s - now_s());
}

}  // namespace tessal::features
