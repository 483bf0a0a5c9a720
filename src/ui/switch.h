#pragma once

#include <QWidget>

class QVariantAnimation;

namespace tessal::ui {

// A pill toggle that behaves like a check box where it matters: toggled on
// every change (programmatic ones too), Space/Return/Enter and a left click.
class Switch : public QWidget {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr, bool checked = false);

    bool isChecked() const { return checked_; }
    void setChecked(bool checked, bool animate = true);
    void toggle();
    // The knob's position from 0 (off) to 1 (on), animated.
    double position() const { return position_; }

    QSize sizeHint() const override;

    // The track colour at a position: the per-channel mix of off and on.
    static QColor track_color(double position, bool enabled);

signals:
    void toggled(bool checked);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool checked_ = false;
    double position_ = 0.0;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace tessal::ui
