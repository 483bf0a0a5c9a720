#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class QFontMetrics;

namespace tessal::ui {

// Geometry and decoding of the toasts, free of any window so they can be tested
// as plain functions. Sizes are Qt device-independent pixels.
namespace toast {
inline constexpr int MARGIN = 18;
inline constexpr int GAP = 10;
inline constexpr int MAX_VISIBLE = 4;
inline constexpr int FADE_MS = 150;
inline constexpr int NOTIFY_MS = 4500;
inline constexpr int TIP_MS = 1600;
inline constexpr int THUMB_H = 52;
inline constexpr int THUMB_MIN_W = 24;
inline constexpr int THUMB_MAX_W = 96;
inline constexpr int RADIUS = 12;
inline constexpr int NOTIFY_WIDTH = 360;
inline constexpr int MAX_FLASH_WIDTH = 460;
}  // namespace toast

// Top-left corners of a stack (sizes oldest first) in a work area: the newest at
// the bottom, all right-aligned MARGIN from the right and bottom edges.
QList<QPoint> stack_positions(const QRect& work_area, const QList<QSize>& sizes_oldest_first);

// Greedy wrap per paragraph, at most max_lines; a cut text ends in " …" and
// every line is elided at the right to the width, but for a line of one word
// too wide (a path), which keeps its end (elide_keeping_name).
QStringList wrap_text(const QString& text, const QFontMetrics& metrics, int width, int max_lines);

// The word itself when it fits, else elided in the middle: a path keeps its
// last part (the file name) whole, its folders cut at their end.
QString elide_keeping_name(const QString& word, const QFontMetrics& metrics, int width);

// The accent word of a flash as a level: any case of a level name, "err",
// "success", "warning"; anything else info.
QString flash_level(const QString& accent);

// A packed device-independent bitmap wrapped as a BMP file; nothing when its
// header cannot be read.
std::optional<QByteArray> dib_to_bmp(const QByteArray& dib);

// The thumbnail image of a flash: PNG, a packed bitmap, or any format Qt can
// detect; a null image when nothing decodes.
QImage decode_thumbnail(const QByteArray& bytes);

// The shown size of a thumbnail of that size: 52 high, its width scaled (halves
// to even) and held between 24 and 96.
QSize thumbnail_size(const QSize& image);

}  // namespace tessal::ui
