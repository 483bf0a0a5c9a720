#include "ui/toast_window.h"

#include "ui/theme.h"
#include "ui/toast_layout.h"

#include "platform/display.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTimer>

#include <algorithm>

namespace tessal::ui {

namespace {

constexpr int PAD_X = 14;
constexpr int PAD_Y = 10;

QFont toast_font(int pixels, bool demi_bold) {
    QFont font(font_family());
    font.setPixelSize(pixels);
    if (demi_bold) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

QFont title_font() { return toast_font(14, true); }
QFont body_font() { return toast_font(13, false); }

}  // namespace

ToastSurface system_toast_surface() {
    return platform::desktop_composed() ? ToastSurface::translucent : ToastSurface::opaque;
}

ToastWindow::ToastWindow(const ToastSpec& spec, ToastSurface surface, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      surface_(surface) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, surface == ToastSurface::translucent);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    set_fade(0.0);
    life_ = new QTimer(this);
    life_->setSingleShot(true);
    connect(life_, &QTimer::timeout, this, &ToastWindow::dismiss);
    fade_ = new QPropertyAnimation(this, "fade", this);
    fade_->setDuration(toast::FADE_MS);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    apply(spec);
}

void ToastWindow::apply(const ToastSpec& spec) {
    spec_ = spec;
    thumb_ = {};
    if (spec.kind == u"flash" && !spec.thumb.isEmpty()) {
        const QImage image = decode_thumbnail(spec.thumb);
        if (!image.isNull()) {
            thumb_ = QPixmap::fromImage(image.scaled(thumbnail_size(image.size()), Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation));
        }
    }
    body_lines_.clear();
    if (spec.kind == u"notify") {
        const int width = toast::NOTIFY_WIDTH - 18 - PAD_X;
        text_left_ = 18;
        const QFontMetrics title_metrics(title_font());
        const QFontMetrics body_metrics(body_font());
        title_lines_ = wrap_text(spec.title, title_metrics, width, 2);
        int height = PAD_Y + static_cast<int>(title_lines_.size()) * title_metrics.lineSpacing();
        if (!spec.body.isEmpty()) {
            body_lines_ = wrap_text(spec.body, body_metrics, width, 4);
            height += 4 + static_cast<int>(body_lines_.size()) * body_metrics.lineSpacing();
        }
        height += PAD_Y;
        setFixedSize(toast::NOTIFY_WIDTH, std::max(44, height));
    } else {
        const QFontMetrics metrics(spec.kind == u"flash" ? title_font() : body_font());
        const int dot_left = thumb_.isNull() ? PAD_X : 12 + thumb_.width() + 12;
        text_left_ = dot_left + 22;
        title_lines_ = wrap_text(spec.title, metrics, toast::MAX_FLASH_WIDTH - text_left_ - PAD_X, 3);
        int widest = 0;
        for (const QString& line : title_lines_) {
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        int height = PAD_Y + static_cast<int>(title_lines_.size()) * metrics.lineSpacing() + PAD_Y;
        const int floor = !thumb_.isNull() ? 68 : (spec.kind == u"tip" ? 34 : 40);
        setFixedSize(text_left_ + widest + PAD_X + 4, std::max(floor, height));
    }
    update();
}

bool ToastWindow::timer_active() const { return life_->isActive(); }

bool ToastWindow::platform_has_opacity() {
    // Qt offers no public query: these platform plugins lack window opacity.
    static const bool has = [] {
        const QString name = QGuiApplication::platformName();
        return name != u"offscreen" && name != u"minimal";
    }();
    return has;
}

void ToastWindow::set_fade(qreal level) {
    fade_level_ = level;
    if (platform_has_opacity()) {
        setWindowOpacity(level);
    }
}

void ToastWindow::restart_timer() {
    life_->stop();
    if (spec_.ms > 0) {
        life_->start(spec_.ms);
    }
}

void ToastWindow::fade_in() {
    fade_->stop();
    fade_->setStartValue(fade_level_);
    fade_->setEndValue(1.0);
    fade_->start();
    restart_timer();
}

void ToastWindow::dismiss() {
    if (closing_) {
        return;
    }
    closing_ = true;
    life_->stop();
    fade_->stop();
    fade_->setStartValue(fade_level_);
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, &ToastWindow::finish, Qt::UniqueConnection);
    fade_->start();
}

void ToastWindow::dismiss_now() {
    closing_ = true;
    life_->stop();
    fade_->stop();
    finish();
}

void ToastWindow::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    hide();
    emit dismissed(this);
}

void ToastWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_ == ToastSurface::opaque) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), toast::RADIUS, toast::RADIUS);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void ToastWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    dismiss();
}

void ToastWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, toast::RADIUS, toast::RADIUS);
    p.setPen(QPen(qcolor(u"BORDER"), 1));
    p.setBrush(qcolor(u"PANEL", surface_ == ToastSurface::translucent ? 245 : 255));
    p.drawPath(shape);
    const QColor accent = level_color(spec_.level);

    if (spec_.kind == u"notify") {
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, 4, height()), accent);
        p.restore();
        const QFontMetrics tm(title_font());
        const int text_width = width() - text_left_ - PAD_X;
        int y = PAD_Y;
        p.setFont(title_font());
        p.setPen(qcolor(u"TEXT"));
        for (const QString& line : title_lines_) {
            p.drawText(QRect(text_left_, y, text_width, tm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += tm.lineSpacing();
        }
        if (!body_lines_.isEmpty()) {
            y += 4;
            const QFontMetrics bm(body_font());
            p.setFont(body_font());
            p.setPen(qcolor(u"MUTED"));
            for (const QString& line : body_lines_) {
                p.drawText(QRect(text_left_, y, text_width, bm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
                y += bm.lineSpacing();
            }
        }
        return;
    }

    int column = PAD_X;
    if (!thumb_.isNull()) {
        const QRect target(12, (height() - thumb_.height()) / 2, thumb_.width(), thumb_.height());
        QPainterPath clip;
        clip.addRoundedRect(QRectF(target), 6, 6);
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(target, thumb_);
        p.restore();
        column = 12 + thumb_.width() + 12;
    }
    const int dot = spec_.kind == u"flash" ? 10 : 8;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(column + 1, (height() - dot) / 2.0, dot, dot));
    const QFont font = spec_.kind == u"flash" ? title_font() : body_font();
    const QFontMetrics metrics(font);
    p.setFont(font);
    p.setPen(qcolor(u"TEXT"));
    const int block = static_cast<int>(title_lines_.size()) * metrics.lineSpacing();
    int y = (height() - block) / 2;
    for (const QString& line : title_lines_) {
        p.drawText(QRect(text_left_, y, width() - text_left_ - 10, metrics.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace tessal::ui
