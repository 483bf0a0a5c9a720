#pragma once

#include "platform/types.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <utility>

namespace tessal::core {
class ConfigSnapshot;
class Windows;
}  // namespace tessal::core

namespace tessal::ps {
class EditorTargets;
}

namespace tessal::features {

using platform::WindowId;

// Which window a transfer copies the draft from (the source) and pastes the
// polished report into (the target), for PowerScribe and for any other
// reporting program, chosen by [Dictation] Source. The kind tells the
// pipelines whether the PowerScribe-only steps apply. Never a source: the
// Tessal AI browser window (passed in as excluded) and this program's own
// windows.

inline const QString KIND_POWERSCRIBE = QStringLiteral("powerscribe");
inline const QString KIND_FOREGROUND = QStringLiteral("foreground");
inline const QString KIND_CUSTOM = QStringLiteral("custom");

inline const QStringList MODES{QStringLiteral("auto"), QStringLiteral("powerscribe"), QStringLiteral("foreground"),
                               QStringLiteral("custom")};

// Browsers the foreground rule refuses unless [Dictation] Processes lists
// them: the window in front is rarely the report when it is one of these.
inline const QStringList BROWSER_PROCESSES{QStringLiteral("brave.exe"),  QStringLiteral("opera.exe"),
                                           QStringLiteral("chrome.exe"), QStringLiteral("msedge.exe"),
                                           QStringLiteral("firefox.exe"), QStringLiteral("vivaldi.exe")};

struct SourceWindow {
    WindowId hwnd = 0;
    QString kind;
    QString process{};  // lower-case executable name
    platform::ProcessId pid = 0;

    bool is_powerscribe() const { return kind == KIND_POWERSCRIBE; }
    friend bool operator==(const SourceWindow&, const SourceWindow&) = default;
};

// [Dictation] Source in lower case; blank or unknown: "auto".
QString source_mode(const core::ConfigSnapshot& settings);
QString describe_mode(const core::ConfigSnapshot& settings);

struct SourceQuery {
    std::set<WindowId> exclude{};
    // The window in front when the hotkey was pressed; nothing: ask now.
    std::optional<WindowId> foreground{};
    bool fallback_foreground = true;
};
// The editor the user works in: the one in front at the press, else the most
// recently active; the window in front when no editor runs and the settings
// allow it. Asks the one editor target the keys ask.
std::optional<SourceWindow> resolve_source(const core::ConfigSnapshot& settings, ps::EditorTargets& editors,
                                           const SourceQuery& query = {});

struct TargetQuery {
    std::set<WindowId> exclude{};
    std::optional<SourceWindow> last_source{};
    std::optional<WindowId> foreground{};
};
// The editor the user works in: the one in front, else the one the last send
// came from while it is still an editor window, else the most recently active.
std::optional<SourceWindow> resolve_target(const core::ConfigSnapshot& settings, ps::EditorTargets& editors,
                                           const TargetQuery& query = {});

}  // namespace tessal::features
