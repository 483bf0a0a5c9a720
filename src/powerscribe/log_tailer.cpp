#include "powerscribe/log_tailer.h"

#include "core/log.h"
#include "powerscribe/log_folder.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace tessal::ps {

namespace {

bool is_terminator(char c) { return c == '\n' || c == '\r'; }

// A log that starts with a UTF-8 byte-order mark would hide its first line
// from every parser.
std::string_view without_bom(std::string_view bytes, std::int64_t from) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (from == 0 && bytes.starts_with(bom)) {
        bytes.remove_prefix(bom.size());
    }
    return bytes;
}

// A log file opened for one read. The size is the end of the open handle: the
// folder entry's size can lag far behind on NTFS while the writer holds the file.
class OpenLog {
public:
    explicit OpenLog(const QString& path) : in_(fs_path(path), std::ios::binary) {
        if (!in_.is_open()) {
            error_ = QStringLiteral("cannot open: ") + QString::fromStdString(std::generic_category().message(errno));
            return;
        }
        in_.seekg(0, std::ios::end);
        const auto end = in_.tellg();
        if (end < 0) {
            error_ = QStringLiteral("cannot find the end");
            return;
        }
        size_ = static_cast<std::int64_t>(end);
    }

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    std::int64_t size() const { return size_; }

    bool read(std::int64_t from, std::int64_t count, std::string& bytes) {
        bytes.resize(static_cast<std::size_t>(count));
        in_.seekg(from);
        in_.read(bytes.data(), count);
        if (in_.bad() || (in_.fail() && !in_.eof())) {
            error_ = QStringLiteral("read failed");
            return false;
        }
        bytes.resize(static_cast<std::size_t>(in_.gcount()));
        return true;
    }

private:
    std::ifstream in_;
    std::int64_t size_ = 0;
    QString error_;
};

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
    std::optional<LogKey> limit;
    if (key_limit_) {
        try {
            limit = key_limit_();
        } catch (const std::exception&) {
        }
    }
    struct Candidate {
        const FolderFile* file;
        LogKey key;
        std::optional<std::int64_t> written;
    };
    std::vector<Candidate> candidates;
    for (const FolderFile& file : *files) {
        std::optional<LogKey> key;
        try {
            key = key_(file.path);
        } catch (const std::exception&) {
            continue;
        }
        if (!key) {
            continue;
        }
        if (limit && *key > *limit) {
            if (refused_names_.insert(file.name).second) {
                core::log(QStringLiteral("ps-watcher"),
                          QStringLiteral("not following %1: named later than the clock shows now").arg(file.name));
            }
            continue;
        }
        candidates.push_back({&file, *key, modified_ns(file.path)});
    }
    // Greatest key first; on equal keys the first listed.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key > b.key; });
    // Names can lie (a clock that ran ahead while one was named): a file
    // whose name is greater but that was not written since a lesser-named
    // one was is not the one being written now. The same rule at the first
    // read and at every listing, whichever of the two is followed.
    std::optional<std::int64_t> written_below;  // the latest write of the files after i
    std::vector<std::optional<std::int64_t>> later_below(candidates.size());
    for (std::size_t i = candidates.size(); i-- > 0;) {
        later_below[i] = written_below;
        if (candidates[i].written && (!written_below || *candidates[i].written > *written_below)) {
            written_below = candidates[i].written;
        }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (!c.written || !later_below[i] || *c.written >= *later_below[i]) {
            return c.file->path;
        }
    }
    return std::nullopt;
}

std::optional<QString> LogTailer::newest_listed() {
    const auto folder_mtime = modified_ns(folder_);
    if (folder_mtime && listed_folder_mtime_ == folder_mtime && ++polls_since_listing_ < RELIST_EVERY_POLLS) {
        return listed_newest_;
    }
    // The folder's time is taken before the listing, so a file created meanwhile
    // moves it past what was recorded and is listed next time.
    listed_folder_mtime_ = folder_mtime;
    polls_since_listing_ = 0;
    listed_newest_ = newest();
    return listed_newest_;
}

void LogTailer::follow(const QString& path) {
    path_ = path;
    offset_ = 0;
    partial_.clear();
    skipping_ = false;
    tail_.clear();
}

void LogTailer::keep_tail(std::string_view bytes) {
    if (bytes.size() >= TAIL_BYTES) {
        tail_.assign(bytes.substr(bytes.size() - TAIL_BYTES));
        return;
    }
    tail_.append(bytes);
    if (tail_.size() > TAIL_BYTES) {
        tail_.erase(0, tail_.size() - TAIL_BYTES);
    }
}

template <typename File>
bool LogTailer::same_tail(File& file) {
    if (tail_.empty()) {
        return true;
    }
    const auto count = static_cast<std::int64_t>(tail_.size());
    std::string now;
    if (offset_ < count || !file.read(offset_ - count, count, now)) {
        return true;  // cannot tell: the ordinary rules decide
    }
    return now == tail_;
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
    OpenLog file(*file_path);
    const std::int64_t start = std::max<std::int64_t>(0, file.size() - seed_size_);
    std::string bytes;
    if (!file.ok() || !file.read(start, file.size() - start, bytes)) {
        last_error_ = file.error();
        return lines;
    }
    follow(*file_path);
    behind_ = false;
    offset_ = start + static_cast<std::int64_t>(bytes.size());
    keep_tail(bytes);
    const std::string_view read = without_bom(bytes, start);
    const std::string_view rest = split_lines(read, lines);
    if (start > 0 && !lines.empty()) {
        lines.erase(lines.begin());  // it may begin mid-line
    }
    if (!rest.empty()) {
        // A line being written right now: keep its start so the poll that
        // completes it returns it whole, unless its own start was cut off.
        if (start > 0 && rest.size() == read.size()) {
            skipping_ = true;
        } else {
            partial_.assign(rest);
        }
    }
    return lines;
}

LogTailer::Read LogTailer::read_on(std::int64_t& budget, bool leaving, std::vector<TailedLine>& out) {
    OpenLog file(*path_);
    if (!file.ok()) {
        last_error_ = file.error();
        return Read::failed;
    }
    const std::int64_t size = file.size();
    // Rewritten since the last read, even past where it ended (truncated and
    // written again within one poll): the bytes before the offset are no
    // longer the ones read.
    const bool rewritten = size > offset_ && !same_tail(file);
    if (size < offset_ || rewritten) {
        if (leaving) {
            return Read::done;  // nothing of it is left to read
        }
        // Truncated or replaced: start again from its beginning.
        offset_ = 0;
        partial_.clear();
        skipping_ = false;
        tail_.clear();
    }
    if (size == offset_ || budget <= 0) {
        return size == offset_ ? Read::done : Read::more_left;
    }
    const std::int64_t count = std::min(budget, size - offset_);
    std::string bytes;
    if (!file.read(offset_, count, bytes)) {
        last_error_ = file.error();
        return Read::failed;
    }
    const std::int64_t from = offset_;
    offset_ += static_cast<std::int64_t>(bytes.size());
    budget -= static_cast<std::int64_t>(bytes.size());
    keep_tail(bytes);
    std::vector<std::string> lines;
    take_bytes(without_bom(bytes, from), lines);
    out.reserve(out.size() + lines.size());
    for (std::string& line : lines) {
        out.push_back({*path_, std::move(line)});
    }
    return offset_ < size ? Read::more_left : Read::done;
}

std::vector<TailedLine> LogTailer::poll() {
    std::vector<TailedLine> out;
    const auto file_path = newest_listed();
    if (!file_path) {
        return out;
    }
    std::int64_t budget = max_read_;
    if (path_ && *path_ != *file_path) {
        // Finish the file being left first: the close or sign written just before
        // the rotation is in its last bytes. A file that shrank or vanished is left.
        if (read_on(budget, true, out) == Read::more_left) {
            behind_ = true;
            return out;
        }
        // Nothing more will be written to it: its unterminated last line (the
        // close written just before the rotation) is a line all the same.
        if (!partial_.empty() && !skipping_) {
            out.push_back({*path_, std::move(partial_), true});
            partial_.clear();
        }
    }
    if (!path_ || *path_ != *file_path) {
        follow(*file_path);
    }
    const Read read = read_on(budget, false, out);
    if (read != Read::failed) {
        behind_ = read == Read::more_left;
    }
    return out;
}

}  // namespace tessal::ps
