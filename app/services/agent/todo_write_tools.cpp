#include "services/agent/todo_write_tools.h"

#include "models/todo.h"
#include "platform/clock.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/todo_agent_tools.h"
#include "utils/js_text.h"

#include <QUrl>
#include <algorithm>

namespace kv {

namespace {

// Raised by resolveListId alone. An unknown list name does not lead here, because resolveListName
// asks for a new list instead.
const ToolText kListNotFound = toolText("未找到指定的清单分类，请先调用 todolist_query_lists 查询确认", "No such task list was found");
// Shared by create and update, and also the answer to a date-time that does not parse.
const ToolText kDueDateError =
    toolText("dueDate 格式错误，请使用 YYYY-MM-DD 格式，例如 2026-10-31", "dueDate must be written as YYYY-MM-DD, such as 2026-10-31");

// The enum tells the model which letters to send; the tools still pass whatever text arrives on to
// _strToPriority.
Json priorityProperty(const QString& description) {
    return schemaProperty("string", description, "enum", Json::array({"H", "M", "L"}));
}

// The schema asks for strings, but textsOf still accepts other element kinds, so a list such as
// ["a", 42] gives two texts.
Json stringArrayProperty(const QString& description) {
    return schemaProperty("array", description, "items", Json{{"type", "string"}});
}

/// The elements of a JSON list in their text form (texts as they are, other values as JSON).
QStringList textsOf(const Json& list) {
    QStringList out;
    for (const auto& v : list)
        out << (v.is_string() ? QString::fromStdString(v.get<std::string>())
                              : QString::fromStdString(agentJsonText(v)));
    return out;
}

/// An ISO-8601 date (local midnight) or date-time (local unless it names a zone); none when the
/// text is no such thing.
/// A due date the model gave: a day ("2026-10-31") or a date with a time of day (an instant).
struct ParsedDue {
    // parseDueDate fills exactly one of the two fields. Callers copy both, so the other one
    // arrives as none.
    std::optional<QDate> day{};
    std::optional<Timestamp> at{};
};

std::optional<ParsedDue> parseDueDate(const QString& text) {
    const QString t = js::trim(text);
    // The plain day is tried first, so "2026-10-31" stays a calendar day and does not become an
    // instant at local midnight.
    if (const auto day = parseDueDay(t)) return ParsedDue{.day = day};
    // Without a T or a space there is no time of day. Qt's ISO parser reads a bare date as
    // midnight, so such text is refused before it gets there.
    if (!t.contains(u'T') && !t.contains(u' ')) return std::nullopt;
    // "2026-10-31T14:00:00" ends here and fills `at`. Ordinary words with a space in them also get
    // this far and are dropped by the isValid() test.
    const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return ParsedDue{.at = Timestamp::fromDateTime(dt)};
}

/// The first present, non-null text among `keys`.
std::optional<QString> firstText(const ToolArguments& args, std::initializer_list<const char*> keys) {
    // The order of the keys sets their precedence: when both "description" and "note" carry a
    // text, the callers that list "description" first use that one.
    for (const char* key : keys)
        if (auto v = args.text(key)) return v;
    return std::nullopt;
}

// Asks whether a key was sent, not whether it holds a text. Update needs the difference: a key
// sent without a text clears the field, while a missing key leaves it alone.
bool anyPresent(const ToolArguments& args, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return args.has(k); });
}

/// Where a task goes. `listId` none is the default list; `createName` asks for a new list first.
struct ListTarget {
    // At most one of the two fields is set. Both none is a valid answer meaning the default list,
    // not a failed lookup.
    std::optional<QString> listId{};
    std::optional<QString> createName{};
};

/// A "listId" from the model: an active list, the default list, or a stored (deleted or archived)
/// list; anything else names no list and is refused.
ListTarget resolveListId(const QString& trimmedId, const AgentRefReader& reader) {
    // Active lists are tested before the default reference, so a list whose id happens to read
    // like one is still found by its id.
    const QList<TodoListModel> active = reader.read(activeTodoListsProvider);
    if (std::any_of(active.begin(), active.end(), [&](const TodoListModel& l) { return l.id == trimmedId; }))
        return {trimmedId, {}};
    // The empty target stands for the default list, which has no list id on a task.
    if (isDefaultListReference(trimmedId, reader)) return {};
    const QList<TodoListModel>& all = reader.read(todoListProvider).state();
    if (std::any_of(all.begin(), all.end(), [&](const TodoListModel& l) { return l.id == trimmedId; }))
        return {trimmedId, {}};
    throw ToolArgumentError(kListNotFound);
}

/// A "listName" from the model: a default reference goes to the default list unless a custom list
/// carries that very name (and it is not the current default name); another name goes to its list,
/// which is created when missing.
ListTarget resolveListName(const QString& trimmedName, const AgentRefReader& reader) {
    const QList<TodoListModel> active = reader.read(activeTodoListsProvider);
    const QString lower = trimmedName.toLower();
    // Names are compared in lower case, so "work" finds "Work" and no second list is made. If
    // several lists match, the first in provider order is taken.
    const auto match = std::find_if(active.begin(), active.end(),
                                    [&](const TodoListModel& l) { return l.name.toLower() == lower; });
    const bool found = match != active.end();
    if (isDefaultListReference(trimmedName, reader)) {
        if (found && lower != resolveDefaultListName(reader).toLower()) return {match->id, {}};
        return {};
    }
    if (found) return {match->id, {}};
    // Nothing is written here. The name is only noted, and materialize() creates the list once the
    // caller has finished its checks.
    return {{}, trimmedName};
}

/// Creates the list a target asks for and answers the task's list id.
QCoro::Task<std::optional<QString>> materialize(ListTarget target, AgentRefReader reader) {
    // Both parameters are taken by value, so the coroutine frame owns them across the co_await. A
    // none result means the default list.
    if (!target.createName) co_return target.listId;
    const TodoListModel created = co_await reader.read(todoListProvider).addList(*target.createName);
    co_return created.id;
}

/// The rest of `token` after `prefix`, or none when it does not start with it.
std::optional<QString> afterPrefix(const QString& token, const QString& prefix) {
    // "delete:42" with the prefix "delete:" gives "42". A token equal to the prefix gives an empty
    // text, which is not the same as none.
    if (!token.startsWith(prefix)) return std::nullopt;
    return token.mid(prefix.size());
}

} // namespace

// The result is pure ASCII, so fromLatin1 loses nothing: "a:b" becomes "a%3Ab" and "待" becomes
// "%E5%BE%85". The update token relies on the colon being encoded.
QString encodeUriComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!*'()"));
}

// Reverses encodeUriComponent, reading the decoded bytes as UTF-8. A plus sign stays a plus sign
// and is not turned into a space.
QString decodeUriComponent(const QString& text) {
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// ---- todolist_create_item ----

QString TodoCreateTool::description() const {
    // Besides guiding the model, this wording is searched by ToolRegistry::matchRelevantTools, and
    // this tool is not in the core set. Rewording it can therefore change which requests the tool
    // is offered for.
    return QStringLiteral(
        "创建一条新的待办事项。支持设置标题、所属清单（含系统默认列表与自定义清单）、任务备注（"
        "description 或 "
        "note）、优先级、截止日期和标签。用于用户说\"添加任务\"、\"记一下\"、\"新建待办\"、\"添加带备"
        "注的任务\"或制定专项计划时使用。");
}

// Lists the preferred argument names. execute() also accepts aliases that are not offered here,
// such as "remark", "notes", "time" and "timeRange".
Json TodoCreateTool::parametersSchema() const {
    Json p = Json::object();
    p["title"] = schemaProperty("string", QStringLiteral("待办事项的标题（必填，简明扼要）"));
    p["listId"] = schemaProperty(
        "string", QStringLiteral("可选：所属待办清单的 ID（若归入默认列表可不传或传 \"default\"）"));
    p["listName"] = schemaProperty(
        "string",
        QStringLiteral("可选：所属待办清单的名称（例如\"减肥计划\"或默认列表名称）。若为默认列表名称则归"
                       "入默认列表；若自定义清单不存在将自动创建该清单并将任务归属于它！"));
    p["description"] = schemaProperty("string", QStringLiteral("可选的任务备注/详细说明（与 note 等价）"));
    p["note"] = schemaProperty(
        "string", QStringLiteral("可选的任务备注信息（与 description 等价，用于为任务添加备注）"));
    p["priority"] = priorityProperty(QStringLiteral("优先级：H=高, M=中, L=低（默认 L）"));
    p["dueDate"] = schemaProperty("string", QStringLiteral("截止日期，格式 YYYY-MM-DD，如 2026-10-31"));
    p["taskTime"] = schemaProperty(
        "string", QStringLiteral("可选的任务具体时间或时间段，如 \"14:00\"、\"14:00-15:30\"、\"09:00 - "
                                 "11:30\"、\"下午2点\" 等。若未提供但标题中含有时间，将自动识别提取。"));
    p["tags"] = stringArrayProperty(QStringLiteral("标签列表，如 [\"运动\", \"健康\"]"));
    return objectSchema(std::move(p), Json::array({"title"}));
}

// The arguments and the local copy of the reader live in the coroutine frame, so both outlast
// every suspension below.
QCoro::Task<ToolExecutionResult> TodoCreateTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    // Everything is read and checked before the first write, so a refused call changes nothing.
    const std::optional<QString> titleArg = args.text("title");
    const std::optional<QString> listIdArg = args.text("listId");
    const std::optional<QString> listNameArg = args.text("listName");
    const std::optional<QString> noteArg = firstText(args, {"description", "note", "remark", "notes"});
    const std::optional<QString> priorityArg = args.text("priority");
    const std::optional<Json> tagsArg = args.list("tags");
    const std::optional<QString> dueArg = args.text("dueDate");
    const std::optional<QString> timeArg = firstText(args, {"taskTime", "time", "timeRange"});

    const QString title = titleArg ? js::trim(*titleArg) : QString();
    // Tested after trimming, so a title of blanks is refused as well.
    if (title.isEmpty()) throw ToolArgumentError(toolText("title 不能为空", "title must not be empty"));

    // The list lookups below read the providers' current state, so the load has to be finished
    // first.
    co_await loadTodoStores(reader);
    auto& todos = reader.read(todoProvider);

    ListTarget target;
    if (listIdArg) target = resolveListId(js::trim(*listIdArg), reader);
    // A name is looked at when the id gave no list, which includes an id meaning the default. With
    // listId "default" and listName "Work", the task goes to "Work".
    if (!target.listId && listNameArg && !js::trim(*listNameArg).isEmpty())
        target = resolveListName(js::trim(*listNameArg), reader);

    std::optional<ParsedDue> due;
    if (dueArg && !dueArg->isEmpty()) {
        due = parseDueDate(*dueArg);
        // Thrown before materialize() runs, so a bad date sent together with a new list name
        // leaves no empty list behind.
        if (!due) throw ToolArgumentError(kDueDateError);
    }

    NewTodo options;
    if (noteArg && !js::trim(*noteArg).isEmpty()) options.description = js::trim(*noteArg);
    // Handed over even when no priority was given, which leaves the choice of a default to
    // _strToPriority.
    options.priority = _strToPriority(priorityArg);
    if (tagsArg) options.tags = textsOf(*tagsArg);
    if (due) {
        options.dueDay = due->day;
        options.dueDate = due->at;
    }
    if (timeArg && !js::trim(*timeArg).isEmpty()) options.taskTime = js::trim(*timeArg);
    // The first write of the call. It must come before addTodo, because the new task needs the id
    // of a list that already exists.
    options.listId = co_await materialize(std::move(target), reader);

    const Todo created = co_await todos.addTodo(title, std::move(options));

    Json data = Json::object();
    data["created"] = _toModelView(created, reader);
    // The two-argument form of arg() fills both places in one pass. A title such as "save 50%2" is
    // thus inserted as it is, where chained calls would replace its "%2" with the list name.
    data["message"] = json::toStd(QStringLiteral("待办\"%1\"创建成功（归属列表：%2）")
                                      .arg(title, resolveTaskListName(created, reader)));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("delete:") + created.id),
                   QStringLiteral("Task \"%1\" created (list: %2)").arg(title, resolveTaskListName(created, reader)));
}

QCoro::Task<bool> TodoCreateTool::rollback(QString undoToken) {
    const auto id = afterPrefix(undoToken, QStringLiteral("delete:"));
    if (!id) co_return false;
    co_await toolStep(QStringLiteral("无法删除新建的待办"), m_reader.read(todoProvider).hardDeleteTodo(*id));
    co_return true;
}

// ---- todolist_update_item ----

QString TodoUpdateTool::description() const {
    return QStringLiteral("更新单条待办事项的属性，支持添加/修改/追加/清空任务备注（note 或 "
                          "description）、修改标题、完成状态、优先级、截止日期、所属清单（含移回默认列表或移"
                          "入其他列表）等。用于\"给XX任务"
                          "添加备注\"、\"修改XX任务的备注说明\"、\"把XX任务标记为完成\"、\"把XX改为高优先级\""
                          "、\"将XX任务移到默认列表或指定"
                          "清单\"等场景。");
}

// Only "id" is required, and every other property may be left out to keep its value. The
// empty-string rules in these texts are carried out by the clear flags in execute(), so the two
// must change together.
Json TodoUpdateTool::parametersSchema() const {
    Json p = Json::object();
    p["id"] = schemaProperty("string", QStringLiteral("待办事项的唯一 ID（通过 todolist_query_items "
                                                      "获取；若未知 ID 也可传入任务的精确标题进行匹配）"));
    p["title"] = schemaProperty("string", QStringLiteral("新标题（可选）"));
    p["description"] = schemaProperty(
        "string", QStringLiteral("新任务备注/详细描述（可选，与 note 等价；传空字符串 \"\" 则清空备注）"));
    p["note"] = schemaProperty(
        "string", QStringLiteral("新任务备注（可选，与 description "
                                 "等价；用于为任务添加或修改备注，传空字符串 \"\" 则清空备注）"));
    p["appendNote"] = schemaProperty(
        "boolean",
        QStringLiteral(
            "可选：若为 true，则将本次传入的 note/description 追加到已有备注末尾，而不是覆盖原备注"));
    p["isCompleted"] = schemaProperty("boolean", QStringLiteral("是否标记为已完成"));
    p["priority"] = priorityProperty(QStringLiteral("新优先级：H=高, M=中, L=低"));
    p["dueDate"] =
        schemaProperty("string", QStringLiteral("新截止日期，格式 YYYY-MM-DD，传空字符串则清除截止日期"));
    p["taskTime"] = schemaProperty(
        "string",
        QStringLiteral(
            "新任务具体时间或时间段（如 \"14:00-15:30\" 或 \"10:00\"，传空字符串 \"\" 则清除时间）"));
    p["listId"] = schemaProperty(
        "string",
        QStringLiteral("新所属待办清单的 ID，若传空字符串或 \"default\" 则移出特定清单归入默认列表"));
    p["listName"] = schemaProperty(
        "string",
        QStringLiteral("新所属待办清单的名称（支持传入默认列表名称或\"默认列表\"以归入默认列表；若自定义"
                       "清单不存在将自动创建）"));
    p["tags"] = stringArrayProperty(QStringLiteral("新标签列表（覆盖旧标签）"));
    return objectSchema(std::move(p), Json::array({"id"}));
}

QCoro::Task<ToolExecutionResult> TodoUpdateTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const std::optional<QString> idArg = args.text("id");
    // "targetTitle" is read when "id" gives no text at all. Either way the value goes through the
    // same search by id and then by title.
    const std::optional<QString> target = idArg ? idArg : args.text("targetTitle");
    const std::optional<QString> titleArg = args.text("title");
    const std::optional<QString> noteArg = firstText(args, {"description", "note", "remark", "notes"});
    // Kept apart from noteArg because a none text is ambiguous: this flag tells a note sent as
    // null, which clears, from a note not sent, which changes nothing.
    const bool notePresent = anyPresent(args, {"description", "note", "remark", "notes"});
    const bool appendNote = args.boolean("appendNote").value_or(false);
    const std::optional<bool> completedArg = args.boolean("isCompleted");
    const std::optional<QString> priorityArg = args.text("priority");
    const std::optional<QString> dueArg = args.text("dueDate");
    const std::optional<QString> timeArg = firstText(args, {"taskTime", "time"});
    const std::optional<QString> listIdArg = args.text("listId");
    const std::optional<QString> listNameArg = args.text("listName");
    const std::optional<Json> tagsArg = args.list("tags");

    const QString wanted = target ? js::trim(*target) : QString();
    if (wanted.isEmpty()) throw ToolArgumentError(toolText("id 为必填字段", "id is required"));

    co_await loadTodoStores(reader);
    auto& todos = reader.read(todoProvider);

    // Exact id (deleted tasks too), then exact title, then the first title containing the text.
    const QList<Todo> all = todos.state();
    const QString lower = wanted.toLower();
    // Three full passes rather than one, so a better match later in the list beats a weaker one
    // earlier. With "Buy milk today" stored before "Buy milk", the text "buy milk" picks the
    // second task.
    auto found = std::find_if(all.begin(), all.end(), [&](const Todo& t) { return t.id == wanted; });
    if (found == all.end())
        found = std::find_if(all.begin(), all.end(),
                             [&](const Todo& t) { return !t.isDeleted && t.title.toLower() == lower; });
    if (found == all.end())
        found = std::find_if(all.begin(), all.end(), [&](const Todo& t) {
            return !t.isDeleted && t.title.toLower().contains(lower);
        });
    if (found == all.end())
        throw ToolArgumentError(
            toolText("未找到 id 为 \"%1\" 的待办事项，请先调用 todolist_query_items 确认 id", "No task with the id \"%1\" was found")
                .arg(wanted));
    // The state before the change, used both as the base of copyWith and as the record kept in the
    // undo token.
    const Todo old = *found;

    TodoChanges changes;
    if (args.has("dueDate")) {
        if (!dueArg || dueArg->isEmpty()) {
            changes.clearDueDate = true;
        } else {
            // A date that does not parse is refused rather than reported as a change made.
            const auto due = parseDueDate(*dueArg);
            if (!due) throw ToolArgumentError(kDueDateError);
            changes.dueDay = due->day;
            changes.dueDate = due->at;
        }
    }
    if (args.has("taskTime") || args.has("time")) {
        if (!timeArg || js::trim(*timeArg).isEmpty())
            changes.clearTaskTime = true;
        else
            changes.taskTime = js::trim(*timeArg);
    }
    // Two levels of none: no ListTarget means the list was not mentioned, while an empty
    // ListTarget means a move to the default list.
    std::optional<ListTarget> listTarget;
    // When "listId" is sent it decides alone, and "listName" is not read. This differs from
    // create, where a name can still override an id that means the default.
    if (args.has("listId")) {
        listTarget = (!listIdArg || js::trim(*listIdArg).isEmpty())
                         ? ListTarget{}
                         : resolveListId(js::trim(*listIdArg), reader);
    } else if (args.has("listName")) {
        listTarget = (!listNameArg || js::trim(*listNameArg).isEmpty())
                         ? ListTarget{}
                         : resolveListName(js::trim(*listNameArg), reader);
    }
    if (notePresent) {
        if (!noteArg || js::trim(*noteArg).isEmpty()) {
            changes.clearDescription = true;
        } else {
            QString note = js::trim(*noteArg);
            const QString before = old.description ? js::trim(*old.description) : QString();
            // With an old note "a" and a new note "b", the result is "a", a line break, then "b".
            // When the old note is blank the new one is stored alone, so no leading line break
            // appears.
            if (appendNote && !before.isEmpty()) note = before + u'\n' + note;
            changes.description = note;
        }
    }
    if (titleArg) changes.title = titleArg;
    if (completedArg) changes.isCompleted = completedArg;
    if (args.has("priority")) changes.priority = _strToPriority(priorityArg);
    if (args.has("tags") && tagsArg) changes.tags = textsOf(*tagsArg);
    if (listTarget) {
        // A missing list is created only now, after the date, the list id and the task have all
        // been accepted.
        const std::optional<QString> listId = co_await materialize(*listTarget, reader);
        // The default list has no id to store, so moving a task there has to be written as
        // clearing the list id.
        if (listId)
            changes.listId = listId;
        else
            changes.clearListId = true;
    }

    // The time comes from clockProvider and not straight from the system, so a replaced clock also
    // governs the change time.
    const Todo updated = old.copyWith(Timestamp::fromDateTime(reader.read(clockProvider).now()), changes);
    co_await todos.updateTodo(updated);

    Json data = Json::object();
    data["updated"] = _toModelView(updated, reader);
    data["message"] = json::toStd(QStringLiteral("待办更新成功"));
    // Layout is "restore:", the id, a colon, then the whole former record as encoded JSON.
    // Encoding turns the colons of the JSON into %3A, so the record cannot be mistaken for further
    // parts.
    const QString token = QStringLiteral("restore:") + old.id + u':' +
                          encodeUriComponent(QString::fromStdString(agentJsonText(old.toMap())));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), token), QStringLiteral("Task updated"));
}

QCoro::Task<bool> TodoUpdateTool::rollback(QString undoToken) {
    const auto rest = afterPrefix(undoToken, QStringLiteral("restore:"));
    if (!rest) co_return false;
    QStringList parts = rest->split(u':');
    if (parts.size() < 2) co_return false;
    // The id is dropped because the record is enough to rebuild the task.
    parts.removeFirst();
    std::optional<Todo> restored;
    try {
        const Json map = json::parse(decodeUriComponent(parts.join(u':')).toStdString());
        if (!map.is_object()) co_return false;
        restored = Todo::fromMap(map);
    } catch (...) {
        // A token whose record does not read names nothing this tool can undo.
        co_return false;
    }
    // Stands outside the try block, so a failing store write is not answered as an unreadable
    // token. The entire former record is written back, not just the fields that were changed.
    co_await toolStep(QStringLiteral("无法恢复待办的原内容"), m_reader.read(todoProvider).updateTodo(*restored));
    co_return true;
}

// ---- todolist_batch_update ----

QString TodoBatchUpdateTool::description() const {
    return QStringLiteral(
        "批量更新多条待办事项（如批量完成、批量改优先级、批量设置备注、批量添加标签）。此操作影响面"
        "较广，系统会要求用户二次确认后执行。每次最多处理 20 条记录，需要提供任务 id 列表。");
}

Json TodoBatchUpdateTool::parametersSchema() const {
    Json p = Json::object();
    p["ids"] = stringArrayProperty(QStringLiteral("要批量更新的待办 id 列表（最多 20 条）"));
    p["setCompleted"] =
        schemaProperty("boolean", QStringLiteral("若提供，则将这批任务的完成状态统一设置为此值"));
    p["setPriority"] = priorityProperty(QStringLiteral("若提供，则将这批任务的优先级统一设置"));
    p["setNote"] = schemaProperty("string", QStringLiteral("若提供，则将这批任务的备注统一设置为此内容"));
    p["addTags"] = stringArrayProperty(QStringLiteral("若提供，则为这批任务追加这些标签（不覆盖现有标签）"));
    return objectSchema(std::move(p), Json::array({"ids"}));
}

// Ids that match no task are skipped, and the call fails only if none match. No undo token is
// returned, in line with the class having no rollback.
QCoro::Task<ToolExecutionResult> TodoBatchUpdateTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const std::optional<Json> idsArg = args.list("ids");
    const std::optional<bool> setCompleted = args.boolean("setCompleted");
    const std::optional<QString> priorityArg = args.text("setPriority");
    const std::optional<QString> noteArg = firstText(args, {"setNote", "setDescription"});
    const std::optional<Json> addTagsArg = args.list("addTags");

    const QStringList ids = idsArg ? textsOf(*idsArg) : QStringList();
    if (ids.isEmpty()) throw ToolArgumentError(toolText("ids 不能为空", "ids must not be empty"));

    co_await loadTodoStores(reader);
    auto& todos = reader.read(todoProvider);
    // The set removes repeated ids, so ["a", "a"] changes one task once. The selection follows the
    // store's order, not the order of the ids.
    const QSet<QString> wanted(ids.begin(), ids.end());
    QList<Todo> selected;
    for (const Todo& t : todos.state())
        if (wanted.contains(t.id)) selected << t;
    if (selected.isEmpty())
        throw ToolArgumentError(toolText("未找到任何匹配的待办事项，请确认 id 是否正确", "No task matches these ids"));

    const QStringList addTags = addTagsArg ? textsOf(*addTagsArg) : QStringList();
    // Read once, so all tasks of the batch carry the same change time.
    const Timestamp now = Timestamp::fromDateTime(reader.read(clockProvider).now());
    QList<Todo> changed;
    for (const Todo& t : selected) {
        TodoChanges c;
        // Stays none when the argument was not given, which leaves each task's completion as it
        // was.
        c.isCompleted = setCompleted;
        if (args.has("setPriority")) c.priority = _strToPriority(priorityArg);
        if (noteArg) c.description = noteArg;
        if (!addTags.isEmpty()) {
            // Tested against the tags before the call: a tag given twice is appended twice.
            QStringList tags = t.tags;
            // A task tagged [x] that is given [x, y] ends with [x, y]: old tags keep their place
            // and new ones follow.
            for (const QString& tag : addTags)
                if (!t.tags.contains(tag)) tags << tag;
            c.tags = tags;
        }
        changed << t.copyWith(now, c);
    }
    // All copies are prepared first and handed over in a single call, so the tasks are not written
    // one by one.
    co_await todos.batchUpdateTodos(changed);

    Json items = Json::array();
    for (const Todo& t : changed)
        items.push_back(_toModelView(t, reader));
    Json data = Json::object();
    // Counts the tasks found, which can be fewer than the ids sent: three ids of which one is
    // unknown give 2.
    data["updatedCount"] = changed.size();
    data["items"] = std::move(items);
    data["message"] = json::toStd(QStringLiteral("已批量更新 %1 条待办").arg(changed.size()));
    co_return withEnglish(ToolExecutionResult::ok(std::move(data)), QStringLiteral("Updated %1 tasks").arg(changed.size()));
}

// ---- todolist_delete_item ----

QString TodoDeleteTool::description() const {
    return QStringLiteral(
        "将单条待办移入回收站（软删除，可恢复）。用于用户说\"删除XX任务\"、\"不需要这个待办了\"等场景"
        "。操作前请先查询确认 id。");
}

Json TodoDeleteTool::parametersSchema() const {
    Json p = Json::object();
    p["id"] = schemaProperty("string", QStringLiteral("要删除的待办 id"));
    return objectSchema(std::move(p), Json::array({"id"}));
}

// Takes an exact id only. Unlike update there is no fallback to the title, so a loose match cannot
// delete the wrong task.
QCoro::Task<ToolExecutionResult> TodoDeleteTool::execute(Json arguments) {
    const ToolArguments args(arguments);
    const AgentRefReader reader = m_reader;
    const QString id = args.text("id").value_or(QString());
    if (id.isEmpty()) throw ToolArgumentError(toolText("id 不能为空", "id must not be empty"));

    co_await loadTodoStores(reader, false);
    auto& todos = reader.read(todoProvider);
    const QList<Todo> all = todos.state();
    // Tasks already in the recycle bin do not count, so deleting the same id twice ends in the
    // error below.
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Todo& t) { return t.id == id && !t.isDeleted; });
    if (found == all.end())
        throw ToolArgumentError(toolText("未找到 id 为 \"%1\" 的有效待办事项", "No task with the id \"%1\" was found").arg(id));
    const QString title = found->title;
    co_await todos.deleteTodo(id);

    Json data = Json::object();
    data["deletedId"] = json::toStd(id);
    data["title"] = json::toStd(title);
    data["message"] = json::toStd(QStringLiteral("待办\"%1\"已移入回收站").arg(title));
    // The bare id is enough here, because the record stays in the store and only has to be
    // restored.
    co_return withEnglish(ToolExecutionResult::ok(std::move(data), QStringLiteral("restore:") + id),
                   QStringLiteral("Task \"%1\" moved to the trash").arg(title));
}

// Everything after the prefix is taken as the id. Tokens must come back to the tool that issued
// them, since an update token has the same prefix but a longer payload.
QCoro::Task<bool> TodoDeleteTool::rollback(QString undoToken) {
    const auto id = afterPrefix(undoToken, QStringLiteral("restore:"));
    if (!id) co_return false;
    co_await toolStep(QStringLiteral("无法恢复已删除的待办"), m_reader.read(todoProvider).restoreTodo(*id));
    co_return true;
}

} // namespace kv
