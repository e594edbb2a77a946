/*
 * Translates between rows of the task card and positions among the open tasks, and decides where a
 * dragged task lands. dropMove() turns a drop into a pair of indices, and
 * resolveBoundaryDropIndex() may then replace the target with the first or last place. The
 * functions keep no state.
 */
#include "reorder_rules.h"

#include <algorithm>

namespace kv {

int ReorderRules::taskIndexOfRow(int row, int count, bool tileOpen, bool tileAtTop) {
    if (tileOpen && ((tileAtTop && row == 0) || (!tileAtTop && row == count))) return -1;
    const int index = tileOpen && tileAtTop ? row - 1 : row;
    return index >= 0 && index < count ? index : -1;
}

int ReorderRules::resolveBoundaryDropIndex(int from, int proposed, int count, const ReorderGeometry& g) {
    if (!g.pointerDownY || !g.pointerLastY || !g.dragItemTop || !g.dragItemHeight) return proposed;
    const double delta = *g.pointerLastY - *g.pointerDownY;
    const double newTop = *g.dragItemTop + delta;
    // With a first row at 100 and 40 px high the limit is 130: a row that began at 200 and was
    // dragged up 75 px now has its top at 125, so it goes to index 0.
    if (delta < -kBoundarySlop && from > 0 && g.firstItemTop && g.firstItemHeight &&
        newTop <= *g.firstItemTop + 0.75 * *g.firstItemHeight)
        return 0;
    if (delta > kBoundarySlop && from < count - 1 && g.lastItemBottom && g.lastItemHeight &&
        newTop + *g.dragItemHeight >= *g.lastItemBottom - 0.75 * *g.lastItemHeight)
        return count;
    return proposed;
}

std::optional<std::pair<int, int>> ReorderRules::dropMove(int oldRow, int newRow, int count, bool tileOpen,
                                                          bool tileAtTop) {
    int from = oldRow, to = newRow;
    if (tileOpen && tileAtTop) {
        if (oldRow == 0) return std::nullopt;
        from = oldRow - 1;
        // Row 0 is the add tile, so a drop above it means before the first task, not index -1.
        // Elsewhere the tile costs one: row 3 is index 2.
        to = newRow == 0 ? 0 : newRow - 1;
    } else if (tileOpen) {
        if (oldRow == count) return std::nullopt;
        to = std::min(newRow, count);
    }
    if (from < 0 || from >= count || to > count) return std::nullopt;
    return std::make_pair(from, to);
}

} // namespace kv
