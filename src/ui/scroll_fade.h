#pragma once

#include <QWidget>

class QAbstractScrollArea;

namespace tessal::ui {

// Fades the bottom edge of a scroll area's view into the page colour while
// its content goes on below that edge, so a card the window cuts off reads as
// going on rather than as ending there; gone once the view reaches the end.
// It lets the mouse through to what lies beneath. GUI thread only.
class ScrollFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 40;

    // Lays itself over the bottom of the area's view and follows it; made
    // once the area holds its content, so that it lies above that content.
    explicit ScrollFade(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QAbstractScrollArea* area_;
};

}  // namespace tessal::ui
