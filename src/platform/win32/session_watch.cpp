#include "platform/win32/facets.h"

#include "platform/native.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <memory>

namespace tessal::platform::win32 {

namespace {

// What the session window and the thread's hook share.
struct SessionState {
    SessionHandlers handlers;
    HWND hwnd = nullptr;
    bool ended = false;
};

// The watch of this thread, for its hook (one watch a thread).
thread_local SessionState* t_state = nullptr;

// The session's end, once, whichever window of the thread heard it first.
void end_session(SessionState& state) {
    if (state.ended || !state.handlers.on_session_end) {
        return;
    }
    state.ended = true;
    const bool blocking = !state.handlers.end_reason.empty() && state.hwnd &&
                          ShutdownBlockReasonCreate(state.hwnd, wide(state.handlers.end_reason).c_str());
    state.handlers.on_session_end();
    if (blocking) {
        ShutdownBlockReasonDestroy(state.hwnd);
    }
}

// Windows sends the end to every top-level window of the process, the
// toolkit's hidden ones among them and in an order of its own, and the
// toolkit's own answer (it winds its application down) may come first and
// take seconds: the hook sees each message sent to a window of this thread
// before that window's procedure does, so the shutdown runs at the first.
LRESULT CALLBACK session_hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && t_state) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
        // wparam false: another program vetoed, the session goes on.
        if (sent->message == WM_ENDSESSION && sent->wParam) {
            end_session(*t_state);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK session_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<SessionState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_QUERYENDSESSION:
        // Nothing here is worth keeping the user from signing out; what must
        // survive is saved when the end is confirmed.
        return TRUE;
    case WM_ENDSESSION:
        // wparam false: another program vetoed, the session goes on.
        if (wparam && state) {
            end_session(*state);
        }
        return 0;
    case WM_CLOSE:
        // The default would destroy the window and leave the program deaf.
        if (state && state->handlers.on_close_request) {
            state->handlers.on_close_request();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class Win32SessionWatch final : public SessionWatch {
public:
    explicit Win32SessionWatch(SessionHandlers handlers) : state_(std::make_unique<SessionState>()) {
        state_->handlers = std::move(handlers);
    }
    ~Win32SessionWatch() override {
        if (hook_) {
            UnhookWindowsHookEx(hook_);
        }
        if (t_state == state_.get()) {
            t_state = nullptr;
        }
        if (state_->hwnd) {
            DestroyWindow(state_->hwnd);
        }
    }

    Status create() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = session_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = reinterpret_cast<const wchar_t*>(kSessionWindowClass);
        if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return last_error();
        }
        // Never shown, and a tool window, so it has no taskbar button should
        // anything show it.
        state_->hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                       nullptr, wc.hInstance, state_.get());
        if (!state_->hwnd) {
            return last_error();
        }
        // Without the hook the window still hears the end, only perhaps later.
        if (!t_state) {
            t_state = state_.get();
            hook_ = SetWindowsHookExW(WH_CALLWNDPROC, session_hook, nullptr, GetCurrentThreadId());
            if (!hook_) {
                t_state = nullptr;
            }
        }
        return ok_status();
    }

private:
    std::unique_ptr<SessionState> state_;
    HHOOK hook_ = nullptr;
};

}  // namespace

}  // namespace tessal::platform::win32

namespace tessal::platform {

bool session_end_answered(const void* message) {
    const auto* msg = static_cast<const MSG*>(message);
    return msg && msg->message == WM_ENDSESSION && msg->wParam && win32::t_state && win32::t_state->ended;
}

}  // namespace tessal::platform

namespace tessal::platform::win32 {

Result<std::unique_ptr<SessionWatch>> System::watch_session(SessionHandlers handlers) {
    auto watch = std::make_unique<Win32SessionWatch>(std::move(handlers));
    if (const Status created = watch->create(); !created) {
        return created.error();
    }
    return std::unique_ptr<SessionWatch>(std::move(watch));
}

}  // namespace tessal::platform::win32
