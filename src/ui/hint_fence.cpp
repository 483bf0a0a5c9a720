#include "ui/hint_fence.h"

#include <QEvent>

namespace tessal::ui {

HintFence::HintFence(QWidget* inner, QWidget* parent) : QWidget(parent), inner_(inner) {
    inner_->setParent(this);
    inner_->move(0, 0);
    // A label that lets clicks through to what holds it keeps doing so.
    setAttribute(Qt::WA_TransparentForMouseEvents, inner_->testAttribute(Qt::WA_TransparentForMouseEvents));
    inner_->show();
    hints_ = read_hints();
    setSizePolicy(hints_.policy);
}

HintFence::Hints HintFence::read_hints() const {
    return {inner_->sizeHint(), inner_->minimumSizeHint(), inner_->sizePolicy(),
            inner_->hasHeightForWidth() ? inner_->heightForWidth(width()) : -1};
}

QSize HintFence::sizeHint() const {
    return inner_->sizeHint();
}

QSize HintFence::minimumSizeHint() const {
    return inner_->minimumSizeHint();
}

bool HintFence::hasHeightForWidth() const {
    return inner_->hasHeightForWidth();
}

int HintFence::heightForWidth(int width) const {
    return inner_->heightForWidth(width);
}

void HintFence::recheck() {
    const Hints now = read_hints();
    if (now == hints_) {
        return;
    }
    hints_ = now;
    setSizePolicy(now.policy);
    updateGeometry();
}

bool HintFence::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        recheck();
        return true;
    case QEvent::Show:
        // While hidden, the inner widget's changes were not reported here.
        recheck();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void HintFence::resizeEvent(QResizeEvent* event) {
    inner_->setGeometry(rect());
    hints_.height_for_width = inner_->hasHeightForWidth() ? inner_->heightForWidth(width()) : -1;
    QWidget::resizeEvent(event);
}

}  // namespace tessal::ui
