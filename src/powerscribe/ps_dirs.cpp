#include "powerscribe/ps_dirs.h"

#include "core/config.h"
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
    // A network path keeps its leading pair of separators.
    if (path.startsWith(QStringLiteral("//"))) {
        return u'/' + QDir::cleanPath(path.mid(1));
    }
    return QDir::cleanPath(path);
}

PsDirSettings PsDirSettings::from(const core::Config& settings) {
    return {
        settings.get(u"PowerScribe", u"AppLogDir"),
        settings.get(u"PowerScribe", u"PacsLogDir"),
        settings.get(u"PowerScribe", u"PsOneLogDir"),
        settings.get(u"PACS", u"StatusFile"),
    };
}

PsDirs default_dirs(const platform::Environment& env, const core::Config& settings) {
    return default_dirs(env, PsDirSettings::from(settings));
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
