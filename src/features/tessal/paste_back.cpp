#include "features/tessal/paste_back.h"

#include "core/keys_to.h"

#include "core/clipboard.h"
#include "core/config.h"
#include "core/hotkey_grammar.h"
#include "core/input.h"
#include "core/site.h"
#include "core/uia.h"
#include "core/windows.h"
#include "features/tessal/pipelines.h"
#include "features/tessal/send_pipeline.h"
#include "powerscribe/watcher.h"
#include "powerscribe/editor_target.h"
#include "powerscribe/window.h"

#include <cmath>
#include <utility>
#include <optional>

namespace tessal::features {

namespace {

const QString kPageCopyChord = QStringLiteral("Ctrl+Alt+Backtick");
const QString kReverse = QStringLiteral("reverse");

QString seconds2(double seconds) {
    return QString::number(seconds, 'f', 2);
}

}  // namespace

QString reverse_key_name(const QString& hotkey, const QString& when_blank, const QString& when_unreadable) {
    if (hotkey.trimmed().isEmpty()) {
        return when_blank;
    }
    try {
        const QString name = core::human_hotkey(hotkey);
        return name.isEmpty() ? when_unreadable : name;
    } catch (...) {
        return when_unreadable;
    }
}

QString pasted_body(const PasteOutcome& outcome) {
    const QString undo = QStringLiteral("Ctrl+Z undoes it.");
    if (outcome.plan) {
        QString body = QStringLiteral("Replaced %1 with %2 characters").arg(outcome.plan->what).arg(outcome.plan->chars);
        QStringList kept;
        if (outcome.plan->kept_header && outcome.mode == u"sections") {
            kept << QStringLiteral("the header");
        }
        if (outcome.plan->kept_tail) {
            kept << QStringLiteral("the closing lines");
        }
        if (!kept.isEmpty()) {
            body += QStringLiteral("; ") + kept.join(QStringLiteral(" and ")) + QStringLiteral(" kept");
        }
        return body + QStringLiteral(". ") + undo;
    }
    if (outcome.fallback) {
        return QStringLiteral("Pasted the whole report: %1. ").arg(outcome.fallback_reason) + undo;
    }
    if (outcome.mode == u"insert") {
        return QStringLiteral("Inserted %1 characters at the cursor. ").arg(outcome.copied_chars) + undo;
    }
    return QStringLiteral("Replaced the report with %1 characters. ").arg(outcome.copied_chars) + undo;
}

// --- the page's copy ---

std::optional<TessalPipelines::PageCopy> TessalPipelines::wait_copied(WindowId tessal, std::uint32_t sequence_before,
                                                                      double timeout_s) {
    // Only a change made by the page's own process is its copy: another
    // program's write meanwhile is neither read nor taken, and the wait goes on.
    const platform::ProcessId page = services.windows.window_pid(tessal);
    const double deadline = now_s() + timeout_s;
    auto copied = clipboard.wait_for(core::ClipboardMark::awaited(sequence_before, {page}), timeout_s);
    if (!copied) {
        return std::nullopt;
    }
    // The page may write its report twice a moment apart: the copy's own wait
    // takes that second write too, and only it. From then on the copy is this
    // one write, so another tab's copy later is never taken for the report.
    (void)clipboard.keeps(*copied, std::min(PAGE_REWRITE_S, std::max(0.0, deadline - now_s())));
    copied = copied->holds(clipboard.look());
    if (!copied) {
        log(QStringLiteral("reverse: another program wrote right after the page's copy; not taken"));
        return std::nullopt;
    }
    copied = core::ClipboardMark::written(copied->sequence);
    auto read = clipboard.read_with_budget(std::max(timeout_s, 3.0));
    // The text read is the copy's only while nothing at all was written since.
    if (clipboard.sequence() != copied->sequence) {
        if (read.text) {
            read.text->fill(u' ');
        }
        log(QStringLiteral("reverse: the clipboard changed while it was read; not taken"));
        return std::nullopt;
    }
    if (!read.text || read.text->isEmpty()) {
        return std::nullopt;
    }
    return PageCopy{std::move(*read.text), *copied};
}

std::optional<TessalPipelines::PageCopy> TessalPipelines::copy_polished(WindowId tessal, const Say& say,
                                                                         bool& stopped) {
    stopped = false;
    // The browser refuses a clipboard write from a page that lacks the focus.
    if (services.windows.foreground() != tessal) {
        if (!services.windows.activate_window(tessal, ACTIVATE_TIMEOUT_S)) {
            log(QStringLiteral("reverse: Tessal activation failed"));
            return std::nullopt;
        }
        ready(tessal, BROWSER_SETTLE_S);
        if (services.windows.foreground() != tessal) {
            return std::nullopt;
        }
    }
    auto before = clipboard.sequence();
    if (services.uia.invoke_button(tessal, COPY_BUTTON_NAMES, COPY_BUTTON_AUTOMATION_ID)) {
        if (auto copy = wait_copied(tessal, before, BUTTON_COPY_WAIT_S)) {
            log(QStringLiteral("reverse: copied via UIA invoke, %1 chars").arg(copy->text.size()));
            return copy;
        }
    }
    log(QStringLiteral("reverse: %1 chord").arg(kPageCopyChord));
    if (keys_held(kReverse, say)) {
        stopped = true;
        return std::nullopt;
    }
    if (services.windows.foreground() != tessal) {
        return std::nullopt;
    }
    before = clipboard.sequence();
    if (keys_into(tessal, {{kPageCopyChord}}).ok()) {
        if (auto copy = wait_copied(tessal, before, CHORD_COPY_WAIT_S)) {
            log(QStringLiteral("reverse: copied via chord %1, %2 chars").arg(kPageCopyChord).arg(copy->text.size()));
            return copy;
        }
    }
    if (settings()->on(u"Tessal", u"EnableCoordinateFallback")) {
        return coordinate_click_copy(tessal);
    }
    return std::nullopt;
}

std::optional<TessalPipelines::PageCopy> TessalPipelines::coordinate_click_copy(WindowId tessal) {
    const auto [fx, fy] = parse_fraction(settings()->value(u"Tessal", u"CopyButtonFraction"));
    const platform::Rect rect = services.windows.window_rect(tessal);
    if (rect.empty()) {
        return std::nullopt;
    }
    if (rect.width() < COORD_CLICK_MIN_W || rect.height() < COORD_CLICK_MIN_H) {
        log(QStringLiteral("reverse: Tessal window too small for modal click"));
        return std::nullopt;
    }
    if (!services.windows.activate_window(tessal, ACTIVATE_TIMEOUT_S)) {
        return std::nullopt;
    }
    sleep_s(FOCUS_SETTLE_S);
    const auto before = clipboard.sequence();
    const auto [x, y] = coordinate_click_point(rect, fx, fy);
    // The click lands wherever the pointer is: on the page only while it is
    // in front and nothing lies over the point.
    if (services.windows.foreground() != tessal) {
        log(QStringLiteral("reverse: Tessal AI lost the foreground; no click"));
        return std::nullopt;
    }
    if (covering_app(tessal, {x, y}, kReverse)) {
        return std::nullopt;
    }
    if (!services.input.click_at(x, y)) {
        return std::nullopt;
    }
    auto copy = wait_copied(tessal, before, COORD_CLICK_WAIT_S);
    if (copy) {
        log(QStringLiteral("reverse: copied via coordinate click, %1 chars").arg(copy->text.size()));
    }
    return copy;
}

std::pair<int, int> coordinate_click_point(const platform::Rect& rect, double fx, double fy) {
    // std::nearbyint rounds halves to even in the default rounding mode.
    return {rect.left + static_cast<int>(std::nearbyint(rect.width() * fx)),
            rect.top + static_cast<int>(std::nearbyint(rect.height() * fy))};
}

// --- the target ---

std::optional<SourceWindow> TessalPipelines::paste_target(std::optional<WindowId> tessal) {
    TargetQuery query;
    if (tessal) {
        query.exclude.insert(*tessal);
    }
    query.last_source = last_source;
    return resolve_target(*settings(), services.editors, query);
}

void TessalPipelines::no_target(const QString& label) {
    const QString mode = source_mode(*settings());
    if (mode == u"foreground" || mode == u"custom") {
        notify(QStringLiteral("Open your report editor"),
               QStringLiteral("Click into the report you dictate in, then press the hotkey again."), QStringLiteral("warn"));
        log(label + QStringLiteral(": no report editor window"));
    } else {
        notify(QStringLiteral("Open PowerScribe"), QStringLiteral("PowerScribe One is not running."), QStringLiteral("warn"));
        log(label + QStringLiteral(": PS window not found"));
    }
}

// --- the paste-back ---

namespace {

// Tells pages apart in a question asked about one; never shown or logged.
QString page_key(const PageId& page) {
    QString key = QString::number(page.window);
    for (const std::int32_t part : page.tab) {
        key += u'.' + QString::number(part);
    }
    return page.tab.empty() ? key + u'|' + page.caption : key;
}

}  // namespace

QString TessalPipelines::other_tab_body() {
    return QString(OTHER_TAB_BODY)
        .replace(QStringLiteral("{key}"),
                 reverse_key_name(settings()->hotkey(u"Reverse"), QStringLiteral("the paste-back key")));
}

bool TessalPipelines::reverse_impression() {
    return reverse(QStringLiteral("impression"));
}

bool TessalPipelines::confirmed_other_case(const PageId& shown, const SourceWindow& target, const StudyMark& open,
                                           const std::optional<OtherCasePress>& asked, bool confirming,
                                           const Say& say) {
    // The page's report is made from the last draft it imported; when that
    // was another study's, the paste goes ahead only on the confirming key,
    // pressed after the question: the paste-back key again is the commonest
    // reaction to "nothing happened", no answer.
    // Another Tessal AI page than the one that took the last draft (another
    // window, or another tab of it): what its report was made from is not
    // known here, so it is asked like a doubtful one.
    const bool other_page = last_send && !last_send->page.same(shown);
    // Another editor than the one the draft came from (a second editor, each
    // with its own patient open): the watcher may follow the other one, so no
    // study comparison can vouch for it.
    const bool other_editor = last_send && last_source && last_source->kind != KIND_FOREGROUND &&
                              last_source->hwnd != target.hwnd;
    if (!last_send || (!other_page && !other_editor && !last_send->doubtful &&
                       (!last_send->study.known || !open.known || last_send->study.study == open.study))) {
        return true;
    }
    const QString report_study = other_page            ? page_key(shown)
                                 : other_editor        ? QStringLiteral("editor %1").arg(target.hwnd)
                                 : last_send->doubtful ? QStringLiteral("?")
                                                       : last_send->study.study;
    const OtherCasePress press{report_study, open, now_s()};
    // Only in the report it was asked in: a switch away and back asks anew.
    const bool same = asked && asked->report_study == press.report_study && asked->open.holds(open);
    const double since = same ? press.at_s - asked->at_s : 0;
    if (confirming && same && since >= CONFIRM_AFTER_S && since <= CONFIRM_AGAIN_S) {
        log(QStringLiteral("reverse: another case's report, pasted on the confirming key"));
        other_case_confirmed_ = true;
        return true;
    }
    other_case_press_ = press;
    const QString confirm_key = settings()->hotkey(u"ReverseAnyway").trimmed();
    const QString again =
        confirm_key.isEmpty()
            ? QStringLiteral("Nothing was pasted. To paste it into this report anyway, copy it from Tessal AI and "
                             "paste it yourself.")
            : QStringLiteral("Nothing was pasted. Press %1 within %2 seconds to paste it into this report anyway.")
                  .arg(reverse_key_name(confirm_key, QStringLiteral("the confirming key")))
                  .arg(static_cast<int>(CONFIRM_AGAIN_S));
    if (other_editor) {
        say(QStringLiteral("Check the polished report in Tessal AI"),
            QStringLiteral("The last draft was sent from another %1 window, so the polished report may not be this "
                           "case's. ")
                    .arg(target.is_powerscribe() ? QStringLiteral("PowerScribe") : QStringLiteral("report editor")) +
                again);
    } else if (other_page) {
        say(QStringLiteral("Check the polished report in Tessal AI"),
            QStringLiteral("The Tessal AI page in front did not take the last draft sent, so its polished report may "
                           "not be this case's. ") + again);
    } else if (last_send->clipboard_written) {
        say(QStringLiteral("Check the polished report in Tessal AI"),
            QStringLiteral("Another program wrote to the clipboard before Tessal AI read the draft, so the polished "
                           "report may not be this case's. ") + again);
    } else if (last_send->doubtful) {
        say(QStringLiteral("Check the polished report in Tessal AI"),
            QStringLiteral("The clipboard or the report changed while Tessal AI imported the draft, so the polished "
                           "report may not be this case's. ") + again);
    } else {
        say(QStringLiteral("The polished report in Tessal AI was made from another case's draft"), again);
    }
    log(QStringLiteral("reverse: the page's report was made for another study; asked first"));
    return false;
}

bool TessalPipelines::reverse_anyway() {
    auto scope = begin_transfer();
    Leftover left;
    last_paste_attention.reset();
    const bool pasted = reverse_run(std::nullopt, std::nullopt, {}, left, true);
    if (left.mark) {
        after_transfer(kReverse, *left.mark);
    }
    return pasted;
}

bool TessalPipelines::reverse(const std::optional<QString>& mode, const std::optional<QString>& study,
                              const PageId& page) {
    auto scope = begin_transfer();
    Leftover left;
    last_paste_attention.reset();
    const bool pasted = reverse_run(mode, study, page, left);
    // Once the page's text came back it is on the clipboard, pasted or not.
    if (left.mark) {
        after_transfer(kReverse, *left.mark);
    }
    return pasted;
}

bool TessalPipelines::reverse_run(const std::optional<QString>& requested, const std::optional<QString>& study,
                                  const PageId& page, Leftover& left, bool confirming) {
    const double started = now_s();
    const auto snapshot = settings();
    const Say warn = [&](const QString& title, const QString& body) { notify(title, body, QStringLiteral("warn")); };
    log(QStringLiteral("reverse: start"));
    last_cover.clear();
    // The study the paste must land in is fixed before any wait: the round
    // trip's pending study, else the one open when the key was pressed. A
    // study opened during the lease wait or the copy never becomes the baseline.
    const StudyMark mark = study_now();
    // Only the next press answers a question about another case's report.
    const auto asked = std::exchange(other_case_press_, std::nullopt);
    const bool pending_elsewhere = study && mark.known && mark.study != *study;
    const auto study_switched = [&] {
        if (!pending_elsewhere && mark.holds(study_now())) {
            return false;
        }
        log(QStringLiteral("reverse: report switched mid-flight, aborted"));
        return true;
    };
    const auto say_switched = [&] {
        warn(QStringLiteral("Report changed - not pasted"),
             QStringLiteral("PowerScribe switched to a different report while copying. Switch back and press the "
                            "hotkey again."));
    };
    if (clipboard.reader_stuck()) {
        warn(QStringLiteral("Clipboard is busy"),
             QStringLiteral("Still waiting for %1 to release a previous copy. Try again in a few seconds.")
                 .arg(stuck_copy_owner()));
        log(QStringLiteral("reverse: aborted, previous clipboard read still stuck"));
        return false;
    }
    // A key pressed right after a send waits out that send's lease.
    for (int step = 0; step < 35; ++step) {
        const auto holder = clipboard.leased_by();
        if (!holder || *holder != LEASE_FORWARD) {
            break;
        }
        sleep_s(LEASE_POLL_S);
    }
    if (clipboard_refused(LEASE_REVERSE, warn)) {
        return false;
    }
    if (blocked(kReverse, warn)) {
        return false;
    }
    const auto trusted = trusted_tessal_window(kReverse);
    if (trusted.refused) {
        say_not_that_window(warn, QStringLiteral("nothing was pasted"));
        audit(kReverse, QStringLiteral("failed"),
              AuditFields{{"reason", (QStringLiteral("tessal window not on ") + QString::fromUtf16(core::SITE_HOST))
                                         .toStdString()}});
        return false;
    }
    // The round trip copies from the page that took its draft and from no
    // other: with that page closed, or another tab in front of it, nothing
    // is pasted.
    if (page.window != 0 && !services.windows.is_window(page.window)) {
        warn(NOT_PASTED_TITLE, PAGE_GONE_BODY);
        log(QStringLiteral("reverse: the page that took the draft has closed; nothing pasted"));
        return false;
    }
    if (!trusted.window && page.window == 0) {
        warn(QStringLiteral("Tessal AI is not open"), QStringLiteral("Open Tessal AI with a polished report first."));
        log(QStringLiteral("reverse: Tessal window not found"));
        return false;
    }
    const WindowId tessal = page.window != 0 ? page.window : *trusted.window;
    const PageId shown = page_in_front(tessal);
    if (page.window != 0 && !page.same(shown)) {
        warn(NOT_PASTED_TITLE, other_tab_body());
        log(QStringLiteral("reverse: the page in front is not the one that took the draft; nothing pasted"));
        return false;
    }
    if (study_switched()) {
        say_switched();
        return false;
    }
    if (state_behind(kReverse, warn)) {
        return false;
    }
    // Taken at the press: the editor the user works in is the one in front
    // then, before the page's copy brings the page forward.
    const auto found = paste_target(tessal);
    if (!found) {
        no_target(kReverse);
        audit(kReverse, QStringLiteral("failed"), AuditFields{{"reason", "no target window"}});
        return false;
    }
    const SourceWindow target = *found;
    if (editor_dialog(target, kReverse, warn)) {
        return false;
    }
    // PowerScribe on its worklist would take the paste into whatever it shows.
    if (mark.no_report && target.is_powerscribe()) {
        warn(NO_REPORT_TITLE, NO_REPORT_PASTE_BODY);
        log(QStringLiteral("reverse: no report open in PowerScribe; nothing pasted"));
        audit(kReverse, QStringLiteral("failed"),
              AuditFields{{"reason", "no report open"}, {"target_app", window_app(services.windows, target).toStdString()}});
        return false;
    }
    settle_page_read();
    other_case_confirmed_ = false;
    if (!study && !confirmed_other_case(shown, target, mark, asked, confirming, warn)) {
        return false;
    }
    // A paste of another case's report on the user's word is audited as one.
    const bool confirmed = std::exchange(other_case_confirmed_, false);

    std::optional<core::Lease> lease;
    lease.emplace(clipboard, LEASE_REVERSE, REVERSE_LEASE_HOLD_S);
    set_lease_hold(*lease, 0);  // every stop before the paste frees the clipboard at once

    if (keys_held(kReverse, warn)) {
        return false;
    }
    // An editor's late answer to a send's copy chord would land between this
    // paste's copy and the editor's read of it.
    if (owed_copy) {
        const auto owners = owed_copy->owners;
        absorb_owed_copy(owners, kReverse);
    }
    bool stopped = false;
    std::optional<PageCopy> copied = copy_polished(tessal, warn, stopped);
    struct Wipe {
        std::optional<PageCopy>& copy;
        ~Wipe() {
            if (copy) {
                copy->text.fill(u' ');
                copy->text.clear();
            }
        }
    } wipe{copied};
    const platform::ProcessId page_process = services.windows.window_pid(tessal);
    // The clipboard as this paste-back left it: the page's copy, then each
    // write of its own. The chord goes out only while it still holds that.
    // The page writing its report again is the same text, so the janitor
    // follows that write too.
    // The janitor follows the page writing its report again; the chord only
    // the one write the copy took.
    core::ClipboardMark ours;
    const auto now_ours = [&](const core::ClipboardMark& written) {
        ours = written;
        left.mark = written.or_copied_by({page_process});
        // Published at once: a paste-back cut off from here on (the program
        // closing) still leaves the janitor what to wipe.
        after_transfer(kReverse, *left.mark);
    };
    if (copied) {
        now_ours(copied->mark);
    }
    if (stopped) {
        return false;
    }
    // A tab brought in front during the copy may have given its own report.
    if (copied && !shown.same(page_in_front(tessal))) {
        warn(NOT_PASTED_TITLE, QStringLiteral("Tessal AI switched to another tab while its report was copied, so "
                                              "nothing was pasted. Press the key again in the tab you want."));
        log(QStringLiteral("reverse: the page in front changed during the copy; nothing pasted"));
        return false;
    }
    if (!copied || copied->text.trimmed().size() < MIN_REPORT_CHARS) {
        warn(QStringLiteral("No polished report copied"),
             last_cover.isEmpty()
                 ? QStringLiteral("Make sure the polished report is visible in Tessal AI.")
                 : QStringLiteral("%1 is over Tessal AI's copy button. Move it aside and press the key again.")
                       .arg(last_cover));
        log(QStringLiteral("reverse: polished report not captured"));
        return false;
    }
    const QString& polished = copied->text;
    const bool ps = target.is_powerscribe();
    const QString target_app = window_app(services.windows, target);
    // The editor inside is looked for by the focus placement, once the window is in front.
    if (ps && !editor_screen(target.hwnd, false).showing()) {
        warn(QStringLiteral("Open the report editor"),
             QStringLiteral("PowerScribe is showing a worklist or dialog, not the report editor."));
        log(QStringLiteral("reverse: PS wrong screen"));
        return false;
    }

    const QString remote = remote_label(target.hwnd);
    QString sanitized = sanitize_text(polished);
    struct WipeSanitized {
        QString& text;
        ~WipeSanitized() { text.fill(u' '); }
    } wipe_sanitized{sanitized};
    auto place_text = [&] {
        const auto written = clipboard.write_text(sanitized, LEASE_REVERSE);
        if (written) {
            now_ours(*written);
        }
        return written.has_value();
    };
    bool placed = false;
    if (!remote.isEmpty() && sanitized != polished) {
        placed = place_text();
    }

    if (keys_held(kReverse, warn)) {
        return false;
    }
    // Windows would drop the click and the paste chord and still call them sent.
    if (services.windows.above_own_integrity(target.hwnd)) {
        warn(QStringLiteral("Nothing was pasted"),
             core::elevated_words(ps ? QStringLiteral("PowerScribe") : QStringLiteral("The report editor")));
        log(QStringLiteral("reverse: the editor runs elevated; no keys sent"));
        return false;
    }
    if (!services.windows.activate_window(target.hwnd, ACTIVATE_TIMEOUT_S)) {
        warn(ps ? QStringLiteral("Could not focus PowerScribe") : QStringLiteral("Could not focus the report editor"),
             ps ? QStringLiteral("PowerScribe would not come to the foreground.")
                : QStringLiteral("The report editor would not come to the foreground."));
        log(ps ? QStringLiteral("reverse: PS activation failed") : QStringLiteral("reverse: editor activation failed"));
        return false;
    }
    ready(target.hwnd, settle_for(remote));
    if (keys_held(kReverse, warn)) {
        return false;
    }
    if (study_switched()) {
        say_switched();
        return false;
    }
    const FocusResult focus = focus_report_editor(target.hwnd, ps, kReverse, true, true);
    if (focus == FocusResult::not_visible) {
        warn(QStringLiteral("Open the report editor"), EDITOR_HINT + QStringLiteral(" Nothing was pasted."));
        log(QStringLiteral("reverse: report editor not reachable; aborting before paste"));
        audit(kReverse, QStringLiteral("failed"),
              AuditFields{{"reason", "editor not reachable"}, {"target_app", target_app.toStdString()}});
        return false;
    }
    if (focus == FocusResult::focus_lost) {
        warn(QStringLiteral("Open the report editor"), QStringLiteral("PowerScribe focus changed, so nothing was pasted."));
        log(QStringLiteral("reverse: focus changed; aborting before paste"));
        return false;
    }
    if (focus == FocusResult::covered) {
        warn(QStringLiteral("Open the report editor"), covered_body(QStringLiteral("nothing was pasted")));
        return false;
    }

    QString paste_chord = snapshot->value(u"Tessal", u"PasteChord");
    if (paste_chord.isEmpty()) {
        paste_chord = QStringLiteral("Ctrl+V");
    }
    PasteOutcome outcome;
    outcome.mode = reverse_mode(target, requested);
    outcome.copied_chars = static_cast<int>(polished.size());
    Placement placement;
    if (outcome.mode == u"sections" || outcome.mode == u"impression") {
        placement = place_by_sections(target, polished, outcome.mode);
        if (placement.kind == Placement::Kind::refused && placement.bad_setting) {
            warn(QStringLiteral("Nothing was pasted"),
                 placement.reason +
                     QStringLiteral(", so the closing lines would be overwritten. Correct it in Settings."));
            log(QStringLiteral("reverse(%1): refused, ").arg(outcome.mode) + placement.reason);
            return false;
        }
        if (placement.kind == Placement::Kind::refused && placement.closing_lines_inside) {
            warn(QStringLiteral("Nothing was pasted"),
                 QStringLiteral("The report holds closing lines above its last ones (a signature or an addendum) "
                                "that the paste would remove. Paste the polished report by hand."));
            log(QStringLiteral("reverse(%1): refused, ").arg(outcome.mode) + placement.reason);
            audit(kReverse, QStringLiteral("failed"),
                  AuditFields{{"reason", "closing lines inside the replaced stretch"},
                              {"target_app", target_app.toStdString()},
                              {"mode", outcome.mode.toStdString()}});
            return false;
        }
        if (placement.kind == Placement::Kind::refused && outcome.mode != u"impression") {
            warn(QStringLiteral("Report changed - not pasted"),
                 QStringLiteral("The report changed; nothing was pasted. Press the key again."));
            log(QStringLiteral("reverse(%1): refused, %2").arg(outcome.mode, placement.reason));
            return false;
        }
        if (placement.kind == Placement::Kind::refused) {
            const QString key = reverse_key_name(snapshot->hotkey(u"Reverse"));
            warn(QStringLiteral("Impression not pasted"),
                 QStringLiteral("Nothing was pasted: %1. %2 pastes the whole report.").arg(placement.reason, key));
            log(QStringLiteral("reverse(%1): refused, %2").arg(outcome.mode, placement.reason));
            audit(kReverse, QStringLiteral("failed"),
                  AuditFields{{"reason", "impression place not found"},
                              {"target_app", target_app.toStdString()},
                              {"mode", outcome.mode.toStdString()}});
            return false;
        }
        if (placement.kind == Placement::Kind::fallback) {
            log(QStringLiteral("reverse(%1): whole report instead, %2").arg(outcome.mode, placement.reason));
            outcome.fallback = true;
            outcome.fallback_reason = placement.reason;
            outcome.mode = QStringLiteral("replace");
        } else {
            outcome.plan = placement.plan;
            now_ours(placement.placed);
        }
    }
    // A refusal this late comes after the editor was reached: the trail
    // holds it as it holds the earlier ones.
    const auto audit_late = [&](const char* reason) {
        audit(kReverse, QStringLiteral("failed"),
              AuditFields{{"reason", reason}, {"target_app", target_app.toStdString()}, {"mode", outcome.mode.toStdString()}});
    };
    auto lost_foreground = [&] {
        if (services.windows.foreground() == target.hwnd) {
            return false;
        }
        warn(QStringLiteral("Open the report editor"), QStringLiteral("The focus moved away, so nothing was pasted."));
        log(QStringLiteral("reverse: editor lost the foreground; aborting before paste"));
        audit_late("focus lost");
        return true;
    };
    if (!outcome.plan) {
        if ((sanitized != polished && !placed) || placement.clipboard_dirty) {
            if (!place_text()) {
                notify(QStringLiteral("Could not prepare text"),
                       QStringLiteral("The helper could not place the Tessal report on the clipboard."),
                       QStringLiteral("error"));
                log(QStringLiteral("reverse: sanitised text did not reach the clipboard"));
                return false;
            }
        }
        if (!remote.isEmpty()) {
            sleep_s(REMOTE_PASTE_SYNC_S);
        }
        if (lost_foreground()) {
            return false;
        }
        if (outcome.mode != u"insert") {
            (void)select_all(target);
            sleep_s(KEY_GAP_S);
        }
    }
    if (lost_foreground()) {
        return false;
    }
    // The placement read and its clicks take time: the study is checked again
    // right before the paste.
    if (study_switched()) {
        say_switched();
        audit_late("report switched");
        return false;
    }
    if (state_behind(kReverse, warn)) {
        return false;
    }
    // What is there now, when it is not ours, is that program's: the janitor
    // leaves it alone as it asks the same question.
    if (!ours.holds(clipboard.look())) {
        warn(QStringLiteral("Clipboard changed - not pasted"),
             QStringLiteral("Another program put something on the clipboard before the paste, so nothing was pasted. "
                            "Press the hotkey again."));
        log(QStringLiteral("reverse: the clipboard changed before the paste; aborting"));
        audit_late("clipboard changed");
        return false;
    }
    // The last look before the chord: the editor's selection must still be the
    // stretch the plan replaces, or the paste lands beside the old sections.
    const core::SelectionCheck selection =
        outcome.plan ? core::check_selection(services.uia, placement.selected) : core::SelectionCheck::holds;
    if (selection == core::SelectionCheck::unreadable) {
        warn(QStringLiteral("Selection not checked - not pasted"),
             QStringLiteral("%1 did not answer in time, so its selection could not be checked and nothing was pasted. "
                            "Press the key again.")
                 .arg(ps ? QStringLiteral("PowerScribe") : QStringLiteral("The report editor")));
        log(QStringLiteral("reverse(%1): the selection could not be read; aborting before paste").arg(outcome.mode));
        audit_late("selection not read");
        return false;
    }
    if (selection == core::SelectionCheck::moved) {
        warn(QStringLiteral("Selection changed - not pasted"),
             QStringLiteral("The selection in %1 moved before the paste, so nothing was pasted. Press the key again.")
                 .arg(ps ? QStringLiteral("PowerScribe") : QStringLiteral("the report editor")));
        log(QStringLiteral("reverse(%1): the selection is not the planned stretch; aborting before paste")
                .arg(outcome.mode));
        audit_late("selection moved");
        return false;
    }
    const QString pasted_study = mark.study;  // held since the press: the study the chord went into
    bool switched_at_chord = false;
    const core::KeysResult pasted = editor_keys(target, {{paste_chord}}, [&] {
        switched_at_chord = !mark.holds(study_now());
        return !switched_at_chord && ours.holds(clipboard.look()).has_value();
    });
    if (pasted.status == core::KeysResult::Status::blocked) {
        warn(ps::dialog_words(ps::EditorRule::from(*snapshot)), QStringLiteral("Nothing was pasted."));
        log(QStringLiteral("reverse: the editor shows a dialog; aborting before paste"));
        return false;
    }
    if (pasted.status == core::KeysResult::Status::focus_lost) {
        warn(QStringLiteral("Open the report editor"), QStringLiteral("The focus moved away, so nothing was pasted."));
        log(QStringLiteral("reverse: editor lost the foreground; aborting before paste"));
        audit_late("focus lost");
        return false;
    }
    if (pasted.status == core::KeysResult::Status::changed && switched_at_chord) {
        log(QStringLiteral("reverse: report switched at the paste chord, aborted"));
        say_switched();
        audit_late("report switched");
        return false;
    }
    if (pasted.status == core::KeysResult::Status::changed) {
        warn(QStringLiteral("Clipboard changed - not pasted"),
             QStringLiteral("Another program put something on the clipboard before the paste, so nothing was pasted. "
                            "Press the hotkey again."));
        log(QStringLiteral("reverse: the clipboard changed before the paste; aborting"));
        audit_late("clipboard changed");
        return false;
    }
    if (!pasted.ok()) {
        warn(QStringLiteral("Could not paste"),
             QStringLiteral("The paste key did not go out, so nothing was pasted."));
        log(QStringLiteral("reverse: paste chord not sent"));
        audit_late("paste key not sent");
        return false;
    }
    set_lease_hold(*lease, REVERSE_LEASE_HOLD_S);
    const int chars = outcome.plan ? outcome.plan->chars : outcome.copied_chars;
    log(QStringLiteral("reverse: paste sent (%1 chars, %2) in %3s").arg(chars).arg(outcome.mode, seconds2(now_s() - started)));
    lease.reset();  // lingers REVERSE_LEASE_HOLD_S while the editor reads the clipboard

    AuditFields fields{{"target_app", target_app.toStdString()},
                       {"target_kind", target.kind.toStdString()},
                       {"chars", chars},
                       {"study", pasted_study.toStdString()},
                       {"mode", outcome.mode.toStdString()},
                       {"fallback", outcome.fallback}};
    if (confirmed) {
        fields["confirmed"] = "another case's report";
    }
    // The editor reads the clipboard lazily, up to about 2 s after the chord:
    // a write or a study switch in that time cannot be kept out of a report,
    // but it is seen.
    const HoldBreak broke = watch_hold(ours, mark, paste_watch_s);
    if (broke != HoldBreak::held) {
        const QString editor = ps ? QStringLiteral("PowerScribe") : QStringLiteral("the report editor");
        if (broke == HoldBreak::clipboard) {
            warn(QStringLiteral("Check the report"),
                 QStringLiteral("The clipboard changed while %1 pasted - check the report; Ctrl+Z undoes it.").arg(editor));
            log(QStringLiteral("reverse: the clipboard changed before the editor read it; the paste may hold another "
                               "program's text"));
            fields["reason"] = "clipboard changed during the paste";
        } else {
            warn(QStringLiteral("Check both reports"),
                 QStringLiteral("%1 switched report while it pasted - check both reports; Ctrl+Z undoes it.")
                     .arg(ps ? QStringLiteral("PowerScribe") : QStringLiteral("The report editor")));
            log(QStringLiteral("reverse: report switched before the editor read the paste"));
            fields["reason"] = "report switched during the paste";
        }
        last_paste_attention = QString::fromStdString(fields["reason"].get<std::string>());
        if (editor_hold_ && *editor_hold_) {
            (*editor_hold_)->warn();
        }
        audit(kReverse, QStringLiteral("attention"), fields);
        return false;
    }
    notify(ps ? QStringLiteral("Pasted into PowerScribe") : QStringLiteral("Pasted into the report editor"),
           pasted_body(outcome), QStringLiteral("ok"));
    audit(kReverse, QStringLiteral("ok"), fields);
    return true;
}

// --- the integrate marker ---

bool TessalPipelines::integrate() {
    auto scope = begin_transfer();
    other_case_press_.reset();  // a question is answered only by the next key
    const auto snapshot = settings();
    const QString label = QStringLiteral("integrate");
    log(QStringLiteral("integrate: start"));
    const auto found = paste_target(find_tessal_window());
    if (!found) {
        no_target(label);
        return false;
    }
    const SourceWindow target = *found;
    const bool ps = target.is_powerscribe();
    const Say warn = [&](const QString& title, const QString& body) { notify(title, body, QStringLiteral("warn")); };
    if (editor_dialog(target, label, warn)) {
        return false;
    }
    if (ps && !editor_screen(target.hwnd, false).showing()) {
        warn(QStringLiteral("Open the report editor"), QStringLiteral("PowerScribe is showing a worklist or dialog."));
        log(QStringLiteral("integrate: PS wrong screen"));
        return false;
    }
    if (keys_held(label, warn)) {
        return false;
    }
    if (!services.windows.activate_window(target.hwnd, ACTIVATE_TIMEOUT_S)) {
        warn(ps ? QStringLiteral("Could not focus PowerScribe") : QStringLiteral("Could not focus the report editor"),
             ps ? QStringLiteral("PowerScribe would not come to the foreground.")
                : QStringLiteral("The report editor would not come to the foreground."));
        log(QStringLiteral("integrate: activation failed"));
        return false;
    }
    ready(target.hwnd, settle_for(remote_label(target.hwnd)));
    if (keys_held(label, warn)) {
        return false;
    }
    const FocusResult focus = focus_report_editor(target.hwnd, ps, label, true, true);
    if (focus == FocusResult::not_visible) {
        warn(QStringLiteral("Open the report editor"), EDITOR_HINT + QStringLiteral(" The marker was not inserted."));
        log(QStringLiteral("integrate: report editor not reachable; aborting"));
        return false;
    }
    if (focus == FocusResult::covered) {
        warn(QStringLiteral("Open the report editor"), covered_body(QStringLiteral("the marker was not inserted")));
        return false;
    }
    if (focus == FocusResult::focus_lost || services.windows.foreground() != target.hwnd) {
        warn(QStringLiteral("Open the report editor"), QStringLiteral("PowerScribe focus changed, so nothing was inserted."));
        log(QStringLiteral("integrate: focus changed; aborting"));
        return false;
    }
    QString phrase = snapshot->value(u"Tessal", u"IntegratePhrase");
    if (phrase.isEmpty()) {
        phrase = QStringLiteral("Integrate these findings:");
    }
    const int blank_lines = static_cast<int>(snapshot->number(u"Tessal", u"IntegrateLeadingBlankLines"));
    const QString enter = QStringLiteral("Enter");
    core::KeysResult keys = editor_keys(target, {{QStringLiteral("Ctrl+End")}});
    sleep_s(KEY_GAP_S);
    for (int i = 0; i < blank_lines && keys.ok(); ++i) {
        keys = editor_keys(target, {{enter}});
    }
    if (keys.ok()) {
        keys = editor_keys(target, {core::KeyStep::typed(QStringLiteral("<phrase>"), phrase), {enter}, {enter}});
    }
    if (keys.status == core::KeysResult::Status::blocked) {
        warn(ps::dialog_words(ps::EditorRule::from(*snapshot)), QStringLiteral("The marker was not inserted."));
    }
    if (!keys.ok()) {
        // A marker half typed is no success.
        log(QStringLiteral("integrate: marker keys not sent"));
        return false;
    }
    notify(QStringLiteral("Integration marker inserted"),
           QStringLiteral("Add loose findings below the marker, then send the draft to Tessal AI."), QStringLiteral("ok"));
    log(QStringLiteral("integrate: OK"));
    audit(label, QStringLiteral("ok"),
          AuditFields{{"target_app", window_app(services.windows, target).toStdString()},
                      {"target_kind", target.kind.toStdString()}});
    return true;
}

}  // namespace tessal::features
