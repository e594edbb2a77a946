#pragma once

#include "utils/todo_smart_sorter.h"

#include <QHash>
#include <QString>
#include <cmath>

namespace kv {

/// The timings and geometry of the animated smart sort.
struct SortAnimationRules {
    /// A row travels this far per index of difference, whatever its real height.
    static constexpr double kSlidePx = 54;
    static constexpr int kSlideMs = 200;
    /// After the last step, before the order is stored.
    static constexpr int kSettleMs = 200;
    static constexpr int kToastMs = 500;

    /// The wait after each step: 110 ms, or 70 ms for runs of more than 8 moves.
    static int stepMs(qsizetype moves) { return moves > 8 ? 70 : 110; }
    /// The mode after `mode` in the cycle smart → quick → oldest → timeline → smart.
    static SmartSortMode next(SmartSortMode mode);
    /// The icon of a mode (sparkles, bolt, history, clock).
    static QString iconName(SmartSortMode mode);
};

/// One step of the animated sort as the rows show it: each task row stands at its new index and
/// is drawn `kSlidePx` × (previous index − index) × `remaining` below it, so it starts where it
/// stood and glides to its place as `remaining` runs from 1 to 0 (ease-out). The moving task is
/// tinted while it is still visibly away from its place.
struct SortSlide {
    /// Index of each open task before the step; a task without an entry does not slide.
    QHash<QString, int> previousIndex;
    /// The task the step moves (empty: none).
    QString movingId;
    /// 1 at the start of the step, 0 at rest.
    double remaining = 0;

    /// How many indices away from its place the row is drawn now.
    double indexOffset(const QString& taskId, int index) const {
        const auto it = previousIndex.constFind(taskId);
        return it == previousIndex.constEnd() ? 0.0 : (*it - index) * remaining;
    }
    double offsetPx(const QString& taskId, int index) const {
        return SortAnimationRules::kSlidePx * indexOffset(taskId, index);
    }
    bool tinted(const QString& taskId, int index) const {
        return !movingId.isEmpty() && taskId == movingId && std::abs(indexOffset(taskId, index)) > 0.05;
    }
};

} // namespace kv
