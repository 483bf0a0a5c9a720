#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

namespace tessal::test {

// The kernel's names (15 bytes at most) of this process's threads, sorted.
inline QStringList thread_names() {
    QStringList out;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly)) {
            out << QString::fromUtf8(comm.readAll()).trimmed();
        }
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
