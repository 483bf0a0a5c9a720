#include "platform/interrupts.h"

#include "platform/thread_name.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tessal::platform {

// POSIX build: the self-pipe. The handler only writes one byte; the watch's
// thread reads it and calls the owner outside signal context.
namespace {

// Written by the handler, so plain ints of static storage; set before the
// handler is installed and cleared only after it is removed.
volatile sig_atomic_t g_signal_fd = -1;

extern "C" void on_signal(int) {
    const int saved = errno;
    const int fd = g_signal_fd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

}  // namespace

struct InterruptWatch::State {
    std::function<void()> on_interrupt;
    int signal_pipe[2] = {-1, -1};  // handler -> thread
    int stop_pipe[2] = {-1, -1};    // owner -> thread
    struct sigaction previous[2] = {};
    bool installed = false;
    std::thread thread;

    void run() {
        set_current_thread_name("tessalhub-signals");
        pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
        for (;;) {
            fds[0].revents = fds[1].revents = 0;
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                char buffer[16];
                const ssize_t n = ::read(signal_pipe[0], buffer, sizeof buffer);
                for (ssize_t i = 0; i < n; ++i) {
                    on_interrupt();
                }
            }
        }
    }
};

namespace {

bool make_pipe(int fds[2]) {
    if (::pipe(fds) != 0) {
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
        ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void close_pipe(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0) {
            ::close(fds[i]);
            fds[i] = -1;
        }
    }
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.on_interrupt = std::move(on_interrupt);
    if (!make_pipe(s.signal_pipe) || !make_pipe(s.stop_pipe)) {
        close_pipe(s.signal_pipe);
        close_pipe(s.stop_pipe);
        return;
    }
    s.thread = std::thread([&s] { s.run(); });
    g_signal_fd = s.signal_pipe[1];
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        ::sigaction(kSignals[i], &action, &s.previous[i]);
    }
    s.installed = true;
}

InterruptWatch::~InterruptWatch() {
    State& s = *state_;
    if (s.installed) {
        for (int i = 0; i < 2; ++i) {
            ::sigaction(kSignals[i], &s.previous[i], nullptr);
        }
        g_signal_fd = -1;
    }
    if (s.thread.joinable()) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(s.stop_pipe[1], &byte, 1);
        s.thread.join();
    }
    close_pipe(s.signal_pipe);
    close_pipe(s.stop_pipe);
}

bool InterruptWatch::active() const {
    return state_->installed;
}

// The process goes on after the signal's report, so nothing waits for this.
void InterruptWatch::finished() {}

// No signal ends the process behind the program's back here.
void InterruptWatch::on_process_end(std::function<void()> last) { (void)last; }

void InterruptWatch::hold_until_exit() {
    State& s = *state_;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < 2; ++i) {
        if (s.installed) {
            s.previous[i] = ignore;  // what the end of the watch puts back
        } else {
            ::sigaction(kSignals[i], &ignore, nullptr);
        }
    }
}

}  // namespace tessal::platform
