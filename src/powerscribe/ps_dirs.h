#pragma once

#include <QString>

namespace tessal::platform {
class Environment;
}

namespace tessal::core {
class Config;
}

namespace tessal::ps {

// Where PowerScribe writes what the watcher reads.
struct PsDirs {
    QString applog;    // PowerScribe 360's App logs
    QString pacs;      // PowerScribe 360's PACS connector logs (RadWhereCOM, PowerScribeXML)
    QString psone;     // PowerScribe One's PACS connector logs
    QString status;    // the XML integration's status file
    QString shutdown;  // ShutDownLog.txt, rewritten when PowerScribe 360 exits

    friend bool operator==(const PsDirs&, const PsDirs&) = default;
};

// The settings that move them: [PowerScribe] AppLogDir, PacsLogDir, PsOneLogDir
// and [PACS] StatusFile. Blank means the default.
struct PsDirSettings {
    QString app_log_dir;
    QString pacs_log_dir;
    QString psone_log_dir;
    QString status_file;

    static PsDirSettings from(const core::Config& settings);
};

// The LOCALAPPDATA folder; the user's home folder when it is unset or blank.
QString local_appdata_base(const platform::Environment& env);

// A folder or file as the user wrote it in the settings (Windows separators
// allowed), in the program's path form.
QString setting_path(const QString& setting);

PsDirs default_dirs(const platform::Environment& env, const PsDirSettings& settings);
PsDirs default_dirs(const platform::Environment& env, const core::Config& settings);

}  // namespace tessal::ps
