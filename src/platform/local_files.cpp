#include "platform/local_files.h"

#include "platform/text.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tessal::platform {

// POSIX build; the Win32 backend defines its own in win32/local_files.cpp.

namespace {

OsError errno_error(const std::string& what) {
    const int code = errno;
    return OsError{static_cast<std::uint32_t>(code), utf8_to_utf16(what + ": " + std::strerror(code))};
}

bool read_exact(int fd, char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    char extra = 0;
    return ::read(fd, &extra, 1) == 0;  // exactly that much, nothing after it
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;  // no progress and no reason: the disk took nothing
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

OsError errno_message(int code) {
    return OsError{static_cast<std::uint32_t>(code), utf8_to_utf16(std::strerror(code))};
}

}  // namespace

namespace {

FileTime from_timespec(const timespec& t) {
    return FileTime(std::chrono::duration_cast<FileTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                   std::chrono::nanoseconds(t.tv_nsec)));
}

}  // namespace

std::optional<FileTime> file_access_time(const std::filesystem::path& file) {
    struct ::stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return from_timespec(st.st_atim);
}

std::optional<FileTime> file_modified_time(const std::filesystem::path& file) {
    struct ::stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return from_timespec(st.st_mtim);
}

Status set_file_times(const std::filesystem::path& file, FileTime accessed, FileTime modified) {
    auto spec = [](FileTime t) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        return ts;
    };
    const timespec times[2] = {spec(accessed), spec(modified)};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) {
        return errno_error("utimensat");
    }
    return ok_status();
}

Result<std::vector<std::u16string>> file_names(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        return OsError{static_cast<std::uint32_t>(ec.value()), utf8_to_utf16(ec.message())};
    }
    std::vector<std::u16string> names;
    for (const std::filesystem::directory_entry& entry : it) {
        if (entry.is_regular_file(ec)) {
            names.push_back(utf8_to_utf16(entry.path().filename().string()));
        }
    }
    return names;
}

bool file_names_ignore_case() {
    return false;
}

std::string user_tag() {
    return std::to_string(::getuid());
}

// Group or world bits that crept in are taken away again.
std::optional<std::string> read_private_file(const std::filesystem::path& file, std::size_t size) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0) {
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    }
    std::string bytes(size, '\0');
    ok = ok && read_exact(fd, bytes.data(), size);
    ::close(fd);
    if (!ok) {
        std::fill(bytes.begin(), bytes.end(), '\0');
        return std::nullopt;
    }
    return bytes;
}

// Written to a private temporary name and linked into place, so a second
// process never reads a half-written file and never replaces an existing one.
bool create_private_file(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path temp = file.string() + ".new-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    const bool linked = written && ::link(temp.c_str(), file.c_str()) == 0;
    ::unlink(temp.c_str());
    return linked;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_running(std::uint32_t pid) {
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
    remove_stale_siblings(file);
    struct ::stat original {};
    const bool exists = ::stat(file.c_str(), &original) == 0 && S_ISREG(original.st_mode);
    // A name of its own per attempt: another save of the same file (another
    // process, another thread) never shares the sibling.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = file.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            return errno_message(errno);
        }
    }
    if (fd < 0) {
        return errno_message(EEXIST);
    }
    const auto fail = [&temp](int code) -> Status {
        ::unlink(temp.c_str());
        return errno_message(code);
    };
    if (exists && ::fchmod(fd, original.st_mode & 07777) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    if (::close(fd) != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        return fail(errno);
    }
    return ok_status();
}

}  // namespace tessal::platform
