#include "features/tessal/report_window.h"

#include "core/config_snapshot.h"
#include "core/windows.h"
#include "powerscribe/window.h"

namespace tessal::features {

namespace {

constexpr char16_t kSection[] = u"Dictation";

QStringList lower_items(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(u',')) {
        const QString item = piece.trimmed().toLower();
        if (!item.isEmpty()) {
            out.append(item);
        }
    }
    return out;
}

bool excluded(const std::set<WindowId>& exclude, WindowId hwnd) {
    return exclude.count(hwnd) != 0;
}

std::optional<WindowId> find_ps(const PsFinder& finder, const core::ConfigSnapshot& settings) {
    if (!finder) {
        return std::nullopt;
    }
    try {
        const auto found = finder(settings);
        return found && *found != 0 ? found : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

SourceWindow make(core::Windows& windows, WindowId hwnd, const QString& kind) {
    return {hwnd, kind, windows.window_process_name(hwnd)};
}

std::optional<SourceWindow> foreground_candidate(const core::ConfigSnapshot& settings, core::Windows& windows,
                                                 WindowId fg, const std::set<WindowId>& exclude,
                                                 bool browsers_allowed) {
    if (fg == 0 || excluded(exclude, fg) || !windows.is_window(fg) || windows.is_own_window(fg)) {
        return std::nullopt;
    }
    const QString process = windows.window_process_name(fg);
    if (!browsers_allowed && BROWSER_PROCESSES.contains(process) &&
        !custom_targets(settings).first.contains(process)) {
        return std::nullopt;
    }
    return SourceWindow{fg, KIND_FOREGROUND, process};
}

std::optional<SourceWindow> custom_window(const core::ConfigSnapshot& settings, core::Windows& windows, WindowId fg,
                                          const std::set<WindowId>& exclude) {
    if (fg != 0 && !excluded(exclude, fg) && matches_custom(settings, windows, fg)) {
        return make(windows, fg, KIND_CUSTOM);
    }
    if (const auto found = find_custom_window(settings, windows, exclude)) {
        return make(windows, *found, KIND_CUSTOM);
    }
    return std::nullopt;
}

}  // namespace

PsFinder ps_finder(ps::PsWindowLookup& lookup) {
    return [&lookup](const core::ConfigSnapshot& settings) {
        return lookup.find_ps_window(ps::PsWindowSettings::from(settings));
    };
}

QString source_mode(const core::ConfigSnapshot& settings) {
    const QString mode = settings.word(kSection, u"Source").toLower();
    return MODES.contains(mode) ? mode : QStringLiteral("auto");
}

std::pair<QStringList, QStringList> custom_targets(const core::ConfigSnapshot& settings) {
    return {lower_items(settings.value(kSection, u"Processes")),
            lower_items(settings.value(kSection, u"TitleFragments"))};
}

bool is_powerscribe_window(const core::ConfigSnapshot& settings, core::Windows& windows, WindowId hwnd) {
    if (hwnd == 0) {
        return false;
    }
    const QString process = windows.window_process_name(hwnd);
    if (ps::PS_PROCESSES.contains(process)) {
        return true;
    }
    const ps::PsWindowSettings lookup = ps::PsWindowSettings::from(settings);
    if (!process.isEmpty() && lookup.processes.contains(process)) {
        return true;
    }
    if (lookup.fragment.isEmpty() || !windows.window_title(hwnd).toLower().contains(lookup.fragment)) {
        return false;
    }
    return ps::caption_may_name(process, lookup.processes, windows.is_own_window(hwnd));
}

bool matches_custom(const core::ConfigSnapshot& settings, core::Windows& windows, WindowId hwnd) {
    const auto [processes, fragments] = custom_targets(settings);
    if (hwnd == 0 || (processes.isEmpty() && fragments.isEmpty()) || windows.is_own_window(hwnd)) {
        return false;
    }
    const QString process = windows.window_process_name(hwnd);
    if (processes.contains(process)) {
        return true;
    }
    if (!ps::caption_may_name(process, processes, false)) {
        return false;  // an e-mail or a web page naming the editor is not the editor
    }
    const QString title = windows.window_title(hwnd).toLower();
    for (const QString& fragment : fragments) {
        if (title.contains(fragment)) {
            return true;
        }
    }
    return false;
}

std::optional<WindowId> find_custom_window(const core::ConfigSnapshot& settings, core::Windows& windows,
                                           const std::set<WindowId>& exclude) {
    const auto [processes, fragments] = custom_targets(settings);
    if (processes.isEmpty() && fragments.isEmpty()) {
        return std::nullopt;
    }
    const core::WindowList walk = windows.list_windows();
    if (walk.error) {
        return std::nullopt;
    }
    // A fragment such as "report" also matches the Tessal AI page's title, so
    // excluded windows are passed over rather than ending the search.
    std::optional<WindowId> by_process;
    for (const auto& [hwnd, title] : walk.windows) {
        if (excluded(exclude, hwnd) || windows.is_own_window(hwnd)) {
            continue;
        }
        const QString lower = title.toLower();
        const bool may_name = ps::caption_may_name(windows.window_process_name(hwnd), processes, false);
        for (const QString& fragment : may_name ? fragments : QStringList()) {
            if (lower.contains(fragment)) {
                return hwnd;
            }
        }
        if (!by_process && !title.trimmed().isEmpty() && processes.contains(windows.window_process_name(hwnd))) {
            by_process = hwnd;
        }
    }
    return by_process;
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
        const auto [processes, fragments] = custom_targets(settings);
        const QString list = !fragments.isEmpty()   ? fragments.join(QStringLiteral(", "))
                             : !processes.isEmpty() ? processes.join(QStringLiteral(", "))
                                                    : QStringLiteral("not configured");
        return QStringLiteral("Custom editor (%1)").arg(list);
    }
    return QStringLiteral("PowerScribe, else foreground window");
}

std::optional<SourceWindow> resolve_source(const core::ConfigSnapshot& settings, core::Windows& windows,
                                           const PsFinder& finder, const SourceQuery& query) {
    const QString mode = source_mode(settings);
    const WindowId fg = query.foreground.value_or(windows.foreground());
    if (mode == u"foreground") {
        return foreground_candidate(settings, windows, fg, query.exclude, false);
    }
    if (mode == u"custom") {
        return custom_window(settings, windows, fg, query.exclude);
    }
    const auto found = find_ps(finder, settings);
    // A second PowerScribe window in front (a dialog of its report, another
    // screen) wins over the one the lookup remembers.
    if (fg != 0 && !excluded(query.exclude, fg) && !windows.is_own_window(fg) &&
        (fg == found || is_powerscribe_window(settings, windows, fg))) {
        return make(windows, fg, KIND_POWERSCRIBE);
    }
    if (found && !excluded(query.exclude, *found) && !windows.is_own_window(*found)) {
        return make(windows, *found, KIND_POWERSCRIBE);
    }
    if (mode == u"powerscribe" || !query.fallback_foreground) {
        return std::nullopt;
    }
    // A reporting module in a browser tab is a fair source when PowerScribe is absent.
    return foreground_candidate(settings, windows, fg, query.exclude, true);
}

std::optional<SourceWindow> resolve_target(const core::ConfigSnapshot& settings, core::Windows& windows,
                                           const PsFinder& finder, const TargetQuery& query) {
    const QString mode = source_mode(settings);
    if (mode == u"auto" || mode == u"powerscribe") {
        const auto found = find_ps(finder, settings);
        if (found && !excluded(query.exclude, *found) && !windows.is_own_window(*found)) {
            return make(windows, *found, KIND_POWERSCRIBE);
        }
        if (mode == u"powerscribe") {
            return std::nullopt;
        }
    }
    const WindowId fg = query.foreground.value_or(mode == u"auto" ? 0 : windows.foreground());
    if (mode == u"custom") {
        return custom_window(settings, windows, fg, query.exclude);
    }
    // Paste back where the draft came from.
    if (const auto& last = query.last_source; last && last->hwnd != 0 && !excluded(query.exclude, last->hwnd) &&
                                              windows.is_window(last->hwnd) && !windows.is_own_window(last->hwnd) &&
                                              !last->is_powerscribe() &&
                                              !is_powerscribe_window(settings, windows, last->hwnd)) {
        return last;
    }
    if (mode == u"auto") {
        // A blind paste into whatever is in front is never right here.
        return std::nullopt;
    }
    return foreground_candidate(settings, windows, fg, query.exclude, false);
}

}  // namespace tessal::features
