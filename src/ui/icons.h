#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include <array>
#include <utility>

namespace tessal::ui {

// Application icon states and their colour tokens.
inline constexpr std::array<std::pair<QStringView, QStringView>, 4> STATE_COLORS = {{
    {u"idle", u"TEAL"}, {u"busy", u"WARN"}, {u"paused", u"GREY"}, {u"accent", u"ACCENT"},
}};
inline constexpr std::array<int, 8> APP_ICON_SIZES = {16, 20, 24, 32, 48, 64, 128, 256};
// Page keys of the navigation rail that have a line icon of their own.
inline constexpr std::array<QStringView, 8> NAV_ICON_NAMES = {
    u"dashboard", u"tessal", u"worksheets", u"dictation", u"orbell", u"compliance", u"log", u"settings"};

// Icons are painted in memory, so a missing file never breaks the tray, the
// window icon or the rail. The logo comes from the resource "tessal.png" when
// it is there, else it is drawn.
QPixmap app_pixmap(QStringView state = u"idle", int size = 64);
QIcon app_icon(QStringView state = u"idle");

// The drawn logo: a rounded square in the state's colour with "TS" in white.
QPixmap drawn_logo(QStringView state, int size);
// The badge's box (x, y, side) at a size, or an empty box when it has none.
QRect badge_box(int size);

// Also "close": the cross the dialogs' Close buttons carry.
QPixmap nav_pixmap(QStringView name, int size = 20, const QColor& colour = {});
QIcon nav_icon(QStringView name, int size = 20);

}  // namespace tessal::ui
