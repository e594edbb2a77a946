/*
 * Chooses the tasks a list shows and puts them in display order. A search text that is not blank
 * takes over first; otherwise a given smart view decides, and only without one does the filter
 * itself. Every path that selects tasks gathers pointers into the caller's list, sorts them by
 * creation, may then move completed tasks to the end, and copies the records last. The grouping
 * has to follow the sort, because it keeps the order it finds.
 */
#include "todo_filter.h"

#include "js_text.h"
#include "local_day_cache.h"
#include "search_text.h"

#include <algorithm>
#include <vector>

namespace kv {

// Turns the filter into a view id and then searches by id, so the four built-in filters ignore
// `activeViewId`. Gives none for other filters, for `customView` without an active id, and for an
// id found in neither list.
std::optional<TodoViewModel> resolveSmartViewForFilter(const std::optional<QString>& activeViewId,
                                                       ViewFilter filter, const QList<TodoViewModel>& views) {
    QString wanted;
    switch (filter) {
    case ViewFilter::today:
        wanted = TodoViewModel::kTodayId;
        break;
    case ViewFilter::scheduled:
        wanted = TodoViewModel::kScheduledId;
        break;
    case ViewFilter::all:
        wanted = TodoViewModel::kAllId;
        break;
    case ViewFilter::flagged:
        wanted = TodoViewModel::kFlaggedId;
        break;
    case ViewFilter::customView:
        if (!activeViewId) return std::nullopt;
        wanted = *activeViewId;
        break;
    default:
        return std::nullopt;
    }
    // The caller's views come first, so an entry sharing an id with a built-in view wins over it.
    for (const auto& v : views)
        if (v.id == wanted) return v;
    for (const auto& v : TodoViewModel::defaultSystemViews())
        if (v.id == wanted) return v;
    return std::nullopt;
}

namespace {

/// The tasks a view keeps, as pointers into the caller's list: ordering them moves no records, and
/// the result is copied out once at the end.
using TodoRefs = std::vector<const Todo*>;

// Orders other than the two creation orders leave the list as stored. The sort is stable, so tasks
// created at the same instant also keep their stored order.
void sortByCreation(TodoRefs& list, TodoSortOrder order) {
    if (order == TodoSortOrder::newestFirst)
        std::stable_sort(list.begin(), list.end(),
                         [](const Todo* a, const Todo* b) { return a->createdAt > b->createdAt; });
    else if (order == TodoSortOrder::oldestFirst)
        std::stable_sort(list.begin(), list.end(),
                         [](const Todo* a, const Todo* b) { return a->createdAt < b->createdAt; });
}

/// Open tasks first, then completed ones, each group in its order.
void openThenCompleted(TodoRefs& list) {
    std::stable_partition(list.begin(), list.end(), [](const Todo* t) { return !t->isCompleted; });
}

QList<Todo> materialise(const TodoRefs& list) {
    QList<Todo> result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const Todo* t : list)
        result.push_back(*t);
    return result;
}

// `query` must already have gone through `search::key`; the caller does this once, not once per
// task.
bool containsQuery(const QString& text, const QString& query) {
    return search::contains(text, query);
}

QList<Todo> searchTodos(const QList<Todo>& todos, const TodoFilterInput& in, const QString& query) {
    const bool inTrash = in.filter == ViewFilter::deleted;
    TodoRefs found;
    for (const auto& t : todos) {
        // Outside the bin deleted tasks are skipped, inside it all others are.
        if (t.isDeleted != inTrash) continue;
        bool match = containsQuery(t.title, query) || (t.description && containsQuery(*t.description, query));
        for (qsizetype i = 0; !match && i < t.tags.size(); ++i)
            match = containsQuery(t.tags.at(i), query);
        if (!match) {
            // A task with no list id, an empty one or "default" is searched under the shown
            // default name. An id missing from the map yields an empty name.
            const bool ownList = t.listId && !t.listId->isEmpty() && *t.listId != QLatin1String("default");
            const QString listName = ownList ? in.listIdToName.value(*t.listId) : in.defaultListName;
            match = containsQuery(listName, query);
        }
        if (match) found.push_back(&t);
    }
    sortByCreation(found, in.sortOrder);
    // Search results include completed tasks whatever `keepCompletedTasks` says; they only go
    // last. In the bin the two stay mixed.
    if (!inTrash) openThenCompleted(found);
    return materialise(found);
}

} // namespace

QList<Todo> filterTodosForView(const QList<Todo>& todos, const TodoFilterInput& in) {
    const QString trimmed = js::trim(in.searchQuery);
    if (!trimmed.isEmpty()) return searchTodos(todos, in, search::key(trimmed));
    // Comes after the search check, so a search typed in the archived view still runs.
    if (in.filter == ViewFilter::archived) return {};

    const QDate today = in.today;
    LocalDayCache days;
    // A task without a list id counts as outside the archived lists.
    auto outsideArchived = [&](const Todo& t) {
        return !t.listId || !in.archivedListIds.contains(*t.listId);
    };
    auto openOrKept = [&](const Todo& t) { return in.keepCompletedTasks || !t.isCompleted; };

    TodoRefs kept;
    kept.reserve(static_cast<size_t>(todos.size()));
    // With a smart view, `in.filter` and `keepCompletedTasks` have no part in the selection;
    // `matchesTodo` decides on everything but archived lists.
    if (in.smartView) {
        for (const auto& t : todos)
            if (outsideArchived(t) && in.smartView->matchesTodo(t, true, today)) kept.push_back(&t);
    } else {
        for (const auto& t : todos) {
            bool keep = false;
            switch (in.filter) {
            case ViewFilter::today:
                // A stored due day wins over the day computed from the instant: with `dueDay` set
                // to today, the task is kept even if `dueDate` falls on yesterday in local time.
                keep = !t.isDeleted && outsideArchived(t) && openOrKept(t) && t.dueDate &&
                       (t.dueDay ? *t.dueDay : days.dateOf(*t.dueDate)) == today;
                break;
            case ViewFilter::scheduled:
                keep = !t.isDeleted && outsideArchived(t) && openOrKept(t) && t.dueDate;
                break;
            case ViewFilter::all:
                // Completed tasks stay here even when `keepCompletedTasks` is off.
                keep = !t.isDeleted && outsideArchived(t);
                break;
            case ViewFilter::flagged:
                keep = !t.isDeleted && outsideArchived(t) && openOrKept(t) && t.priority == Priority::high;
                break;
            case ViewFilter::kalmoVessa:
                keep = !t.isDeleted && openOrKept(t) && !t.listId;
                break;
            case ViewFilter::completed:
                keep = t.isCompleted && !t.isDeleted && outsideArchived(t);
                break;
            case ViewFilter::deleted:
                keep = t.isDeleted;
                break;
            case ViewFilter::customList:
                // No archived check, so an archived list that is opened itself still shows its
                // tasks. With no active list id, the tasks without a list id match.
                keep = t.listId == in.activeListId && !t.isDeleted && openOrKept(t);
                break;
            case ViewFilter::customView:
                keep = !t.isDeleted && outsideArchived(t) && openOrKept(t);
                break;
            case ViewFilter::archived:
                break;
            }
            if (keep) kept.push_back(&t);
        }
    }
    sortByCreation(kept, in.sortOrder);
    // A smart view's own setting replaces `keepCompletedTasks`.
    const bool showCompleted = in.smartView ? in.smartView->showCompleted : in.keepCompletedTasks;
    const bool groups = in.filter != ViewFilter::completed && in.filter != ViewFilter::deleted;
    if (showCompleted && groups) openThenCompleted(kept);
    return materialise(kept);
}

} // namespace kv
