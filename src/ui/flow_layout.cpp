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
    const std::optional<QList<int>> one = fit_ == Fit::shrink_first ? one_row(shown, area.width()) : std::nullopt;
    // The rows first: each item's width, its height at that width, and the
    // row it starts.
    QList<int> widths;
    QList<int> heights;
    QList<qsizetype> starts{0};
    int x = area.x();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QLayoutItem* item = shown[i];
        const int width = one ? one->at(i)
                              : std::max(std::min(item->sizeHint().width(), area.width()), item->minimumSize().width());
        if (!one && x > area.x() && x + width > area.x() + area.width()) {
            starts << i;
            x = area.x();
        }
        widths << width;
        heights << (item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height());
        x += width + spacing();
    }
    starts << shown.size();
    // Then each row: its items on one centre line, and the row's spare width
    // before the first item aligned right.
    int y = area.y();
    int row_height = 0;
    for (qsizetype r = 0; r + 1 < starts.size(); ++r) {
        if (r > 0) {
            y += row_height + spacing();
        }
        row_height = 0;
        int used = -spacing();
        for (qsizetype i = starts[r]; i < starts[r + 1]; ++i) {
            row_height = std::max(row_height, heights[i]);
            used += widths[i] + spacing();
        }
        if (!apply) {
            continue;
        }
        x = area.x();
        int spare = std::max(0, area.width() - used);
        for (qsizetype i = starts[r]; i < starts[r + 1]; ++i) {
            QLayoutItem* item = shown[i];
            if (item->alignment() & Qt::AlignRight) {
                x += spare;
                spare = 0;
            }
            item->setGeometry(QRect(QPoint(x, y + (row_height - heights[i]) / 2), QSize(widths[i], heights[i])));
            x += widths[i] + spacing();
        }
    }
    return y + row_height - rect.y() + contentsMargins().bottom();
}

}  // namespace tessal::ui
