#include "platform/sim/files.h"

#include "platform/local_files.h"
#include "platform/text.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tessal::platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorDiskFull = 112;

// Through UTF-8 as char8_t, never the narrow code page of Windows: Linux
// takes the bytes as they are, Windows widens them again.
fs::path to_path(std::u16string_view path) {
    std::string text = utf16_to_utf8(path);
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& p) {
    const std::u8string text = p.u8string();
    return std::string(text.begin(), text.end());
}

OsError from_errc(const std::error_code& ec) {
    std::uint32_t code = 0;
    if (ec == std::errc::no_such_file_or_directory) {
        code = kErrorFileNotFound;
    } else if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) {
        code = kErrorAccessDenied;
    } else if (ec == std::errc::file_exists) {
        code = kErrorAlreadyExists;
    }
    return OsError{code, utf8_to_utf16(ec.message())};
}

OsError error(std::uint32_t code, const char* message) {
    return OsError{code, utf8_to_utf16(message)};
}

FileTime access_time(const fs::path& p, FileTime fallback) {
    return file_access_time(p).value_or(fallback);
}

}  // namespace

std::string Files::key(std::u16string_view path) const {
    std::error_code ec;
    const fs::path p = to_path(path);
    const fs::path absolute = fs::absolute(p, ec);
    return utf8_of((ec ? p : absolute).lexically_normal());
}

Result<std::string> Files::read_all(std::u16string_view path) {
    std::ifstream in(to_path(path), std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!fs::exists(to_path(path), ec)) {
            return error(kErrorFileNotFound, "The system cannot find the file specified.");
        }
        return error(kErrorAccessDenied, "Access is denied.");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return error(0, "read error");
    }
    return bytes;
}

Status Files::write_all(std::u16string_view path, std::string_view bytes) {
    return write(path, bytes, std::ios::trunc);
}

Status Files::append(std::u16string_view path, std::string_view bytes) {
    return write(path, bytes, std::ios::app);
}

Status Files::write(std::u16string_view path, std::string_view bytes, std::ios::openmode mode) {
    std::optional<std::size_t> cut;
    {
        std::lock_guard lock(mutex_);
        if (locked_.count(key(path))) {
            return error(kErrorSharingViolation,
                         "The process cannot access the file because it is being used by another process.");
        }
        if (!bytes.empty()) {  // an empty write cannot fall short
            cut.swap(cut_after_);
        }
    }
    std::ofstream out(to_path(path), std::ios::binary | mode);
    if (!out) {
        std::error_code ec;
        const fs::path parent = to_path(path).parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec)) {
            return error(3, "The system cannot find the path specified.");
        }
        return error(kErrorAccessDenied, "Access is denied.");
    }
    const std::size_t n = cut ? std::min(*cut, bytes.size()) : bytes.size();
    out.write(bytes.data(), static_cast<std::streamsize>(n));
    out.close();
    if (cut && n < bytes.size()) {
        return error(kErrorDiskFull, "There is not enough space on the disk.");
    }
    if (!out) {
        return error(0, "write error");
    }
    return ok_status();
}

Status Files::move(std::u16string_view from, std::u16string_view to, bool replace) {
    {
        std::lock_guard lock(mutex_);
        ++move_count_;
        if (failing_moves_.erase(move_count_)) {
            return error(kErrorAccessDenied, "Access is denied.");
        }
        if (locked_.count(key(to)) && key(to) != key(from)) {
            return error(kErrorAccessDenied, "Access is denied.");
        }
    }
    std::error_code ec;
    const fs::path target = to_path(to);
    if (!fs::exists(to_path(from), ec)) {
        return error(kErrorFileNotFound, "The system cannot find the file specified.");
    }
    if (!replace && fs::exists(target, ec)) {
        return error(kErrorAlreadyExists, "Cannot create a file when that file already exists.");
    }
    fs::rename(to_path(from), target, ec);
    if (ec) {
        return from_errc(ec);
    }
    std::lock_guard lock(mutex_);
    if (locked_.erase(key(from))) {
        locked_.insert(key(to));
    }
    return ok_status();
}

Status Files::remove(std::u16string_view path) {
    {
        std::lock_guard lock(mutex_);
        if (locked_.count(key(path))) {
            return error(kErrorAccessDenied, "Access is denied.");
        }
    }
    std::error_code ec;
    if (!fs::remove(to_path(path), ec)) {
        return ec ? from_errc(ec) : error(kErrorFileNotFound, "The system cannot find the file specified.");
    }
    return ok_status();
}

Result<std::vector<FileEntry>> Files::list(std::u16string_view folder) {
    std::error_code ec;
    fs::directory_iterator it(to_path(folder), ec);
    if (ec) {
        return from_errc(ec);
    }
    std::vector<FileEntry> entries;
    for (const fs::directory_entry& entry : it) {
        FileEntry e;
        e.name = utf8_to_utf16(utf8_of(entry.path().filename()));
        e.is_dir = entry.is_directory(ec);
        e.size = e.is_dir ? 0 : entry.file_size(ec);
        e.modified = file_modified_time(entry.path()).value_or(FileTime{});
        e.accessed = access_time(entry.path(), e.modified);
        entries.push_back(std::move(e));
    }
    return entries;
}

Result<FileEntry> Files::stat(std::u16string_view path) {
    const fs::path p = to_path(path);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) {
        return error(kErrorFileNotFound, "The system cannot find the file specified.");
    }
    FileEntry e;
    e.name = utf8_to_utf16(utf8_of(p.filename()));
    e.is_dir = fs::is_directory(status);
    e.size = e.is_dir ? 0 : fs::file_size(p, ec);
    if (ec) {
        return from_errc(ec);
    }
    const auto modified = file_modified_time(p);
    if (!modified) {
        return error(kErrorFileNotFound, "The system cannot find the file specified.");
    }
    e.modified = *modified;
    e.accessed = access_time(p, e.modified);
    return e;
}

Status Files::set_times(std::u16string_view path, FileTime accessed, FileTime modified) {
    return set_file_times(to_path(path), accessed, modified);
}

Status Files::create_folders(std::u16string_view path) {
    std::error_code ec;
    fs::create_directories(to_path(path), ec);
    if (ec) {
        return from_errc(ec);
    }
    if (!fs::is_directory(to_path(path), ec)) {
        return error(kErrorAlreadyExists, "Cannot create a file when that file already exists.");
    }
    return ok_status();
}

void Files::lock(std::u16string_view path) {
    std::lock_guard lock(mutex_);
    locked_.insert(key(path));
}

void Files::unlock(std::u16string_view path) {
    std::lock_guard lock(mutex_);
    locked_.erase(key(path));
}

void Files::fail_move(int nth) {
    std::lock_guard lock(mutex_);
    failing_moves_.insert(move_count_ + nth);
}

void Files::cut_next_write(std::size_t after_bytes) {
    std::lock_guard lock(mutex_);
    cut_after_ = after_bytes;
}

int Files::moves_done() const {
    std::lock_guard lock(mutex_);
    return move_count_;
}

}  // namespace tessal::platform::sim
