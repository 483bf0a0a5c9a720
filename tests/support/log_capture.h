#pragma once

#include "core/log.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace tessal::test {

// Points the log at a fresh file for the life of the object and reads back the
// messages written ("component: message", without the time stamp).
class LogCapture {
public:
    LogCapture() : previous_(core::current_log_path()) {
        core::set_log_path(dir_.filePath(QStringLiteral("test.log")));
    }
    ~LogCapture() { core::set_log_path(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const {
        core::flush();
        QFile f(dir_.filePath(QStringLiteral("test.log")));
        QStringList out;
        if (!f.open(QIODevice::ReadOnly)) {
            return out;
        }
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            out << line.mid(20);  // after "YYYY-MM-DD HH:MM:SS "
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
    // Whether any line holds the text.
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    QString text() const { return lines().join(u'\n'); }

    // The folder that holds the file.
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace tessal::test
