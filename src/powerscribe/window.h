#pragma once

#include "platform/types.h"
#include "powerscribe/process_source.h"  // ProcessNames
#include "powerscribe/ps_event.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <set>

namespace tessal::platform {
class Os;
}

namespace tessal::core {
class Config;
class ConfigSnapshot;
class Windows;
}

namespace tessal::ps {

using platform::WindowId;

// The PowerScribe executables the lookup knows without being told.
inline const QStringList PS_PROCESSES{
    QStringLiteral("nuance.powerscribe360.exe"),
    QStringLiteral("nuance.psone.exe"),
    QStringLiteral("nuance.nms.ui.exe"),
};

// Any web page can put "PowerScribe" in its title, and the paste-back pastes into
// whatever the lookup returns: a browser's title match never counts unless the
// user lists that browser among the PowerScribe processes.
inline const QStringList BROWSER_PROCESSES{
    QStringLiteral("arc.exe"),      QStringLiteral("brave.exe"),    QStringLiteral("opera.exe"),
    QStringLiteral("chrome.exe"),   QStringLiteral("msedge.exe"),   QStringLiteral("firefox.exe"),
    QStringLiteral("thorium.exe"),  QStringLiteral("vivaldi.exe"),  QStringLiteral("chromium.exe"),
    QStringLiteral("iexplore.exe"), QStringLiteral("waterfox.exe"), QStringLiteral("librewolf.exe"),
};

// Mail clients: a message's subject can name any program, so a caption match
// in one never makes it that program.
inline const QStringList MAIL_PROCESSES{
    QStringLiteral("outlook.exe"),     QStringLiteral("olk.exe"),     QStringLiteral("hxoutlook.exe"),
    QStringLiteral("thunderbird.exe"), QStringLiteral("winmail.exe"), QStringLiteral("em client.exe"),
    QStringLiteral("mailclient.exe"),
};

// Whether a caption naming a program may make a window of this process that
// program: never a mail client's or this program's own, nor a browser's
// unless the user listed that browser among the program's processes.
bool caption_may_name(const QString& process_name, const QStringList& configured, bool own_process);

// Title words of PowerScribe screens that are not the report editor (lower case,
// matched as substrings).
inline const QStringList NON_EDITOR_TITLES{
    QStringLiteral("worklist"), QStringLiteral("peer review"), QStringLiteral("sign report"),
    QStringLiteral("discard"),  QStringLiteral("settings"),    QStringLiteral("preferences"),
    QStringLiteral("login"),    QStringLiteral("explorer"),    QStringLiteral("what you can say"),
    QStringLiteral("speech menu"),
};

inline const QString DEFAULT_TITLE_FRAGMENT = QStringLiteral("PowerScribe");

// [PowerScribe] Processes as read (nothing when the key is missing): split at
// commas, stripped, lower-cased, blanks dropped; empty gives PS_PROCESSES.
QStringList configured_processes(const std::optional<QString>& setting);
// [PowerScribe] TitleFragment as read (nothing when missing: "PowerScribe"),
// stripped and lower-cased. Blank switches the title match off.
QString title_fragment(const std::optional<QString>& setting);

// What the lookup reads from the settings, already cleaned.
struct PsWindowSettings {
    QStringList processes = PS_PROCESSES;
    QString fragment = QStringLiteral("powerscribe");

    static PsWindowSettings from(const std::optional<QString>& processes_setting,
                                 const std::optional<QString>& fragment_setting);
    // [PowerScribe] Processes and TitleFragment of the current settings.
    static PsWindowSettings from(const core::Config& settings);
    static PsWindowSettings from(const core::ConfigSnapshot& settings);
};

bool is_non_editor_title(QStringView title);

// The shared process-name snapshot (cached for 1.5 s) as a process-name source.
ProcessNames shared_process_names(core::Windows& windows);
// This session's processes from the same snapshot.
ProcessTable shared_process_table(core::Windows& windows);

// ps_product of the shared process snapshot.
Product running_product(core::Windows& windows);

}  // namespace tessal::ps
