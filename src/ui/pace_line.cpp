#include "ui/pace_line.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace tessal::ui {

PaceLine::PaceLine(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PaceLine::set_full_text(const QString& text) {
    if (text == full_) {
        return;
    }
    full_ = text;
    fit();
    updateGeometry();
}

int PaceLine::width_for(const QString& text) const {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    }
    const QMargins m = contentsMargins();
    // One pixel more than the advances add up to: they are fractional.
    return widest + m.left() + m.right() + 2 * margin() + 1;
}

QString PaceLine::two_lines() const {
    QString best = full_;
    int best_width = width_for(full_);
    for (qsizetype at = full_.indexOf(QLatin1Char(' ')); at > 0; at = full_.indexOf(QLatin1Char(' '), at + 1)) {
        const QString split = full_.left(at) + QLatin1Char('\n') + full_.mid(at + 1);
        const int w = width_for(split);
        if (w < best_width) {
            best = split;
            best_width = w;
        }
    }
    return best;
}

QSize PaceLine::sizeHint() const { return {width_for(full_), QLabel::sizeHint().height()}; }

QSize PaceLine::minimumSizeHint() const { return {width_for(two_lines()), QLabel::minimumSizeHint().height()}; }

void PaceLine::fit() {
    const QString shown = width_for(full_) <= width() ? full_ : two_lines();
    if (text() != shown) {
        setText(shown);
    }
}

void PaceLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

// Laid out while hidden, the line may keep its size when shown and so see no
// resize: it is fitted to that size now.
void PaceLine::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    fit();
}

void PaceLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit();
        updateGeometry();
    }
}

}  // namespace tessal::ui
