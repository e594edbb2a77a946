/*
 * Holds the tasks as one ordered list; a change builds a new copy of it, publishes that and then
 * hands it to the encrypted store. Edits of fields go through `mapTodos` and removals through
 * `removeTodos`, while adding, toggling and sorting build the list themselves. These paths wait
 * for the first load, so that they change the stored tasks and not the empty list before them.
 * Import and clearing instead mark the store loaded and replace the list, after which `load` drops
 * what it read. Moves are given in terms of the visible tasks and merged back, so hidden tasks
 * keep their places.
 */
#include "todo_provider.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "providers/completed_summary_provider.h"
#include "providers/todo_view_provider.h"
#include "utils/js_text.h"
#include "utils/task_time_parser.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <vector>

// GCC 12 destroys the temporaries of a co_await expression twice, the argument copies of a
// coroutine called inside it included: every coroutine is started in a statement of its own and
// its task awaited by name.

namespace kv {

namespace {

QList<Todo> decodeTodos(QByteArrayView utf8, bool* rewrite) {
    return Todo::decodeList(std::string_view(utf8.data(), size_t(utf8.size())), rewrite);
}

} // namespace

TodoNotifier::TodoNotifier(ProviderContainer& container)
    : m_container(container), m_store(container, kFileName,
                                      {.syncKind = QStringLiteral("todos"),
                                       .writeDelayMs = kWriteDelayMs,
                                       .syncDelayMs = kSyncDelayMs,
                                       .decodeErrorLog = QStringLiteral("Error decoding todos: ")},
                                      &Todo::encodeList, &decodeTodos) {
    m_store.core().setParent(this);
    // The file is read from now on; the load takes what was read.
    m_store.readAhead();
    m_store.core().startLoading([this] { return load(); });
}

TodoNotifier::~TodoNotifier() = default;

QCoro::Task<> TodoNotifier::ensureLoaded() {
    auto step = m_store.core().waitUntilLoaded();
    co_await step;
}

QCoro::Task<> TodoNotifier::waitUntilLoaded() {
    auto step = m_store.core().waitUntilLoaded();
    co_await step;
}

QCoro::Task<> TodoNotifier::load() {
    QPointer<TodoNotifier> self(this);
    auto reading = m_store.read();
    auto loaded = co_await reading;
    // The notifier may be gone after the wait; nothing of it may be used before this check.
    if (!self) co_return;
    // An import (or clear) during the read already made the state; the file is not applied over it.
    // The store counts as loaded before the list is published, so that listeners see both at once.
    if (!m_store.core().finishLoading()) co_return;
    setState(loaded.items);
    // Tasks stored without an id got new ones: store them now so they keep them.
    if (loaded.rewrite) fireAndForget(save(std::move(loaded.items), false, false));
}

QCoro::Task<> TodoNotifier::save(QList<Todo> todos, bool delayed, bool startSync) {
    auto step = m_store.save(std::move(todos), {.delayed = delayed, .startSync = startSync});
    co_await step;
}

// Publishes before saving, so listeners see the change without waiting for the delayed write,
// which also starts the sync timer.
QCoro::Task<> TodoNotifier::commit(QList<Todo> todos) {
    setState(todos);
    auto step = save(std::move(todos), true, true);
    co_await step;
}

// `change` answers nothing for a task it leaves alone. When no task changed, the call ends without
// publishing or writing unless `saveAlways` is set. It is asked about each stored task, after the
// load.
QCoro::Task<> TodoNotifier::mapTodos(std::function<std::optional<Todo>(const Todo&)> change,
                                     bool saveAlways) {
    auto loading = waitUntilLoaded();
    co_await loading;
    auto todos = state();
    bool changed = false;
    for (auto& t : todos) {
        if (auto replacement = change(t)) {
            t = std::move(*replacement);
            changed = true;
        }
    }
    if (!changed && !saveAlways) co_return;
    auto step = commit(std::move(todos));
    co_await step;
}

// Unlike `mapTodos`, this publishes and saves even when no task matched.
QCoro::Task<> TodoNotifier::removeTodos(std::function<bool(const Todo&)> remove) {
    auto loading = waitUntilLoaded();
    co_await loading;
    auto todos = state();
    todos.removeIf(remove);
    auto step = commit(std::move(todos));
    co_await step;
}

// A hand-made order shows only under manual sorting, so the methods that place tasks switch to it
// first.
void TodoNotifier::setManualSortOrder() {
    auto& settings = m_container.read(generalSettingsProvider);
    if (settings.state().sortOrder == TodoSortOrder::manual) return;
    // Publishes and writes at once; a failed preference write is shown by the preference store.
    auto step = settings.setSortOrder(TodoSortOrder::manual);
    Q_UNUSED(step);
}

Timestamp TodoNotifier::stamp() const {
    return Timestamp::fromDateTime(m_container.read(clockProvider).now());
}

// Joins two sources: lists in the bin are still in the state with their flag set, while those
// removed for good are known only by their id.
QSet<QString> TodoNotifier::deletedListIds(const TodoListNotifier& lists) {
    QSet<QString> ids = lists.hardDeletedIds();
    for (const TodoListModel& l : lists.state())
        if (l.isDeleted) ids.insert(l.id);
    return ids;
}

QCoro::Task<Todo> TodoNotifier::addTodo(QString title, NewTodo options) {
    auto loading = waitUntilLoaded();
    co_await loading;
    std::optional<QString> taskTime;
    // A time given by the caller wins unless it is blank; otherwise one is looked for in the
    // title, which itself stays as typed.
    if (options.taskTime && !js::trim(*options.taskTime).isEmpty())
        taskTime = js::trim(*options.taskTime);
    else
        taskTime = TaskTimeParser::extractTime(title);
    // A due day takes precedence over `dueDate`: the date is then derived from the day, so the two
    // cannot disagree.
    Todo todo{.title = title,
              .description = options.description,
              .dueDate = options.dueDay ? dueDayStart(*options.dueDay) : options.dueDate,
              .dueDay = options.dueDay,
              .priority = options.priority,
              .createdAt = stamp(),
              .listId = options.listId,
              .tags = options.tags,
              .taskTime = taskTime};
    // A task added to a list known to be deleted (a screen or a tool that still showed it) goes
    // to the recycle bin with the list's other tasks rather than nowhere.
    if (todo.listId && m_container.exists(todoListProvider) &&
        deletedListIds(m_container.read(todoListProvider)).contains(*todo.listId))
        todo.isDeleted = true;

    const GeneralSettings settings = m_container.read(generalSettingsProvider).state();
    // A position asked for by the caller beats the setting for new tasks.
    const bool top =
        options.insertAtTop ? *options.insertAtTop : settings.newTaskPosition == NewTaskPosition::top;
    auto todos = state();
    // Needed only when the caller chose the position: under a date order the task would be shown
    // by its creation time instead. Without such a choice the sort setting stays as it is.
    if (options.insertAtTop && settings.sortOrder != TodoSortOrder::manual) {
        // Freeze the order the user saw, so the new task stays where it was put.
        const bool newest = settings.sortOrder == TodoSortOrder::newestFirst;
        // Stable, so tasks created at the same moment keep their stored order. Under newest first,
        // creation times 1, 3, 2 become 3, 2, 1 before the new task is put at either end.
        std::stable_sort(todos.begin(), todos.end(), [newest](const Todo& a, const Todo& b) {
            return newest ? a.createdAt > b.createdAt : a.createdAt < b.createdAt;
        });
        setManualSortOrder();
    }
    if (top)
        todos.prepend(todo);
    else
        todos.append(todo);
    auto step = commit(std::move(todos));
    co_await step;
    co_return todo;
}

// The whole stored record gives way to the caller's copy, with no stamp set here. An unknown id
// changes nothing and writes nothing; it does not add the task.
QCoro::Task<> TodoNotifier::updateTodo(Todo todo) {
    std::function<std::optional<Todo>(const Todo&)> change = [todo](const Todo& t) -> std::optional<Todo> {
        if (t.id != todo.id) return std::nullopt;
        return todo;
    };
    auto step = mapTodos(std::move(change));
    co_await step;
}

// Rebuilds the selection of the current view from its filter, list, smart view, search and
// settings, so that the summary covers the completed tasks of that view and not all of them.
void TodoNotifier::requestSummary(const QList<Todo>& todos) {
    {
        const ViewFilter filter = m_container.read(viewFilterProvider).state();
        // The bin and the archive get no summary.
        if (filter == ViewFilter::deleted || filter == ViewFilter::archived) return;
        const GeneralSettings settings = m_container.read(generalSettingsProvider).state();
        TodoFilterInput in;
        in.filter = filter;
        in.activeListId = m_container.read(activeListIdProvider).state();
        in.smartView = resolveSmartViewForFilter(m_container.read(activeViewIdProvider).state(), filter,
                                                 m_container.read(todoViewProvider).state());
        for (const auto& l : m_container.read(archivedTodoListsProvider).value())
            in.archivedListIds.insert(l.id);
        in.keepCompletedTasks = settings.keepCompletedTasks;
        in.sortOrder = settings.sortOrder;
        in.searchQuery = m_container.read(searchQueryProvider).state();
        in.today = m_container.read(clockProvider).now().date();
        QList<Todo> shown = filterTodosForView(todos, in);
        // The other views mix open and completed tasks, so the open ones are taken out here.
        if (filter != ViewFilter::completed) shown.removeIf([](const Todo& t) { return !t.isCompleted; });
        // Not awaited: toggling a task must not wait for the summary.
        fireAndForget(m_container.read(completedSummaryProvider).summarizeCompletedTasks(shown));
    }
}

QCoro::Task<> TodoNotifier::toggleComplete(Todo todo) {
    auto loading = waitUntilLoaded();
    co_await loading;
    auto todos = state();
    const auto it = std::find_if(todos.begin(), todos.end(), [&](const Todo& t) { return t.id == todo.id; });
    if (it == todos.end()) co_return;
    // The stored record flips, not the caller's copy, which may be older.
    *it = it->copyWith(stamp(), {.isCompleted = !it->isCompleted});
    // Done here and not through `commit`, so that the summary is requested between publishing and
    // the delayed save, without waiting for the write.
    setState(todos);
    requestSummary(todos);
    auto step = save(std::move(todos), true, true);
    co_await step;
}

QCoro::Task<> TodoNotifier::deleteTodo(QString id) {
    std::function<std::optional<Todo>(const Todo&)> change =
        [id, at = stamp()](const Todo& t) -> std::optional<Todo> {
        if (t.id != id) return std::nullopt;
        return t.copyWith(at, {.isDeleted = true});
    };
    auto step = mapTodos(std::move(change));
    co_await step;
}

QCoro::Task<> TodoNotifier::restoreTodo(QString id) {
    std::function<std::optional<Todo>(const Todo&)> change =
        [id, at = stamp()](const Todo& t) -> std::optional<Todo> {
        if (t.id != id) return std::nullopt;
        return t.copyWith(at, {.isDeleted = false});
    };
    auto step = mapTodos(std::move(change));
    co_await step;
}

QCoro::Task<> TodoNotifier::hardDeleteTodo(QString id) {
    std::function<bool(const Todo&)> remove = [id](const Todo& t) { return t.id == id; };
    auto step = removeTodos(std::move(remove));
    co_await step;
}

QCoro::Task<> TodoNotifier::emptyTrash() {
    std::function<bool(const Todo&)> remove = [](const Todo& t) { return t.isDeleted; };
    auto step = removeTodos(std::move(remove));
    co_await step;
}

QCoro::Task<> TodoNotifier::softDeleteTasksForList(QString listId) {
    std::function<std::optional<Todo>(const Todo&)> change =
        [listId, at = stamp()](const Todo& t) -> std::optional<Todo> {
        // A task already in the bin is skipped and keeps its earlier stamp. A task without a list
        // never equals `listId`, so it is not touched.
        if (t.listId != listId || t.isDeleted) return std::nullopt;
        return t.copyWith(at, {.isDeleted = true});
    };
    // Publishes and saves even when the list had no task to move.
    auto step = mapTodos(std::move(change), true);
    co_await step;
}

QCoro::Task<> TodoNotifier::restoreTasksForList(QString listId) {
    std::function<std::optional<Todo>(const Todo&)> change =
        [listId, at = stamp()](const Todo& t) -> std::optional<Todo> {
        // Only the list and the flag are compared, so tasks put in the bin one by one before their
        // list come back as well.
        if (t.listId != listId || !t.isDeleted) return std::nullopt;
        return t.copyWith(at, {.isDeleted = false});
    };
    auto step = mapTodos(std::move(change), true);
    co_await step;
}

QCoro::Task<> TodoNotifier::hardDeleteTasksForList(QString listId) {
    std::function<bool(const Todo&)> remove = [listId](const Todo& t) { return t.listId == listId; };
    auto step = removeTodos(std::move(remove));
    co_await step;
}

QCoro::Task<> TodoNotifier::hardDeleteTasksForLists(QStringList listIds) {
    // A set makes the lookup for each task independent of the number of lists.
    const QSet<QString> ids(listIds.begin(), listIds.end());
    std::function<bool(const Todo&)> remove = [ids](const Todo& t) {
        return t.listId && ids.contains(*t.listId);
    };
    auto step = removeTodos(std::move(remove));
    co_await step;
}

QCoro::Task<> TodoNotifier::binTasksOfDeletedLists() {
    TodoListNotifier& lists = m_container.read(todoListProvider);
    // The lists must be loaded first: before that, neither their flags nor the hard-deleted ids
    // are known, and no task would be found.
    auto loadingLists = lists.ensureLoaded();
    co_await loadingLists;
    const QSet<QString> deleted = deletedListIds(lists);
    if (deleted.isEmpty()) co_return;
    std::function<std::optional<Todo>(const Todo&)> change =
        [deleted, at = stamp()](const Todo& t) -> std::optional<Todo> {
        if (t.isDeleted || !t.listId || !deleted.contains(*t.listId)) return std::nullopt;
        return t.copyWith(at, {.isDeleted = true});
    };
    // Without `saveAlways`, a repeated run that finds nothing new to move writes nothing.
    auto step = mapTodos(std::move(change));
    co_await step;
}

QCoro::Task<> TodoNotifier::batchUpdateTodos(QList<Todo> batch) {
    QHash<QString, Todo> byId;
    for (const auto& t : batch)
        byId.insert(t.id, t); // the later entry of one id wins
    // Only tasks already stored are replaced; batch entries with an unknown id are dropped, not
    // added.
    std::function<std::optional<Todo>(const Todo&)> change = [byId](const Todo& t) -> std::optional<Todo> {
        const auto it = byId.constFind(t.id);
        if (it == byId.cend()) return std::nullopt;
        return *it;
    };
    auto step = mapTodos(std::move(change), true);
    co_await step;
}

// The reordered tasks are dealt out over the places they held together, and the others stay put.
// With A B C D E stored and D, B given, the places of B and D take D and then B: A D C B E. The
// records come from `all`, so an outdated copy in `reordered` gives only its place.
QList<Todo> TodoNotifier::mergeReordered(const QList<Todo>& all, const QList<Todo>& reordered) {
    QHash<QString, qsizetype> position;
    position.reserve(all.size());
    // Walked backwards, so that for an id stored twice the first place is the one that remains.
    for (qsizetype i = all.size() - 1; i >= 0; --i)
        position.insert(all.at(i).id, i);
    QList<Todo> current; // the stored records, in the new order
    QSet<QString> ids;
    for (const auto& t : reordered) {
        const auto it = position.constFind(t.id);
        // Skips tasks removed since the caller's copy and ids given twice.
        if (it == position.cend() || ids.contains(t.id)) continue;
        ids.insert(t.id);
        current.push_back(all.at(*it));
    }
    QList<Todo> merged;
    merged.reserve(all.size());
    qsizetype next = 0;
    for (const auto& t : all) {
        if (ids.contains(t.id) && next < current.size())
            merged.push_back(current.at(next++));
        else
            merged.push_back(t);
    }
    for (; next < current.size(); ++next)
        merged.push_back(current.at(next));
    return merged;
}

// `from` and `to` must both be valid places in `visible`, and `to` is the final place after the
// move. Callers check and clamp them first.
QList<Todo> TodoNotifier::mergeMoved(const QList<Todo>& all, const QList<Todo>& visible, int from, int to) {
    // Where each visible task stands in `all`, when they stand there in the same order: one walk
    // over both lists, comparing ids (no id is looked up).
    const qsizetype n = visible.size();
    std::vector<qsizetype> slot(size_t(n), -1);
    qsizetype next = 0;
    for (qsizetype i = 0; i < all.size() && next < n; ++i) {
        const QString& id = all.at(i).id;
        const QString& want = visible.at(next).id;
        // The cheap checks come first: strings of different length differ, and two that share
        // their data are equal without comparing characters.
        if (id.size() == want.size() && (id.constData() == want.constData() || id == want))
            slot[size_t(next++)] = i;
    }
    if (next < n) {
        // Another order (the list was shown sorted, or tasks came or went): the general merge.
        QList<Todo> moved = visible;
        moved.move(from, to);
        return mergeReordered(all, moved);
    }
    // Only the slots between the two places change: the moved task takes the slot of its new
    // place, the ones in between shift by one slot towards its old place.
    QList<Todo> merged = all;
    // Reads from `all`, not from `merged`, so slots already overwritten in the loops below still
    // give their old task.
    const auto at = [&](int k) -> const Todo& { return all.at(slot[size_t(k)]); };
    // With A x B C stored, x hidden and C moved from 2 to 0, the slots are 0, 2 and 3. B goes to
    // slot 3, A to slot 2 and C to slot 0, giving C x A B.
    if (from > to) {
        for (int k = from; k > to; --k)
            merged[slot[size_t(k)]] = at(k - 1);
    } else {
        for (int k = from; k < to; ++k)
            merged[slot[size_t(k)]] = at(k + 1);
    }
    merged[slot[size_t(to)]] = at(from);
    return merged;
}

QCoro::Task<> TodoNotifier::reorderTodos(int oldIndex, int newIndex, QList<Todo> visible) {
    auto loading = waitUntilLoaded();
    co_await loading;
    const int n = static_cast<int>(visible.size());
    // Also ends the call for an empty view, so the clamp below never gets an upper bound of -1.
    if (oldIndex < 0 || oldIndex >= n) co_return;
    // `newIndex` is a gap counted while the task is still in its old place, so moving down takes
    // one off. From 1 to 3 ends at 2, from 1 to 2 changes nothing, and from 3 to 1 ends at 1.
    const int target = std::clamp(oldIndex < newIndex ? newIndex - 1 : newIndex, 0, n - 1);
    if (target == oldIndex) co_return;
    setManualSortOrder();
    auto step = commit(mergeMoved(state(), visible, oldIndex, target));
    co_await step;
}

// Publishes the new order without saving the tasks, and does not wait for the load. A later
// `commit` starts from this state and so stores the order too. Here `newIndex` is the final place
// itself: from 1 to 2 ends at 2.
void TodoNotifier::reorderInMemory(int oldIndex, int newIndex, const QList<Todo>& visible) {
    const int n = static_cast<int>(visible.size());
    if (oldIndex < 0 || oldIndex >= n) return;
    const int target = std::clamp(newIndex, 0, n - 1);
    if (target == oldIndex) return;
    setManualSortOrder();
    setState(mergeMoved(state(), visible, oldIndex, target));
}

QCoro::Task<> TodoNotifier::applySmartSort(SmartSortMode mode, QList<Todo> visible) {
    auto loading = waitUntilLoaded();
    co_await loading;
    if (visible.isEmpty()) co_return;
    setManualSortOrder();
    // Sort the stored records of the visible ids: a change made meanwhile is kept.
    QHash<QString, qsizetype> position;
    // Backwards, so the first of two tasks with the same id is the one found.
    for (qsizetype i = state().size() - 1; i >= 0; --i)
        position.insert(state().at(i).id, i);
    QList<Todo> current;
    for (const auto& t : visible)
        if (const auto it = position.constFind(t.id); it != position.cend())
            current.push_back(state().at(*it));
    const QList<Todo> sorted =
        TodoSmartSorter::sort(std::move(current), mode, m_container.read(clockProvider).now().date());
    // The merge puts the sorted tasks only into places the visible ones held, so tasks outside the
    // view do not move.
    auto step = commit(mergeReordered(state(), sorted));
    co_await step;
}

QCoro::Task<> TodoNotifier::importTodos(QList<Todo> todos) {
    // Must come before the list is published, or a load still reading could put the file's tasks
    // over the imported ones.
    m_store.core().markLoaded();
    setState(todos);
    // Written without delay and without asking for a sync.
    auto step = save(std::move(todos), false, false);
    co_await step;
}

QCoro::Task<> TodoNotifier::clearAllTodos() {
    // Syncing is stopped before the state is emptied; the empty list is then saved without
    // starting it again.
    m_store.core().stopSync();
    m_store.core().markLoaded();
    setState({});
    auto step = save({}, false, false);
    co_await step;
}

} // namespace kv
