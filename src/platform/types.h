#pragma once

#include <cstdint>

namespace tessal::platform {

// A top-level or child window handle (HWND as an integer); 0 is "no window".
using WindowId = std::uint64_t;
using ProcessId = std::uint32_t;
using ThreadId = std::uint32_t;

// A point in physical screen pixels.
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Physical screen pixels, (left, top, right, bottom) like the Windows RECT.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    // Left and top edges inside, right and bottom outside.
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tessal::platform
