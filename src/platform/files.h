#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::platform {

// ERROR_SHARING_VIOLATION: another process holds the file open without
// sharing write access (a running executable, typically).
inline constexpr std::uint32_t kErrorSharingViolation = 32;

using FileTime = std::chrono::system_clock::time_point;

struct FileEntry {
    std::u16string name;  // the entry's own name, no folder
    bool is_dir = false;
    std::uint64_t size = 0;
    FileTime modified{};
    FileTime accessed{};
};

// File steps whose Windows semantics matter (a running image can be moved
// but not written or deleted; replacing moves). Paths are absolute, with
// either slash. Every call answers a value or an OsError; none throws.
class Files {
public:
    virtual ~Files() = default;

    virtual Result<std::string> read_all(std::u16string_view path) = 0;
    // Creates or truncates the file and writes every byte. A file another
    // process holds open fails with an error that is_locked() recognises.
    virtual Status write_all(std::u16string_view path, std::string_view bytes) = 0;
    // Adds the bytes at the end of the file (created when missing), for files
    // written block by block; held open elsewhere fails as write_all does.
    virtual Status append(std::u16string_view path, std::string_view bytes) = 0;
    // MoveFileEx: without replace an existing target is an error.
    virtual Status move(std::u16string_view from, std::u16string_view to, bool replace) = 0;
    virtual Status remove(std::u16string_view path) = 0;
    // The folder's entries (no "." or ".."), in no particular order.
    virtual Result<std::vector<FileEntry>> list(std::u16string_view folder) = 0;
    // One entry's facts; kErrorFileNotFound when it does not exist.
    virtual Result<FileEntry> stat(std::u16string_view path) = 0;
    virtual Status set_times(std::u16string_view path, FileTime accessed, FileTime modified) = 0;
    // The folder and its missing parents; an existing folder is no error.
    virtual Status create_folders(std::u16string_view path) = 0;
};

// Access denied and sharing violation alike: Windows gives either for a file
// in use, depending on how the other side opened it.
inline bool is_locked(const OsError& error) {
    return error.code == kErrorAccessDenied || error.code == kErrorSharingViolation;
}

}  // namespace tessal::platform
