#include "core/atomic_file.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace tessal::core {

bool write_file_atomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Never fall back to writing over the original in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

}  // namespace tessal::core
