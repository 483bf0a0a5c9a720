#include "powerscribe/editor_target.h"

#include "core/config_snapshot.h"
#include "core/windows.h"
#include "powerscribe/window.h"

#include <algorithm>
#include <map>

namespace tessal::ps {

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

QStringList remote_hosts(const core::ConfigSnapshot& settings) {
    QStringList out;
    for (const ViewerLabel& row : VM_CONSOLES) {
        out << QString::fromUtf16(row.exe);
    }
    QString listed = settings.value(u"Dictation", u"RemoteViewers").trimmed();
    if (listed.isEmpty()) {
        listed = core::ConfigSnapshot::shipped_default(u"Dictation", u"RemoteViewers");
    }
    for (const QString& exe : split_list(listed, true)) {
        if (!out.contains(exe)) {
            out << exe;
        }
    }
    return out;
}

namespace {

bool caption_has_any(const QString& caption, const QStringList& fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const QString& f) { return caption.contains(f, Qt::CaseInsensitive); });
}

bool contains(const std::vector<TargetWindow>& list, WindowId window) {
    return std::any_of(list.begin(), list.end(), [&](const TargetWindow& t) { return t.window == window; });
}

}  // namespace

// --- TargetWindows ---

TargetWindows::TargetWindows(core::Windows& windows) : windows_(windows) {}

bool TargetWindows::caption_may_count(WindowId window, const QString& process_name) {
    // Only captions were given: no browser was named as the program's.
    return caption_may_name(process_name, {}, windows_.is_own_window(window));
}

std::optional<TargetWindow> TargetWindows::judge(WindowId window, const WindowRule& rule) {
    if (window == 0 || !windows_.is_window(window)) {
        return std::nullopt;
    }
    const QString process = windows_.window_process_name(window).toLower();
    const QString caption = windows_.window_title(window);
    TargetWindow out{window, windows_.window_pid(window), process, TargetWindow::Found::by_process};
    if (rule.processes.contains(process) && !windows_.is_own_window(window)) {
        if (caption_has_any(caption, rule.titles)) {
            out.found = TargetWindow::Found::by_process_and_caption;
        } else if (rule.caption_required.contains(process)) {
            return std::nullopt;  // another remote program the host draws
        }
        return out;
    }
    if (rule.titles_anywhere && caption_has_any(caption, rule.titles) && caption_may_count(window, process)) {
        out.found = TargetWindow::Found::by_caption_only;
        return out;
    }
    return std::nullopt;
}

bool TargetWindows::message_box_in_front(platform::ProcessId process) {
    const WindowId front = windows_.foreground();
    return process != 0 && front != 0 && windows_.window_pid(front) == process &&
           windows_.window_class(front) == u"#32770";
}

std::optional<TargetWindow> TargetWindows::in_front(const WindowRule& rule) {
    return judge(windows_.foreground(), rule);
}

std::vector<TargetWindow> TargetWindows::candidates(const WindowRule& rule) {
    std::map<QString, std::vector<TargetWindow>> all;
    std::map<QString, std::vector<TargetWindow>> unowned;
    std::vector<TargetWindow> caption_only;
    std::vector<TargetWindow> caption_only_owned;
    for (const auto& entry : windows_.enum_windows()) {
        const auto judged = judge(entry.hwnd, rule);
        // A message box is never the window a key is for.
        if (!judged || windows_.window_class(entry.hwnd) == u"#32770") {
            continue;
        }
        if (judged->caption_only()) {
            const bool owned = rule.skip_owned && windows_.window_owner(entry.hwnd) != 0;
            (owned ? caption_only_owned : caption_only).push_back(*judged);
            continue;
        }
        all[judged->process_name].push_back(*judged);
        if (rule.skip_owned && windows_.window_owner(entry.hwnd) == 0) {
            unowned[judged->process_name].push_back(*judged);
        }
    }
    // Its first window may be one that will not come to the front (a second
    // monitor's, a window closing), or another program a remote-app host
    // draws: a window carrying a fragment goes first.
    std::vector<TargetWindow> captioned;
    std::vector<TargetWindow> others;
    QStringList listed;
    for (const QString& process : rule.processes) {
        if (listed.contains(process)) {
            continue;
        }
        listed << process;
        const auto& windows = rule.skip_owned && !unowned[process].empty() ? unowned[process] : all[process];
        for (const TargetWindow& w : windows) {
            (w.found == TargetWindow::Found::by_process_and_caption ? captioned : others).push_back(w);
        }
    }
    captioned.insert(captioned.end(), others.begin(), others.end());
    captioned.insert(captioned.end(), caption_only.begin(), caption_only.end());
    captioned.insert(captioned.end(), caption_only_owned.begin(), caption_only_owned.end());
    return captioned;
}

// --- EditorRule ---

EditorRule EditorRule::from(const core::ConfigSnapshot& settings) {
    EditorRule rule;
    rule.mode = settings.word(u"Dictation", u"Source").toLower();
    if (rule.mode != u"powerscribe" && rule.mode != u"foreground" && rule.mode != u"custom") {
        rule.mode = QStringLiteral("auto");
    }
    rule.windows.processes = PsWindowSettings::from(settings).processes;
    rule.windows.titles = PS_TITLE_FALLBACKS;
    if (rule.mode == u"custom") {
        const QStringList processes = split_list(settings.value(u"Dictation", u"Processes"), true);
        const QStringList titles = split_list(settings.value(u"Dictation", u"TitleFragments"), false);
        if (!processes.isEmpty()) {
            rule.windows.processes = processes;
        }
        if (!titles.isEmpty()) {
            rule.windows.titles = titles;
        }
        // Fragments without processes are all the user said about the editor.
        rule.windows.titles_anywhere = processes.isEmpty() && !titles.isEmpty();
    }
    // A custom editor given by its processes alone has no caption to name it by.
    const bool captioned =
        rule.mode != u"custom" || !split_list(settings.value(u"Dictation", u"TitleFragments"), false).isEmpty();
    if (captioned) {
        rule.windows.caption_required = remote_hosts(settings);
    }
    if (rule.is_powerscribe()) {
        // A remote-app host draws PowerScribe's windows at a remote site: those
        // of its windows whose caption names PowerScribe.
        for (const QString& host : rule.windows.caption_required) {
            if (!rule.windows.processes.contains(host)) {
                rule.windows.processes << host;
            }
        }
    }
    return rule;
}

// --- EditorTargets ---

QString dialog_words(const EditorRule& rule) {
    return (rule.is_powerscribe() ? QStringLiteral("PowerScribe") : QStringLiteral("The report editor")) +
           QStringLiteral(" shows a dialog; close it and press again");
}

EditorTargets::EditorTargets(core::Windows& windows) : targets_(windows) {}

namespace {

// A window of the editor that is not a report: owned by another (a spelling
// window, a "report modified" box, whatever its class) or a system message box.
bool is_dialog(core::Windows& windows, WindowId window) {
    return windows.window_owner(window) != 0 || windows.window_class(window) == u"#32770";
}

}  // namespace

std::optional<TargetWindow> EditorTargets::editor_of(WindowId window, const EditorRule& rule) {
    core::Windows& windows = targets_.windows();
    if (rule.mode == u"foreground") {
        if (window == 0 || !windows.is_window(window) || windows.is_own_window(window)) {
            return std::nullopt;
        }
        return TargetWindow{window, windows.window_pid(window), windows.window_process_name(window).toLower(),
                            TargetWindow::Found::foreground};
    }
    const auto judged = targets_.judge(window, rule.windows);
    if (!judged) {
        return std::nullopt;
    }
    if (!is_dialog(windows, window)) {
        return judged;
    }
    // A dialog in front: the user works in the editor it belongs to.
    for (const TargetWindow& w : targets_.candidates(rule.windows)) {
        if (w.process == judged->process && !is_dialog(windows, w.window)) {
            return w;
        }
    }
    return std::nullopt;
}

std::optional<TargetWindow> EditorTargets::in_front(const EditorRule& rule) {
    return editor_of(targets_.windows().foreground(), rule);
}

std::vector<TargetWindow> EditorTargets::candidates(const EditorRule& rule) {
    if (rule.mode == u"foreground") {
        const auto front = in_front(rule);
        return front ? std::vector<TargetWindow>{*front} : std::vector<TargetWindow>{};
    }
    core::Windows& windows = targets_.windows();
    std::vector<TargetWindow> out;
    if (const auto front = in_front(rule)) {
        out.push_back(*front);
    }
    // z-order is the order the user last worked in them: the most recently
    // active first, never the order the settings list the products in.
    std::vector<TargetWindow> open;
    std::vector<TargetWindow> minimised;
    for (const TargetWindow& w : targets_.candidates(rule.windows)) {
        if (contains(out, w.window) || is_dialog(windows, w.window)) {
            continue;
        }
        (windows.is_iconic(w.window) ? minimised : open).push_back(w);
    }
    const auto ranked = [&](std::vector<TargetWindow>& list) {
        std::map<WindowId, std::size_t> z;
        std::size_t i = 0;
        for (const auto& entry : windows.enum_windows()) {
            z.emplace(entry.hwnd, i++);
        }
        // Within one program, its report before its other screens, and a window
        // carrying a caption fragment before the others: its first window may
        // be one that will not come to the front.
        std::stable_sort(list.begin(), list.end(), [&](const TargetWindow& a, const TargetWindow& b) {
            if (a.caption_only() != b.caption_only()) {
                return !a.caption_only();
            }
            if (a.process == b.process) {
                // Its speech menu or worklist above the report is not the report.
                const bool a_other = is_non_editor_title(windows.window_title(a.window));
                if (a_other != is_non_editor_title(windows.window_title(b.window))) {
                    return !a_other;
                }
                if ((a.found == TargetWindow::Found::by_process_and_caption) !=
                    (b.found == TargetWindow::Found::by_process_and_caption)) {
                    return a.found == TargetWindow::Found::by_process_and_caption;
                }
            }
            return z[a.window] < z[b.window];
        });
    };
    ranked(open);
    out.insert(out.end(), open.begin(), open.end());
    if (out.empty()) {
        ranked(minimised);
        out.insert(out.end(), minimised.begin(), minimised.end());
    }
    return out;
}

std::optional<TargetWindow> EditorTargets::find(const EditorRule& rule) {
    auto all = candidates(rule);
    return all.empty() ? std::nullopt : std::optional<TargetWindow>(all.front());
}

bool EditorTargets::is_editor(WindowId window, const EditorRule& rule) {
    if (rule.mode == u"foreground") {
        return window != 0 && !targets_.windows().is_own_window(window);
    }
    return targets_.judge(window, rule.windows).has_value() && !is_dialog(targets_.windows(), window);
}

bool EditorTargets::dialog_of(platform::ProcessId process) {
    if (process == 0) {
        return false;
    }
    core::Windows& windows = targets_.windows();
    for (const auto& entry : windows.enum_windows()) {
        if (windows.window_pid(entry.hwnd) == process && windows.is_window_visible(entry.hwnd) &&
            is_dialog(windows, entry.hwnd)) {
            return true;
        }
    }
    return false;
}

bool EditorTargets::dialog_over(const TargetWindow& editor, const EditorRule& rule) {
    return rule.mode != u"foreground" && dialog_of(editor.process);
}

}  // namespace tessal::ps
