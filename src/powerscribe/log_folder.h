#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tessal::ps {

// How recently a RadWhereCOM log must have been written for its connector to count
// as in use (the log sources and the PACS detection share it).
inline constexpr double RADWHERE_FRESH_S = 172800.0;

std::filesystem::path fs_path(const QString& path);

struct FolderFile {
    QString path;
    QString name;
};

// The regular files of the folder whose names match the pattern, in listing order;
// nothing when the folder cannot be listed.
std::optional<std::vector<FolderFile>> matching_files(const QString& folder, QStringView pattern);

// A file's modification time (nanoseconds since the epoch) and size, from one stat.
struct FileStat {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    double mtime_seconds() const { return static_cast<double>(mtime_ns) / 1e9; }
    friend bool operator==(const FileStat&, const FileStat&) = default;
};
std::optional<FileStat> stat_file(const QString& path);
// The modification time (nanoseconds since the epoch) of a file or folder.
std::optional<std::int64_t> modified_ns(const QString& path);

// True when a file of the folder matching the pattern was modified at most
// max_age_s before now (epoch seconds). Unreadable times are skipped; a folder
// that cannot be listed gives false.
bool fresh(const QString& folder, QStringView pattern, double max_age_s, double now);

}  // namespace tessal::ps
