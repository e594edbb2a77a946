/*
 * Arranges items in wrapping rows, with one routine for both measuring and placing. Asking for the
 * height at a width runs it without touching the items, and setting the geometry runs it again to
 * move them, so both break the rows alike. The layout owns its items until `takeAt` hands them
 * out.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kv {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int w = 0;
    int h = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        if (w) w += m_hSpacing;
        w += item->sizeHint().width();
        h = std::max(h, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    layoutRows(rect, true);
}

QSize FlowLayout::fitted(const QLayoutItem* item, int width) {
    // An item wider than a whole row gets the row (a label then cuts its text), unless its minimum
    // is wider still.
    QSize hint = item->sizeHint();
    // With a row 200 wide, an item hinting 300 gets 200, but 250 if that is its minimum.
    hint.setWidth(std::min(hint.width(), std::max(width, item->minimumSize().width())));
    return hint;
}

int FlowLayout::layoutRows(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    int i = 0;
    const int n = int(m_items.size());
    int total = 0;
    while (i < n) {
        // Gather one row.
        QList<QLayoutItem*> row;
        int rowWidth = 0;
        int rowHeight = 0;
        for (; i < n; ++i) {
            QLayoutItem* item = m_items[i];
            if (item->isEmpty()) continue;
            const QSize hint = fitted(item, area.width());
            // In a width of 100 with spacing 10, items of 40, 40 and 30 reach 40, 90 and 130, so
            // the third opens the next row. The first item is taken whatever its width; otherwise
            // an overwide one would never be passed.
            const int next = rowWidth + (row.isEmpty() ? 0 : m_hSpacing) + hint.width();
            if (!row.isEmpty() && next > area.width()) break;
            rowWidth = next;
            rowHeight = std::max(rowHeight, hint.height());
            row << item;
        }
        // Only empty items were left, and they add neither a row nor spacing.
        if (row.isEmpty()) break;
        if (apply) {
            // A row wider than the area would give a negative offset; the clamp starts it at the
            // left edge instead.
            int x = area.x() + (m_leftAligned ? 0 : std::max(0, (area.width() - rowWidth) / 2));
            for (QLayoutItem* item : row) {
                const QSize hint = fitted(item, area.width());
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                x += hint.width() + m_hSpacing;
            }
        }
        // Measured to the bottom of this row, so no spacing is counted after the last: two rows of
        // 20 with spacing 6 give 46.
        total = y + rowHeight - area.y();
        y += rowHeight + m_vSpacing;
    }
    const QMargins m = contentsMargins();
    return total + m.top() + m.bottom();
}

} // namespace kv
