#pragma once

#include "utils/todo_smart_sorter.h"

#include <QList>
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
///
/// The previous indices are those of `before`, the open tasks as they stood before the step (the
/// list is shared, not copied). A step moves one task, so a row's previous index is found at its
/// new index, next to it, or at the index the task was taken out at; only a row that something
/// else moved as well is searched for.
struct SortSlide {
    /// The open tasks before the step; a task not among them does not slide.
    QList<Todo> before;
    /// The index in `before` the step took its task out at (-1: none).
    int movedFrom = -1;
    /// The task the step moves (empty: none).
    QString movingId;
    /// 1 at the start of the step, 0 at rest.
    double remaining = 0;

    /// The index of the task in `before` (-1: not there); `index` is where it stands now.
    int previousIndex(const QString& taskId, int index) const {
        const auto is = [&](int i) {
            if (i < 0 || i >= before.size()) return false;
            const QString& id = before.at(i).id;
            return id.size() == taskId.size() && (id.constData() == taskId.constData() || id == taskId);
        };
        for (int i : {index, index - 1, index + 1, movedFrom})
            if (is(i)) return i;
        for (int i = 0; i < before.size(); ++i)
            if (is(i)) return i;
        return -1;
    }
    /// How many indices away from its place the row is drawn now.
    double indexOffset(const QString& taskId, int index) const {
        if (remaining == 0) return 0.0;
        const int previous = previousIndex(taskId, index);
        return previous < 0 ? 0.0 : (previous - index) * remaining;
    }
    double offsetPx(const QString& taskId, int index) const {
        return SortAnimationRules::kSlidePx * indexOffset(taskId, index);
    }
    bool tinted(const QString& taskId, int index) const {
        return !movingId.isEmpty() && taskId == movingId && std::abs(indexOffset(taskId, index)) > 0.05;
    }
};

} // namespace kv
