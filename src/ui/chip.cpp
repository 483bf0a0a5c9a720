#include "ui/chip.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tessal::ui {

Chip::Chip(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void Chip::set_full_text(const QString& text) {
    if (text == full_) {
        return;
    }
    full_ = text;
    elide();
    updateGeometry();
}

void Chip::set_tip(const QString& tip) {
    tip_ = tip;
    elide();
}

int Chip::chrome() const {
    // QLabel's hint is the shown text plus what surrounds it (the style
    // sheet's padding and border).
    return QLabel::sizeHint().width() - fontMetrics().horizontalAdvance(text());
}

// One pixel more than the advances add up to: they are fractional.
int Chip::full_width() const { return chrome() + fontMetrics().horizontalAdvance(full_) + 1; }

QSize Chip::sizeHint() const { return {full_width(), QLabel::sizeHint().height()}; }

void Chip::set_least(const QString& least) {
    if (least == least_) {
        return;
    }
    least_ = least;
    updateGeometry();
}

QSize Chip::minimumSizeHint() const {
    // The meaningful start and the ellipsis, or the whole text when that is
    // all there is.
    const bool cuttable = !least_.isEmpty() && least_.size() < full_.size() && full_.startsWith(least_);
    const int least = cuttable ? chrome() + fontMetrics().horizontalAdvance(least_ + QStringLiteral("…")) + 1 : full_width();
    return {std::min(least, full_width()), QLabel::minimumSizeHint().height()};
}

void Chip::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Laid out while hidden, a chip may keep its size when shown and so see no
// resize: its text is cut to that size now.
void Chip::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void Chip::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
        updateGeometry();
    }
}

void Chip::elide() {
    // Until it is laid out (shown) a chip has no width of its own yet.
    const int room = width() - chrome();
    const QString shown = !isVisible() || full_width() <= width() ? full_
                                                                   : fontMetrics().elidedText(full_, Qt::ElideRight, room);
    if (text() != shown) {
        setText(shown);
    }
    const QString tip = shown == full_ ? tip_ : tip_.isEmpty() ? full_ : full_ + QLatin1Char('\n') + tip_;
    if (toolTip() != tip) {
        setToolTip(tip);
    }
}

}  // namespace tessal::ui
