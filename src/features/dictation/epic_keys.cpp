// Epic Hyperspace's keys.

#include "features/dictation/dictation_actions.h"

#include "core/clipboard.h"
#include "core/clipboard_mark.h"
#include "core/log.h"
#include "core/windows.h"
#include "features/dictation/action_settings.h"
#include "platform/os.h"
#include "platform/processes.h"
#include "platform/windows.h"

#include <algorithm>

namespace tessal::features {

using namespace actions;

namespace {

constexpr double kEpicActivateS = 0.5;
constexpr double kCopyWaitS = 2.0;
constexpr double kSaveReadBudgetS = 1.0;  // the saved text: an owner still rendering gives nothing
const QString kEpicMissing = QStringLiteral("Hyperspace not found");

}  // namespace

// An entry ending in "*.exe" is a prefix pattern; any other entry must equal the whole name. Only
// the name is lower-cased here, so an entry with a capital letter would match nothing.
bool is_epic_process(const QString& exe) {
    const QString name = exe.trimmed().toLower();
    return std::any_of(EPIC_PROCESSES.begin(), EPIC_PROCESSES.end(), [&](const QString& entry) {
        if (entry.endsWith(u"*.exe")) {
            const QStringView stem = QStringView(entry).chopped(5);
            // The name must be longer than stem plus ".exe", so the star stands for at least one
            // character. With an entry "abc*.exe" the stem has 3 characters: "abc.exe" has 7 and
            // fails, "abcd.exe" has 8 and matches. The bare name needs an entry of its own.
            return name.size() > stem.size() + 4 && name.startsWith(stem) && name.endsWith(u".exe");
        }
        return name == entry;
    });
}

// Returns the first enumerated window that passes both tests, caption and program. A caption alone
// is not enough, since a browser page or a document can carry the same word in its title.
std::optional<ps::TargetWindow> DictationActions::find_epic() {
    const QString title = text_or(cfg_, u"Epic", u"Title", QStringLiteral("Hyperspace"));
    auto& windows = desk_.windows;
    for (const auto& entry : windows.enum_windows()) {
        if (!entry.title.contains(title, Qt::CaseInsensitive)) {
            continue;
        }
        const QString process = windows.window_process_name(entry.hwnd).toLower();
        if (is_epic_process(process)) {
            return ps::TargetWindow{entry.hwnd, windows.window_pid(entry.hwnd), process,
                                    ps::TargetWindow::Found::by_process_and_caption};
        }
    }
    return std::nullopt;
}

std::optional<ps::TargetWindow> DictationActions::epic_in_front() {
    auto epic = find_epic();
    // The check is by process, not by window, so a dialog of the same Epic process already counts
    // as in front and the main window is not raised over it. The result of the activation is
    // ignored because the front is read again below, and that reading decides.
    if (epic && front_process() != epic->process) {
        (void)desk_.windows.activate_window(epic->window, kEpicActivateS);
    }
    // Epic's keys edit a report anywhere else (an Enter is a paragraph break):
    // they go to Epic in front, or nowhere.
    if (!epic || front_process() != epic->process) {
        tip(kEpicMissing);
        return std::nullopt;
    }
    return epic;
}

namespace {

// Any window of Epic's process is accepted as the front one, so a chord that opens a dialog does
// not by itself end the sequence. The lambda keeps a reference to windows, which must outlive the
// target; the process id is copied.
core::KeysTarget epic_target(const ps::TargetWindow& epic, core::Windows& windows,
                             std::function<bool()> still_valid = {}) {
    const ProcessId pid = epic.process;
    return {epic.window, [&windows, pid](WindowId front) { return windows.window_pid(front) == pid; },
            std::move(still_valid), {}, QStringLiteral("Clipboard changed")};
}

}  // namespace

// Closes a leftover scan window first, then brings Epic forward and sends the chords. The close
// step is optional: when it finds nothing or throws, the chords are still tried.
Route DictationActions::epic_open_pdf() {
    const QString key = QStringLiteral("F1");
    const auto found = find_epic();
    // Blank switches the close step off.
    const QString scan = setting(cfg_, u"Epic", u"ScanTitle");
    if (found && !scan.isEmpty()) {
        // Only Epic's own scan window: a study viewer titled "CT Scan ..." of
        // another program must never be closed.
        try {
            const ProcessId own_pid = desk_.os.processes().current_process_id();
            for (const auto& entry : desk_.windows.enum_windows()) {
                // Epic's main window is passed over even if its own caption contains the scan
                // text; closing it would end the session the chords are meant for.
                if (entry.hwnd == found->window || !entry.title.contains(scan, Qt::CaseSensitive)) {
                    continue;
                }
                const ProcessId pid = desk_.windows.window_pid(entry.hwnd);
                // Zero is tested on its own because two failed lookups would otherwise compare as
                // equal, 0 against 0, and pass for the same process.
                if (pid == 0 || pid != found->process || pid == own_pid) {
                    continue;
                }
                // Read before the close message, as the window may be gone afterwards and the log
                // line needs the name.
                const QString process = desk_.windows.window_process_name(entry.hwnd);
                desk_.windows.send_message(entry.hwnd, platform::kWmClose);
                core::log(kComponent, QStringLiteral("F1: closed a Scan window of ") + process);
                // One window at most is closed for each press.
                break;
            }
        } catch (const std::exception& e) {
            core::log(kComponent, QStringLiteral("F1: closing Scan windows failed: ") + error_text(e));
        }
    }
    sleep(0.05);
    // Epic is looked up afresh instead of reusing the earlier result, which may be out of date
    // after the close and the pause.
    const auto epic = epic_in_front();
    if (!epic) {
        return finish({key, QStringLiteral("none"), kEpicMissing, {}});
    }
    Route route{key, QStringLiteral("epic"), {}, {}};
    (void)send_keys(epic_target(*epic, desk_.windows),
                    {{QStringLiteral("Ctrl+K")}, {QStringLiteral("PgDn"), 0.1}, {QStringLiteral("Alt+O"), 0.05}}, route,
                    QStringLiteral("Hyperspace"));
    return finish(std::move(route));
}

// Approves with a single chord, sent only once epic_in_front has confirmed that Epic has the
// front; otherwise the route ends as "none" and no key goes out.
Route DictationActions::epic_approve() {
    const QString key = QStringLiteral("F2");
    const auto epic = epic_in_front();
    if (!epic) {
        return finish({key, QStringLiteral("none"), kEpicMissing, {}});
    }
    Route route{key, QStringLiteral("epic"), {}, {}};
    (void)send_keys(epic_target(*epic, desk_.windows), {{QStringLiteral("Alt+Shift+A")}}, route,
                    QStringLiteral("Hyperspace"));
    return finish(std::move(route));
}

// Copies the selection of the window in front, then pastes it into Epic's search. The order
// matters: save the clipboard, clear it, mark its state, send Ctrl+C, wait for the copy, and only
// then bring Epic forward, since the selection belongs to the window that was in front at the
// press.
Route DictationActions::epic_search() {
    const QString key = QStringLiteral("Ctrl+Shift+3");
    // Before the clipboard is touched: a Ctrl+C merged with a held Shift or
    // Alt is another command.
    if (auto refused = refuse_while_modifiers_held(key)) {
        return *refused;
    }
    core::Clipboard& clipboard = desk_.clipboard;
    // A report a transfer left for wiping is cleared below and never put
    // back; anything else is read within a budget, since a slow owner's
    // delayed copy would otherwise hold the key indefinitely.
    std::optional<QString> saved;
    try {
        // Without a holds_transfer hook the clipboard counts as ordinary content and is read.
        // After an exception saved stays empty, and nothing is put back later.
        if (!(desk_.holds_transfer && desk_.holds_transfer(clipboard.look()))) {
            saved = clipboard.read_with_budget(kSaveReadBudgetS).text;
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("clipboard read failed: ") + error_text(e));
    }
    try {
        if (!clipboard.set_text(QString())) {
            core::log(kComponent, QStringLiteral("clipboard clear failed: refused"));
        }
    } catch (const std::exception& e) {
        core::log(kComponent, QStringLiteral("clipboard clear failed: ") + error_text(e));
    }
    // The copy is the selection of the window in front; only that program's
    // write counts as it, so another program's text is never searched.
    const WindowId front = desk_.windows.foreground();
    const ProcessId owner = front == 0 ? 0 : desk_.windows.window_pid(front);
    // The sequence is taken after the clear and before Ctrl+C. Taken earlier, it would leave our
    // own clear among the later changes; taken after the keys, it could already include the copy
    // being waited for.
    const core::ClipboardMark awaited = core::ClipboardMark::awaited(clipboard.sequence(), {owner});
    Route copy{key, QStringLiteral("none"), {}, {}};
    std::optional<core::ClipboardMark> copied;
    // With no front window or no process id, no key is sent, and copied stays empty, which leads
    // into the failure branch below.
    if (owner != 0 && send_keys({front, {}}, {{QStringLiteral("Ctrl+C")}}, copy, QStringLiteral("The window"))) {
        copied = clipboard.wait_for(awaited, kCopyWaitS);
    }
    if (!copied) {
        // The old text returns only when no copy arrived. After a successful copy the clipboard
        // has to keep the new text for the Ctrl+V below.
        if (saved && !saved->isEmpty()) {
            try {
                if (!clipboard.set_text(*saved)) {
                    core::log(kComponent, QStringLiteral("clipboard restore failed: refused"));
                }
            } catch (const std::exception& e) {
                core::log(kComponent, QStringLiteral("clipboard restore failed: ") + error_text(e));
            }
        }
        // A detail already present was set while sending the keys, so the general tip is shown
        // only when there is none. The route joins both texts, the general one first.
        if (copy.detail.isEmpty()) {
            tip(QStringLiteral("Clipboard copy failed"));
        }
        copy.target = QStringLiteral("none");
        copy.detail = copy.detail.isEmpty() ? QStringLiteral("Clipboard copy failed")
                                            : QStringLiteral("Clipboard copy failed; ") + copy.detail;
        return finish(std::move(copy));
    }
    sleep(0.1);
    const auto epic = epic_in_front();
    if (!epic) {
        copy.detail = kEpicMissing;
        return finish(std::move(copy));
    }
    // The new route starts with the keys already sent for the copy, so the result covers both
    // halves of the action.
    Route route{key, QStringLiteral("epic"), {}, copy.sent};
    // The paste must paste the copy: another program's write in between is
    // never searched.
    const auto still_copied = [&clipboard, mark = *copied] { return mark.holds(clipboard.look()).has_value(); };
    (void)send_keys(epic_target(*epic, desk_.windows, still_copied),
                    {{QStringLiteral("Ctrl+2")},
                     {QStringLiteral("Ctrl+V"), 0.3},
                     {QStringLiteral("Enter"), 0.1},
                     {QStringLiteral("Enter"), 0.2}},
                    route, QStringLiteral("Hyperspace"));
    return finish(std::move(route));
}

}  // namespace tessal::features
