#include "core/paths.h"

#include "core/app_info.h"
#include "core/build_tree.h"
#include "core/edition.h"
#include "platform/environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace tessal::core {

namespace {

QString to_path(const std::u16string& native) {
    if (native.empty()) {
        return {};
    }
    return QDir::cleanPath(QDir::fromNativeSeparators(QString::fromStdU16String(native)));
}

// The variable stripped; empty when unset or blank.
QString stripped_variable(const platform::Environment& env, std::u16string_view name) {
    const auto value = env.variable(name);
    return value ? QString::fromStdU16String(*value).trimmed() : QString();
}

QString real_or_clean(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool lies_under(const QString& path, const QString& folder) {
    const QString p = real_or_clean(path);
    const QString f = real_or_clean(folder);
    return p.compare(f, Qt::CaseInsensitive) == 0 || p.startsWith(f + u'/', Qt::CaseInsensitive);
}

QString in_folder(const QString& folder, const QString& name) {
    return folder + u'/' + name;
}

QString created(const QString& folder) {
    QDir().mkpath(folder);
    return folder;
}

// Copies one file's bytes to a destination that must not exist yet.
bool copy_new_file(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    const bool written = out.write(bytes) == bytes.size();
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        out.remove();
        return false;
    }
    return true;
}

}  // namespace

bool is_frozen(const platform::Environment& env) {
    const BuildTree tree = build_tree();
    if (!tree.binary_dir) {
        return true;
    }
    const QString exe = to_path(env.executable_path());
    if (exe.isEmpty()) {
        return false;
    }
    return !lies_under(QFileInfo(exe).absolutePath(), QString::fromUtf16(tree.binary_dir));
}

QString app_dir(const platform::Environment& env) {
    if (is_frozen(env)) {
        return QFileInfo(to_path(env.executable_path())).absolutePath();
    }
    return QDir::cleanPath(QString::fromUtf16(build_tree().source_dir));
}

QString config_path(const platform::Environment& env) {
    return in_folder(app_dir(env), QString::fromUtf16(CONFIG_FILE));
}

QString prompts_dir(const platform::Environment& env) {
    return in_folder(app_dir(env), QStringLiteral("prompts"));
}

QString shipped_prompts_dir(const platform::Environment& env) {
    if (is_frozen(env)) {
        return QStringLiteral(":/prompts");
    }
    return in_folder(QDir::cleanPath(QString::fromUtf16(build_tree().source_dir)), QStringLiteral("prompts"));
}

QString local_appdata(const platform::Environment& env) {
    if (const auto value = env.variable(u"LOCALAPPDATA"); value && !value->empty()) {
        return to_path(*value);
    }
    // The system's folder for it, made when a fresh account has none yet
    // (no ~/.local/share): always a folder of the user's own, never the
    // program's folder, which for a build from the sources is the checkout.
    const QString os_folder = to_path(env.local_appdata_dir());
    if (!os_folder.isEmpty() && QDir().mkpath(os_folder)) {
        return os_folder;
    }
    const QString home = to_path(env.home_dir());
    if (!home.isEmpty() && QFileInfo(home).isDir()) {
        return home;
    }
    return app_dir(env);
}

QString data_dir(const platform::Environment& env) {
    const QString override_dir = stripped_variable(env, u"TESSALHUB_DATA_DIR");
    const QString dir = override_dir.isEmpty() ? in_folder(local_appdata(env), QString::fromUtf16(APP_ID))
                                               : QDir::cleanPath(QDir::fromNativeSeparators(override_dir));
    if (QDir().mkpath(dir)) {
        return dir;
    }
    return created(in_folder(app_dir(env), QStringLiteral("data")));
}

QString log_path(const platform::Environment& env) {
    return in_folder(created(in_folder(data_dir(env), QStringLiteral("logs"))), QString::fromUtf16(LOG_FILE));
}

QString state_path(const platform::Environment& env, const QString& name) {
    return in_folder(created(in_folder(data_dir(env), QStringLiteral("state"))), name + QStringLiteral(".json"));
}

QString audit_dir(const platform::Environment& env) {
    return created(in_folder(data_dir(env), QStringLiteral("audit")));
}

QString orbell_state_path(const platform::Environment& env) {
    const QString override_dir = stripped_variable(env, u"ORBELL_DATA_DIR");
    const QString dir = override_dir.isEmpty() ? in_folder(local_appdata(env), QStringLiteral("Orbell"))
                                               : QDir::cleanPath(QDir::fromNativeSeparators(override_dir));
    return in_folder(created(dir), QStringLiteral("state.json"));
}

QStringList materialize_first_run(const platform::Environment& env, const QString& target) {
    // The portable build's prompts travel sealed; the Secure build has no worksheets.
    if (is_distributed()) {
        return {};
    }
    const QString destination = in_folder(target.isEmpty() ? app_dir(env) : target, QStringLiteral("prompts"));
    const QString source = shipped_prompts_dir(env);
    if (!QFileInfo(source).isDir()) {
        return {};
    }
    if (QFileInfo(destination).exists() && real_or_clean(source) == real_or_clean(destination)) {
        return {};
    }
    QDir().mkpath(destination);

    QStringList names;
    const QFileInfoList entries = QDir(source).entryInfoList({QStringLiteral("*.md")}, QDir::Files);
    for (const QFileInfo& entry : entries) {
        names << entry.fileName();
    }
    std::sort(names.begin(), names.end());

    QStringList copied;
    for (const QString& name : names) {
        const QString to = in_folder(destination, name);
        if (QFileInfo::exists(to)) {
            continue;
        }
        if (!copy_new_file(in_folder(source, name), to)) {
            break;
        }
        copied << name;
    }
    return copied;
}

QString resource_path(const QString& name) {
    return in_folder(QString::fromUtf16(RESOURCE_DIR), name);
}

std::optional<QString> read_text(const QString& name, QStringConverter::Encoding encoding) {
    QFile file(resource_path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace tessal::core
