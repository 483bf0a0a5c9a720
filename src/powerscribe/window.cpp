/*
 * Turns the two settings that describe PowerScribe into trimmed, lower-case values and decides
 * which window titles and captions may count. The overloads that take stored settings end in the
 * one taking raw optional strings, where a missing key and a blank one are told apart. The process
 * sources are lambdas holding a reference to the windows object, which must outlive them.
 */
#include "powerscribe/window.h"

#include "core/config.h"
#include "core/windows.h"

namespace tessal::ps {

QStringList configured_processes(const std::optional<QString>& setting) {
    if (!setting) {
        return PS_PROCESSES;
    }
    QStringList out;
    // " Foo.exe, ,BAR.EXE" gives foo.exe and bar.exe; a setting of nothing but commas and blanks
    // leaves the list empty and falls back to PS_PROCESSES.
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
        // A missing key must stay nullopt: a blank TitleFragment is a value of its own and does
        // not bring the default back.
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

bool caption_may_name(const QString& process_name, const QStringList& configured, bool own_process) {
    const QString name = process_name.toLower();
    // Tested before the configured list, so listing outlook.exe there does not let its captions
    // count.
    if (own_process || MAIL_PROCESSES.contains(name)) {
        return false;
    }
    return !BROWSER_PROCESSES.contains(name) || configured.contains(name);
}

Product running_product(core::Windows& windows) {
    return ps_product(shared_process_names(windows)());
}

}  // namespace tessal::ps
