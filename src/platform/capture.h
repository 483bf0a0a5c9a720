#pragma once

#include "platform/result.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tessal::platform {

// A 32-bit top-down bitmap the size of a window's client area, bound to that
// window's device context. Pixels are blue, green, red and an unused byte,
// rows back to back. Destroying it releases every GDI object it holds.
class CaptureSurface {
public:
    virtual ~CaptureSurface() = default;

    // Asks the window to print its client area (full-content rendering) into
    // the bitmap; false when it refused.
    virtual bool print_window() = 0;
    // Copies the screen rectangle at `screen_origin` of the bitmap's size.
    virtual Status copy_from_screen(Point screen_origin) = 0;
    virtual std::vector<std::uint8_t> pixels() const = 0;
};

class Capture {
public:
    virtual ~Capture() = default;

    // Null when the window has no device context or a bitmap cannot be made.
    virtual std::unique_ptr<CaptureSurface> client_surface(WindowId id, std::int32_t width, std::int32_t height) = 0;
};

}  // namespace tessal::platform
