#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <vector>

namespace tessal::platform::win32 {

namespace {

struct EnumState {
    const std::function<bool(WindowId)>* visit;
    bool stopped = false;
};

BOOL CALLBACK enum_proc(HWND hwnd, LPARAM param) {
    auto* state = reinterpret_cast<EnumState*>(param);
    if (!(*state->visit)(from_hwnd(hwnd))) {
        state->stopped = true;
        return FALSE;
    }
    return TRUE;
}

Status status_of(BOOL ok) {
    if (ok) {
        return ok_status();
    }
    return last_error();
}

using SwitchToThisWindowFn = void(WINAPI*)(HWND, BOOL);

}  // namespace

Status Windows::enumerate(const std::function<bool(WindowId)>& visit) {
    EnumState state{&visit};
    SetLastError(ERROR_SUCCESS);
    if (!EnumWindows(enum_proc, reinterpret_cast<LPARAM>(&state)) && !state.stopped) {
        const DWORD code = GetLastError();
        if (code != ERROR_SUCCESS) {
            return os_error(code);
        }
    }
    return ok_status();
}

bool Windows::exists(WindowId id) {
    return id && IsWindow(to_hwnd(id));
}

bool Windows::is_visible(WindowId id) {
    return id && IsWindowVisible(to_hwnd(id));
}

bool Windows::is_minimized(WindowId id) {
    return id && IsIconic(to_hwnd(id));
}

std::u16string Windows::title(WindowId id) {
    if (!id) {
        return {};
    }
    const int length = GetWindowTextLengthW(to_hwnd(id));
    if (length <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1);
    const int n = GetWindowTextW(to_hwnd(id), buffer.data(), length + 1);
    return n > 0 ? narrow16(std::wstring_view(buffer.data(), static_cast<std::size_t>(n))) : std::u16string();
}

std::u16string Windows::class_name(WindowId id) {
    if (!id) {
        return {};
    }
    wchar_t buffer[256];
    const int n = GetClassNameW(to_hwnd(id), buffer, 256);
    return n > 0 ? narrow16(std::wstring_view(buffer, static_cast<std::size_t>(n))) : std::u16string();
}

ProcessId Windows::process_id(WindowId id) {
    DWORD pid = 0;
    if (id) {
        GetWindowThreadProcessId(to_hwnd(id), &pid);
    }
    return pid;
}

ThreadId Windows::thread_id(WindowId id) {
    return id ? GetWindowThreadProcessId(to_hwnd(id), nullptr) : 0;
}

Result<WindowId> Windows::owner(WindowId id) {
    if (!IsWindow(to_hwnd(id))) {
        return os_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    SetLastError(ERROR_SUCCESS);
    HWND owner = GetWindow(to_hwnd(id), GW_OWNER);
    if (!owner && GetLastError() != ERROR_SUCCESS) {
        return last_error();
    }
    return from_hwnd(owner);
}

WindowId Windows::root(WindowId id) {
    return id ? from_hwnd(GetAncestor(to_hwnd(id), GA_ROOT)) : 0;
}

WindowId Windows::window_at(Point point) {
    return from_hwnd(WindowFromPoint(POINT{point.x, point.y}));
}

WindowId Windows::find_by_class(std::u16string_view class_name) {
    const std::wstring name = wide(class_name);
    return from_hwnd(FindWindowW(name.c_str(), nullptr));
}

std::optional<Rect> Windows::window_rect(WindowId id) {
    RECT r;
    if (!id || !GetWindowRect(to_hwnd(id), &r)) {
        return std::nullopt;
    }
    return Rect{r.left, r.top, r.right, r.bottom};
}

std::optional<Rect> Windows::client_rect(WindowId id) {
    RECT r;
    if (!id || !GetClientRect(to_hwnd(id), &r)) {
        return std::nullopt;
    }
    return Rect{r.left, r.top, r.right, r.bottom};
}

std::optional<Point> Windows::client_to_screen(WindowId id, Point client_point) {
    POINT p{client_point.x, client_point.y};
    if (!id || !ClientToScreen(to_hwnd(id), &p)) {
        return std::nullopt;
    }
    return Point{p.x, p.y};
}

std::uint32_t Windows::ex_style(WindowId id) {
    return id ? static_cast<std::uint32_t>(GetWindowLongPtrW(to_hwnd(id), GWL_EXSTYLE)) : 0;
}

Status Windows::set_ex_style(WindowId id, std::uint32_t ex_style) {
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR previous = SetWindowLongPtrW(to_hwnd(id), GWL_EXSTYLE, static_cast<LONG_PTR>(ex_style));
    if (previous == 0 && GetLastError() != ERROR_SUCCESS) {
        return last_error();
    }
    return ok_status();
}

Status Windows::set_layered_alpha(WindowId id, std::uint8_t alpha) {
    return status_of(SetLayeredWindowAttributes(to_hwnd(id), 0, alpha, LWA_ALPHA));
}

Status Windows::redraw(WindowId id) {
    return status_of(
        RedrawWindow(to_hwnd(id), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN));
}

Status Windows::set_topmost(WindowId id, bool on) {
    return status_of(SetWindowPos(to_hwnd(id), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                  SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
}

WindowId Windows::foreground() {
    return from_hwnd(GetForegroundWindow());
}

bool Windows::set_foreground(WindowId id) {
    return SetForegroundWindow(to_hwnd(id)) != FALSE;
}

bool Windows::bring_to_top(WindowId id) {
    return BringWindowToTop(to_hwnd(id)) != FALSE;
}

bool Windows::restore(WindowId id) {
    if (!IsWindow(to_hwnd(id))) {
        return false;
    }
    ShowWindow(to_hwnd(id), SW_RESTORE);  // returns the previous visibility, not success
    return true;
}

bool Windows::switch_to(WindowId id) {
    // Exported by user32 but not declared everywhere; looked up once.
    static const auto fn = reinterpret_cast<SwitchToThisWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SwitchToThisWindow")));
    if (!fn || !IsWindow(to_hwnd(id))) {
        return false;
    }
    fn(to_hwnd(id), TRUE);
    return true;
}

ThreadId Windows::current_thread_id() {
    return GetCurrentThreadId();
}

bool Windows::attach_thread_input(ThreadId from, ThreadId to, bool attach) {
    return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
}

Result<std::intptr_t> Windows::send_message(WindowId id, std::uint32_t message, std::uintptr_t wparam,
                                            std::intptr_t lparam, std::chrono::milliseconds timeout) {
    DWORD_PTR result = 0;
    SetLastError(ERROR_SUCCESS);
    const UINT ms = static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    if (!SendMessageTimeoutW(to_hwnd(id), message, wparam, lparam, SMTO_ABORTIFHUNG, ms, &result)) {
        const DWORD code = GetLastError();
        // A hung target answers with no error code at all.
        if (code == ERROR_SUCCESS || code == ERROR_TIMEOUT) {
            return os_error(ERROR_TIMEOUT);
        }
        return os_error(code);
    }
    return static_cast<std::intptr_t>(result);
}

}  // namespace tessal::platform::win32
