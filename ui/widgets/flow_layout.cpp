/*
 * Implements a wrapping layout where items keep their size hints and go left to right, starting a
 * new row when the next one does not fit. arrange both places the items for setGeometry and
 * measures them for heightForWidth, so the height reported for a width matches what is laid out.
 * The layout owns its items and deletes them when destroyed.
 */
#include "ui/widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace orva {

FlowLayout::FlowLayout(int spacing, QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize FlowLayout::sizeHint() const {
    // One row, as wide as all items together.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        if (width > 0) width += spacing();
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item, each on a row of its own.
    QSize size;
    for (const QLayoutItem* item : _items)
        if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // An item wider than the whole area still goes on a row of its own rather than leaving an
        // empty row. For example, with an area of 0..99, x at 60 and width 50, 110 > 100, so the
        // item wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
        }
        if (place) item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing();
        rowHeight = std::max(rowHeight, size.height());
    }
    // The height of the rows used plus the vertical margins; an empty layout gives just the
    // margins.
    return y + rowHeight - area.y() + contentsMargins().top() + contentsMargins().bottom();
}

}  // namespace orva
