#pragma once

#include "platform/thread_name.h"

#include <QString>
#include <QStringList>

namespace tessal::test {

// The system's names of this process's threads, sorted, each cut to the 15
// bytes Linux keeps (Windows keeps the whole name), so one expectation holds
// on both systems.
inline QStringList thread_names() {
    QStringList out;
    for (const std::string& name : platform::running_thread_names()) {
        out << QString::fromUtf8(name.substr(0, 15)).trimmed();
    }
    out.sort();
    return out;
}

// The threads running now that were not in `before` (by name and number).
inline QStringList threads_added(const QStringList& before) {
    QStringList added;
    const QStringList now = thread_names();
    for (const QString& name : now) {
        if (now.count(name) > before.count(name) && !added.contains(name)) {
            added << name;
        }
    }
    return added;
}

}  // namespace tessal::test
