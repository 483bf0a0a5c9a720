/*
 * Draws a pill switch and keeps two states apart: checked_, which changes at once, and position_,
 * which the animation moves between 0 and 1. Mouse and key input go through toggle() to
 * setChecked(), which animates or jumps and then emits toggled. Painting reads position_, not
 * checked_, so the knob and the track colour move together.
 */
#include "ui/switch.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tessal::ui {

namespace {
constexpr int WIDTH = 40;
constexpr int HEIGHT = 22;
constexpr int PAD = 3;
constexpr int KNOB = HEIGHT - 2 * PAD;
constexpr int ANIMATION_MS = 140;
}  // namespace

Switch::Switch(QWidget* parent, bool checked) : QWidget(parent), checked_(checked), position_(checked ? 1.0 : 0.0) {
    setFixedSize(WIDTH, HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        position_ = value.toDouble();
        update();
    });
}

QSize Switch::sizeHint() const { return {WIDTH, HEIGHT}; }

void Switch::setChecked(bool checked, bool animate) {
    // An unchanged value returns before the signal, so a slot that writes the same state back does
    // not loop.
    if (checked == checked_) {
        return;
    }
    checked_ = checked;
    animation_->stop();
    const double target = checked ? 1.0 : 0.0;
    // A switch that is not visible jumps straight to its end, so it is not caught moving when it
    // appears.
    if (animate && isVisible()) {
        // Starts from where the knob is now, so a switch reversed halfway turns back without a
        // jump.
        animation_->setStartValue(position_);
        animation_->setEndValue(target);
        animation_->start();
    } else {
        position_ = target;
        update();
    }
    // Slots already see the new isChecked(), while position() may still be at the start of the
    // animation.
    emit toggled(checked_);
}

void Switch::toggle() { setChecked(!checked_); }

QColor Switch::track_color(double position, bool enabled) {
    const QColor off = qcolor(enabled ? u"BORDER" : u"PANEL_2");
    const QColor on = qcolor(enabled ? u"ACCENT" : u"GREY");
    const double t = std::clamp(position, 0.0, 1.0);
    // Channels 40 and 81 at t 0.5 give 60.5, which the default rounding mode takes to the even 60.
    const auto mix = [t](int a, int b) { return static_cast<int>(std::nearbyint(a + (b - a) * t)); };
    return QColor(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()));
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    painter.setPen(hasFocus() ? QPen(qcolor(u"ACCENT_HOVER"), 1) : Qt::NoPen);
    painter.setBrush(track_color(position_, enabled));
    painter.drawRoundedRect(QRectF(rect()), HEIGHT / 2.0, HEIGHT / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? QColor(Qt::white) : qcolor(u"MUTED"));
    // The knob is 16 px wide and travels 40 - 16 - 6 = 18 px: its left edge runs from 3 to 21,
    // which leaves 3 px on either side.
    painter.drawEllipse(QRectF(PAD + (WIDTH - KNOB - 2 * PAD) * position_, PAD, KNOB, KNOB));
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off and released outside the switch leaves it as it was.
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool Switch::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isEnabled()) {
        // The focused switch keeps its keys, as a focused button does: a
        // window shortcut on Space (the docked pace widget's) must not win.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Accepting the override makes Qt send the key on as an ordinary press, which
            // keyPressEvent() then handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void Switch::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (isEnabled() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        toggle();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tessal::ui
