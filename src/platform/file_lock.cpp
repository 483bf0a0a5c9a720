#include "platform/file_lock.h"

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

// The first byte: every holder locks the same range, whatever the file holds.
struct flock first_byte(short type) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return range;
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

// An open file description lock (F_OFD_SETLK): like flock, it belongs to this
// handle alone, so two handles in one process exclude each other as two
// processes do; unlike flock, its blocking wait can be given up.
class OfdLockedFile final : public FileLock {
public:
    explicit OfdLockedFile(int fd) : fd_(fd) {}
    ~OfdLockedFile() override { ::close(fd_); }
    OfdLockedFile(const OfdLockedFile&) = delete;
    OfdLockedFile& operator=(const OfdLockedFile&) = delete;

    Result<bool> try_lock() override {
        for (;;) {
            struct flock range = first_byte(F_WRLCK);
            if (::fcntl(fd_, F_OFD_SETLK, &range) == 0) {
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

    Result<bool> lock_for(std::chrono::milliseconds timeout) override {
        const Result<bool> at_once = try_lock();
        if (!at_once || at_once.value() || timeout <= 0ms) {
            return at_once;
        }
        const auto deadline = Steady::now() + timeout;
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
        Result<bool> outcome = false;
        for (;;) {
            struct flock range = first_byte(F_WRLCK);
            if (::fcntl(fd_, F_OFD_SETLKW, &range) == 0) {
                outcome = true;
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

    void unlock() override {
        struct flock range = first_byte(F_UNLCK);
        ::fcntl(fd_, F_OFD_SETLK, &range);
    }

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
    return std::unique_ptr<FileLock>(std::make_unique<OfdLockedFile>(fd));
}

}  // namespace tessal::platform
