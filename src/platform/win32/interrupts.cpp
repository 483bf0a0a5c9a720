#include "platform/interrupts.h"

#include <windows.h>

#include <mutex>

namespace tessal::platform {

// Windows build: the console control handler. The system calls it on a
// thread it creates for each event; the watch's lock keeps the owner's
// callable alive until that call has returned.
namespace {

std::mutex g_mutex;
InterruptWatch::State* g_state = nullptr;
bool g_held = false;  // held until exit: an event with no watch is ignored

}  // namespace

struct InterruptWatch::State {
    std::function<void()> on_interrupt;
    bool installed = false;
};

namespace {

BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
        std::lock_guard lock(g_mutex);
        if (!g_state) {
            return g_held ? TRUE : FALSE;
        }
        g_state->on_interrupt();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) : state_(std::make_unique<State>()) {
    state_->on_interrupt = std::move(on_interrupt);
    {
        std::lock_guard lock(g_mutex);
        g_state = state_.get();
    }
    state_->installed = SetConsoleCtrlHandler(on_control, TRUE) != FALSE;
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
        SetConsoleCtrlHandler(on_control, FALSE);
    }
    std::lock_guard lock(g_mutex);
    g_state = nullptr;
}

bool InterruptWatch::active() const {
    return state_->installed;
}

void InterruptWatch::hold_until_exit() {
    std::lock_guard lock(g_mutex);
    g_held = true;
}

}  // namespace tessal::platform
