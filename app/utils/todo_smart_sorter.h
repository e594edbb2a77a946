#pragma once

#include "models/todo.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace kv {

class LocalDayCache;

/// The four orders of a smart sort, in the order the title menu steps through them.
enum class SmartSortMode { smart, quick, oldest, timeline };

/// One move of one task while animating a sort: remove at `from`, insert at `to`.
struct SortMoveStep {
    int from = 0;
    int to = 0;
    QString taskId;
    QString toString() const;
    bool operator==(const SortMoveStep&) const = default;
};

/// Orders tasks on request (open tasks by the mode, completed tasks after them in their order) and
/// computes the single moves that turn one order into another. Day offsets count calendar days in
/// local time.
class TodoSmartSorter {
public:
    static QList<Todo> sort(const QList<Todo>& tasks, SmartSortMode mode, QDate today);
    /// As above, reordering the given records in place (moved, not copied).
    static QList<Todo> sort(QList<Todo>&& tasks, SmartSortMode mode, QDate today);
    static QList<SortMoveStep> calculateSequentialMoves(const QList<Todo>& current,
                                                        const QList<Todo>& target);

    /// The minutes of a task's time of day: its `taskTime`, else the single time of its title.
    static std::optional<int> taskMinutes(const Todo& todo);
    /// The score of mode smart for an open task, relative to the local day `today`.
    static double smartScore(const Todo& todo, const QDate& today);
    static double smartScoreWith(const Todo& todo, const QDate& today, LocalDayCache& days);
    /// The score of mode quick.
    static int quickScore(const Todo& todo);

private:
    /// The positions in `tasks` in sorted order.
    static std::vector<qsizetype> order(const QList<Todo>& tasks, SmartSortMode mode, QDate today);
};

} // namespace kv
