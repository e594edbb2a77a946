/*
 * Answers the agent's task queries and holds the helpers that turn tasks into the JSON the model
 * sees. A query reads its arguments, awaits loadTodoStores, settles on one list filter, then walks
 * the tasks in store order until the limit is reached. The helpers share one idea: a task without
 * a list id, or with the id "default", belongs to the default list, whose name is looked up
 * separately and which the model may call by several aliases. The builder also creates the list,
 * write and statistics tools next to the query.
 */
#include "services/agent/todo_agent_tools.h"

#include "models/todo.h"
#include "platform/clock.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/todo_list_tools.h"
#include "services/agent/todo_write_tools.h"
#include "utils/js_regex.h"
#include "utils/js_text.h"

#include <QSet>
#include <algorithm>

namespace kv {

namespace {

// Stands in when the provider cannot supply a name. The same text is also among the aliases, so a
// change here needs one there.
const QString& fallbackDefaultListName() {
    static const QString name = QStringLiteral("岚栖·待做");
    return name;
}

/// The names and ids the model may use for the default list, in comparison form.
const QSet<QString>& defaultListAliases() {
    // Entries must be lower case, because a lookup tries the lowered text and then the same text
    // without separators. "Default-List" is not an entry, yet it matches as "defaultlist".
    static const QSet<QString> aliases{
        QStringLiteral("default"),         QStringLiteral("default_list"), QStringLiteral("defaultlist"),
        QStringLiteral("default list"),    QStringLiteral("inbox"),        QStringLiteral("默认"),
        QStringLiteral("默认列表"),        QStringLiteral("默认清单"),     QStringLiteral("默认待办"),
        QStringLiteral("默认待办列表"),    QStringLiteral("默认待办清单"), QStringLiteral("岚栖·待做"),
        QStringLiteral("岚栖.待做"),       QStringLiteral("岚栖待做"),     QStringLiteral("kalmovessa tasks"),
        QStringLiteral("kalmovessatasks"), QStringLiteral("kalmovessa"),
    };
    return aliases;
}

/// A task of the default list: no list id, an empty one or "default".
bool inDefaultList(const Todo& t) {
    return !t.listId || t.listId->isEmpty() || *t.listId == QLatin1String("default");
}

/// The model view with the default name and the lists read once for a whole query.
Json modelView(const Todo& task, const QString& defaultName, const QList<TodoListModel>& lists) {
    Json v = Json::object();
    v["id"] = json::toStd(task.id);
    v["title"] = json::toStd(task.title);
    // Optional fields are left out when empty rather than sent as null or blank. The description
    // goes out under two keys, as the task time does below.
    if (task.description && !task.description->isEmpty()) {
        const std::string desc = json::toStd(*task.description);
        v["desc"] = desc;
        v["note"] = desc;
    }
    v["done"] = task.isCompleted;
    v["isDeleted"] = task.isDeleted;
    // A priority other than high or medium reads as "L", which mirrors the fallback in
    // _strToPriority.
    v["pri"] = task.priority == Priority::high ? "H" : task.priority == Priority::medium ? "M" : "L";
    if (task.dueDate) {
        // A due day reads as that day's midnight, wherever it was chosen.
        const QString due = _formatDateTimeForModel(task.dueInstant()->toDateTime());
        // The first ten characters are the day: "2025-03-07T00:00:00" gives "2025-03-07". This
        // relies on the zero-padded fields of the formatter.
        v["due"] = json::toStd(due.left(10));
        v["dueDate"] = json::toStd(due);
    }
    if (task.taskTime && !task.taskTime->isEmpty()) {
        const std::string time = json::toStd(*task.taskTime);
        v["taskTime"] = time;
        v["time"] = time;
    }
    if (!task.tags.isEmpty()) {
        Json tags = Json::array();
        for (const auto& tag : task.tags)
            tags.push_back(json::toStd(tag));
        v["tags"] = std::move(tags);
    }
    if (task.listId) v["listId"] = json::toStd(*task.listId);
    // Starts as the default name and is replaced only when a list with the task's id is found, so
    // a task whose list is gone still gets a name.
    QString listName = defaultName;
    // The trimmed id serves the lookup only; the listId sent above stays as stored.
    const QString id = task.listId ? js::trim(*task.listId) : QString();
    if (!id.isEmpty() && id != QLatin1String("default")) {
        for (const auto& l : lists)
            if (l.id == id) {
                listName = l.name;
                break;
            }
    }
    v["listName"] = json::toStd(listName);
    v["createdAt"] = json::toStd(_formatDateTimeForModel(task.createdAt.toDateTime()));
    v["updatedAt"] = json::toStd(_formatDateTimeForModel(task.updatedAt.toDateTime()));
    return v;
}

QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

// The reader is taken by value because the coroutine suspends, and a referenced one could be gone
// on resuming. Tasks load first; without withLists the list store is not loaded here, so a caller
// that needs list names must ask for it.
QCoro::Task<> loadTodoStores(AgentRefReader reader, bool withLists) {
    const QString tasksText = QStringLiteral("无法读取待办事项");
    // The spelled-out return type keeps the notifier a reference; with a deduced one the lambda
    // would return by value.
    auto& todos = toolStep(tasksText, [&]() -> TodoNotifier& { return reader.read(todoProvider); });
    co_await toolStep(tasksText, todos.ensureLoaded());
    if (!withLists) co_return;
    const QString listsText = QStringLiteral("无法读取待办清单");
    auto& lists = toolStep(listsText, [&]() -> TodoListNotifier& { return reader.read(todoListProvider); });
    co_await toolStep(listsText, lists.ensureLoaded());
}

QString resolveDefaultListName(const AgentRefReader& reader) {
    try {
        return reader.read(effectiveDefaultListNameProvider);
    } catch (...) {
        // The name is only a label for the model; the built-in one stands in for an unreadable one.
        return fallbackDefaultListName();
    }
}

// Trims, lowers and drops separators, so "My-List" and "my list" compare equal as "mylist". The
// result is for comparing, not for showing.
QString _normalizeListName(const QString& text) {
    static const js::Regex separators = js::regex(QStringLiteral("[\\s·•\\.\\-_]+"));
    return separators.remove(js::trim(text).toLower());
}

// A missing text is no reference, while a blank one is. Other text is compared with the current
// default name, both lowered and without separators, and then with the aliases in the same two
// forms.
bool isDefaultListReference(const std::optional<QString>& text, const AgentRefReader& reader) {
    if (!text) return false;
    const QString trimmed = js::trim(*text);
    if (trimmed.isEmpty()) return true;
    const QString lower = trimmed.toLower();
    const QString normalized = _normalizeListName(trimmed);
    const QString defaultName = resolveDefaultListName(reader);
    if (lower == defaultName.toLower() || normalized == _normalizeListName(defaultName)) return true;
    const auto& aliases = defaultListAliases();
    return aliases.contains(lower) || aliases.contains(normalized);
}

// Follows the same rule as modelView: a blank id, "default" or an id that no list has gives the
// default name.
QString resolveTaskListName(const Todo& task, const AgentRefReader& reader) {
    const QString id = task.listId ? js::trim(*task.listId) : QString();
    if (!id.isEmpty() && id != QLatin1String("default")) {
        for (const auto& l : reader.read(todoListProvider).state())
            if (l.id == id) return l.name;
    }
    return resolveDefaultListName(reader);
}

// Meant for a single task: it looks up the default name and the lists on each call, which the
// query loop avoids by passing both to modelView.
Json _toModelView(const Todo& task, const AgentRefReader& reader) {
    return modelView(task, resolveDefaultListName(reader), reader.read(todoListProvider).state());
}

// Writes the date and time fields as they stand, with no zone conversion, offset or milliseconds,
// so a caller picks the zone beforehand. Five past nine on 7 March 2025 becomes
// "2025-03-07T09:05:00".
QString _formatDateTimeForModel(const QDateTime& dateTime) {
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return QString::number(d.year()).rightJustified(4, u'0') + u'-' + twoDigits(d.month()) + u'-' +
           twoDigits(d.day()) + u'T' + twoDigits(t.hour()) + u':' + twoDigits(t.minute()) + u':' +
           twoDigits(t.second());
}

// Ignores case but not blanks: "h" and "High" give high, while " high", unknown words and a
// missing text give low.
Priority _strToPriority(const std::optional<QString>& text) {
    if (!text) return Priority::low;
    const QString upper = text->toUpper();
    if (upper == QLatin1String("H") || upper == QLatin1String("HIGH")) return Priority::high;
    if (upper == QLatin1String("M") || upper == QLatin1String("MEDIUM")) return Priority::medium;
    return Priority::low;
}

QList<AgentToolPtr> buildTodoAgentTools(ProviderContainer& container) {
    QList<AgentToolPtr> tools;
    // Called once per tool, so each gets its own reader. The lambda holds the container by
    // reference and must not leave this function.
    const auto reader = [&] { return AgentRefReader::from(container); };
    tools << std::make_shared<TodoQueryTool>(reader()) << std::make_shared<TodoListQueryTool>(reader())
          << std::make_shared<TodoListCreateTool>(reader()) << std::make_shared<TodoListRenameTool>(reader())
          << std::make_shared<TodoListDeleteTool>(reader()) << std::make_shared<TodoCreateTool>(reader())
          << std::make_shared<TodoUpdateTool>(reader()) << std::make_shared<TodoBatchUpdateTool>(reader())
          << std::make_shared<TodoDeleteTool>(reader())
          << std::make_shared<DashboardQueryStatsTool>(reader());
    return tools;
}

QString TodoQueryTool::description() const {
    return QStringLiteral("查询待办事项列表（含每条任务的完整属性：标题、备注说明 "
                          "note/desc、所属列表名称、完成状态 done、是否已删除 "
                          "isDeleted、优先级 pri、截止日期 due/dueDate、任务时间段 taskTime、标签 "
                          "tags、创建时间 createdAt、最后更新时间 "
                          "updatedAt）。支持按所属列表（默认列表或自定义清单）、完成状态、优先级、标签、关键"
                          "词等多维度筛选，并同时返回系"
                          "统默认列表的当前名称。");
}

Json TodoQueryTool::parametersSchema() const {
    Json properties = Json::object();
    // statusKeeps in execute tests these same words, so a new one has to be added in both places;
    // a word it does not know acts like "all".
    properties["filter"] = schemaProperty(
        "string",
        QStringLiteral("筛选范围：all=全部, active=未完成, completed=已完成, deleted=回收站, today=今天到期, "
                       "scheduled=有截止日期, high_priority=高优先级"),
        "enum",
        Json::array({"all", "active", "completed", "deleted", "today", "scheduled", "high_priority"}));
    properties["listId"] = schemaProperty(
        "string", QStringLiteral("按所属列表/清单 ID 过滤（传 \"default\" 表示查询默认列表中的任务）"));
    properties["listName"] = schemaProperty(
        "string",
        QStringLiteral(
            "按所属列表/清单名称过滤（支持传入默认列表名称、\"默认列表\"、\"默认清单\"，或自定义清单名称）"));
    properties["tag"] = schemaProperty("string", QStringLiteral("按标签过滤（精确匹配标签名称）"));
    properties["keyword"] =
        schemaProperty("string", QStringLiteral("按关键词搜索任务标题或任务备注（模糊匹配）"));
    // The default and the maximum repeat the numbers execute clamps with; change them together.
    properties["limit"] = schemaProperty("integer", QStringLiteral("返回最大条数（默认 50，最大 200）"));
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    schema["required"] = Json::array();
    return schema;
}

QCoro::Task<ToolExecutionResult> TodoQueryTool::execute(Json arguments) {
    // Every argument is read (and type-checked) before anything else happens.
    const ToolArguments args(arguments);
    const QString filter = args.text("filter").value_or(QStringLiteral("active"));
    const std::optional<QString> listIdArg = args.text("listId");
    const std::optional<QString> listNameArg = args.text("listName");
    const std::optional<QString> tag = args.text("tag");
    const QString keyword = args.text("keyword").value_or(QString()).toLower();
    const std::optional<qint64> limitArg = args.integer("limit");
    // Limits outside the range are pulled in rather than refused: 0 gives 1 and 500 gives 200.
    const qint64 limit = limitArg ? std::clamp<qint64>(*limitArg, 1, 200) : 50;

    // Must finish before any state is read below. Nothing after it suspends, so the store
    // references are not held across a wait.
    co_await loadTodoStores(m_reader);
    auto& todoStore = m_reader.read(todoProvider);
    auto& listStore = m_reader.read(todoListProvider);

    const QList<Todo> all = todoStore.state();
    // The local calendar day, because "today" compares it with the task's local due day. It is
    // taken once, so a query running over midnight still uses one day.
    const QDate today = m_reader.read(clockProvider).now().toLocalTime().date();

    // The list filter, decided once: none, the default list, or tasks with exactly this list id.
    enum class ListFilter { none, defaultList, byId };
    ListFilter listFilter = ListFilter::none;
    QString listFilterId;
    const QList<TodoListModel> activeLists = m_reader.read(activeTodoListsProvider);
    const QString defaultName = resolveDefaultListName(m_reader);
    const QString listId = listIdArg ? js::trim(*listIdArg) : QString();
    const QString listName = listNameArg ? js::trim(*listNameArg) : QString();
    // An id beats a name: listName is looked at only when listId is blank. The exact id of an
    // active list also wins over the alias check, so a list whose id is "inbox" stays reachable.
    if (!listId.isEmpty()) {
        const auto found = std::find_if(activeLists.begin(), activeLists.end(),
                                        [&](const TodoListModel& l) { return l.id == listId; });
        if (found != activeLists.end()) {
            listFilter = ListFilter::byId;
            listFilterId = found->id;
        } else if (isDefaultListReference(listId, m_reader)) {
            listFilter = ListFilter::defaultList;
        } else {
            // An unknown id still filters, giving just the tasks that carry it, possibly none,
            // instead of tasks from other lists.
            listFilter = ListFilter::byId;
            listFilterId = listId;
        }
    } else if (!listName.isEmpty()) {
        const QString lower = listName.toLower();
        const auto match = std::find_if(activeLists.begin(), activeLists.end(),
                                        [&](const TodoListModel& l) { return l.name.toLower() == lower; });
        const bool found = match != activeLists.end();
        // A text can be an alias and the name of a real list at once. With a default list called
        // "Tasks" and a custom list "Inbox", the text "inbox" picks the custom list by its id, but
        // "tasks" picks the default list even if a custom one shares that name.
        if (!isDefaultListReference(listName, m_reader)) {
            if (found) {
                listFilter = ListFilter::byId;
                listFilterId = match->id;
            }
        } else if (!found || lower == defaultName.toLower()) {
            listFilter = ListFilter::defaultList;
        } else {
            listFilter = ListFilter::byId;
            listFilterId = match->id;
        }
    }

    // Deleted tasks show up only under "deleted". Completed ones still count for "today" and
    // "scheduled", but not for "active" or "high_priority".
    const auto statusKeeps = [&](const Todo& t) {
        if (filter == QLatin1String("active")) return !t.isCompleted && !t.isDeleted;
        if (filter == QLatin1String("completed")) return t.isCompleted && !t.isDeleted;
        if (filter == QLatin1String("deleted")) return t.isDeleted;
        if (filter == QLatin1String("today")) return !t.isDeleted && t.dueLocalDay() == today;
        if (filter == QLatin1String("scheduled")) return !t.isDeleted && t.dueDate.has_value();
        if (filter == QLatin1String("high_priority"))
            return !t.isDeleted && !t.isCompleted && t.priority == Priority::high;
        return !t.isDeleted;
    };
    const auto listKeeps = [&](const Todo& t) {
        switch (listFilter) {
        case ListFilter::none:
            return true;
        case ListFilter::defaultList:
            return inDefaultList(t);
        case ListFilter::byId:
            return t.listId && *t.listId == listFilterId;
        }
        return true;
    };
    // An empty tag means no tag filter. A tag must equal one of the task's tags, case included,
    // whereas the keyword was lowered above and is searched for in the lowered title and
    // description.
    const bool byTag = tag && !tag->isEmpty();
    const auto otherKeeps = [&](const Todo& t) {
        if (byTag && !t.tags.contains(*tag)) return false;
        if (keyword.isEmpty()) return true;
        if (t.title.toLower().contains(keyword)) return true;
        return t.description && t.description->toLower().contains(keyword);
    };

    // Names are looked up in the store's whole state, not in the active lists used for the filter,
    // so naming a task's list does not depend on that list being active.
    const QList<TodoListModel> allLists = listStore.state();
    Json items = Json::array();
    qint64 count = 0;
    for (const Todo& t : all) {
        // Tested before the next task is looked at, so the walk ends once limit items are in. The
        // count is therefore the number of items returned: 80 matches with a limit of 50 give 50.
        if (count >= limit) break;
        if (!statusKeeps(t) || !listKeeps(t) || !otherKeeps(t)) continue;
        items.push_back(modelView(t, defaultName, allLists));
        ++count;
    }

    Json data = Json::object();
    data["total"] = count;
    data["count"] = count;
    data["filter"] = json::toStd(filter);
    data["defaultListName"] = json::toStd(defaultName);
    data["items"] = std::move(items);
    // Both values go into one arg call, which fills the places in a single pass; with chained
    // calls a list name containing "%1" or "%2" could be taken for a place itself. That form takes
    // strings, hence the converted count.
    data["message"] = json::toStd(QStringLiteral("共查询到 %1 条待办事项（当前默认列表名称：\"%2\"）")
                                      .arg(QString::number(count), defaultName));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Found %1 tasks").arg(count));
}

} // namespace kv
