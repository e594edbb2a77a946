#pragma once

#include "models/todo.h"
#include "models/todo_view_model.h"

#include <QHash>
#include <QList>
#include <QString>

namespace kv {

/// The number of open tasks each view holds, keyed by view id: tasks that are not completed and
/// that the view accepts with its show-completed rule not applied (deleted tasks never count;
/// tasks of archived lists do). One pass over the tasks serves every view. `today` is the caller's
/// day (its container's clock).
QHash<QString, int> countOpenTasksPerView(const QList<Todo>& todos, const QList<TodoViewModel>& views,
                                          QDate today);

/// Open and completed tasks one view matches (show-completed not applied), for the editor's header.
struct ViewMatchCount {
    int open = 0;
    int done = 0;
};
ViewMatchCount countViewMatches(const QList<Todo>& todos, const TodoViewModel& view, QDate today);

} // namespace kv
