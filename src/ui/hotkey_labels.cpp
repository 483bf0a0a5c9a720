#include "ui/hotkey_labels.h"

#include "core/config.h"

#include <exception>

namespace tessal::ui {

const std::array<HotkeyText, 46> HOTKEY_TEXT = {{
    {u"tessal.forward", u"Send report to Tessal AI",
     u"Copies the open report from {editor} into the Tessal AI tab, which starts processing it."},
    {u"tessal.forward_template", u"Send with Generate Template on",
     u"Same as Backtick, with Generate Template switched on for this report."},
    {u"tessal.forward_final", u"Send signed report for training",
     u"Press right before signing. Tessal AI keeps a de-identified copy beside its draft to improve the prompts, "
     u"then {editor} comes back so you can sign."},
    {u"tessal.reverse", u"Paste polished report into {editor}",
     u"Copies the polished report from Tessal AI and pastes it into {editor}. Ctrl+Z in {editor} undoes the paste."},
    {u"tessal.reverse_impression", u"Paste only the impression into {editor}",
     u"Replaces just the text under IMPRESSION: in {editor} with the polished impression and keeps the rest of the "
     u"report. Nothing is pasted when the impression's place cannot be found. Ctrl+Z in {editor} undoes the paste."},
    {u"tessal.reverse_anyway", u"Paste another case's report anyway",
     u"Only right after the paste-back key asked about a polished report made from another case's draft: pastes "
     u"it into {editor} anyway. Ctrl+Z in {editor} undoes the paste."},
    {u"tessal.integrate", u"Insert the Integrate these findings marker",
     u"Types \"Integrate these findings:\" below the report in {editor}. Dictate the new findings after it, then "
     u"press Backtick."},
    {u"tessal.forward_alias", u"Same as Backtick, for a mic button",
     u"A second key for Send report to Tessal AI, for a programmable microphone button."},
    {u"tessal.round_trip", u"Send, then paste back when ready",
     u"Sends the report like Backtick and returns to {editor}. When the polished report is ready it is pasted back "
     u"by itself if the same study is open, the mic is off and {editor} is in front; otherwise a toast asks for the "
     u"paste-back key."},
    {u"tvk.capture", u"Snip a worksheet", u"Adds a screen snip of the worksheet to the capture stack."},
    {u"tvk.send", u"Send worksheets for a draft",
     u"Sends the report and the snipped worksheets for a draft, then pastes it into {editor}."},
    {u"tvk.repaste", u"Paste the last draft again", u"Pastes the last worksheet draft into {editor} again."},
    {u"tvk.mode", u"Switch study mode", u"Cycles the worksheet mode: ultrasound, bone density, X-ray."},
    {u"tvk.case", u"Velox: grab, send and advance", u"Grabs the worksheet, sends it and moves Velox to the next case."},
    {u"tvk.grab", u"Velox: grab one worksheet page", u"Adds the current Velox worksheet page to the captures."},
    {u"tvk.batch", u"Velox: batch mode on or off", u"Starts or stops working through the Velox list case by case."},
    {u"dict.f13", u"Previous field (Shift+Tab) in {editor}", u"Brings {editor} to the front and sends Shift+Tab."},
    {u"dict.f14", u"Next field (Tab) in {editor}", u"Brings {editor} to the front and sends Tab."},
    {u"dict.f15", u"Sign (F12) in {editor}", u"Brings {editor} to the front and sends F12, which signs the report."},
    {u"dict.f16", u"Start or stop recording (F4)", u"Brings {editor} to the front and sends F4."},
    {u"dict.f17", u"Delete the last word", u"Brings {editor} to the front and sends Ctrl+Backspace."},
    {u"dict.f24", u"End of line in {editor}", u"Brings {editor} to the front and sends End."},
    {u"dict.undo", u"Undo in {editor} from any app",
     u"Ctrl+Z in any window is sent to {editor} ([PowerScribe] CtrlZScope narrows it). In the Hub window it undoes "
     u"there."},
    {u"dict.capslock", u"Tab in {editor} (Caps Lock)",
     u"Caps Lock no longer toggles capitals: it brings {editor} to the front and sends Tab ([PowerScribe] "
     u"CapsLockMode)."},
    {u"dict.f12", u"Sign (F12) in {editor} from any app",
     u"F12 in any window is sent to {editor}, which signs the report. With Ctrl held it signs and advances the PACS."},
    {u"dict.ctrlf12", u"Sign and advance the PACS", u"Signs the report, then moves the PACS to the next case."},
    {u"dict.f18", u"Measure in PACS", u"Sends q (measure) to the PACS."},
    {u"dict.f19", u"Arrow in PACS", u"Sends a (arrow) to the PACS."},
    {u"dict.f21", u"Window preset 1 in PACS", u"Sends 1 to the PACS."},
    {u"dict.f22", u"Window preset 2 in PACS", u"Sends 2 to the PACS."},
    {u"dict.f23", u"Window preset 3 in PACS", u"Sends 3 to the PACS."},
    {u"dict.ctrlk", u"Ctrl+K in PACS from any app", u"Sends Ctrl+K to the PACS window."},
    {u"dict.ctrlaltk", u"Ctrl+Alt+K in PACS from any app", u"Sends Ctrl+Alt+K to the PACS window."},
    {u"epic.f1", u"Epic: open the PDF", u"Closes the Scan window and opens the PDF in Epic Hyperspace."},
    {u"epic.f2", u"Epic: approve", u"Sends Alt+Shift+A (approve) to Epic Hyperspace."},
    {u"epic.search", u"Epic: search the selected text", u"Copies the selected text and searches for it in Epic."},
    {u"login.password", u"Type the site password", u"Types the password of the current site and presses Enter."},
    {u"login.chrome", u"Chrome: QGenda and work tabs", u"Private Chrome window, QGenda login, then the work tabs."},
    {u"login.brave", u"Brave: QGenda and work tabs", u"Private Brave window, QGenda login, then the work tabs."},
    {u"login.edge", u"Edge: QGenda and work tabs", u"Private Edge window, QGenda login, then the work tabs."},
    {u"login.site", u"Switch the password site", u"Cycles through [Sites] Names."},
    {u"util.wininfo", u"Show window info", u"Shows the title, program, process id and class of the window in front."},
    {u"util.topmost", u"Keep window on top (toggle)", u"Keeps the window in front above all others, or stops."},
    {u"util.monitors", u"Turn the monitors off",
     u"Puts the monitors to sleep (replaces Windows' Win+M, minimize all)."},
    {u"util.transparent", u"Make the window see-through", u"Makes the window in front partly transparent."},
    {u"util.opaque", u"Make the window solid again", u"Undoes see-through on the window in front."},
}};

QString editor_name(const core::Config* settings) {
    if (settings == nullptr) {
        return POWERSCRIBE.toString();
    }
    try {
        const QString source = settings->word(u"Dictation", u"Source").toLower();
        if (source == u"foreground" || source == u"custom") {
            return OTHER_EDITOR.toString();
        }
    } catch (const std::exception&) {
        // an unreadable setting reads as the default source
    }
    return POWERSCRIBE.toString();
}

QString fallback_label(QStringView binding_id) {
    const qsizetype dot = binding_id.lastIndexOf(u'.');
    QString tail = binding_id.mid(dot + 1).toString();
    tail.replace(QLatin1Char('_'), QLatin1Char(' '));
    tail = tail.trimmed();
    if (tail.isEmpty()) {
        return binding_id.toString();
    }
    tail[0] = tail[0].toUpper();
    return tail;
}

std::pair<QString, QString> describe(QStringView binding_id, QStringView editor) {
    for (const HotkeyText& row : HOTKEY_TEXT) {
        if (row.id == binding_id) {
            QString label = row.label.toString();
            QString tooltip = row.tooltip.toString();
            label.replace(QStringLiteral("{editor}"), editor.toString());
            tooltip.replace(QStringLiteral("{editor}"), editor.toString());
            return {label, tooltip};
        }
    }
    return {fallback_label(binding_id), QString()};
}

}  // namespace tessal::ui
