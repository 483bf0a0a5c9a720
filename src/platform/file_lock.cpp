#include "platform/file_lock.h"

#include "platform/text.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessal::platform {

namespace {

OsError errno_error(const std::string& what) {
    const int code = errno;
    return OsError{static_cast<std::uint32_t>(code), utf8_to_utf16(what + ": " + std::strerror(code))};
}

class FlockFile final : public FileLock {
public:
    explicit FlockFile(int fd) : fd_(fd) {}
    ~FlockFile() override { ::close(fd_); }
    FlockFile(const FlockFile&) = delete;
    FlockFile& operator=(const FlockFile&) = delete;

    Result<bool> try_lock() override {
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                return true;
            }
            if (errno == EWOULDBLOCK) {
                return false;
            }
            if (errno != EINTR) {
                return errno_error("flock");
            }
        }
    }

    void unlock() override { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::open(std::u16string_view path) {
    const std::string name = utf16_to_utf8(path);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno_error("open lock file");
    }
    return std::unique_ptr<FileLock>(std::make_unique<FlockFile>(fd));
}

}  // namespace tessal::platform
