#pragma once

#include "core/log.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tessal::test {

// Sends the log to a file of its own for one test and reads it back.
class LogCapture {
public:
    LogCapture() : previous_(core::current_log_path()) {
        path_ = dir_.filePath(QStringLiteral("TessalHub.log"));
        core::set_log_path(path_);
    }
    ~LogCapture() { core::set_log_path(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString text() const {
        core::flush();
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(f.readAll());
    }
    QStringList lines() const { return text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
    bool contains(const QString& fragment) const { return text().contains(fragment); }
    const QString& path() const { return path_; }
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString path_;
    QString previous_;
};

}  // namespace tessal::test
