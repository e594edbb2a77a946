#pragma once

#include "models/todo.h"
#include "models/todo_list_model.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace kv {

/// How the person settles a conflict between the device and the account's cloud copy; stored as
/// its index.
enum class ConflictResolutionChoice { keepBoth = 0, keepCloud = 1, keepLocal = 2 };

struct ListConflict {
    TodoListModel list; ///< the local list that conflicts
};
struct TodoConflict {
    Todo todo; ///< the local task that conflicts
};

/// The comparison of the device's tasks and lists with the account's cloud copy.
struct SyncConflictReport {
    bool isAccountSwitch = false;
    std::optional<QString> previousOwner{};
    QString currentEmail{};
    QList<ListConflict> listConflicts{};
    QList<TodoConflict> todoConflicts{};
    QList<TodoListModel> localLists{};
    QList<TodoListModel> cloudLists{};
    QList<Todo> localTodos{};
    QList<Todo> cloudTodos{};

    bool hasConflicts() const { return !listConflicts.isEmpty() || !todoConflicts.isEmpty(); }
    /// Some local list or task is not deleted.
    bool hasLocalData() const;
};

/// What a resolution imports.
struct MergeResult {
    QList<TodoListModel> lists;
    QList<Todo> todos;
};

/// The comparison and merge rules; pure functions of their arguments.
class SyncConflictHandler {
public:
    SyncConflictHandler() = delete;

    static inline const QString kCopySuffix = QStringLiteral(" (本地副本)");

    static SyncConflictReport detectConflicts(const QList<TodoListModel>& cloudLists,
                                              const QList<Todo>& cloudTodos, const QString& currentEmail,
                                              bool isAccountSwitch, const QList<TodoListModel>& localLists,
                                              const QList<Todo>& localTodos,
                                              const std::optional<QString>& previousOwner);

    /// `now` stamps the copies that keep-both makes; `newId` names them (a fresh v4 UUID by
    /// default).
    static MergeResult resolve(ConflictResolutionChoice choice, const SyncConflictReport& report,
                               Timestamp now = Timestamp::now(), const std::function<QString()>& newId = {});
};

} // namespace kv
