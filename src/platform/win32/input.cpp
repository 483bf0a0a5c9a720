#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <string>
#include <vector>

namespace tessal::platform::win32 {

Status Input::send(std::span<const InputEvent> events) {
    if (events.empty()) {
        return ok_status();
    }
    std::vector<INPUT> batch(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        INPUT& in = batch[i];
        ZeroMemory(&in, sizeof(in));
        if (const auto* key = std::get_if<KeyInput>(&events[i])) {
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = key->vk;
            in.ki.wScan = key->scan;
            in.ki.dwFlags = key->flags;
            in.ki.time = 0;
            in.ki.dwExtraInfo = key->extra_info;
        } else {
            const auto& mouse = std::get<MouseInput>(events[i]);
            in.type = INPUT_MOUSE;
            in.mi.dx = mouse.dx;
            in.mi.dy = mouse.dy;
            in.mi.mouseData = mouse.data;
            in.mi.dwFlags = mouse.flags;
            in.mi.time = 0;
            in.mi.dwExtraInfo = mouse.extra_info;
        }
    }
    SetLastError(ERROR_SUCCESS);
    const UINT accepted = SendInput(static_cast<UINT>(batch.size()), batch.data(), sizeof(INPUT));
    if (accepted == batch.size()) {
        return ok_status();
    }
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) {
        return os_error(code);
    }
    // Blocked without an error code (another desktop, a higher-integrity target).
    const std::string text = "accepted " + std::to_string(accepted) + " of " + std::to_string(batch.size()) + " events";
    return OsError{0, std::u16string(text.begin(), text.end())};
}

std::uint16_t Input::scan_code(std::uint16_t vk) {
    return static_cast<std::uint16_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
}

std::int16_t Input::async_key_state(int vk) {
    return GetAsyncKeyState(vk);
}

std::int16_t Input::key_state(int vk) {
    return GetKeyState(vk);
}

std::optional<std::uint32_t> Input::last_input_tick() {
    LASTINPUTINFO info;
    info.cbSize = sizeof(info);
    if (!GetLastInputInfo(&info)) {
        return std::nullopt;
    }
    return info.dwTime;
}

std::optional<Point> Input::cursor_pos() {
    POINT p;
    if (!GetCursorPos(&p)) {
        return std::nullopt;
    }
    return Point{p.x, p.y};
}

bool Input::set_cursor_pos(Point point) {
    return SetCursorPos(point.x, point.y) != FALSE;
}

}  // namespace tessal::platform::win32
