#include "powerscribe/log_tailer.h"

#include "powerscribe/log_folder.h"

#include <QFile>

#include <algorithm>

namespace tessal::ps {

namespace {

bool is_terminator(char c) { return c == '\n' || c == '\r'; }

struct Opened {
    std::int64_t size = 0;
    QString error;
};

// Opens the file and takes its size from the open handle.
bool open_for_read(QFile& file, Opened& opened) {
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        opened.error = file.errorString();
        return false;
    }
    opened.size = file.size();
    return true;
}

bool read_range(QFile& file, std::int64_t from, std::int64_t count, std::string& bytes, QString& error) {
    bytes.resize(static_cast<std::size_t>(count));
    if (!file.seek(from)) {
        error = file.errorString();
        return false;
    }
    const qint64 got = file.read(bytes.data(), count);
    if (got < 0) {
        error = file.errorString();
        return false;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

}  // namespace

std::string_view split_lines(std::string_view bytes, std::vector<std::string>& lines) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!is_terminator(bytes[i])) {
            continue;
        }
        if (i > start) {
            lines.emplace_back(bytes.substr(start, i - start));
        }
        start = i + 1;
    }
    return bytes.substr(start);
}

LogTailer::LogTailer(QString folder, QString pattern, KeyFunction key, std::int64_t seed_size, std::int64_t max_read)
    : folder_(std::move(folder)),
      pattern_(std::move(pattern)),
      key_(std::move(key)),
      seed_size_(std::max<std::int64_t>(0, seed_size)),
      max_read_(std::max<std::int64_t>(1, max_read)) {}

std::optional<QString> LogTailer::newest() const {
    const auto files = matching_files(folder_, pattern_);
    if (!files) {
        return std::nullopt;
    }
    std::optional<QString> best;
    LogKey best_key = 0;
    for (const FolderFile& file : *files) {
        std::optional<LogKey> key;
        try {
            key = key_(file.path);
        } catch (const std::exception&) {
            continue;
        }
        if (key && (!best || *key > best_key)) {
            best = file.path;
            best_key = *key;
        }
    }
    return best;
}

void LogTailer::follow(const QString& path) {
    path_ = path;
    offset_ = 0;
    partial_.clear();
    skipping_ = false;
}

void LogTailer::take_bytes(std::string_view bytes, std::vector<std::string>& lines) {
    if (skipping_) {
        const auto end = std::find_if(bytes.begin(), bytes.end(), is_terminator);
        if (end == bytes.end()) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(end - bytes.begin()));
        skipping_ = false;
    }
    std::string_view rest;
    if (partial_.empty()) {
        rest = split_lines(bytes, lines);
        partial_.assign(rest);
    } else {
        std::string joined = std::move(partial_);
        joined.append(bytes);
        rest = split_lines(joined, lines);
        partial_.assign(rest);
    }
    if (partial_.size() > MAX_LINE_BYTES) {
        partial_.clear();
        skipping_ = true;
    }
}

std::vector<std::string> LogTailer::seed() {
    std::vector<std::string> lines;
    const auto file_path = newest();
    if (!file_path) {
        return lines;
    }
    QFile file(*file_path);
    Opened opened;
    if (!open_for_read(file, opened)) {
        last_error_ = opened.error;
        return lines;
    }
    const std::int64_t start = std::max<std::int64_t>(0, opened.size - seed_size_);
    std::string bytes;
    if (!read_range(file, start, opened.size - start, bytes, last_error_)) {
        return lines;
    }
    follow(*file_path);
    offset_ = start + static_cast<std::int64_t>(bytes.size());
    const std::string_view rest = split_lines(bytes, lines);
    if (start > 0 && !lines.empty()) {
        lines.erase(lines.begin());  // it may begin mid-line
    }
    if (!rest.empty()) {
        // A line being written right now: keep its start so the poll that
        // completes it returns it whole, unless its own start was cut off.
        if (start > 0 && rest.size() == bytes.size()) {
            skipping_ = true;
        } else {
            partial_.assign(rest);
        }
    }
    return lines;
}

LogTailer::Read LogTailer::read_on(std::int64_t& budget, bool leaving, std::vector<TailedLine>& out) {
    QFile file(*path_);
    Opened opened;
    if (!open_for_read(file, opened)) {
        last_error_ = opened.error;
        return Read::failed;
    }
    if (opened.size < offset_) {
        if (leaving) {
            return Read::done;  // nothing of it is left to read
        }
        // Truncated or replaced by a shorter file: start again from its beginning.
        offset_ = 0;
        partial_.clear();
        skipping_ = false;
    }
    if (opened.size == offset_ || budget <= 0) {
        return opened.size == offset_ ? Read::done : Read::more_left;
    }
    const std::int64_t count = std::min(budget, opened.size - offset_);
    std::string bytes;
    if (!read_range(file, offset_, count, bytes, last_error_)) {
        return Read::failed;
    }
    offset_ += static_cast<std::int64_t>(bytes.size());
    budget -= static_cast<std::int64_t>(bytes.size());
    std::vector<std::string> lines;
    take_bytes(bytes, lines);
    out.reserve(out.size() + lines.size());
    for (std::string& line : lines) {
        out.push_back({*path_, std::move(line)});
    }
    return offset_ < opened.size ? Read::more_left : Read::done;
}

std::vector<TailedLine> LogTailer::poll() {
    std::vector<TailedLine> out;
    const auto file_path = newest();
    if (!file_path) {
        return out;
    }
    std::int64_t budget = max_read_;
    if (path_ && *path_ != *file_path) {
        // Finish the file being left first: the close or sign written just before
        // the rotation is in its last bytes. A file that shrank or vanished is left.
        if (read_on(budget, true, out) == Read::more_left) {
            return out;
        }
    }
    if (!path_ || *path_ != *file_path) {
        follow(*file_path);
    }
    read_on(budget, false, out);
    return out;
}

}  // namespace tessal::ps
