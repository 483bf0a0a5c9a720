#include "ui/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <numeric>

namespace tessal::ui {

FlowLayout::FlowLayout(QWidget* parent, int spacing, Fit fit) : QLayout(parent), fit_(fit) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row, as wide as the items need.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

std::optional<QList<int>> FlowLayout::one_row(const QList<QLayoutItem*>& shown, int width) const {
    QList<int> widths;
    int missing = -width;
    int least = -width;
    for (const QLayoutItem* item : shown) {
        widths << item->sizeHint().width();
        missing += widths.last() + (widths.size() > 1 ? spacing() : 0);
        least += item->minimumSize().width() + (widths.size() > 1 ? spacing() : 0);
    }
    if (least > 0) {
        return std::nullopt;
    }
    // What is missing comes off the widest first, down to its least, then
    // off the next.
    QList<int> order(widths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return widths[a] > widths[b]; });
    for (int i : order) {
        const int cut = std::clamp(missing, 0, widths[i] - shown[i]->minimumSize().width());
        widths[i] -= cut;
        missing -= cut;
    }
    return widths;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (item->widget() == nullptr || !item->widget()->isHidden()) {
            shown << item;
        }
    }
    const std::optional<QList<int>> row = fit_ == Fit::shrink_first ? one_row(shown, area.width()) : std::nullopt;
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown[i];
        const QSize hint = item->sizeHint();
        const int width = row ? row->at(i) : std::max(std::min(hint.width(), area.width()), item->minimumSize().width());
        if (!row && x > area.x() && x + width > area.x() + area.width()) {
            x = area.x();
            y += row_height + spacing();
            row_height = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), QSize(width, hint.height())));
        }
        x += width + spacing();
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.y() + contentsMargins().bottom();
}

}  // namespace tessal::ui
