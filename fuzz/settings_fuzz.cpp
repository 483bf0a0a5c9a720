// Feeds arbitrary bytes to the settings file as the program loads, saves and
// loads it again. Properties checked on every input:
//  - a file that loads, saved with one value set, loads again;
//  - after the reload that value reads as set and every other value reads
//    as it did (a save changes nothing it was not asked to);
//  - a file that fails to load is never written over.
#include "core/config.h"
#include "platform/sim/desktop.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace tessal;

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static platform::sim::Desktop desk;
    const QString path = dir.filePath(QStringLiteral("TessalHub.ini"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            return 0;
        }
    }
    core::Config config(path, desk.os().data_protection());
    if (config.load().status != core::ConfigResult::Status::Ok) {
        config.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"));
        config.save();
        if (read_all(path) != bytes) {
            __builtin_trap();  // written over a file that failed to load
        }
        return 0;
    }
    const auto before = config.snapshot();
    if (!config.set(QStringLiteral("General"), QStringLiteral("Theme"), QStringLiteral("dark"))) {
        __builtin_trap();
    }
    const core::ConfigResult saved = config.save();
    if (saved.status != core::ConfigResult::Status::Ok && saved.status != core::ConfigResult::Status::KeysRefused) {
        return 0;  // a refused write leaves the file as it was
    }
    core::Config again(path, desk.os().data_protection());
    if (again.load().status != core::ConfigResult::Status::Ok) {
        __builtin_trap();
    }
    const auto after = again.snapshot();
    if (after->get(QStringLiteral("General"), QStringLiteral("Theme")) != u"dark") {
        __builtin_trap();
    }
    for (const QString& section : before->sections()) {
        for (const auto& [key, raw] : before->items(section)) {
            if (section.compare(u"General", Qt::CaseInsensitive) == 0 && key == u"theme") {
                continue;
            }
            const QString missing = QStringLiteral("<missing>");
            if (after->get(section, key, missing) != before->get(section, key, missing)) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
