#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/local_locks.h"
#include "platform/win32/wide.h"

namespace tessal::platform::win32 {

namespace {

FileEntry entry_from(std::wstring_view name, DWORD attributes, DWORD size_high, DWORD size_low,
                     const FILETIME& modified, const FILETIME& accessed) {
    FileEntry e;
    e.name = narrow16(name);
    e.is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = e.is_dir ? 0 : (static_cast<std::uint64_t>(size_high) << 32) | size_low;
    e.modified = from_filetime(modified);
    e.accessed = from_filetime(accessed);
    return e;
}

}  // namespace

Result<std::string> Files::read_all(std::u16string_view path) {
    Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            return last_error();
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, got);
    }
}

namespace {

Status write_through(const Handle& file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            return last_error();
        }
        done += written;
    }
    return ok_status();
}

// Opens `path` as `disposition` says, with no sharing while it is written.
Status open_and_write(std::u16string_view path, DWORD access, DWORD disposition, std::string_view bytes) {
    Handle file(CreateFileW(wide(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    return write_through(file, bytes);
}

}  // namespace

Status Files::write_all(std::u16string_view path, std::string_view bytes) {
    return open_and_write(path, GENERIC_WRITE, CREATE_ALWAYS, bytes);
}

Status Files::append(std::u16string_view path, std::string_view bytes) {
    return open_and_write(path, FILE_APPEND_DATA, OPEN_ALWAYS, bytes);
}

Status Files::move(std::u16string_view from, std::u16string_view to, bool replace) {
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        return last_error();
    }
    return ok_status();
}

Status Files::remove(std::u16string_view path) {
    if (!DeleteFileW(wide(path).c_str())) {
        return last_error();
    }
    return ok_status();
}

Result<std::vector<FileEntry>> Files::list(std::u16string_view folder) {
    std::wstring pattern = wide(folder);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::vector<FileEntry> entries;
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back(entry_from(name, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                                     data.ftLastWriteTime, data.ftLastAccessTime));
    } while (FindNextFileW(find, &data));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        return os_error(end);
    }
    return entries;
}

Result<FileEntry> Files::stat(std::u16string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return last_error();
    }
    std::u16string name(path);
    const auto cut = name.find_last_of(u"\\/");
    if (cut != std::u16string::npos) {
        name.erase(0, cut + 1);
    }
    return entry_from(wide(name), data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
                      data.ftLastAccessTime);
}

Status Files::set_times(std::u16string_view path, FileTime accessed, FileTime modified) {
    Handle file(CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    const FILETIME a = to_filetime(accessed);
    const FILETIME m = to_filetime(modified);
    if (!SetFileTime(file.get(), nullptr, &a, &m)) {
        return last_error();
    }
    return ok_status();
}

Status Files::create_folders(std::u16string_view path) {
    std::wstring full = wide(path);
    for (auto& c : full) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    while (full.size() > 3 && full.back() == L'\\') {
        full.pop_back();
    }
    // Every prefix that ends at a separator, then the whole path; a drive or
    // share root fails harmlessly and an existing folder is no error.
    for (std::size_t i = 0; i <= full.size(); ++i) {
        if (i != full.size() && full[i] != L'\\') {
            continue;
        }
        const std::wstring part = full.substr(0, i);
        if (part.empty() || part.back() == L':') {
            continue;
        }
        if (!CreateDirectoryW(part.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS && i == full.size()) {
                return os_error(code);
            }
        }
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return os_error(ERROR_ALREADY_EXISTS);
    }
    return ok_status();
}

Result<std::unique_ptr<ByteRangeLock>> Locks::open(std::u16string_view path) {
    return open_local_lock(path);
}

}  // namespace tessal::platform::win32
