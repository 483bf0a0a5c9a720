#pragma once

#include "powerscribe/log_names.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::ps {

// Splits bytes at CR LF, LF or a lone CR (the XML day log holds stray CRs).
// Complete lines, without terminators and never empty, are appended to `lines`;
// the unterminated tail is returned.
std::string_view split_lines(std::string_view bytes, std::vector<std::string>& lines);

struct TailedLine {
    QString path;      // the file the line was read from
    std::string text;  // bytes, without terminator
    // The unterminated last line of a file left for a newer one: whole if
    // its writer finished it, cut short if the writer died in it, so a value
    // running to its end may lack its last bytes.
    bool cut = false;
    friend bool operator==(const TailedLine&, const TailedLine&) = default;
};

// Follows the newest file of one log family in a folder, as bytes. Files are
// chosen by the family's name key, never by lexical order or modification time,
// and are re-opened on every poll: the size comes from the open handle, because
// on NTFS a file's folder entry can show 0 bytes for hours while it is written.
class LogTailer {
public:
    using KeyFunction = std::function<std::optional<LogKey>(QStringView path)>;

    static constexpr std::int64_t DEFAULT_SEED_SIZE = 300000;
    static constexpr std::int64_t MAX_READ_PER_POLL = 256000;
    // A longer line is dropped whole rather than held in memory.
    static constexpr std::size_t MAX_LINE_BYTES = 1 << 20;
    // Listing the folder is most of the cost of an idle poll, so poll reuses the
    // last listing while the folder's modification time stands still (creating,
    // removing or renaming a file moves it), and lists again at least this often
    // for file systems that update that time lazily.
    static constexpr int RELIST_EVERY_POLLS = 8;
    // How many of the last bytes read are compared before reading on.
    static constexpr std::size_t TAIL_BYTES = 64;

    LogTailer(QString folder, QString pattern, KeyFunction key,
              std::int64_t seed_size = DEFAULT_SEED_SIZE, std::int64_t max_read = MAX_READ_PER_POLL);

    // The greatest key a name may carry now; a file named beyond it is not
    // followed while it is (logged once per name). Unset: any key.
    using KeyLimit = std::function<LogKey()>;
    void set_key_limit(KeyLimit limit) { key_limit_ = std::move(limit); }

    // The matching file with the greatest key; on equal keys the first listed.
    // A file with a greater key than another, but not written since that one
    // was, does not count as the newer (at the first read as at every later
    // listing, whichever of them is followed).
    std::optional<QString> newest() const;

    // Complete lines of the newest file's last seed_size bytes (a cut first line is
    // dropped); afterwards the file is followed from where the read ended.
    std::vector<std::string> seed();

    // Lines completed since the last call, at most max_read bytes' worth per call.
    // On rotation the file being left is read to its end before the newer one,
    // and its unterminated last line is returned as a line.
    std::vector<TailedLine> poll();

    // True while the last poll left bytes unread past its cap (of the file
    // followed, or of one being left for a newer one): what was read lags the log.
    bool behind() const { return behind_; }

    const std::optional<QString>& path() const { return path_; }
    std::int64_t offset() const { return offset_; }
    const std::string& partial() const { return partial_; }
    const QString& last_error() const { return last_error_; }
    const QString& folder() const { return folder_; }

private:
    enum class Read { done, more_left, failed };

    Read read_on(std::int64_t& budget, bool leaving, std::vector<TailedLine>& out);
    std::optional<QString> newest_listed();
    void follow(const QString& path);
    void take_bytes(std::string_view bytes, std::vector<std::string>& lines);
    // The last bytes read, to tell a file rewritten past the offset.
    void keep_tail(std::string_view bytes);
    template <typename File>
    bool same_tail(File& file);

    QString folder_;
    QString pattern_;
    KeyFunction key_;
    KeyLimit key_limit_;
    mutable std::set<QString> refused_names_;
    std::int64_t seed_size_;
    std::int64_t max_read_;

    std::optional<QString> path_;
    std::int64_t offset_ = 0;
    std::string partial_;
    bool skipping_ = false;  // inside an over-long or cut line: drop bytes up to its end
    bool behind_ = false;
    QString last_error_;
    std::string tail_;  // the last TAIL_BYTES bytes read, ending at offset_

    std::optional<std::int64_t> listed_folder_mtime_;
    std::optional<QString> listed_newest_;
    int polls_since_listing_ = 0;
};

}  // namespace tessal::ps
