#include "platform/sim/capture.h"

#include "platform/sim/desktop.h"
#include "platform/sim/windows.h"

namespace tessal::platform::sim {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

void put_pixel(std::vector<std::uint8_t>& pixels, std::size_t index, std::uint32_t bgrx) {
    pixels[index * 4 + 0] = static_cast<std::uint8_t>(bgrx & 0xFF);
    pixels[index * 4 + 1] = static_cast<std::uint8_t>((bgrx >> 8) & 0xFF);
    pixels[index * 4 + 2] = static_cast<std::uint8_t>((bgrx >> 16) & 0xFF);
    pixels[index * 4 + 3] = 0;
}

class Surface final : public CaptureSurface {
public:
    Surface(Desktop& desktop, WindowId id, std::int32_t width, std::int32_t height)
        : desktop_(desktop), id_(id), width_(width), height_(height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0) {}

    bool print_window() override {
        Lock lock(desktop_.mutex());
        const WindowSpec* spec = desktop_.windows().spec(id_);
        if (!spec || spec->print_refused || desktop_.windows().is_hung(id_)) {
            return false;
        }
        const std::uint32_t colour = spec->prints_blank ? 0 : spec->fill;
        for (std::size_t i = 0; i < pixels_.size() / 4; ++i) {
            put_pixel(pixels_, i, colour);
        }
        return true;
    }

    Status copy_from_screen(Point origin) override {
        Lock lock(desktop_.mutex());
        auto& windows = desktop_.windows();
        const auto z = windows.z_order();
        for (std::int32_t y = 0; y < height_; ++y) {
            for (std::int32_t x = 0; x < width_; ++x) {
                const Point p{origin.x + x, origin.y + y};
                std::uint32_t colour = 0;
                for (WindowId id : z) {
                    const WindowSpec* spec = windows.spec(id);
                    if (spec->visible && !spec->minimized && spec->rect.contains(p)) {
                        colour = spec->fill;
                        break;
                    }
                }
                put_pixel(pixels_, static_cast<std::size_t>(y) * width_ + x, colour);
            }
        }
        return ok_status();
    }

    std::vector<std::uint8_t> pixels() const override { return pixels_; }

private:
    Desktop& desktop_;
    WindowId id_;
    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace

Capture::Capture(Desktop& desktop) : desktop_(desktop) {}

std::unique_ptr<CaptureSurface> Capture::client_surface(WindowId id, std::int32_t width, std::int32_t height) {
    Lock lock(desktop_.mutex());
    if (fail_ || width <= 0 || height <= 0 || !desktop_.windows().exists(id)) {
        return nullptr;
    }
    return std::make_unique<Surface>(desktop_, id, width, height);
}

void Capture::fail_surfaces(bool fail) {
    Lock lock(desktop_.mutex());
    fail_ = fail;
}

}  // namespace tessal::platform::sim
