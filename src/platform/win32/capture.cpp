#include "platform/win32/facets.h"

#include <windows.h>

#include "platform/win32/wide.h"

#include <cstring>

namespace tessal::platform::win32 {

namespace {

// PrintWindow flags: client area only, and ask DirectComposition windows to
// render their full content.
constexpr UINT kPrintClientOnly = 0x1;
constexpr UINT kPrintRenderFullContent = 0x2;

class Surface final : public CaptureSurface {
public:
    Surface(HWND hwnd, HDC window_dc, HDC memory_dc, HBITMAP bitmap, HGDIOBJ previous, void* bits, std::int32_t width,
            std::int32_t height)
        : hwnd_(hwnd), window_dc_(window_dc), memory_dc_(memory_dc), bitmap_(bitmap), previous_(previous),
          bits_(bits), width_(width), height_(height) {}

    ~Surface() override {
        SelectObject(memory_dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(memory_dc_);
        ReleaseDC(hwnd_, window_dc_);
    }

    bool print_window() override {
        return PrintWindow(hwnd_, memory_dc_, kPrintClientOnly | kPrintRenderFullContent) != FALSE;
    }

    Status copy_from_screen(Point origin) override {
        HDC screen = GetDC(nullptr);
        if (!screen) {
            return last_error();
        }
        const BOOL ok = BitBlt(memory_dc_, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
        const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
        ReleaseDC(nullptr, screen);
        if (!ok) {
            return os_error(code);
        }
        return ok_status();
    }

    std::vector<std::uint8_t> pixels() const override {
        GdiFlush();
        const std::size_t size = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
        std::vector<std::uint8_t> out(size);
        std::memcpy(out.data(), bits_, size);
        return out;
    }

private:
    HWND hwnd_;
    HDC window_dc_;
    HDC memory_dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    void* bits_;
    std::int32_t width_;
    std::int32_t height_;
};

}  // namespace

std::unique_ptr<CaptureSurface> Capture::client_surface(WindowId id, std::int32_t width, std::int32_t height) {
    if (!id || width <= 0 || height <= 0) {
        return nullptr;
    }
    HWND hwnd = to_hwnd(id);
    HDC window_dc = GetDC(hwnd);
    if (!window_dc) {
        return nullptr;
    }
    HDC memory_dc = CreateCompatibleDC(window_dc);
    BITMAPINFO info;
    ZeroMemory(&info, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = memory_dc ? CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!memory_dc || !bitmap || !bits) {
        if (bitmap) {
            DeleteObject(bitmap);
        }
        if (memory_dc) {
            DeleteDC(memory_dc);
        }
        ReleaseDC(hwnd, window_dc);
        return nullptr;
    }
    HGDIOBJ previous = SelectObject(memory_dc, bitmap);
    return std::make_unique<Surface>(hwnd, window_dc, memory_dc, bitmap, previous, bits, width, height);
}

}  // namespace tessal::platform::win32
