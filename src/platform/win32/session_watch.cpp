#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <memory>

namespace tessal::platform::win32 {

namespace {

LRESULT CALLBACK session_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* handlers = reinterpret_cast<SessionHandlers*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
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
        if (wparam && handlers && handlers->on_session_end) {
            const bool blocking = !handlers->end_reason.empty() &&
                                  ShutdownBlockReasonCreate(hwnd, wide(handlers->end_reason).c_str());
            handlers->on_session_end();
            if (blocking) {
                ShutdownBlockReasonDestroy(hwnd);
            }
        }
        return 0;
    case WM_CLOSE:
        // The default would destroy the window and leave the program deaf.
        if (handlers && handlers->on_close_request) {
            handlers->on_close_request();
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

class Win32SessionWatch final : public SessionWatch {
public:
    explicit Win32SessionWatch(SessionHandlers handlers)
        : handlers_(std::make_unique<SessionHandlers>(std::move(handlers))) {}
    ~Win32SessionWatch() override {
        if (hwnd_) {
            DestroyWindow(hwnd_);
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
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, wc.hInstance, handlers_.get());
        if (!hwnd_) {
            return last_error();
        }
        return ok_status();
    }

private:
    std::unique_ptr<SessionHandlers> handlers_;
    HWND hwnd_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<SessionWatch>> System::watch_session(SessionHandlers handlers) {
    auto watch = std::make_unique<Win32SessionWatch>(std::move(handlers));
    if (const Status created = watch->create(); !created) {
        return created.error();
    }
    return std::unique_ptr<SessionWatch>(std::move(watch));
}

}  // namespace tessal::platform::win32
