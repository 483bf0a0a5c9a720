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
        }
        return out;
    }
    if (rule.titles_anywhere && caption_has_any(caption, rule.titles) && caption_may_count(window, process)) {
        out.found = TargetWindow::Found::by_caption_only;
        return out;
    }
    return std::nullopt;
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
        if (!judged) {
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
    return rule;
}

// --- EditorTargets ---

EditorTargets::EditorTargets(core::Windows& windows) : targets_(windows) {}

std::optional<TargetWindow> EditorTargets::in_front(const EditorRule& rule) {
    if (rule.mode == u"foreground") {
        core::Windows& windows = targets_.windows();
        const WindowId front = windows.foreground();
        if (front == 0 || windows.is_own_window(front)) {
            return std::nullopt;
        }
        return TargetWindow{front, windows.window_pid(front), windows.window_process_name(front).toLower(),
                            TargetWindow::Found::foreground};
    }
    return targets_.in_front(rule.windows);
}

std::vector<TargetWindow> EditorTargets::candidates(const EditorRule& rule) {
    if (rule.mode == u"foreground") {
        const auto front = in_front(rule);
        return front ? std::vector<TargetWindow>{*front} : std::vector<TargetWindow>{};
    }
    std::vector<TargetWindow> out;
    if (const auto front = in_front(rule)) {
        out.push_back(*front);
    }
    for (const TargetWindow& w : targets_.candidates(rule.windows)) {
        if (!contains(out, w.window)) {
            out.push_back(w);
        }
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
    return targets_.judge(window, rule.windows).has_value();
}

bool EditorTargets::dialog_of(platform::ProcessId process) {
    if (process == 0) {
        return false;
    }
    core::Windows& windows = targets_.windows();
    for (const auto& entry : windows.enum_windows()) {
        if (windows.window_pid(entry.hwnd) == process && windows.window_class(entry.hwnd) == u"#32770") {
            return true;
        }
    }
    return false;
}

}  // namespace tessal::ps
