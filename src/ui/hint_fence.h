#pragma once

#include <QSize>
#include <QSizePolicy>
#include <QWidget>

namespace tessal::ui {

// Holds one widget whose content changes every second (a clock line), so
// that a new text repaints that widget alone: the layouts above hear of the
// change only when its size hints really changed. A bare label in a page
// re-lays out the whole page, and re-ranges and repaints its scroll bars, on
// every new text, because QLabel reports each text as a geometry change.
class HintFence : public QWidget {
public:
    // Takes `inner` as its only child.
    explicit HintFence(QWidget* inner, QWidget* parent = nullptr);

    QWidget* inner() const { return inner_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Hints {
        QSize hint;
        QSize minimum;
        QSizePolicy policy;
        int height_for_width = -1;
        friend bool operator==(const Hints&, const Hints&) = default;
    };
    Hints read_hints() const;
    // Passes a change of the inner widget's hints on to the layouts above.
    void recheck();

    QWidget* inner_;
    Hints hints_;
};

}  // namespace tessal::ui
