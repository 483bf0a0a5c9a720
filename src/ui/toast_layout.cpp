/*
 * Pure helpers that place toasts, fit their text and decode their thumbnails, keeping no state
 * between calls. The stack placement turns window sizes into corners. Text wrapping first breaks
 * paragraphs into lines, then passes each through an elision step that treats a lone word as a
 * possible path. Thumbnail decoding tries PNG, then a packed bitmap given a file header in memory,
 * then whatever format Qt recognises.
 */
#include "ui/toast_layout.h"

#include "core/clipboard.h"
#include "core/notifier.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace tessal::ui {

QList<QPoint> stack_positions(const QRect& work_area, const QList<QSize>& sizes_oldest_first) {
    QList<QPoint> points(sizes_oldest_first.size());
    // QRect::right() and bottom() are inclusive; the edges here are exclusive.
    const int right = work_area.x() + work_area.width();
    // With a work area ending at 720 and a newest toast 60 high, y starts at 702 and that toast's
    // top is 642; the next one up ends at 632. Nothing stops a tall stack at the top edge.
    int y = work_area.y() + work_area.height() - toast::MARGIN;
    for (qsizetype i = sizes_oldest_first.size() - 1; i >= 0; --i) {
        const QSize size = sizes_oldest_first[i];
        y -= size.height();
        points[i] = QPoint(right - toast::MARGIN - size.width(), y);
        y -= toast::GAP;
    }
    return points;
}

QString elide_keeping_name(const QString& word, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(word) <= width) {
        return word;
    }
    // The name keeps its leading separator. With no separator, or only one at index 0, there is no
    // folder part to shorten, so the whole word is elided in the middle.
    const qsizetype cut = std::max(word.lastIndexOf(QLatin1Char('\\')), word.lastIndexOf(QLatin1Char('/')));
    const QString name = cut > 0 ? word.mid(cut) : QString();
    const int room = width - metrics.horizontalAdvance(name);
    if (name.isEmpty() || room < metrics.horizontalAdvance(QStringLiteral("C:…"))) {
        return metrics.elidedText(word, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(word.left(cut), Qt::ElideRight, room) + name;
}

QStringList wrap_text(const QString& text, const QFontMetrics& metrics, int width, int max_lines) {
    QString clean = text;
    clean.remove(QLatin1Char('\r'));
    QStringList lines;
    for (const QString& paragraph : clean.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            // An empty line accepts its word whatever the width, so an overlong word gets a line
            // to itself and is shortened in the last loop.
            if (line.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
                line = joined;
            } else {
                lines.append(line);
                line = word;
            }
        }
        lines.append(line);
    }
    // A max_lines of zero or less means no limit.
    if (max_lines > 0 && lines.size() > max_lines) {
        lines.resize(max_lines);
        lines.back() = metrics.elidedText(lines.back() + QStringLiteral(" …"), Qt::ElideRight, width);
    }
    for (QString& line : lines) {
        // A word alone too wide for its line, a path most often: its end is
        // what the user looks for.
        line = line.contains(QLatin1Char(' ')) ? metrics.elidedText(line, Qt::ElideRight, width)
                                              : elide_keeping_name(line, metrics, width);
    }
    return lines;
}

QString flash_level(const QString& accent) {
    const QString word = accent.toLower();
    if (word == u"err") {
        return QStringLiteral("error");
    }
    if (word == u"success") {
        return QStringLiteral("ok");
    }
    if (word == u"warning") {
        return QStringLiteral("warn");
    }
    return core::shown_level(word).toString();
}

std::optional<QByteArray> dib_to_bmp(const QByteArray& dib) {
    // One rule for packed-bitmap headers in the program: the clipboard's.
    const auto info = core::Clipboard::dib_header_info(dib);
    // The BMP file header adds 14 bytes and stores the total size in 32 bits, so a larger bitmap
    // is refused.
    if (!info || static_cast<std::uint64_t>(dib.size()) + 14 > 0xffffffffULL) {
        return std::nullopt;
    }
    QByteArray file;
    file.reserve(dib.size() + 14);
    const auto put_u32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file.append(static_cast<char>((v >> (8 * i)) & 0xff));
        }
    };
    file.append("BM", 2);
    put_u32(static_cast<std::uint32_t>(dib.size() + 14));
    put_u32(0);
    // The offset is counted from the start of the file, hence the added 14: pixels at 40 in the
    // packed bitmap are at 54 here.
    put_u32(info->pixel_offset + 14);
    file.append(dib);
    return file;
}

QImage decode_thumbnail(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return {};
    }
    QImage image;
    static const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.startsWith(png_signature)) {
        image.loadFromData(bytes, "PNG");
        return image;
    }
    // A packed bitmap has no file signature for Qt to detect, so it is wrapped first; if that
    // fails, the bytes go on to the general reader.
    if (const auto bmp = dib_to_bmp(bytes); bmp && image.loadFromData(*bmp, "BMP")) {
        return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

QSize thumbnail_size(const QSize& image) {
    // At least 1, so a null image doesn't divide by zero. A 200x100 image scales to 104 wide and
    // is held to 96.
    const int height = std::max(1, image.height());
    const double width = std::nearbyint(static_cast<double>(toast::THUMB_H) * image.width() / height);
    return {std::clamp(static_cast<int>(width), toast::THUMB_MIN_W, toast::THUMB_MAX_W), toast::THUMB_H};
}

}  // namespace tessal::ui
