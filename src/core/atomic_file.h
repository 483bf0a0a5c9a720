#pragma once

class QByteArray;
class QString;

namespace tessal::core {

// Writes the bytes to a temporary sibling of path and then replaces path with
// it, so a reader sees the old file or the new one, never half of either. The
// sibling replaces path only once every byte is written and synced to the
// disk: a full disk keeps the old file. Creates no folder; on failure the
// temporary file is removed and path is left as it was. True when the new
// content is in place; otherwise `error`, when given, receives the file
// system's reason.
bool write_file_atomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

}  // namespace tessal::core
