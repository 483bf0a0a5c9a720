#pragma once

#include <QLabel>
#include <QString>

namespace tessal::ui {

// The pace widget's mini pace line: its whole text on one line where the row
// has room for it, else broken at a blank onto a second line, which the mini
// row's height holds; it asks its layout for the width of that wider line,
// never for less, so nothing of the status is cut.
// GUI thread only.
class PaceLine : public QLabel {
    Q_OBJECT
public:
    explicit PaceLine(QWidget* parent = nullptr);

    void set_full_text(const QString& text);
    QString full_text() const { return full_; }
    // The text broken at the blank that leaves its wider line the narrowest
    // (the text itself when it has no blank).
    QString two_lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The room the lines of text take across, with the label's margins.
    int width_for(const QString& text) const;
    void fit();

    QString full_;
};

}  // namespace tessal::ui
