#include "platform/local_files.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <algorithm>
#include <atomic>

namespace tessal::platform {

using win32::Handle;

namespace {

std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::optional<FileTime> file_access_time(const std::filesystem::path& file) {
    const auto data = attributes(file);
    return data ? std::optional(win32::from_filetime(data->ftLastAccessTime)) : std::nullopt;
}

std::optional<FileTime> file_modified_time(const std::filesystem::path& file) {
    const auto data = attributes(file);
    return data ? std::optional(win32::from_filetime(data->ftLastWriteTime)) : std::nullopt;
}

Status set_file_times(const std::filesystem::path& file, FileTime accessed, FileTime modified) {
    // Folders open only with backup semantics.
    Handle h(CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) {
        return win32::last_error();
    }
    const FILETIME a = win32::to_filetime(accessed);
    const FILETIME m = win32::to_filetime(modified);
    if (!SetFileTime(h.get(), nullptr, &a, &m)) {
        return win32::last_error();
    }
    return ok_status();
}

// FindFirstFileW names every entry, Hidden and System ones included; only
// folders are left out.
Result<std::vector<std::u16string>> file_names(const std::filesystem::path& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return win32::last_error();
    }
    std::vector<std::u16string> names;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(win32::narrow16(data.cFileName));
        }
    } while (FindNextFileW(find, &data));
    const DWORD end = GetLastError();
    FindClose(find);
    if (end != ERROR_NO_MORE_FILES) {
        return win32::os_error(end);
    }
    return names;
}

bool file_names_ignore_case() {
    return true;
}

// The temporary folder of Windows is the user's own.
std::string user_tag() {
    return {};
}

// The file sits in the user's profile, whose access list already keeps other
// users out; a link or junction in its place is refused.
std::optional<std::string> read_private_file(const std::filesystem::path& file, std::size_t size) {
    Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return std::nullopt;
    }
    std::string bytes(size + 1, '\0');  // one more, to see that nothing follows
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(h.get(), bytes.data() + done, want, &n, nullptr) || n == 0) {
            break;
        }
        done += n;
    }
    if (done != size) {
        std::fill(bytes.begin(), bytes.end(), '\0');
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// Written to a private temporary name and moved into place without replacing,
// so a second process never reads a half-written file and never loses its own.
bool create_private_file(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path temp = file.native() + L".new-" + std::to_wstring(GetCurrentProcessId());
    bool written = false;
    {
        Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid()) {
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!WriteFile(h.get(), bytes.data() + done, want, &n, nullptr) || n == 0) {
                break;
            }
            done += n;
        }
        written = done == bytes.size() && FlushFileBuffers(h.get());
    }
    const bool moved = written && MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!moved) {
        DeleteFileW(temp.c_str());
    }
    return moved;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

bool process_running(std::uint32_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process; denied: it runs
    }
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

namespace {

// How long a save waits for a file another program holds open, and how often it looks.
constexpr ULONGLONG kReplaceHeldMs = 1000;
constexpr DWORD kReplaceRetryMs = 50;

}  // namespace

// The sibling inherits the folder's access list, as any new file there does.
Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
    remove_stale_siblings(file);
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; raw == INVALID_HANDLE_VALUE && attempt < 16; ++attempt) {
        temp = file.native() + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            return win32::last_error();
        }
    }
    if (raw == INVALID_HANDLE_VALUE) {
        return win32::os_error(ERROR_FILE_EXISTS);
    }
    const auto fail = [&temp](DWORD code) -> Status {
        DeleteFileW(temp.c_str());
        return win32::os_error(code);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const BOOL written = WriteFile(raw, bytes.data() + done, want, &n, nullptr);
        if (!written || n == 0) {
            const DWORD code = written ? ERROR_DISK_FULL : GetLastError();  // no progress: the disk took nothing
            CloseHandle(raw);
            return fail(code);
        }
        done += n;
    }
    if (!FlushFileBuffers(raw)) {
        const DWORD code = GetLastError();
        CloseHandle(raw);
        return fail(code);
    }
    if (!CloseHandle(raw)) {
        return fail(GetLastError());
    }
    // Another program reading the file for a moment (a virus scanner, an
    // editor, a backup) holds its place without delete sharing: the rename
    // is tried again for a short while before the save is given up.
    const ULONGLONG give_up = GetTickCount64() + kReplaceHeldMs;
    while (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if ((code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED && code != ERROR_LOCK_VIOLATION) ||
            GetTickCount64() >= give_up) {
            return fail(code);
        }
        Sleep(kReplaceRetryMs);
    }
    return ok_status();
}

}  // namespace tessal::platform
