#include "powerscribe/file_stamp.h"

#include <QFile>

namespace tessal::ps {

FileStamp::FileStamp(QString path, std::function<void()> after_read)
    : path_(std::move(path)), after_read_(std::move(after_read)) {}

std::optional<QByteArray> FileStamp::read_if_changed() {
    const auto stat = stat_file(path_);
    if (!stat) {
        exists_ = false;
        return std::nullopt;
    }
    exists_ = true;
    mtime_ = stat->mtime_seconds();
    if (accepted_ && *accepted_ == *stat) {
        return std::nullopt;
    }
    if (stat->size > MAX_BYTES) {
        return std::nullopt;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(MAX_BYTES + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > MAX_BYTES) {
        return std::nullopt;
    }
    if (after_read_) {
        after_read_();
    }
    // Written meanwhile: the next call reads it again, whole.
    if (static_cast<std::int64_t>(bytes.size()) != stat->size || stat_file(path_) != stat) {
        return std::nullopt;
    }
    candidate_ = stat;
    return bytes;
}

void FileStamp::accept() {
    if (candidate_) {
        accepted_ = candidate_;
    }
}

}  // namespace tessal::ps
