#include "platform/local_locks.h"

#include "platform/text.h"
#include "platform/thread_name.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tessal::platform {

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

OsError errno_error(const std::string& what) {
    const int code = errno;
    return OsError{static_cast<std::uint32_t>(code), utf8_to_utf16(what + ": " + std::strerror(code))};
}

struct flock range_of(ByteRange range, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(range.start);
    lock.l_len = static_cast<off_t>(range.length);
    return lock;
}

extern "C" void on_wake_signal(int) {}

// A blocking lock wait has no time-out of its own; a signal ends it. This
// one is sent to the waiting thread alone and its handler does nothing and
// does not restart the call, so only that thread's wait returns (EINTR) and
// no other thread or the process's own signal handling is touched.
int wake_signal() {
    static const int signal = [] {
        const int number = SIGRTMIN + 5;
        struct sigaction action = {};
        action.sa_handler = on_wake_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(number, &action, nullptr);
        return number;
    }();
    return signal;
}

// Open file description locks (F_OFD_SETLK): like flock, they belong to
// this handle alone, so two handles in one process exclude each other as two
// processes do; unlike flock, they cover ranges and a blocking wait can be
// given up.
class OfdRanges final : public ByteRangeLock {
public:
    explicit OfdRanges(int fd) : fd_(fd) {}
    ~OfdRanges() override { ::close(fd_); }
    OfdRanges(const OfdRanges&) = delete;
    OfdRanges& operator=(const OfdRanges&) = delete;

    Result<bool> try_lock(ByteRange range) override {
        for (;;) {
            struct flock lock = range_of(range, F_WRLCK);
            if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
                return true;
            }
            if (errno == EAGAIN || errno == EACCES) {
                return false;
            }
            if (errno != EINTR) {
                return errno_error("fcntl");
            }
        }
    }

    Result<Wait> wait_lock(ByteRange range, Steady::time_point deadline) override {
        const Result<bool> at_once = try_lock(range);
        if (!at_once) {
            return at_once.error();
        }
        if (at_once.value()) {
            return Wait::held;
        }
        if (Steady::now() >= deadline) {
            return Wait::timed_out;
        }
        const int signal = wake_signal();
        const pthread_t waiter = pthread_self();
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        // From the deadline on, the waiter is signalled every millisecond
        // until it has left its wait: a signal that lands just before the
        // call begins is lost, the next one is not.
        std::thread alarm([&] {
            set_current_thread_name("tessal-lockwait");
            std::unique_lock lock(mutex);
            if (changed.wait_until(lock, deadline, [&] { return done; })) {
                return;
            }
            do {
                pthread_kill(waiter, signal);
            } while (!changed.wait_for(lock, 1ms, [&] { return done; }));
        });
        Result<Wait> outcome = Wait::timed_out;
        for (;;) {
            struct flock lock = range_of(range, F_WRLCK);
            if (::fcntl(fd_, F_OFD_SETLKW, &lock) == 0) {
                outcome = Wait::held;
                break;
            }
            if (errno != EINTR) {
                outcome = errno_error("fcntl");
                break;
            }
            if (Steady::now() >= deadline) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_one();
        alarm.join();
        return outcome;
    }

    void unlock(ByteRange range) override {
        struct flock lock = range_of(range, F_UNLCK);
        ::fcntl(fd_, F_OFD_SETLK, &lock);
    }

    Result<std::size_t> read_at(std::uint64_t offset, unsigned char* bytes, std::size_t size) override {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(offset + got));
            if (n == 0) {
                break;
            }
            if (n < 0 && errno != EINTR) {
                return errno_error("read lock file");
            }
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return got;
    }

    Status write_at(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
        std::size_t put = 0;
        while (put < size) {
            const ssize_t n = ::pwrite(fd_, bytes + put, size - put, static_cast<off_t>(offset + put));
            if (n < 0 && errno != EINTR) {
                return errno_error("write lock file");
            }
            put += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        return ok_status();
    }

private:
    int fd_;
};

}  // namespace

Result<std::unique_ptr<ByteRangeLock>> open_local_lock(std::u16string_view path) {
    const std::string name = utf16_to_utf8(path);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno_error("open lock file");
    }
    return std::unique_ptr<ByteRangeLock>(std::make_unique<OfdRanges>(fd));
}

}  // namespace tessal::platform
