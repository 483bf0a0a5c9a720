#include "core/atomic_file.h"

#include "platform/local_files.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <filesystem>
#include <string_view>

namespace tessal::core {

bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error) {
    // A link keeps pointing where the user put it; its target gets the content.
    const QFileInfo info(path);
    const QString target = info.isSymbolicLink() ? info.symLinkTarget() : path;
    const platform::Status written =
        platform::replace_file(std::filesystem::path(target.toStdU16String()),
                               std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!written.ok()) {
        if (error != nullptr) {
            *error = QString::fromStdU16String(written.error().message);
        }
        return false;
    }
    return true;
}

}  // namespace tessal::core
