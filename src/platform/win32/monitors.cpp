#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace tessal::platform::win32 {

namespace {

MonitorId from_hmonitor(HMONITOR m) {
    return static_cast<MonitorId>(reinterpret_cast<std::uintptr_t>(m));
}

HMONITOR to_hmonitor(MonitorId m) {
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(m));
}

Rect rect_of(const RECT& r) {
    return Rect{r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    reinterpret_cast<std::vector<MonitorId>*>(param)->push_back(from_hmonitor(monitor));
    return TRUE;
}

template <class Fn>
Fn user32_function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using SetDpiContextFn = BOOL(WINAPI*)(HANDLE);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, a documented pseudo-handle.
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));

}  // namespace

MonitorId Monitors::from_window(WindowId id) {
    return id ? from_hmonitor(MonitorFromWindow(to_hwnd(id), MONITOR_DEFAULTTONEAREST)) : 0;
}

MonitorId Monitors::from_point(Point point) {
    return from_hmonitor(MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST));
}

MonitorId Monitors::primary() {
    return from_hmonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

std::optional<MonitorInfo> Monitors::info(MonitorId monitor) {
    MONITORINFO mi;
    mi.cbSize = sizeof(mi);
    if (!monitor || !GetMonitorInfoW(to_hmonitor(monitor), &mi)) {
        return std::nullopt;
    }
    return MonitorInfo{rect_of(mi.rcMonitor), rect_of(mi.rcWork), (mi.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

std::vector<MonitorId> Monitors::all() {
    std::vector<MonitorId> out;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
    return out;
}

Point Monitors::screen_size() {
    return Point{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

DpiAwareness Monitors::make_per_monitor_dpi_aware() {
    static const auto fn = user32_function<SetDpiContextFn>("SetProcessDpiAwarenessContext");
    if (!fn) {
        return DpiAwareness::unsupported;
    }
    return fn(kPerMonitorAwareV2) ? DpiAwareness::set : DpiAwareness::refused;
}

std::uint32_t Monitors::dpi_for_window(WindowId id) {
    static const auto fn = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
    if (!fn || !id) {
        return 96;
    }
    const UINT dpi = fn(to_hwnd(id));
    return dpi ? dpi : 96;
}

}  // namespace tessal::platform::win32
