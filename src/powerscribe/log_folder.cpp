#include "powerscribe/log_folder.h"

#include "powerscribe/log_names.h"

#include "platform/local_files.h"

#include <system_error>

namespace tessal::ps {

namespace fs = std::filesystem;

fs::path fs_path(const QString& path) {
    return fs::path(path.toStdU16String());
}

std::optional<std::vector<FolderFile>> matching_files(const QString& folder, QStringView pattern) {
    std::error_code ec;
    fs::directory_iterator it(fs_path(folder), ec);
    if (ec) {
        return std::nullopt;
    }
    std::vector<FolderFile> files;
    const QString prefix = folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return std::nullopt;
        }
        QString name;
        try {
            name = QString::fromStdU16String(it->path().filename().u16string());
        } catch (const std::exception&) {
            continue;  // a name the platform cannot express as text is none of ours
        }
        if (!name_matches(pattern, name)) {
            continue;
        }
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) {
            continue;
        }
        files.push_back({prefix + name, name});
    }
    return files;
}

namespace {

std::int64_t epoch_ns(platform::FileTime time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

std::optional<std::int64_t> modified_ns(const QString& path) {
    const auto mtime = platform::file_modified_time(fs_path(path));
    if (!mtime) {
        return std::nullopt;
    }
    return epoch_ns(*mtime);
}

std::optional<FileStat> stat_file(const QString& path) {
    const fs::path p = fs_path(path);
    std::error_code ec;
    const auto size = fs::file_size(p, ec);  // fails for anything but a regular file
    if (ec) {
        return std::nullopt;
    }
    const auto mtime = platform::file_modified_time(p);
    if (!mtime) {
        return std::nullopt;
    }
    return FileStat{epoch_ns(*mtime), static_cast<std::int64_t>(size)};
}

bool fresh(const QString& folder, QStringView pattern, double max_age_s, double now) {
    const auto files = matching_files(folder, pattern);
    if (!files) {
        return false;
    }
    for (const FolderFile& file : *files) {
        const auto stat = stat_file(file.path);
        if (stat && now - stat->mtime_seconds() <= max_age_s) {
            return true;
        }
    }
    return false;
}

}  // namespace tessal::ps
