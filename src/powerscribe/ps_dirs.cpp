#include "powerscribe/ps_dirs.h"

#include "platform/environment.h"

#include <QDir>

namespace tessal::ps {

namespace {

QString under(const QString& base, const QString& relative) {
    return QDir::cleanPath(base + u'/' + relative);
}

QString setting_or(const QString& setting, const QString& fallback) {
    const QString path = setting_path(setting);
    return path.isEmpty() ? fallback : path;
}

}  // namespace

QString local_appdata_base(const platform::Environment& env) {
    const auto value = env.variable(u"LOCALAPPDATA");
    const QString base = value ? QString::fromStdU16String(*value).trimmed() : QString();
    return setting_path(base.isEmpty() ? QString::fromStdU16String(env.home_dir()) : base);
}

QString setting_path(const QString& setting) {
    QString path = setting.trimmed();
    if (path.isEmpty()) {
        return {};
    }
    path.replace(u'\\', u'/');
    return QDir::cleanPath(path);
}

PsDirs default_dirs(const platform::Environment& env, const PsDirSettings& settings) {
    const QString nuance = under(local_appdata_base(env), QStringLiteral("Nuance"));
    return {
        setting_or(settings.app_log_dir, under(nuance, QStringLiteral("PowerScribe360/Logs/App"))),
        setting_or(settings.pacs_log_dir, under(nuance, QStringLiteral("PowerScribe360/Logs/PACS"))),
        setting_or(settings.psone_log_dir, under(nuance, QStringLiteral("PowerScribeOne/Logs/PACS"))),
        setting_or(settings.status_file, QStringLiteral("C:/Nuance/Agfa/status.xml")),
        under(nuance, QStringLiteral("PowerScribe360/Logs/ShutDownLog.txt")),
    };
}

}  // namespace tessal::ps
