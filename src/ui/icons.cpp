#include "ui/icons.h"

#include "core/paths.h"
#include "ui/theme.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <cmath>
#include <numbers>

namespace tessal::ui {

namespace {

QColor state_colour(QStringView state) {
    for (const auto& [name, colour] : STATE_COLORS) {
        if (name == state) {
            return qcolor(colour);
        }
    }
    return qcolor(u"TEAL");
}

std::optional<QColor> badge_colour(QStringView state) {
    if (state == u"busy") {
        return qcolor(u"WARN");
    }
    if (state == u"paused") {
        return qcolor(u"GREY");
    }
    return std::nullopt;
}

const QImage& logo_source() {
    static const QImage source = [] {
        QImage image;
        QFile file(core::resource_path(QStringLiteral("tessal.png")));
        if (file.open(QIODevice::ReadOnly)) {
            image.loadFromData(file.readAll());
        }
        if (image.isNull()) {
            image = drawn_logo(u"accent", 256).toImage();
        }
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return source;
}

// Whole-image greyscale with the source's alpha kept: an 8-bit luma pass, then
// destination-in with the original.
QImage greyscale(const QImage& source) {
    QImage grey = source.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&grey);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, source);
    painter.end();
    return grey;
}

// An icon whose images are painted when first asked for, at the listed size
// that fits the request best, and kept. A multi-size icon painted whole at
// start costs every size, mode and state though a window shows one or two.
// The choice of size and the scaling down follow the toolkit's own pixmap
// icons: the smallest listed size at least as large as asked, else the
// largest; a larger image is scaled down smoothly.
class PaintedIconEngine : public QIconEngine {
public:
    using Painter = std::function<QPixmap(int size, QIcon::Mode mode, QIcon::State state)>;

    PaintedIconEngine(Painter painter, QList<int> sizes) : painter_(std::move(painter)), sizes_(std::move(sizes)) {}

    QIconEngine* clone() const override { return new PaintedIconEngine(*this); }
    bool isNull() override { return sizes_.isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode = QIcon::Normal, QIcon::State = QIcon::Off) override {
        QList<QSize> out;
        for (int side : sizes_) {
            out << QSize(side, side);
        }
        return out;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = best_side(size);
        QSize actual(side, side);
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (sizes_.isEmpty() || size.isEmpty()) {
            return {};
        }
        const int side = best_side(size);
        const auto key = std::make_tuple(side, static_cast<int>(mode), static_cast<int>(state));
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            it = cache_.emplace(key, painter_(side, mode, state)).first;
        }
        const QSize actual = actualSize(size, mode, state);
        return it->second.size() == actual ? it->second
                                            : it->second.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        const QSize shown = image.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                           (rect.height() - shown.height()) / 2),
                                  shown),
                            image);
    }

private:
    int best_side(const QSize& size) const {
        const long long wanted = static_cast<long long>(size.width()) * size.height();
        int best = 0;
        for (int side : sizes_) {
            const long long area = static_cast<long long>(side) * side;
            const long long best_area = static_cast<long long>(best) * best;
            const bool fits = area >= wanted;
            const bool best_fits = best > 0 && best_area >= wanted;
            if (best == 0 || (fits && (!best_fits || area < best_area)) || (!fits && !best_fits && area > best_area)) {
                best = side;
            }
        }
        return best;
    }

    Painter painter_;
    QList<int> sizes_;
    std::map<std::tuple<int, int, int>, QPixmap> cache_;
};

}  // namespace

QPixmap drawn_logo(QStringView state, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(state_colour(state));
    const double radius = 0.24 * size;
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), radius, radius);
    QFont font(font_family());
    font.setBold(true);
    font.setPixelSize(std::max(1, static_cast<int>(0.52 * size)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0.02 * size, size, size), Qt::AlignCenter, QStringLiteral("TS"));
    return pixmap;
}

QRect badge_box(int size) {
    if (size < 16) {
        return {};
    }
    const int d = std::max(6, static_cast<int>(0.42 * size));
    return {size - d, size - d, d - 1, d - 1};
}

QPixmap app_pixmap(QStringView state, int size) {
    QImage logo = logo_source().scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (state == u"paused") {
        logo = greyscale(logo);
    }
    QPixmap canvas(size, size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage((size - logo.width()) / 2, (size - logo.height()) / 2, logo);
    if (const auto colour = badge_colour(state); colour && size >= 16) {
        painter.setBrush(*colour);
        painter.setPen(QPen(qcolor(u"BG"), std::max(1, size / 24)));
        painter.drawEllipse(badge_box(size));
    }
    return canvas;
}

QIcon app_icon(QStringView state) {
    static QHash<QString, QIcon> cache;
    const QString key = state.toString();
    if (const auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    QList<int> sizes(APP_ICON_SIZES.begin(), APP_ICON_SIZES.end());
    const QIcon icon(new PaintedIconEngine([key](int size, QIcon::Mode, QIcon::State) { return app_pixmap(key, size); },
                                           std::move(sizes)));
    if (cache.size() < 8) {
        cache.insert(key, icon);
    }
    return icon;
}

namespace {

void draw_nav(QPainter& p, QStringView name, const QColor& colour) {
    if (name == u"dashboard") {
        for (const auto& [x, y] : {std::pair{3.0, 3.0}, {13.5, 3.0}, {3.0, 13.5}, {13.5, 13.5}}) {
            p.drawRoundedRect(QRectF(x, y, 7.5, 7.5), 1.5, 1.5);
        }
    } else if (name == u"tessal") {
        QPainterPath star(QPointF(12, 3));
        star.cubicTo(QPointF(12.6, 8.8), QPointF(15.2, 11.4), QPointF(21, 12));
        star.cubicTo(QPointF(15.2, 12.6), QPointF(12.6, 15.2), QPointF(12, 21));
        star.cubicTo(QPointF(11.4, 15.2), QPointF(8.8, 12.6), QPointF(3, 12));
        star.cubicTo(QPointF(8.8, 11.4), QPointF(11.4, 8.8), QPointF(12, 3));
        star.closeSubpath();
        p.drawPath(star);
        p.drawLine(QPointF(18.5, 3.5), QPointF(18.5, 6.5));
        p.drawLine(QPointF(17, 5), QPointF(20, 5));
    } else if (name == u"worksheets") {
        const QPointF top[] = {{4, 8}, {8, 8}, {9.5, 5.5}, {14.5, 5.5}, {16, 8}, {20, 8}};
        p.drawPolyline(top, 6);
        p.drawRoundedRect(QRectF(3, 8, 18, 12), 2, 2);
        p.drawEllipse(QRectF(8.5, 10.5, 7, 7));
    } else if (name == u"dictation") {
        p.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        QPainterPath cup(QPointF(5.5, 11));
        cup.arcTo(QRectF(5.5, 5, 13, 13), 180, 180);
        p.drawPath(cup);
        p.drawLine(QPointF(12, 18), QPointF(12, 21));
        p.drawLine(QPointF(8.5, 21), QPointF(15.5, 21));
    } else if (name == u"orbell") {
        p.drawEllipse(QRectF(4.5, 6.5, 15, 15));
        p.drawLine(QPointF(12, 14), QPointF(12, 10));
        p.drawLine(QPointF(12, 14), QPointF(15, 16));
        p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        p.drawLine(QPointF(12, 2.5), QPointF(12, 5));
        p.drawLine(QPointF(18.5, 6.5), QPointF(20, 5));
    } else if (name == u"compliance") {
        // A shield with a tick.
        QPainterPath shield(QPointF(12, 3));
        shield.lineTo(QPointF(19.5, 5.5));
        shield.lineTo(QPointF(19.5, 11));
        shield.cubicTo(QPointF(19.5, 15.5), QPointF(16.5, 19), QPointF(12, 21));
        shield.cubicTo(QPointF(7.5, 19), QPointF(4.5, 15.5), QPointF(4.5, 11));
        shield.lineTo(QPointF(4.5, 5.5));
        shield.closeSubpath();
        p.drawPath(shield);
        const QPointF tick[] = {{8.5, 12}, {11, 14.5}, {15.5, 9.5}};
        p.drawPolyline(tick, 3);
    } else if (name == u"log") {
        for (double y : {6.0, 12.0, 18.0}) {
            p.drawLine(QPointF(9, y), QPointF(20, y));
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(4.5, y), 1.2, 1.2);
            p.restore();
        }
    } else if (name == u"settings") {
        QPainterPath gear;
        for (int i = 0; i < 16; ++i) {
            const double a = std::numbers::pi * i / 8 - std::numbers::pi / 16;
            const double r = i % 2 == 0 ? 9.5 : 7.2;
            const QPointF first(12 + r * std::cos(a), 12 + r * std::sin(a));
            const double b = a + 0.9 * std::numbers::pi / 16;
            const QPointF second(12 + r * std::cos(b), 12 + r * std::sin(b));
            if (i == 0) {
                gear.moveTo(first);
            } else {
                gear.lineTo(first);
            }
            gear.lineTo(second);
        }
        gear.closeSubpath();
        p.drawPath(gear);
        p.drawEllipse(QRectF(9, 9, 6, 6));
    } else if (name == u"close") {
        // The cross of a Close button, in the theme's line weight.
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
    } else {
        p.drawEllipse(QRectF(4, 4, 16, 16));
    }
}

}  // namespace

QPixmap nav_pixmap(QStringView name, int size, const QColor& colour) {
    const QColor pen_colour = colour.isValid() ? colour : qcolor(u"MUTED");
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    // The pen is given in device pixels (2 per 24) and scaled with the grid.
    QPen pen(pen_colour, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    draw_nav(painter, name, pen_colour);
    return pixmap;
}

QIcon nav_icon(QStringView name, int size) {
    static QHash<QString, QIcon> cache;
    const QString key = name.toString() + QLatin1Char('@') + QString::number(size);
    if (const auto it = cache.constFind(key); it != cache.constEnd()) {
        return *it;
    }
    // Muted at rest, the text colour when on, hovered or selected, grey when disabled.
    const QIcon icon(new PaintedIconEngine(
        [line = name.toString()](int side, QIcon::Mode mode, QIcon::State state) {
            QStringView colour = u"TEXT";
            if (mode == QIcon::Disabled) {
                colour = u"GREY";
            } else if (mode == QIcon::Normal && state == QIcon::Off) {
                colour = u"MUTED";
            }
            return nav_pixmap(line, side, qcolor(colour));
        },
        {size, 2 * size}));
    if (cache.size() < 64) {
        cache.insert(key, icon);
    }
    return icon;
}

}  // namespace tessal::ui
