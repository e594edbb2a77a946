#pragma once

#include <optional>
#include <utility>

namespace kv {

/// Where the pointer and the rows stood when a reorder drag began, in global pixels (vertical).
/// A value the drag could not measure stays none and turns the boundary rule off.
struct ReorderGeometry {
    std::optional<double> pointerDownY;
    std::optional<double> pointerLastY;
    std::optional<double> dragItemTop;
    std::optional<double> dragItemHeight;
    std::optional<double> firstItemTop;
    std::optional<double> firstItemHeight;
    std::optional<double> lastItemHeight;
    std::optional<double> lastItemBottom;
};

/// The rules of reordering the open tasks by dragging a row's circle. "Rows" are the rows of the
/// task card (the add tile counted where it is open); "indices" are positions among the open
/// tasks, a target counted before the moved task is taken out (so `count` means after the last).
struct ReorderRules {
    /// How far (px) the pointer must travel before the boundary rule applies.
    static constexpr double kBoundarySlop = 8;
    /// The delay of the fall-back move after a drag the list took for no move.
    static constexpr int kFallbackMs = 280;

    /// The task index a row shows, or -1 for the add tile (or a row beyond the tasks).
    static int taskIndexOfRow(int row, int count, bool tileOpen, bool tileAtTop);
    /// The task index a drag starting on `row` moves (it may be outside the tasks).
    static int dragIndexOfRow(int row, bool tileOpen, bool tileAtTop) {
        return tileOpen && tileAtTop ? row - 1 : row;
    }
    /// A drag above the first task or below the last lands there even when the list proposed
    /// another target: past 8 px up, a top edge at three quarters of the first row goes first;
    /// past 8 px down, a bottom edge a quarter into the last row goes last.
    static int resolveBoundaryDropIndex(int from, int proposed, int count, const ReorderGeometry& g);
    /// The move (from, to) a drop of row `oldRow` at `newRow` (counted before removal) stands
    /// for, before the boundary rule; none when nothing moves (the add tile, a row off the tasks).
    static std::optional<std::pair<int, int>> dropMove(int oldRow, int newRow, int count, bool tileOpen,
                                                       bool tileAtTop);
};

} // namespace kv
