#include "powerscribe/window.h"

#include "core/config.h"
#include "core/windows.h"
#include "platform/os.h"
#include "platform/processes.h"

namespace tessal::ps {

namespace {

// The title test every step of the lookup shares: blank fragments match nothing.
bool title_names_ps(const QString& title, const QString& fragment) {
    return !fragment.isEmpty() && title.toLower().contains(fragment);
}

}  // namespace

QStringList configured_processes(const std::optional<QString>& setting) {
    if (!setting) {
        return PS_PROCESSES;
    }
    QStringList out;
    for (const QString& piece : setting->split(u',')) {
        const QString name = piece.trimmed().toLower();
        if (!name.isEmpty()) {
            out.append(name);
        }
    }
    return out.isEmpty() ? PS_PROCESSES : out;
}

QString title_fragment(const std::optional<QString>& setting) {
    return setting.value_or(DEFAULT_TITLE_FRAGMENT).trimmed().toLower();
}

PsWindowSettings PsWindowSettings::from(const std::optional<QString>& processes_setting,
                                        const std::optional<QString>& fragment_setting) {
    return {configured_processes(processes_setting), title_fragment(fragment_setting)};
}

PsWindowSettings PsWindowSettings::from(const core::Config& settings) {
    return from(*settings.snapshot());
}

PsWindowSettings PsWindowSettings::from(const core::ConfigSnapshot& settings) {
    const auto read = [&settings](const char16_t* key) -> std::optional<QString> {
        if (!settings.has(u"PowerScribe", key)) {
            return std::nullopt;
        }
        return settings.get(u"PowerScribe", key);
    };
    return from(read(u"Processes"), read(u"TitleFragment"));
}

bool is_non_editor_title(QStringView title) {
    const QString lower = title.toString().toLower();
    for (const QString& word : NON_EDITOR_TITLES) {
        if (lower.contains(word)) {
            return true;
        }
    }
    return false;
}

ProcessNames shared_process_names(core::Windows& windows) {
    return [&windows] { return windows.running_process_names_cached(1.5); };
}

ProcessTable shared_process_table(core::Windows& windows) {
    return [&windows] { return running_processes(windows.session_processes(1.5)); };
}

PsWindowLookup::PsWindowLookup(platform::Os& os, core::Windows& windows) : os_(os), windows_(windows) {}

bool caption_may_name(const QString& process_name, const QStringList& configured, bool own_process) {
    const QString name = process_name.toLower();
    if (own_process || MAIL_PROCESSES.contains(name)) {
        return false;
    }
    return !BROWSER_PROCESSES.contains(name) || configured.contains(name);
}

bool PsWindowLookup::title_match_allowed(WindowId window, const QStringList& configured,
                                         const std::optional<QString>& process_name) {
    const QString name = process_name ? process_name->toLower() : windows_.window_process_name(window);
    const platform::ProcessId pid = windows_.window_pid(window);
    return caption_may_name(name, configured, pid != 0 && pid == os_.processes().current_process_id());
}

bool PsWindowLookup::still_valid(WindowId window, const PsWindowSettings& settings) {
    if (!windows_.is_window(window)) {
        return false;
    }
    const QString title = windows_.window_title(window);
    if (is_non_editor_title(title)) {
        return false;
    }
    if (title_names_ps(title, settings.fragment)) {
        return title_match_allowed(window, settings.processes);
    }
    return !title.isEmpty() && settings.processes.contains(windows_.window_process_name(window));
}

std::optional<WindowId> PsWindowLookup::find_ps_window(const PsWindowSettings& settings) {
    const WindowId cached = last_hit();
    if (cached != 0 && still_valid(cached, settings)) {
        return cached;
    }
    WindowId title_fallback = 0;
    WindowId process_fallback = 0;
    for (const auto& [hwnd, title] : windows_.enum_windows()) {
        if (title_names_ps(title, settings.fragment)) {
            const QString process = windows_.window_process_name(hwnd);
            if (!title_match_allowed(hwnd, settings.processes, process)) {
                continue;
            }
            // The main window beats the speech menu, the "What You Can Say" list
            // and the explorer windows that carry the product name too.
            if (!is_non_editor_title(title) && windows_.window_owner(hwnd) == 0) {
                last_hit_.store(hwnd, std::memory_order_relaxed);
                return hwnd;
            }
            if (title_fallback == 0) {
                title_fallback = hwnd;
            }
        } else if (process_fallback == 0 && settings.processes.contains(windows_.window_process_name(hwnd))) {
            process_fallback = hwnd;
        }
    }
    const WindowId answer = title_fallback != 0 ? title_fallback : process_fallback;
    last_hit_.store(answer, std::memory_order_relaxed);
    return answer != 0 ? std::optional<WindowId>(answer) : std::nullopt;
}

std::optional<WindowId> PsWindowLookup::find_ps_dialog(const PsWindowSettings& settings) {
    for (const auto& [hwnd, title] : windows_.enum_windows()) {
        if (windows_.window_class(hwnd) != u"#32770") {
            continue;
        }
        const QString process = windows_.window_process_name(hwnd);
        if (settings.processes.contains(process) ||
            (title_names_ps(title, settings.fragment) && title_match_allowed(hwnd, settings.processes, process))) {
            return hwnd;
        }
    }
    return std::nullopt;
}

Product PsWindowLookup::running_product() {
    return ps_product(shared_process_names(windows_)());
}

}  // namespace tessal::ps
