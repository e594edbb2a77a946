/*
 * Finds where local lists and tasks clash with the cloud's, then merges the two sides according to
 * a chosen resolution. Detection indexes the cloud items by id and by a looser content key, tests
 * each live local item against them, and returns a report holding both full inputs plus the
 * clashes. Resolution works from that report alone, so it needs no further access to either store.
 * When both sides are kept, lists must be merged before tasks, because tasks are re-pointed at the
 * new ids their copied lists received.
 */
#include "sync_conflict_handler.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace kv {

namespace {

QString freshId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString nameKey(const QString& name) {
    return name.trimmed().toLower();
}

/// Items keyed by id in insertion order; a replacement keeps its place.
template <class T> class IdMap {
public:
    // The pointer leads into m_items, so use it before the next put, which may reallocate the
    // list.
    const T* find(const QString& id) const {
        const auto it = m_index.constFind(id);
        return it == m_index.cend() ? nullptr : &m_items[*it];
    }
    // The last write for an id wins but stays in the first one's place: putting a, b, then a newer
    // a yields the newer a, then b.
    void put(const T& item) {
        const auto it = m_index.constFind(item.id);
        if (it != m_index.cend()) {
            m_items[*it] = item;
        } else {
            m_index.insert(item.id, m_items.size());
            m_items.append(item);
        }
    }
    /// Appends under a key nobody else uses (copies get fresh ids).
    void append(const T& item) { put(item); }
    QList<T> values() const { return m_items; }

private:
    // Maps an id to its position in m_items; positions stay valid because nothing is ever removed.
    QHash<QString, qsizetype> m_index;
    QList<T> m_items;
};

} // namespace

// Deleted entries don't count, so a store holding nothing but deleted items reports no data.
bool SyncConflictReport::hasLocalData() const {
    for (const auto& l : localLists)
        if (!l.isDeleted) return true;
    for (const auto& t : localTodos)
        if (!t.isDeleted) return true;
    return false;
}

SyncConflictReport SyncConflictHandler::detectConflicts(const QList<TodoListModel>& cloudLists,
                                                        const QList<Todo>& cloudTodos,
                                                        const QString& currentEmail, bool isAccountSwitch,
                                                        const QList<TodoListModel>& localLists,
                                                        const QList<Todo>& localTodos,
                                                        const std::optional<QString>& previousOwner) {
    SyncConflictReport report;
    report.isAccountSwitch = isAccountSwitch;
    report.previousOwner = previousOwner;
    report.currentEmail = currentEmail;
    report.localLists = localLists;
    report.cloudLists = cloudLists;
    report.localTodos = localTodos;
    report.cloudTodos = cloudTodos;

    // These hashes point into the caller's cloudLists, which must stay unchanged while they are in
    // use.
    QHash<QString, const TodoListModel*> cloudListById;
    QHash<QString, const TodoListModel*> liveCloudListByName;
    for (const auto& l : cloudLists) {
        cloudListById.insert(l.id, &l);
        if (!l.isDeleted) liveCloudListByName.insert(nameKey(l.name), &l);
    }
    for (const auto& local : localLists) {
        if (local.isDeleted) continue;
        const TodoListModel* twin = cloudListById.value(local.id);
        bool conflict = false;
        // Without a live cloud item under the same id, a matching name decides: local "work " with
        // id A clashes with cloud "Work" with id B.
        if (!twin || twin->isDeleted) {
            const TodoListModel* byName = liveCloudListByName.value(nameKey(local.name));
            conflict = byName && byName->id != local.id;
        } else {
            // With the same id, names are compared trimmed but case-sensitively, so "Work" and
            // "work" clash here although nameKey treats them as equal.
            conflict = local.name.trimmed() != twin->name.trimmed() || local.colorHex != twin->colorHex;
        }
        if (conflict) report.listConflicts.append(ListConflict{local});
    }

    QHash<QString, const Todo*> cloudTodoById;
    // Live cloud tasks by (list id, lowered title, completion) for the twin search.
    QMultiHash<QString, const Todo*> liveCloudTodoByKey;
    // The 1 or 0 prefix separates a task in a list from one without, and the null characters keep
    // fields from running together. An open task " Buy Milk" in list a gives "1a", "buy milk" and
    // "0" around the separators.
    const auto todoKey = [](const Todo& t) {
        return (t.listId ? QStringLiteral("1") + *t.listId : QStringLiteral("0")) + QChar(0) +
               nameKey(t.title) + QChar(0) + (t.isCompleted ? QChar('1') : QChar('0'));
    };
    for (const auto& t : cloudTodos) {
        cloudTodoById.insert(t.id, &t);
        if (!t.isDeleted) liveCloudTodoByKey.insert(todoKey(t), &t);
    }
    for (const auto& local : localTodos) {
        if (local.isDeleted) continue;
        const Todo* twin = cloudTodoById.value(local.id);
        bool conflict = false;
        if (!twin || twin->isDeleted) {
            // Several live cloud tasks can share a key, so the search runs until one with a
            // different id turns up.
            const auto range = liveCloudTodoByKey.equal_range(todoKey(local));
            for (auto it = range.first; it != range.second && !conflict; ++it)
                conflict = (*it)->id != local.id;
        } else {
            // Only these four fields make a clash; a differing due date, tag or list alone does
            // not, and updatedAt then settles it in keepBoth.
            conflict = local.title != twin->title || local.description != twin->description ||
                       local.isCompleted != twin->isCompleted || local.priority != twin->priority;
        }
        if (conflict) report.todoConflicts.append(TodoConflict{local});
    }
    return report;
}

MergeResult SyncConflictHandler::resolve(ConflictResolutionChoice choice, const SyncConflictReport& report,
                                         Timestamp now, const std::function<QString()>& newId) {
    // An empty newId falls back to random UUIDs; passing one makes the ids predictable.
    const auto makeId = [&] { return newId ? newId() : freshId(); };
    MergeResult result;
    switch (choice) {
    case ConflictResolutionChoice::keepCloud:
        result.lists = report.cloudLists;
        result.todos = report.cloudTodos;
        return result;
    // Local items go in second and replace cloud items of the same id whatever their updatedAt,
    // deleted ones included. Items found only in the cloud remain.
    case ConflictResolutionChoice::keepLocal: {
        IdMap<TodoListModel> lists;
        for (const auto& l : report.cloudLists)
            lists.put(l);
        for (const auto& l : report.localLists)
            lists.put(l);
        IdMap<Todo> todos;
        for (const auto& t : report.cloudTodos)
            todos.put(t);
        for (const auto& t : report.localTodos)
            todos.put(t);
        result.lists = lists.values();
        result.todos = todos.values();
        return result;
    }
    case ConflictResolutionChoice::keepBoth:
        break;
    }

    QSet<QString> conflictingLists;
    for (const auto& c : report.listConflicts)
        conflictingLists.insert(c.list.id);
    QSet<QString> conflictingTodos;
    for (const auto& c : report.todoConflicts)
        conflictingTodos.insert(c.todo.id);

    IdMap<TodoListModel> lists;
    for (const auto& l : report.cloudLists)
        lists.put(l);
    // Maps the id of each clashing local list to the id of its copy, for the task pass below.
    QHash<QString, QString> movedLists;
    for (const auto& local : report.localLists) {
        if (!conflictingLists.contains(local.id)) {
            const TodoListModel* held = lists.find(local.id);
            // Local wins only when strictly newer: at equal updatedAt the cloud item stays. A
            // newer local deletion therefore replaces a live cloud list.
            if (!held || held->updatedAt < local.updatedAt) lists.put(local);
            continue;
        }
        // The cloud's list keeps its id and content, while the local one is added beside it under
        // a new id and a suffixed name.
        TodoListModel copy;
        copy.id = makeId();
        copy.name = local.name + kCopySuffix;
        copy.colorHex = local.colorHex;
        copy.isDeleted = local.isDeleted;
        copy.isArchived = false;
        copy.createdAt = local.createdAt;
        copy.updatedAt = now;
        lists.append(copy);
        movedLists.insert(local.id, copy.id);
    }

    IdMap<Todo> todos;
    for (const auto& t : report.cloudTodos)
        todos.put(t);
    for (const auto& local : report.localTodos) {
        // A task follows its list to the copy even when the task itself doesn't clash; otherwise
        // it would point at the cloud's list.
        std::optional<QString> listId = local.listId;
        if (listId) {
            const auto moved = movedLists.constFind(*listId);
            if (moved != movedLists.cend()) listId = *moved;
        }
        if (!conflictingTodos.contains(local.id)) {
            const Todo* held = todos.find(local.id);
            if (!held || held->updatedAt < local.updatedAt) {
                // The mapped list id is stored only if the local task wins; a cloud task that is
                // as new or newer keeps its own.
                Todo mapped = local;
                mapped.listId = listId;
                todos.put(mapped);
            }
            continue;
        }
        Todo copy;
        copy.id = makeId();
        copy.title = local.title + kCopySuffix;
        copy.description = local.description;
        copy.isCompleted = local.isCompleted;
        copy.isDeleted = local.isDeleted;
        copy.dueDate = local.dueDate;
        copy.dueDay = local.dueDay;
        copy.priority = local.priority;
        copy.tags = local.tags;
        copy.createdAt = local.createdAt;
        copy.listId = listId;
        // Stamped with now rather than the local time, so the copy counts as changed at the merge,
        // while createdAt is preserved.
        copy.updatedAt = now;
        copy.taskTime.reset();
        todos.append(copy);
    }
    result.lists = lists.values();
    result.todos = todos.values();
    return result;
}

} // namespace kv
