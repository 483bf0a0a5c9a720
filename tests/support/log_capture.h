#pragma once

#include "core/log.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace tessal::test {

// Points the log at a fresh file for one test and reads back what was written.
class LogCapture {
public:
    LogCapture() { core::set_log_path(dir_.filePath(QStringLiteral("test.log"))); }
    ~LogCapture() { core::set_log_path(QString()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Each line without its time stamp: "component: message".
    QStringList lines() const {
        core::flush();
        QFile f(dir_.filePath(QStringLiteral("test.log")));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) {
            return out;
        }
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            out << line.mid(20);  // "yyyy-MM-dd HH:mm:ss "
        }
        return out;
    }
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }

    // Every line as written, time stamps included, joined by line feeds.
    QString text() const { return lines().join(u'\n'); }
    // The folder that holds the file.
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace tessal::test
