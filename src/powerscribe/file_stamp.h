#pragma once

#include "powerscribe/log_folder.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessal::ps {

// Change detector for a file that is rewritten whole (the PACS status file). The
// caller accepts a read only after its content parsed, so a file caught in the
// middle of a rewrite is read again on the next call.
class FileStamp {
public:
    // Larger files are not read: the status file is a few hundred bytes, and a
    // runaway file must not be pulled into memory on every tick.
    static constexpr std::int64_t MAX_BYTES = 4 * 1024 * 1024;

    // `after_read`, when given, runs right after the bytes were read and
    // before the file is looked at again (a test rewrites the file there).
    explicit FileStamp(QString path, std::function<void()> after_read = {});

    // The whole file when its (modification time, size) differs from the accepted
    // stamp; nothing when it is unchanged, missing, too large or unreadable, or
    // when it changed while it was read (rewritten in place, the bytes may be
    // part the new file and part the old: neither).
    std::optional<QByteArray> read_if_changed();
    // Makes the stamp of the last returned read the accepted one.
    void accept();

    const QString& path() const { return path_; }
    bool exists() const { return exists_; }     // from the last stat
    double mtime() const { return mtime_; }     // epoch seconds, from the last stat

private:
    QString path_;
    std::function<void()> after_read_;
    bool exists_ = false;
    double mtime_ = 0.0;
    std::optional<FileStat> accepted_;
    std::optional<FileStat> candidate_;
};

}  // namespace tessal::ps
