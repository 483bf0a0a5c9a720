/*
 * Paints a strip over the bottom of a scroll area's view while there is more to scroll to. Changes
 * of the scroll bar's range or value and resizes of the view all lead to follow(), which places
 * the strip and decides from the scroll bar alone whether it shows.
 */
#include "ui/scroll_fade.h"

#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace tessal::ui {

ScrollFade::ScrollFade(QAbstractScrollArea* area) : QWidget(area->viewport()), area_(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollFade::follow);
    connect(bar, &QScrollBar::valueChanged, this, &ScrollFade::follow);
    follow();
}

bool ScrollFade::eventFilter(QObject* watched, QEvent* event) {
    // A new view size moves the edge.
    if (watched == area_->viewport() && event->type() == QEvent::Resize) {
        follow();
    }
    return false;
}

void ScrollFade::follow() {
    const QWidget* view = area_->viewport();
    setGeometry(0, view->height() - HEIGHT, view->width(), HEIGHT);
    const QScrollBar* bar = area_->verticalScrollBar();
    const bool more_below = bar->value() < bar->maximum();
    // isVisibleTo() asks whether the strip would show once its parent does, so the comparison also
    // holds before the window is on screen.
    if (more_below != isVisibleTo(parentWidget())) {
        setVisible(more_below);
    }
}

void ScrollFade::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient fade(0, 0, 0, height());
    // The page colour at alpha 0, so only the opacity changes down the strip.
    fade.setColorAt(0, qcolor(u"BG", 0));
    fade.setColorAt(1, qcolor(u"BG"));
    painter.fillRect(rect(), fade);
}

}  // namespace tessal::ui
