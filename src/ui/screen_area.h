#pragma once

#include "platform/types.h"

#include <QList>
#include <QMargins>
#include <QRect>

#include <optional>

namespace tessal::core {
class Windows;
}

namespace tessal::ui {

// One toolkit screen as placement needs it: its geometry and available area in
// Qt's device-independent pixels, and its device pixel ratio.
struct ScreenRecord {
    QRect geometry;
    double dpr = 1.0;
    QRect available;
};

// The screens of the running application, in the toolkit's order.
QList<ScreenRecord> toolkit_screens();

// The available area of the screen showing a physical point. Qt keeps a
// screen's top-left at its physical position and scales only its size, so the
// screen's physical rectangle is (top-left, size x ratio).
std::optional<QRect> screen_work_area_for_point(platform::Point physical, const QList<ScreenRecord>& screens);

// The available area of the screen showing the window, or nothing.
std::optional<QRect> screen_work_area_for_hwnd(core::Windows& windows, platform::WindowId hwnd,
                                               const QList<ScreenRecord>& screens = toolkit_screens());

// Where a window of the wanted size goes, frame and all, centred in the
// available area: the client rectangle, shrunk so that its frame (the title
// bar and borders the system adds around it) stays inside the area.
QRect centred_in_area(QSize wanted, const QRect& available, const QMargins& frame);

}  // namespace tessal::ui
