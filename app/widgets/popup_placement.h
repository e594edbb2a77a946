#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace kv {

/// Where a popup of `size` opened at `anchor` stands so that it lies inside `bounds` (the window,
/// in the same coordinates): below and right of the anchor when there is room, else moved left
/// or shown above it, and clamped to the bounds' edges. A popup larger than the bounds keeps its
/// top-left corner inside them.
inline QRect placePopupInside(const QRect& bounds, const QSize& size, const QPoint& anchor) {
    int x = anchor.x();
    int y = anchor.y();
    if (x + size.width() > bounds.right() + 1) x = bounds.right() + 1 - size.width();
    if (y + size.height() > bounds.bottom() + 1) {
        const int above = anchor.y() - size.height();
        y = above >= bounds.top() ? above : bounds.bottom() + 1 - size.height();
    }
    x = std::max(x, bounds.left());
    y = std::max(y, bounds.top());
    return QRect(QPoint(x, y), size);
}

} // namespace kv
