#pragma once

#include "core/log.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace tessal::test {

// Points the program's log at a fresh file for one test and reads it back.
class LogCapture {
public:
    LogCapture() : path_(dir_.filePath(QStringLiteral("TessalHub.log"))) { core::set_log_path(path_); }
    ~LogCapture() { core::set_log_path(QString()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const {
        core::flush();
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The messages of one component, without time stamps.
    QStringList messages(const QString& component) const {
        QStringList out;
        const QString marker = u' ' + component + QStringLiteral(": ");
        for (const QString& line : text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            if (const auto at = line.indexOf(marker); at >= 0 && at <= 19) {
                out << line.mid(at + marker.size());
            }
        }
        return out;
    }
    bool contains(const QString& fragment) const { return text().contains(fragment); }

private:
    QTemporaryDir dir_;
    QString path_;
};

}  // namespace tessal::test
