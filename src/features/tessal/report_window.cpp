/*
 * Picks the window a draft is copied from and the window the report is pasted into, as the
 * configured mode directs. Both resolvers read the rule afresh from the settings, take the window
 * in front from the query or ask for it, and then try candidates in a fixed order until one
 * passes. Editor windows come from the shared editor targets, while the foreground path applies
 * its own checks. An empty result means no window qualified. The source's kind matters later: the
 * target resolver uses it to decide how the last source may be reused.
 */
#include "features/tessal/report_window.h"

#include "core/config_snapshot.h"
#include "core/windows.h"
#include "powerscribe/editor_target.h"

namespace tessal::features {

namespace {

bool excluded(const std::set<WindowId>& exclude, WindowId hwnd) {
    return exclude.count(hwnd) != 0;
}

// The kind follows the rule's mode, not the window: "custom" gives KIND_CUSTOM, while an editor
// found under "auto" or "powerscribe" gets KIND_POWERSCRIBE.
SourceWindow make(const ps::TargetWindow& editor, const ps::EditorRule& rule) {
    const QString kind = rule.mode == u"custom" ? KIND_CUSTOM : KIND_POWERSCRIBE;
    return {editor.window, kind, editor.process_name, editor.process};
}

std::optional<SourceWindow> foreground_candidate(const core::ConfigSnapshot& settings, core::Windows& windows,
                                                 WindowId fg, const std::set<WindowId>& exclude,
                                                 bool browsers_allowed) {
    if (fg == 0 || excluded(exclude, fg) || !windows.is_window(fg) || windows.is_own_window(fg)) {
        return std::nullopt;
    }
    // Lower-cased because the browser list is in lower case and contains() is case-sensitive:
    // "Chrome.exe" would otherwise slip past the refusal.
    const QString process = windows.window_process_name(fg).toLower();
    if (!browsers_allowed && BROWSER_PROCESSES.contains(process) &&
        !ps::split_list(settings.value(u"Dictation", u"Processes"), true).contains(process)) {
        return std::nullopt;
    }
    return SourceWindow{fg, KIND_FOREGROUND, process, windows.window_pid(fg)};
}

// The editor the window in front belongs to, else the most recently active one.
std::optional<SourceWindow> editor_window(ps::EditorTargets& editors, const ps::EditorRule& rule, WindowId fg,
                                          const std::set<WindowId>& exclude) {
    // The exclusion is tested on the editor window returned, not on fg itself. An excluded front
    // editor doesn't end the search; the candidates below still get their turn.
    if (const auto front = editors.editor_of(fg, rule); front && !excluded(exclude, front->window)) {
        return make(*front, rule);
    }
    for (const ps::TargetWindow& candidate : editors.candidates(rule)) {
        if (!excluded(exclude, candidate.window)) {
            return make(candidate, rule);
        }
    }
    return std::nullopt;
}

}  // namespace

QString source_mode(const core::ConfigSnapshot& settings) {
    return ps::EditorRule::from(settings).mode;
}

QString describe_mode(const core::ConfigSnapshot& settings) {
    const QString mode = source_mode(settings);
    if (mode == u"powerscribe") {
        return QStringLiteral("PowerScribe only");
    }
    if (mode == u"foreground") {
        return QStringLiteral("Foreground window");
    }
    if (mode == u"custom") {
        const QStringList processes = ps::split_list(settings.value(u"Dictation", u"Processes"), true);
        const QStringList fragments = ps::split_list(settings.value(u"Dictation", u"TitleFragments"), true);
        // Title fragments win over processes when both are set: fragments "a" and "b" with process
        // "x.exe" show as "Custom editor (a, b)".
        const QString list = !fragments.isEmpty()   ? fragments.join(QStringLiteral(", "))
                             : !processes.isEmpty() ? processes.join(QStringLiteral(", "))
                                                    : QStringLiteral("not configured");
        return QStringLiteral("Custom editor (%1)").arg(list);
    }
    return QStringLiteral("PowerScribe, else foreground window");
}

std::optional<SourceWindow> resolve_source(const core::ConfigSnapshot& settings, ps::EditorTargets& editors,
                                           const SourceQuery& query) {
    core::Windows& windows = editors.windows().windows();
    const ps::EditorRule rule = ps::EditorRule::from(settings);
    // A supplied 0 is kept, not replaced by a fresh query; foreground_candidate then rejects it.
    const WindowId fg = query.foreground.value_or(windows.foreground());
    if (rule.mode == u"foreground") {
        return foreground_candidate(settings, windows, fg, query.exclude, false);
    }
    if (const auto editor = editor_window(editors, rule, fg, query.exclude)) {
        return editor;
    }
    // "powerscribe" and "custom" stop here, so a missing editor never turns into some unrelated
    // front window.
    if (rule.mode != u"auto" || !query.fallback_foreground) {
        return std::nullopt;
    }
    // A reporting module in a browser tab is a fair source when PowerScribe is absent.
    return foreground_candidate(settings, windows, fg, query.exclude, true);
}

std::optional<SourceWindow> resolve_target(const core::ConfigSnapshot& settings, ps::EditorTargets& editors,
                                           const TargetQuery& query) {
    core::Windows& windows = editors.windows().windows();
    const ps::EditorRule rule = ps::EditorRule::from(settings);
    const WindowId fg = query.foreground.value_or(windows.foreground());
    const auto& last = query.last_source;
    // The last source may have closed or become excluded since the send, so it is checked again
    // before either reuse below.
    const bool last_open = last && last->hwnd != 0 && !excluded(query.exclude, last->hwnd) &&
                           windows.is_window(last->hwnd) && !windows.is_own_window(last->hwnd);
    if (rule.mode != u"foreground") {
        if (const auto front = editors.editor_of(fg, rule); front && !excluded(query.exclude, front->window)) {
            return make(*front, rule);
        }
        // Where the draft came from, while that window is still the editor's.
        if (last_open && last->kind != KIND_FOREGROUND && editors.is_editor(last->hwnd, rule)) {
            // Rebuilt rather than returned as stored: the pid is read again and the kind follows
            // the current mode, which may have changed since the send. The process name is carried
            // over.
            return make(ps::TargetWindow{last->hwnd, windows.window_pid(last->hwnd), last->process}, rule);
        }
        // The front window was already tried above, so 0 is passed in its place and the search
        // moves on to the candidates.
        if (const auto editor = editor_window(editors, rule, 0, query.exclude)) {
            return editor;
        }
        if (rule.mode != u"auto") {
            return std::nullopt;
        }
    }
    // Paste back where the draft came from: a window the send took as the
    // one in front, never one the editor rule would have named.
    if (last_open && last->kind == KIND_FOREGROUND &&
        (rule.mode == u"foreground" || !editors.is_editor(last->hwnd, rule))) {
        // In "auto" this is reached only if the window isn't an editor now; "foreground" mode
        // skips that test.
        return last;
    }
    if (rule.mode == u"auto") {
        // A blind paste into whatever is in front is never right here.
        return std::nullopt;
    }
    // Only "foreground" mode gets this far, and browsers are refused unless listed in the
    // settings, as in resolve_source for that mode.
    return foreground_candidate(settings, windows, fg, query.exclude, false);
}

}  // namespace tessal::features
