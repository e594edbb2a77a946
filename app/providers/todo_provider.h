#pragma once

#include "models/todo.h"
#include "platform/clock.h"
#include "platform/provider_container.h"
#include "providers/encrypted_store.h"
#include "providers/general_settings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/view_state_provider.h"
#include "utils/todo_filter.h"
#include "utils/todo_smart_sorter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// What `TodoNotifier::addTodo` takes besides the title.
struct NewTodo {
    std::optional<QString> description{};
    /// A due date with a time of day.
    std::optional<Timestamp> dueDate{};
    /// A due date chosen as a day (see `Todo::dueDay`); wins over `dueDate`.
    std::optional<QDate> dueDay{};
    std::optional<QString> listId{};
    Priority priority = Priority::low;
    QStringList tags{};
    std::optional<QString> taskTime{};
    /// Top (true) or bottom (false); none takes the general setting.
    std::optional<bool> insertAtTop{};
};

/// The one owner of all tasks (open, completed and soft-deleted, of every list) in stored order,
/// kept in the encrypted file "todos.enc".
///
/// Every change publishes the new list at once, then saves it through its `EncryptedListStore`:
/// each link waits 10 ms, writes the whole list (skipped when a newer change is already queued)
/// and restarts a 300 ms timer after which a signed-in user with a passcode gets a "todos" sync.
/// Changes made before the first load wait for it and apply to the loaded list; imports and clears
/// are links of the same chain, so no older save lands after them. A file that exists but cannot
/// be read or decoded is set aside before anything is written. A failed write fails only its own
/// change (with `SaveError`, already shown to the person).
class TodoNotifier : public StateNotifier<QList<Todo>> {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("todos.enc");
    static constexpr int kWriteDelayMs = 10;
    static constexpr int kSyncDelayMs = 300;

    explicit TodoNotifier(ProviderContainer& container);
    ~TodoNotifier() override;

    bool isLoaded() const { return m_store.core().isLoaded(); }
    QCoro::Task<> ensureLoaded();

    /// Creates and places a task; the time of day is taken from `taskTime` when not blank, else
    /// the single time expression of the title. Answers the stored task.
    QCoro::Task<Todo> addTodo(QString title, NewTodo options = {});
    /// Replaces the stored task with the same id by `todo` as it is.
    QCoro::Task<> updateTodo(Todo todo);
    /// Flips the stored task's completion and refreshes the completed summary.
    QCoro::Task<> toggleComplete(Todo todo);
    QCoro::Task<> deleteTodo(QString id);
    QCoro::Task<> restoreTodo(QString id);
    QCoro::Task<> hardDeleteTodo(QString id);
    QCoro::Task<> emptyTrash();
    QCoro::Task<> softDeleteTasksForList(QString listId);
    QCoro::Task<> restoreTasksForList(QString listId);
    QCoro::Task<> hardDeleteTasksForList(QString listId);
    QCoro::Task<> hardDeleteTasksForLists(QStringList listIds);
    /// Moves the live tasks of every deleted list (and of lists removed for good since start) to
    /// the recycle bin, as deleting the list does; saves, and so syncs, only when one moved.
    /// Sync calls it when it learns of a list deleted elsewhere, so that the tasks another device
    /// added to that list are not left without one.
    QCoro::Task<> binTasksOfDeletedLists();
    /// The lists whose tasks belong in the recycle bin: the deleted ones and those removed for
    /// good since start.
    static QSet<QString> deletedListIds(const TodoListNotifier& lists);
    QCoro::Task<> batchUpdateTodos(QList<Todo> todos);
    /// Moves one visible task (indexes of a reorderable list) and saves.
    QCoro::Task<> reorderTodos(int oldIndex, int newIndex, QList<Todo> visible);
    /// One animation step of a smart sort: the same move without saving.
    void reorderInMemory(int oldIndex, int newIndex, const QList<Todo>& visible);
    QCoro::Task<> applySmartSort(SmartSortMode mode, QList<Todo> visible);
    /// Sync: the list becomes the state, the store counts as loaded; written as the newest link.
    QCoro::Task<> importTodos(QList<Todo> todos);
    /// Sync sign-out: no tasks; "[]" written as the newest link.
    QCoro::Task<> clearAllTodos();

    /// Now, from the container's clock: the stamp of every change made to a task, the store's own
    /// and the screens' (`todo.copyWith(store.stamp(), changes)`).
    Timestamp stamp() const;

    /// Puts the reordered tasks into the slots the same ids hold in `all`, using the records of
    /// `all`; ids `all` no longer holds are skipped.
    static QList<Todo> mergeReordered(const QList<Todo>& all, const QList<Todo>& reordered);
    /// `mergeReordered(all, visible)` after moving the task at `from` of `visible` to `to`. When
    /// the visible tasks stand in `all` in their shown order (the usual case), only the slots
    /// between the two places are written, without looking any id up.
    static QList<Todo> mergeMoved(const QList<Todo>& all, const QList<Todo>& visible, int from, int to);

private:
    QCoro::Task<> load();
    QCoro::Task<> waitUntilLoaded();
    /// Publishes `todos` and waits for its write.
    QCoro::Task<> commit(QList<Todo> todos);
    QCoro::Task<> save(QList<Todo> todos, bool delayed, bool startSync);
    /// Replaces each task `change` answers a new record for; saves only when something changed
    /// (or always with `saveAlways`).
    QCoro::Task<> mapTodos(std::function<std::optional<Todo>(const Todo&)> change, bool saveAlways = false);
    QCoro::Task<> removeTodos(std::function<bool(const Todo&)> remove);
    void setManualSortOrder();
    void requestSummary(const QList<Todo>& todos);

    ProviderContainer& m_container;
    EncryptedListStore<Todo> m_store;
};

inline const Provider<TodoNotifier> todoProvider{
    "todoProvider", [](Ref& ref) { return std::make_unique<TodoNotifier>(ref.container()); }};

/// The tasks the task list shows: `filterTodosForView` over all tasks with the current filter,
/// list, smart view, archived lists, settings, search text and list names.
inline const ComputedProvider<QList<Todo>> filteredTodosProvider{
    "filteredTodosProvider", [](Watch& w) {
        const auto& todos = w.watch(todoProvider).state();
        TodoFilterInput in;
        in.filter = w.watch(viewFilterProvider).state();
        in.activeListId = w.watch(activeListIdProvider).state();
        in.smartView = w.watch(activeSmartViewProvider);
        for (const auto& l : w.watch(archivedTodoListsProvider))
            in.archivedListIds.insert(l.id);
        const GeneralSettings& settings = w.watch(generalSettingsProvider).state();
        in.keepCompletedTasks = settings.keepCompletedTasks;
        in.sortOrder = settings.sortOrder;
        in.searchQuery = w.watch(searchQueryProvider).state();
        for (const auto& l : w.watch(todoListProvider).state())
            in.listIdToName.insert(l.id, l.name);
        in.defaultListName = w.watch(effectiveDefaultListNameProvider);
        in.today = w.container().read(clockProvider).now().date();
        return filterTodosForView(todos, in);
    }};

} // namespace kv
