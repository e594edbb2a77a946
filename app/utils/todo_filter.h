#pragma once

#include "models/todo.h"
#include "models/todo_view_model.h"
#include "models/view_filter.h"
#include "providers/general_settings_provider.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace kv {

/// The smart view behind a filter: the system view of the four built-in filters, the active view
/// for `customView`; looked up in `views`, then among the built-in system views. Hidden views count.
std::optional<TodoViewModel> resolveSmartViewForFilter(const std::optional<QString>& activeViewId,
                                                       ViewFilter filter, const QList<TodoViewModel>& views);

/// The inputs of `filterTodosForView` besides the tasks.
struct TodoFilterInput {
    ViewFilter filter = ViewFilter::kalmoVessa;
    std::optional<QString> activeListId{};
    std::optional<TodoViewModel> smartView{};
    QSet<QString> archivedListIds{};
    bool keepCompletedTasks = true;
    TodoSortOrder sortOrder = TodoSortOrder::manual;
    QString searchQuery{};
    /// The shown name of the default list, for the search.
    QString defaultListName{};
    /// Names of every list, for the search.
    QHash<QString, QString> listIdToName{};
    /// The day the day-based views count from (the container clock's date).
    QDate today = QDate::currentDate();
};

/// The tasks the task list shows, from all tasks in stored order. A non-blank search spans every
/// list (archived ones included) and ignores the filter, except that `deleted` searches the
/// recycle bin only. Pure: depends on its inputs only.
QList<Todo> filterTodosForView(const QList<Todo>& todos, const TodoFilterInput& input);

} // namespace kv
