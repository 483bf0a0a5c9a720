#include "platform/interrupts.h"

#include "platform/win32/console_control.h"

#include <condition_variable>
#include <mutex>

namespace tessal::platform {

// Windows build: the console control handler. The system calls it on a
// thread it creates for each event; the watch's lock keeps the owner's
// callable alive until that call has returned.
namespace {

std::mutex g_mutex;
std::condition_variable g_finished;
InterruptWatch::State* g_state = nullptr;
bool g_held = false;  // held until exit: an event with no watch is ignored

}  // namespace

struct InterruptWatch::State {
    std::function<void()> on_interrupt;
    std::function<void()> last;
    bool installed = false;
    bool finished = false;
};

namespace win32 {

BOOL WINAPI console_control(DWORD event) {
    const bool process_ends = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!process_ends && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    std::unique_lock lock(g_mutex);
    if (!g_state) {
        return g_held ? TRUE : FALSE;
    }
    g_state->on_interrupt();
    if (process_ends) {
        // Done first: the owner may still be busy past the wait.
        if (g_state->last) {
            g_state->last();
        }
        // The wait lets go of the lock, so the owner can say it finished or end the watch.
        const bool finished =
            g_finished.wait_for(lock, INTERRUPT_END_WAIT, [] { return !g_state || g_state->finished; });
        // What the owner did meanwhile, should it not have finished.
        if (!finished && g_state && g_state->last) {
            g_state->last();
        }
    }
    return TRUE;
}

}  // namespace win32

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    state_->on_interrupt = std::move(on_interrupt);
    {
        std::lock_guard lock(g_mutex);
        g_state = state_.get();
    }
    state_->installed = SetConsoleCtrlHandler(win32::console_control, TRUE) != FALSE;
    if (!state_->installed) {
        std::lock_guard lock(g_mutex);
        g_state = nullptr;
    }
}

InterruptWatch::~InterruptWatch() {
    bool held = false;
    {
        std::lock_guard lock(g_mutex);
        held = g_held;
    }
    // A held watch leaves its handler in place, to ignore what comes later.
    if (state_->installed && !held) {
        SetConsoleCtrlHandler(win32::console_control, FALSE);
    }
    {
        std::lock_guard lock(g_mutex);
        g_state = nullptr;
    }
    g_finished.notify_all();
}

void InterruptWatch::on_process_end(std::function<void()> last) {
    std::lock_guard lock(g_mutex);
    state_->last = std::move(last);
}

bool InterruptWatch::active() const {
    return state_->installed;
}

void InterruptWatch::finished() {
    {
        std::lock_guard lock(g_mutex);
        state_->finished = true;
    }
    g_finished.notify_all();
}

void InterruptWatch::hold_until_exit() {
    std::lock_guard lock(g_mutex);
    g_held = true;
}

}  // namespace tessal::platform
