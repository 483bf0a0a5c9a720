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
    // The messages of one component, in order.
    QStringList messages(const QString& component) const {
        const QString prefix = component + QStringLiteral(": ");
        QStringList out;
        for (const QString& line : lines()) {
            if (line.startsWith(prefix)) {
                out << line.mid(prefix.size());
            }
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

private:
    QTemporaryDir dir_;
};

}  // namespace tessal::test
