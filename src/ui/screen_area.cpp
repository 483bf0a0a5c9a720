/*
 * Finds the screen that shows a point or window, and places a window inside that screen's
 * available area. A window handle is turned into a rectangle of its monitor, the centre of that
 * rectangle is matched in physical pixels against the screen records, and the matching record's
 * available area comes back in Qt's pixels. The centring is plain arithmetic on such an area and
 * asks no screen anything.
 */
#include "ui/screen_area.h"

#include "core/windows.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tessal::ui {

QList<ScreenRecord> toolkit_screens() {
    QList<ScreenRecord> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append({screen->geometry(), screen->devicePixelRatio(), screen->availableGeometry()});
    }
    return screens;
}

std::optional<QRect> screen_work_area_for_point(platform::Point physical, const QList<ScreenRecord>& screens) {
    for (const ScreenRecord& screen : screens) {
        // A ratio of 0 counts as 1; the rectangle would otherwise have no size and hold no point.
        const double ratio = screen.dpr == 0.0 ? 1.0 : screen.dpr;
        const double left = screen.geometry.x();
        const double top = screen.geometry.y();
        const double right = left + screen.geometry.width() * ratio;
        const double bottom = top + screen.geometry.height() * ratio;
        // Right and bottom are exclusive: a screen at x 0, 1920 wide with ratio 1.5, holds x 2879
        // but not 2880.
        if (physical.x >= left && physical.x < right && physical.y >= top && physical.y < bottom) {
            return screen.available;
        }
    }
    return std::nullopt;
}

std::optional<QRect> screen_work_area_for_hwnd(core::Windows& windows, platform::WindowId hwnd,
                                               const QList<ScreenRecord>& screens) {
    const std::optional<platform::Rect> work = windows.monitor_rect_for_window(hwnd);
    if (!work) {
        return std::nullopt;
    }
    // Integer halves rounded down, also left of or above the primary monitor.
    const auto half = [](std::int64_t sum) { return static_cast<std::int32_t>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2)); };
    // The sums are made in 64 bits, so two large coordinates cannot overflow; a sum of -3 halves
    // to -2.
    const platform::Point centre{half(std::int64_t{work->left} + work->right), half(std::int64_t{work->top} + work->bottom)};
    return screen_work_area_for_point(centre, screens);
}

QRect centred_in_area(QSize wanted, const QRect& available, const QMargins& frame) {
    const QSize frame_size(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize client = wanted.boundedTo(available.size() - frame_size);
    const QSize outer = client + frame_size;
    const QPoint corner(available.x() + (available.width() - outer.width()) / 2,
                        available.y() + (available.height() - outer.height()) / 2);
    return {corner + QPoint(frame.left(), frame.top()), client};
}

}  // namespace tessal::ui
