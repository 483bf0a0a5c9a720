#pragma once

#include <QLabel>
#include <QString>

namespace tessal::ui {

// A one-line label (a top-bar status chip): asks its layout for room for the
// whole text and, given less, shows as much as fits with an ellipsis; the
// whole text then goes in the tooltip, before the chip's own tip. It never
// asks to be cut below the start of its text that keeps its meaning (all of
// it unless told).
// GUI thread only.
class Chip : public QLabel {
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    QString full_text() const { return full_; }
    // Shown under the whole text (or alone while the text fits).
    void set_tip(const QString& tip);
    // The start of the text that a cut keeps; blank for the whole text.
    void set_least(const QString& least);
    bool elided() const { return text() != full_; }
    // The width the whole text needs.
    int full_width() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Padding, border and margins around the text.
    int chrome() const;
    void elide();

    QString full_;
    QString tip_;
    QString least_;
};

}  // namespace tessal::ui
