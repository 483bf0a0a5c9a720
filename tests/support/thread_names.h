#pragma once

#include <QStringList>

namespace tessal::test {

// The names of this process's threads as the system keeps them, sorted: on
// Linux the kernel's (15 bytes at most), on Windows each thread's
// description cut the same way, so one expectation serves both. Windows
// leaves threads that were never named (its own pool's among them) out.
QStringList thread_names();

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
