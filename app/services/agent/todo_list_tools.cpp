/*
 * Lets the model list, create, rename and delete task lists and read overall statistics about
 * tasks, lists and notes. Each execute awaits loadTodoStores before it looks at any store, then
 * works through the providers of its reader and answers with a JSON object plus a short English
 * text. The three tools that change data also hand back an undo token made of an operation prefix
 * and the data needed to reverse it, and the rollback of the same tool parses that token. Custom
 * lists are found by exact id or by name ignoring case among the active lists. The default list is
 * not looked up there but handled separately, under the id "default" and with its name in a
 * provider of its own.
 */
#include "services/agent/todo_list_tools.h"

#include "models/todo.h"
#include "models/view_filter.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "services/agent/todo_agent_tools.h"
#include "services/agent/todo_write_tools.h"
#include "utils/js_text.h"

#include <algorithm>
#include <cmath>

namespace kv {

namespace {

// An object schema with no properties and no required names, shared by the two query tools whose
// execute ignores its arguments.
Json emptySchema() {
    return objectSchema(Json::object(), Json::array());
}

// A task counts for the default list when its list id is missing, blank after trimming, or exactly
// "default". The last test uses the untrimmed id, so " default " does not match. A task that
// points to a list no longer active is not counted here either.
bool inDefaultListTrimmed(const Todo& t) {
    return !t.listId || js::trim(*t.listId).isEmpty() || *t.listId == QLatin1String("default");
}

/// The first active list whose name equals `name` ignoring case.
std::optional<TodoListModel> activeListNamed(const QString& name, const AgentRefReader& reader) {
    // Only case is folded, so callers trim the name first. Hyphens and inner blanks still matter:
    // "my-list" does not find "mylist", unlike a comparison through _normalizeListName.
    const QString lower = name.toLower();
    for (const TodoListModel& l : reader.read(activeTodoListsProvider))
        if (l.name.toLower() == lower) return l;
    return std::nullopt;
}

// Ids are compared exactly, including case. The model is returned by value, so a caller keeps the
// old name and id even after the store changes.
std::optional<TodoListModel> activeListWithId(const QString& id, const AgentRefReader& reader) {
    for (const TodoListModel& l : reader.read(activeTodoListsProvider))
        if (l.id == id) return l;
    return std::nullopt;
}

// The rest of an undo token behind its prefix: "restore_list:42" with "restore_list:" gives "42".
// Nothing is returned when the prefix differs, which the rollbacks turn into false; a token that
// is only the prefix gives an empty string.
std::optional<QString> after(const QString& token, const QString& prefix) {
    if (!token.startsWith(prefix)) return std::nullopt;
    return token.mid(prefix.size());
}


} // namespace

// ---- todolist_query_lists ----

QString TodoListQueryTool::description() const {
    return QStringLiteral(
        "查询所有现有的待办清单分类列表（包含系统默认列表及其当前名称，以及所有自定义清单），返回默"
        "认列表名称、所有清单名称、ID、是否为默认列表及各自包含的任务数量。");
}

Json TodoListQueryTool::parametersSchema() const {
    return emptySchema();
}

QCoro::Task<ToolExecutionResult> TodoListQueryTool::execute(Json) {
    const AgentRefReader reader = m_reader;
    // The stores must be loaded before the synchronous state reads below, or the counts could be
    // taken from data that is not there yet.
    co_await loadTodoStores(reader);
    // Deleted tasks are dropped once here so that all counts below agree. Completed tasks stay in,
    // so taskCount is not the number of open tasks.
    QList<Todo> kept;
    for (const Todo& t : reader.read(todoProvider).state())
        if (!t.isDeleted) kept << t;
    const QString defaultName = resolveDefaultListName(reader);
    const auto defaultCount = std::count_if(kept.begin(), kept.end(), inDefaultListTrimmed);

    Json lists = Json::array();
    // The default list entry is put together by hand and always comes first, so the result has at
    // least one list even when no custom list exists.
    Json def = Json::object();
    def["id"] = "default";
    def["name"] = json::toStd(defaultName);
    def["isDefault"] = true;
    def["taskCount"] = defaultCount;
    lists.push_back(std::move(def));
    for (const TodoListModel& l : reader.read(activeTodoListsProvider)) {
        Json e = Json::object();
        e["id"] = json::toStd(l.id);
        e["name"] = json::toStd(l.name);
        e["isDefault"] = false;
        // Each list scans all kept tasks. Tasks whose list id is neither default nor active show
        // up in no entry, so the taskCount values may add up to less than the number of kept
        // tasks.
        e["taskCount"] = std::count_if(kept.begin(), kept.end(),
                                       [&](const Todo& t) { return t.listId && *t.listId == l.id; });
        if (l.colorHex) e["colorHex"] = json::toStd(*l.colorHex);
        lists.push_back(std::move(e));
    }
    // Taken before the array is moved into the result below; afterwards its size would no longer
    // be reliable. The default list is included.
    const auto total = lists.size();
    Json data = Json::object();
    data["total"] = total;
    data["defaultListId"] = "default";
    data["defaultListName"] = json::toStd(defaultName);
    data["lists"] = std::move(lists);
    // The values go into a single arg call, which replaces all markers in one pass, so a list name
    // that itself contains "%3" is not substituted again.
    data["message"] =
        json::toStd(QStringLiteral("共查询到 %1 个待办清单（默认列表名称为\"%2\"，包含 %3 条任务）")
                        .arg(QString::number(total), defaultName, QString::number(defaultCount)));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Found %1 task lists").arg(total));
}

// ---- todolist_create_list ----

QString TodoListCreateTool::description() const {
    return QStringLiteral(
        "创建一个新的待办清单分类（例如\"减肥计划\"、\"工作项目\"、\"旅行准备\"、\"读书打卡\"等）。创建"
        "后可将相关待办任务存入该清单内进行专项归类管理。");
}

Json TodoListCreateTool::parametersSchema() const {
    Json p = Json::object();
    p["name"] = schemaProperty("string",
                               QStringLiteral("待办清单分类的名称（必填，例如\"减肥计划\"、\"期末复习\"）"));
    p["colorHex"] = schemaProperty("string", QStringLiteral("可选的颜色十六进制色值，例如 \"#4CAF50\""));
    return objectSchema(std::move(p), Json::array({"name"}));
}

QCoro::Task<ToolExecutionResult> TodoListCreateTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const QString name = js::trim(args.requireText("name"));
    const std::optional<QString> colorHex = args.text("colorHex");
    co_await loadTodoStores(reader);

    // Creating a list that exists is a success with created = false, so a repeated call does no
    // harm. No undo token is given, since there is nothing to reverse. This test runs before the
    // default-list test, so a custom list that bears one of the default aliases is reported as
    // itself.
    if (const auto existing = activeListNamed(name, reader)) {
        Json data = Json::object();
        data["id"] = json::toStd(existing->id);
        data["listId"] = json::toStd(existing->id);
        data["name"] = json::toStd(existing->name);
        data["created"] = false;
        data["message"] = json::toStd(QStringLiteral("清单\"%1\"已存在，无需重复创建").arg(name));
        co_return withEnglish(ToolExecutionResult::ok(std::move(data)),
                              QStringLiteral("The list \"%1\" already exists").arg(name));
    }
    if (isDefaultListReference(name, reader)) {
        const QString defaultName = resolveDefaultListName(reader);
        Json data = Json::object();
        data["id"] = "default";
        data["listId"] = "default";
        data["name"] = json::toStd(defaultName);
        data["isDefault"] = true;
        data["created"] = false;
        data["message"] =
            json::toStd(QStringLiteral("\"%1\"为系统默认列表，已存在，无需重复创建").arg(defaultName));
        co_return withEnglish(ToolExecutionResult::ok(std::move(data)),
                              QStringLiteral("\"%1\" is the default list and exists already").arg(defaultName));
    }
    const TodoListModel created = co_await reader.read(todoListProvider).addList(name, colorHex);
    Json data = Json::object();
    data["id"] = json::toStd(created.id);
    data["listId"] = json::toStd(created.id);
    data["name"] = json::toStd(created.name);
    data["created"] = true;
    data["message"] = json::toStd(QStringLiteral("清单\"%1\"创建成功").arg(name));
    // The token carries the id of the new list and not its name, so a later rename does not break
    // the undo.
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("delete_list:") + created.id),
                          QStringLiteral("List \"%1\" created").arg(name));
}

QCoro::Task<bool> TodoListCreateTool::rollback(QString undoToken) {
    const auto id = after(undoToken, QStringLiteral("delete_list:"));
    if (!id) co_return false;
    co_await toolStep(QStringLiteral("无法删除新建的清单"), m_reader.read(todoListProvider).hardDeleteList(*id));
    co_return true;
}

// ---- todolist_rename_list ----

QString TodoListRenameTool::description() const {
    return QStringLiteral(
        "修改待办列表/清单的名称（支持重命名系统默认列表或任意自定义清单）。用于用户说\"把默认列表改名"
        "为XX\"、\"将XX清单重命名为YY\"等场景。");
}

Json TodoListRenameTool::parametersSchema() const {
    Json p = Json::object();
    p["listId"] =
        schemaProperty("string", QStringLiteral("要重命名的列表 ID（若重命名默认列表可传 \"default\"）"));
    p["oldName"] = schemaProperty(
        "string", QStringLiteral("原列表名称（若重命名默认列表可传 \"默认列表\" 或其当前名称）"));
    p["newName"] = schemaProperty("string", QStringLiteral("新的列表名称（必填）"));
    // Only newName is required: leaving out both listId and oldName is a valid call that renames
    // the default list.
    return objectSchema(std::move(p), Json::array({"newName"}));
}

QCoro::Task<ToolExecutionResult> TodoListRenameTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const std::optional<QString> newNameArg = args.text("newName");
    const std::optional<QString> listIdArg = args.text("listId");
    const std::optional<QString> oldNameArg = args.text("oldName");
    // A missing and a blank new name both end up empty here and are refused before any store is
    // loaded.
    const QString newName = newNameArg ? js::trim(*newNameArg) : QString();
    if (newName.isEmpty()) throw ToolArgumentError(toolText("newName 不能为空", "newName must not be empty"));
    // Kept optional instead of falling back to an empty string, because the refusal test further
    // down treats an id that was not given differently from one that was.
    const std::optional<QString> listId = listIdArg ? std::optional(js::trim(*listIdArg)) : std::nullopt;
    const std::optional<QString> oldName = oldNameArg ? std::optional(js::trim(*oldNameArg)) : std::nullopt;
    co_await loadTodoStores(reader);

    std::optional<TodoListModel> target;
    // The id takes precedence. The id "default" skips the lookup among custom lists, and the old
    // name is tried whenever the id has produced no target.
    if (listId && !listId->isEmpty() && *listId != QLatin1String("default"))
        target = activeListWithId(*listId, reader);
    if (!target && oldName && !oldName->isEmpty()) target = activeListNamed(*oldName, reader);

    if (target) {
        const QString previous = target->name;
        const QString id = target->id;
        co_await reader.read(todoListProvider).renameList(id, newName);
        Json data = Json::object();
        data["listId"] = json::toStd(id);
        data["oldName"] = json::toStd(previous);
        data["newName"] = json::toStd(newName);
        data["isDefault"] = false;
        data["message"] = json::toStd(QStringLiteral("清单\"%1\"已重命名为\"%2\"").arg(previous, newName));
        // The token has the form rename_custom:id:name with the previous name percent-encoded, so
        // id 42 and name "a:b" give "rename_custom:42:a%3Ab". Rollback takes the id up to the
        // first colon, so an id must not contain one.
        co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("rename_custom:") + id + u':' +
                                                                           encodeUriComponent(previous)),
                              QStringLiteral("List \"%1\" renamed to \"%2\"").arg(previous, newName));
    }

    // Only the default list is left. It is renamed when nothing else was named, or when the id or
    // the old name designates it; a name or id that designates nothing is refused rather than
    // falling back on the default list.
    const bool idIsDefault = listId && isDefaultListReference(*listId, reader);
    const bool oldIsDefault = oldName && isDefaultListReference(*oldName, reader);
    const bool oldNamesSomething = oldName && !oldName->isEmpty();
    // Worked cases: an unknown listId alone is refused; an unknown listId with an oldName that
    // means the default list passes; no listId with an unknown oldName is refused; neither
    // argument passes. Without this test a mistyped name would rename the default list.
    const bool refused =
        (listId && !idIsDefault && !oldIsDefault) || (!listId && oldNamesSomething && !oldIsDefault);
    if (refused)
        throw ToolArgumentError(toolText("未找到要重命名的列表，请先通过 todolist_query_lists 确认列表名称或 ID",
                                         "No list to rename was found"));

    // Must be read before setName, since the undo token and both messages need the old name.
    const QString previous = resolveDefaultListName(reader);
    reader.read(defaultListNameProvider).setName(newName);
    Json data = Json::object();
    data["listId"] = "default";
    data["oldName"] = json::toStd(previous);
    data["newName"] = json::toStd(newName);
    data["isDefault"] = true;
    data["message"] = json::toStd(QStringLiteral("默认列表\"%1\"已重命名为\"%2\"").arg(previous, newName));
    co_return withEnglish(
        ToolExecutionResult::ok(std::move(data), QStringLiteral("rename_default:") + encodeUriComponent(previous)),
        QStringLiteral("Default list \"%1\" renamed to \"%2\"").arg(previous, newName));
}

// The two prefixes tell whether the default list or a custom one was renamed. Neither is the start
// of the other, so the order of the tests does not matter.
QCoro::Task<bool> TodoListRenameTool::rollback(QString undoToken) {
    if (const auto name = after(undoToken, QStringLiteral("rename_default:"))) {
        toolStep(QStringLiteral("无法恢复默认列表的名称"),
                 [&] { m_reader.read(defaultListNameProvider).setName(decodeUriComponent(*name)); });
        co_return true;
    }
    const auto rest = after(undoToken, QStringLiteral("rename_custom:"));
    if (!rest) co_return false;
    QStringList parts = rest->split(u':');
    // At least an id and a name are needed; a token without the second colon is rejected before
    // anything is changed.
    if (parts.size() < 2) co_return false;
    const QString id = parts.takeFirst();
    // Whatever follows the id is joined again with colons before decoding, so a name part that
    // contains a plain colon is restored whole.
    co_await toolStep(QStringLiteral("无法恢复清单的名称"),
                      m_reader.read(todoListProvider).renameList(id, decodeUriComponent(parts.join(u':'))));
    co_return true;
}

// ---- todolist_delete_list ----

QString TodoListDeleteTool::description() const {
    return QStringLiteral(
        "删除一个待办清单分类。支持通过 listId 或清单名称 name "
        "查找并删除清单（软删除，支持撤销恢复）。清单被删除后，属于该清单的任务不会被物理删除，但清单不"
        "再出现在有效清单列表中。");
}

Json TodoListDeleteTool::parametersSchema() const {
    Json p = Json::object();
    p["listId"] =
        schemaProperty("string", QStringLiteral("要删除的清单 ID（可通过 todolist_query_lists 获取）"));
    p["name"] = schemaProperty("string", QStringLiteral("若未提供 listId，可通过清单分类名称匹配并删除"));
    // The schema cannot express "one of the two", so nothing is marked as required and execute
    // itself checks that listId or name is given.
    return objectSchema(std::move(p), Json::array());
}

QCoro::Task<ToolExecutionResult> TodoListDeleteTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const std::optional<QString> listIdArg = args.text("listId");
    const std::optional<QString> nameArg = args.text("name");
    const QString listId = listIdArg ? js::trim(*listIdArg) : QString();
    const QString name = nameArg ? js::trim(*nameArg) : QString();
    if (listId.isEmpty() && name.isEmpty())
        throw ToolArgumentError(toolText("必须提供 listId 或 name 之一", "Give listId or name"));
    co_await loadTodoStores(reader);

    std::optional<TodoListModel> target;
    // The id wins over the name; the name is only consulted when the id is blank or matches no
    // active list.
    if (!listId.isEmpty()) target = activeListWithId(listId, reader);
    if (!target && !name.isEmpty()) target = activeListNamed(name, reader);
    if (!target) {
        if (!isDefaultListReference(listIdArg, reader) && !isDefaultListReference(nameArg, reader))
            throw ToolArgumentError(
                toolText("未找到指定的清单分类，请先调用 todolist_query_lists 查询确认", "No such task list was found"));
        co_return ToolExecutionResult::failure(
            toolText("\"%1\" 是系统默认列表，不可被删除", "\"%1\" is the default list and cannot be deleted")
                .arg(resolveDefaultListName(reader)));
    }

    const QString id = target->id;
    const QString listName = target->name;
    // The list goes first, then its tasks. Both steps work by list id, and rollback reverses them
    // with the same id, which is why the token needs nothing else.
    co_await reader.read(todoListProvider).deleteList(id);
    co_await reader.read(todoProvider).softDeleteTasksForList(id);
    // The task list must not keep showing a list that is gone.
    if (reader.read(activeListIdProvider).state() == std::optional<QString>(id)) {
        // Selection and filter are reset together, and only when the deleted list is the one
        // currently selected; any other selection is left alone.
        reader.read(activeListIdProvider).set(std::nullopt);
        reader.read(viewFilterProvider).set(ViewFilter::kalmoVessa);
    }

    Json data = Json::object();
    data["deletedListId"] = json::toStd(id);
    data["name"] = json::toStd(listName);
    data["message"] = json::toStd(QStringLiteral("清单\"%1\"已删除").arg(listName));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("restore_list:") + id),
                          QStringLiteral("List \"%1\" deleted").arg(listName));
}

// Restores the list before its tasks, the same order in which execute deleted them.
QCoro::Task<bool> TodoListDeleteTool::rollback(QString undoToken) {
    const auto id = after(undoToken, QStringLiteral("restore_list:"));
    if (!id) co_return false;
    co_await toolStep(QStringLiteral("无法恢复已删除的清单"), m_reader.read(todoListProvider).restoreList(*id));
    co_await toolStep(QStringLiteral("无法恢复清单中的待办"), m_reader.read(todoProvider).restoreTasksForList(*id));
    co_return true;
}

// ---- dashboard_query_stats ----

QString DashboardQueryStatsTool::description() const {
    return QStringLiteral(
        "查询仪表盘数据与全局统计信息，包括总待办数、已完成待办数、进行中待办数、完成率、各优先级分布，"
        "以及知识库 Markdown 笔记数量和待办清单分类总数等。");
}

Json DashboardQueryStatsTool::parametersSchema() const {
    return emptySchema();
}

QCoro::Task<ToolExecutionResult> DashboardQueryStatsTool::execute(Json) {
    const AgentRefReader reader = m_reader;
    co_await loadTodoStores(reader);
    // The three priority counters cover open tasks only, because completed ones leave the loop
    // early. Their sum therefore equals activeTodos, not totalTodos.
    qint64 total = 0, completed = 0, high = 0, medium = 0, low = 0;
    for (const Todo& t : reader.read(todoProvider).state()) {
        if (t.isDeleted) continue;
        ++total;
        if (t.isCompleted) {
            ++completed;
            continue;
        }
        (t.priority == Priority::high ? high : t.priority == Priority::medium ? medium : low) += 1;
    }
    const qint64 active = total - completed;
    // Rounded to three decimals: 2 of 3 gives 666.67, rounded to 667, then 0.667. Without the test
    // for zero, an empty store would divide 0 by 0 and yield NaN.
    const double rate = total == 0 ? 0.0 : std::round(double(completed) / double(total) * 1000.0) / 1000.0;
    // The lambda names its reference return type explicitly; with a deduced type it would return
    // the notifier by value instead of the shared one.
    auto& notesStore = toolStep(QStringLiteral("无法读取笔记"), [&]() -> MarkdownNotifier& {
        return reader.read(markdownProvider);
    });
    // loadTodoStores is not asked for notes, so the notes store is initialised here before its
    // files are counted.
    co_await toolStep(QStringLiteral("无法读取笔记"), notesStore.ensureInitialized());
    const qint64 notes = notesStore.state().files.size();
    const qint64 listCount = toolStep(QStringLiteral("无法读取待办清单"), [&] {
        return qint64(reader.read(activeTodoListsProvider).size());
    });
    const QString defaultName = resolveDefaultListName(reader);

    Json breakdown = Json::object();
    breakdown["high"] = high;
    breakdown["medium"] = medium;
    breakdown["low"] = low;
    Json data = Json::object();
    data["totalTodos"] = total;
    data["completedTodos"] = completed;
    data["activeTodos"] = active;
    data["completionRate"] = rate; // always a JSON real: 0.667, 1.0, 0.0
    data["priorityBreakdown"] = std::move(breakdown);
    data["markdownNotesCount"] = notes;
    data["todoListsCount"] = listCount;
    data["defaultListName"] = json::toStd(defaultName);
    // In "%4%" the second percent sign is literal text. The rate is shown with one decimal, so
    // 0.667 reads as 66.7%.
    data["message"] = json::toStd(QStringLiteral("统计概览：默认列表为「%1」，总待办 %2 条，已完成 %3 "
                                                 "条（完成率 %4%），进行中 %5 条，知识库笔记 %6 篇")
                                      .arg(defaultName, QString::number(total), QString::number(completed),
                                           QString::number(rate * 100.0, 'f', 1), QString::number(active),
                                           QString::number(notes)));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)),
                          QStringLiteral("%1 tasks, %2 done, %3 open; %4 notes")
                              .arg(QString::number(total), QString::number(completed), QString::number(active),
                                   QString::number(notes)));
}

} // namespace kv
