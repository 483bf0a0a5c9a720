#pragma once

#include <QLayout>
#include <QList>

#include <optional>

namespace tessal::ui {

// Lays its items out left to right and wraps to a new row when the width runs
// out, so a row of buttons never forces a page wider than the window. An item
// wider than a whole row is given the row, down to its minimum width. The
// items of a row share one centre line; a row's spare width goes before its
// first item aligned right (QLayout::setAlignment with Qt::AlignRight).
class FlowLayout : public QLayout {
public:
    // Shrink first: while the items fit one row at their minimum widths they
    // stay on one row, the widest giving way first; only past that they wrap.
    enum class Fit { wrap, shrink_first };

    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 8, Fit fit = Fit::wrap);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    // The widths of one shrunk row, or nothing when the items need more rows.
    std::optional<QList<int>> one_row(const QList<QLayoutItem*>& shown, int width) const;

    QList<QLayoutItem*> items_;
    Fit fit_;
};

}  // namespace tessal::ui
