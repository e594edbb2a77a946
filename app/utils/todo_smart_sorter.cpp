/*
 * Orders tasks by one of four modes and can express a reordering as single moves. `order` does the
 * work: it sets completed tasks aside, computes the sort keys of the open ones once, sorts those,
 * and returns input positions. Both `sort` overloads turn these positions into a list, one by
 * copying and one by moving records. One day cache serves a whole `order` call, so days are not
 * worked out afresh for each task.
 */
#include "todo_smart_sorter.h"

#include "local_day_cache.h"
#include "task_time_parser.h"
#include "utils/js_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kv {

namespace {

int priorityRank(Priority p) {
    return priorityIndex(p);
}

/// Calendar days from `today` to the local day of `due`.
/// Days from `today` to the task's due day; a due day counts as itself, wherever it was chosen.
qint64 dayOffset(const Todo& todo, const QDate& today, LocalDayCache& days) {
    // Negative when overdue. Reads `dueDate` unchecked when there is no due day, so callers test
    // `dueDate` first.
    return today.daysTo(todo.dueDay ? *todo.dueDay : days.dateOf(*todo.dueDate));
}

/// The instant due dates are ordered by: a due day's local midnight here, else the due instant.
Timestamp dueOrder(const Todo& todo, LocalDayCache& days) {
    return todo.dueDay ? days.startOf(*todo.dueDay) : *todo.dueDate;
}

struct Keyed {
    // Points into the list being sorted, which must stay unchanged while the keys are in use.
    const Todo* todo = nullptr;
    /// The task's position in the input list.
    qsizetype index = 0;
    // Higher scores come first, whereas lower `group` numbers come first.
    double score = 0;
    int group = 0;
    std::optional<int> minutes{};
    /// `dueOrder` of a task with a due date.
    Timestamp due{};
};

bool newerFirst(const Todo& a, const Todo& b) {
    return a.createdAt > b.createdAt;
}

} // namespace

QString SortMoveStep::toString() const {
    // The three-argument `arg` replaces all places in one pass, so a "%2" inside a task id is not
    // taken for a placeholder.
    return QStringLiteral("SortMoveStep(taskId: %1, from: %2, to: %3)")
        .arg(taskId, QString::number(from), QString::number(to));
}

// The task's own time field wins, and its first time counts. If it is blank or holds no time, the
// title is tried, but only a title with exactly one time gives a result.
std::optional<int> TodoSmartSorter::taskMinutes(const Todo& todo) {
    if (todo.taskTime && !js::trim(*todo.taskTime).isEmpty()) {
        if (auto m = TaskTimeParser::parseToMinutes(todo.taskTime)) return m;
    }
    if (auto t = TaskTimeParser::extractTime(todo.title)) return TaskTimeParser::parseToMinutes(t);
    return std::nullopt;
}

double TodoSmartSorter::smartScore(const Todo& todo, const QDate& today) {
    LocalDayCache days;
    return smartScoreWith(todo, today, days);
}

// The bases are spaced so that priority, at most 800, never lifts a task out of its time band:
// overdue starts at 3100, today reaches at most 1932 + 800 = 2732 and starts above 1500, and later
// or undated tasks end at 600 + 800 = 1400. Among those later tasks priority can outweigh the
// date: high priority in five days gives 950, plain tomorrow 600.
double TodoSmartSorter::smartScoreWith(const Todo& todo, const QDate& today, LocalDayCache& days) {
    double base = 0;
    if (!todo.dueDate) {
        // An undated task with a time ranks above one due in more than a week (50), but below one
        // due within seven days (150).
        base = taskMinutes(todo) ? 120 : 0;
    } else {
        const qint64 offset = dayOffset(todo, today, days);
        if (offset < 0) {
            // Three days late gives 3300; from ten days on the base stays at 4000.
            base = 3000 + std::min<qint64>(100 * -offset, 1000);
        } else if (offset == 0) {
            const auto minutes = taskMinutes(todo);
            // Earlier times score higher: 9:00 is minute 540 and gives 1500 + 900 * 0.3 = 1770. A
            // task without a time gets 1600, which places it after times up to 18:26 and before
            // later ones.
            base = minutes ? 1500 + (1440 - *minutes) * 0.3 : 1600;
        } else if (offset == 1) {
            base = 600;
        } else if (offset <= 3) {
            base = 300;
        } else if (offset <= 7) {
            base = 150;
        } else {
            base = 50;
        }
    }
    if (todo.priority == Priority::high) base += 800;
    if (todo.priority == Priority::medium) base += 400;
    return base;
}

// Short titles and short or absent descriptions score high. Priority adds at most 50, less than
// one length step of 100, so it only decides between tasks of equal length scores. A title of 10
// characters, no description and high priority give 200 + 200 + 50 = 450.
int TodoSmartSorter::quickScore(const Todo& todo) {
    int score = 0;
    const auto titleLength = js::trim(todo.title).size();
    if (titleLength <= 6)
        score += 300;
    else if (titleLength <= 12)
        score += 200;
    else if (titleLength <= 25)
        score += 100;
    const auto descriptionLength = todo.description ? js::trim(*todo.description).size() : 0;
    if (descriptionLength == 0)
        score += 200;
    else if (descriptionLength <= 20)
        score += 100;
    if (todo.priority == Priority::high) score += 50;
    if (todo.priority == Priority::medium) score += 30;
    return score;
}

// Entry k of the result is the input position of the task that belongs at k. Each input position
// occurs exactly once, which the moving `sort` relies on. Completed tasks come last in their input
// order, in every mode.
std::vector<qsizetype> TodoSmartSorter::order(const QList<Todo>& tasks, SmartSortMode mode, QDate today) {
    if (tasks.isEmpty()) return {};
    LocalDayCache days;

    std::vector<Keyed> open;
    std::vector<qsizetype> completed;
    open.reserve(static_cast<size_t>(tasks.size()));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const Todo& t = tasks.at(i);
        if (t.isCompleted)
            completed.push_back(i);
        else
            open.push_back(Keyed{&t, i});
    }

    switch (mode) {
    // Scores are stored before sorting, so the comparison does not parse titles again.
    case SmartSortMode::smart:
        for (auto& k : open)
            k.score = smartScoreWith(*k.todo, today, days);
        std::stable_sort(open.begin(), open.end(), [](const Keyed& a, const Keyed& b) {
            if (a.score != b.score) return a.score > b.score;
            return newerFirst(*a.todo, *b.todo);
        });
        break;
    case SmartSortMode::quick:
        for (auto& k : open)
            k.score = quickScore(*k.todo);
        std::stable_sort(open.begin(), open.end(), [](const Keyed& a, const Keyed& b) {
            if (a.score != b.score) return a.score > b.score;
            return newerFirst(*a.todo, *b.todo);
        });
        break;
    case SmartSortMode::oldest:
        for (auto& k : open) {
            // Overdue tasks form the first group, ordered by due date; all others follow by
            // creation, oldest first. `due` is filled for the first group only, as only there is
            // it compared.
            k.group = (k.todo->dueDate && dayOffset(*k.todo, today, days) < 0) ? 0 : 1;
            if (k.group == 0) k.due = dueOrder(*k.todo, days);
        }
        std::stable_sort(open.begin(), open.end(), [](const Keyed& a, const Keyed& b) {
            if (a.group != b.group) return a.group < b.group;
            if (a.group == 0) return a.due < b.due;
            return a.todo->createdAt < b.todo->createdAt;
        });
        break;
    case SmartSortMode::timeline:
        // Groups in display order: 0 overdue, 1 today with a time, 2 today without one, 3 later
        // days, 4 no due date.
        for (auto& k : open) {
            const Todo& t = *k.todo;
            if (!t.dueDate) {
                k.group = 4;
                continue;
            }
            k.due = dueOrder(t, days);
            const qint64 offset = dayOffset(t, today, days);
            if (offset < 0) {
                k.group = 0;
            } else if (offset == 0) {
                k.minutes = taskMinutes(t);
                k.group = k.minutes ? 1 : 2;
            } else {
                k.minutes = taskMinutes(t);
                k.group = 3;
            }
        }
        std::stable_sort(open.begin(), open.end(), [](const Keyed& a, const Keyed& b) {
            if (a.group != b.group) return a.group < b.group;
            const Todo& x = *a.todo;
            const Todo& y = *b.todo;
            switch (a.group) {
            case 0:
                return a.due < b.due;
            case 1:
                // Reading `minutes` directly is valid because group 1 is given only to tasks that
                // have a time.
                if (*a.minutes != *b.minutes) return *a.minutes < *b.minutes;
                return priorityRank(x.priority) > priorityRank(y.priority);
            case 3:
                if (a.due != b.due) return a.due < b.due;
                // 9999 lies beyond the last minute of a day, 1439, so tasks without a time follow
                // the timed ones with the same `due`.
                return a.minutes.value_or(9999) < b.minutes.value_or(9999);
            default: // 2 and 4
                if (x.priority != y.priority) return priorityRank(x.priority) > priorityRank(y.priority);
                return newerFirst(x, y);
            }
        });
        break;
    }

    std::vector<qsizetype> order;
    order.reserve(static_cast<size_t>(tasks.size()));
    for (const auto& k : open)
        order.push_back(k.index);
    order.insert(order.end(), completed.begin(), completed.end());
    return order;
}

QList<Todo> TodoSmartSorter::sort(const QList<Todo>& tasks, SmartSortMode mode, QDate today) {
    const std::vector<qsizetype> positions = order(tasks, mode, today);
    QList<Todo> result;
    result.reserve(tasks.size());
    for (const qsizetype i : positions)
        result.push_back(tasks.at(i));
    return result;
}

QList<Todo> TodoSmartSorter::sort(QList<Todo>&& tasks, SmartSortMode mode, QDate today) {
    QList<Todo> result = std::move(tasks);
    // The positions must be complete before the first record moves, since `order` reads the tasks
    // in place.
    const std::vector<qsizetype> positions = order(result, mode, today);
    // Puts the record of positions[k] at k, following each cycle of the permutation once, so
    // every record is moved and none is copied.
    std::vector<bool> placed(positions.size(), false);
    for (size_t start = 0; start < positions.size(); ++start) {
        if (placed[start] || static_cast<size_t>(positions[start]) == start) continue;
        // Lifting one record out frees a slot for the rest of its cycle. With A, B, C and
        // positions 2, 0, 1: A is held, C goes to 0, B to 2, and the held A to 1, giving C, A, B.
        Todo held = std::move(result[static_cast<qsizetype>(start)]);
        size_t k = start;
        for (;;) {
            placed[k] = true;
            const auto from = static_cast<size_t>(positions[k]);
            if (from == start) {
                result[static_cast<qsizetype>(k)] = std::move(held);
                break;
            }
            result[static_cast<qsizetype>(k)] = std::move(result[static_cast<qsizetype>(from)]);
            k = from;
        }
    }
    return result;
}

// Each step's `from` refers to the list as the earlier steps left it, so steps must be applied in
// order. Going from A, B, C to C, A, B takes one step, 2 to 0, after which A and B already stand
// right. Ids must be unique, as the lookup finds the first match.
QList<SortMoveStep> TodoSmartSorter::calculateSequentialMoves(const QList<Todo>& current,
                                                              const QList<Todo>& target) {
    QList<QString> working;
    working.reserve(current.size());
    for (const auto& t : current)
        working.push_back(t.id);
    QList<SortMoveStep> steps;
    for (qsizetype i = 0; i < target.size(); ++i) {
        const QString& id = target.at(i).id;
        const qsizetype from = working.indexOf(id);
        // Tasks absent from `current` get no step, nor do those already in place.
        if (from < 0 || from == i) continue;
        steps.push_back(SortMoveStep{static_cast<int>(from), static_cast<int>(i), id});
        // The id is removed before it is inserted, so the target index counts the list without it.
        working.removeAt(from);
        working.insert(std::min(i, working.size()), id);
    }
    return steps;
}

} // namespace kv
