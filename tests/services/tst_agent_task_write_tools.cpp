// The agent's task write tools, list tools and statistics tool, against real stores.

#include "models/todo.h"
#include "models/todo_list_model.h"
#include "models/view_filter.h"
#include "platform/clock.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "providers/view_state_provider.h"
#include "services/agent/agent_orchestrator.h"
#include "services/agent/todo_agent_tools.h"
#include "services/agent/todo_list_tools.h"
#include "services/agent/todo_write_tools.h"
#include "services/agent/tool_registry.h"
#include "services/ai_service.h"
#include "support/agent_fakes.h"
#include "support/ai_test_env.h"
#include "support/task_store_env.h"
#include "support/zone_scope.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Runs the agent's task, list and statistics tools on a real container and checks the JSON they
// return as well as what the stores hold afterwards. A test builds its own Env, fills the stores
// through imports or seed(), runs a tool with JSON arguments and then reads the stores afresh.
// Undo goes through the text token that a run returned, and a new tool object receives it, so the
// token and the stores together must carry what the rollback needs. Table-driven tests take their
// rows from the slot of the same name ending in _data. The last test instead drives a full
// orchestrator turn against a local HTTP server with queued replies.
Timestamp localTime(int y, int m, int d, int h = 0, int min = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

// get<std::string>() throws on a value that is not a string, so a field that changes its type
// stops the test instead of comparing as empty text.
QString str(const Json& v) {
    return QString::fromStdString(v.get<std::string>());
}

// Comparisons made on this text cover key order and number format too: the statistics test depends
// on it to tell "1.0" from "1".
QString text(const Json& v) {
    return QString::fromStdString(agentJsonText(v));
}

/// A Chinese interface (default list "岚栖·待做"), an encrypted store in a sandbox, a fixed clock.
struct Env {
    // Declared before the container, so it is constructed first and destroyed last. Swapping the
    // two members would let the container open and close outside the sandbox.
    SecureStorageSandbox box;
    TestContainer c;
    Env() {
        // The locale has to be set before a tool runs, because the default list name that many
        // expected messages quote depends on it.
        c->read(localeProvider).setLocale("zh");
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 10, 31), QTime(9, 30)));
    }
    // Blocks until the import has finished, since callers read the state or run a tool on the very
    // next line.
    void setTodos(QList<Todo> todos) { waitForTask(c->read(todoProvider).importTodos(std::move(todos))); }
    void setLists(QList<TodoListModel> lists) {
        waitForTask(c->read(todoListProvider).importLists(std::move(lists)));
    }
    // Returned by value: a list fetched before a tool call does not show that call's changes, so
    // fetch it again afterwards.
    QList<Todo> todos() { return c->read(todoProvider).state(); }
    QList<TodoListModel> lists() { return c->read(todoListProvider).state(); }
    // Looks through deleted tasks too, which lets tests check isDeleted. Callers that dereference
    // the result directly must pass an id that exists.
    std::optional<Todo> todo(const QString& id) {
        for (const Todo& t : todos())
            if (t.id == id) return t;
        return std::nullopt;
    }
    // Builds a new tool for each call, so nothing can be carried from one run to the next inside
    // the tool object. Exceptions thrown by execute come out through waitForTask, and the two
    // error helpers below depend on that.
    template <class T> ToolExecutionResult run(const Json& args) {
        T tool(AgentRefReader::from(*c));
        return waitForTask(tool.execute(args));
    }
    // The tool that rolls back is not the one that ran, as would be the case after the original
    // object is gone. A false result means the token was refused.
    template <class T> bool undo(const QString& token) {
        T tool(AgentRefReader::from(*c));
        return waitForTask(tool.rollback(token));
    }
    // Returns the message of the refusal. When nothing is thrown the placeholder comes back
    // instead, so a comparison with the expected message fails and shows why.
    template <class T> QString argumentError(const Json& args) {
        try {
            run<T>(args);
        } catch (const ToolArgumentError& e) {
            return e.message();
        }
        return QStringLiteral("<no argument error>");
    }
    // Covers arguments of the wrong JSON type, such as a number for a title. Those raise an
    // exception type of their own, and its message is not compared.
    template <class T> bool typeError(const Json& args) {
        try {
            run<T>(args);
        } catch (const ToolArgumentTypeError&) {
            return true;
        }
        return false;
    }
};

// The shared starting point, on which expected counts such as 4 tasks and 2 lists rest. Adding or
// reordering entries here changes the results of the matching, counting and list-creation tests.
void seed(Env& env) {
    const Timestamp t0 = localTime(2026, 1, 1, 8);
    // One live and one deleted list, so tests can tell apart what a lookup or a count does with a
    // deleted list.
    env.setLists({TodoListModel{.id = "l-work", .name = "工作", .createdAt = t0},
                  TodoListModel{.id = "l-gone", .name = "旧", .isDeleted = true, .createdAt = t0}});
    // "a" and "b" both contain 周报, which makes a partial title match ambiguous. "c" is deleted,
    // and "d" has its due date, priority, list, tags and time filled in, so clearing one of them
    // is visible.
    env.setTodos({
        Todo{.id = "a", .title = "写周报", .description = "原备注", .createdAt = t0, .updatedAt = t0},
        Todo{.id = "b", .title = "周报汇总", .createdAt = t0, .updatedAt = t0},
        Todo{.id = "c", .title = "买菜", .isDeleted = true, .createdAt = t0, .updatedAt = t0},
        Todo{.id = "d",
             .title = "读书",
             .dueDate = localTime(2026, 11, 2),
             .priority = Priority::high,
             .createdAt = t0,
             .updatedAt = t0,
             .listId = "l-work",
             .tags = {"x"},
             .taskTime = "9:00"},
    });
}

} // namespace

// Qt Test runs the private slots as tests, apart from the _data ones, which only supply rows. No
// slot depends on an earlier one, so a single test can be run by itself.
class TestAgentTaskWriteTools : public QObject {
    Q_OBJECT

private slots:
    void registryHoldsTheTaskToolsInOrder() {
        Env env;
        const QList<AgentToolPtr> tools = buildTodoAgentTools(*env.c);
        QStringList names;
        QStringList levels;
        for (const auto& t : tools) {
            names << t->name();
            levels << toolPermissionLevelName(t->permissionLevel());
        }
        QCOMPARE(names, QStringList({"todolist_query_items", "todolist_query_lists", "todolist_create_list",
                                     "todolist_rename_list", "todolist_delete_list", "todolist_create_item",
                                     "todolist_update_item", "todolist_batch_update", "todolist_delete_item",
                                     "dashboard_query_stats"}));
        QCOMPARE(levels, QStringList({"readOnly", "readOnly", "idempotentWrite", "idempotentWrite",
                                      "destructiveWrite", "idempotentWrite", "idempotentWrite",
                                      "destructiveWrite", "idempotentWrite", "readOnly"}));
    }

    // The whole schema is compared as one string, so a changed word, space or key order in a
    // tool's schema has to be repeated here.
    void schemasAreExact_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("expected");
        // Adjacent literals are joined without a break, so the places where they are split mean
        // nothing, but a space at the end of a piece counts. A triple backslash before a quote
        // yields an escaped quote inside the JSON text.
        QTest::newRow("create_item")
            << "todolist_create_item"
            << "{\"type\":\"object\",\"properties\":{\"title\":{\"type\":\"string\",\"description\":"
               "\"待办事项的标题（必填，简明扼要）\"},"
               "\"listId\":{\"type\":\"string\",\"description\":\"可选：所属待办清单的 "
               "ID（若归入默认列表可不传或传 \\\"default\\\"）\"},"
               "\"listName\":{\"type\":\"string\",\"description\":"
               "\"可选：所属待办清单的名称（例如\\\"减肥计划\\\"或默认列表名称）。若为默认列表名称则归入默认"
               "列表；若自定义清单不存在将自动创建该清单并将任务归属于它！\"},"
               "\"description\":{\"type\":\"string\",\"description\":\"可选的任务备注/详细说明（与 note "
               "等价）\"},"
               "\"note\":{\"type\":\"string\",\"description\":\"可选的任务备注信息（与 description "
               "等价，用于为任务添加备注）\"},"
               "\"priority\":{\"type\":\"string\",\"enum\":[\"H\",\"M\",\"L\"],\"description\":\"优先级：H="
               "高, M=中, L=低（默认 L）\"},"
               "\"dueDate\":{\"type\":\"string\",\"description\":\"截止日期，格式 YYYY-MM-DD，如 "
               "2026-10-31\"},"
               "\"taskTime\":{\"type\":\"string\",\"description\":\"可选的任务具体时间或时间段，如 "
               "\\\"14:00\\\"、\\\"14:00-15:30\\\"、\\\"09:00 - 11:30\\\"、\\\"下午2点\\\" "
               "等。若未提供但标题中含有时间，将自动识别提取。\"},"
               "\"tags\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":\"标签列表，如 "
               "[\\\"运动\\\", \\\"健康\\\"]\"}},"
               "\"required\":[\"title\"]}";
        // Only id is required here. The other properties are optional because their absence means
        // "leave unchanged", while an empty value has a meaning of its own for several of them.
        QTest::newRow("update_item")
            << "todolist_update_item"
            << "{\"type\":\"object\",\"properties\":{\"id\":{\"type\":\"string\",\"description\":"
               "\"待办事项的唯一 ID（通过 todolist_query_items 获取；若未知 ID "
               "也可传入任务的精确标题进行匹配）\"},"
               "\"title\":{\"type\":\"string\",\"description\":\"新标题（可选）\"},"
               "\"description\":{\"type\":\"string\",\"description\":\"新任务备注/详细描述（可选，与 note "
               "等价；传空字符串 \\\"\\\" 则清空备注）\"},"
               "\"note\":{\"type\":\"string\",\"description\":\"新任务备注（可选，与 description "
               "等价；用于为任务添加或修改备注，传空字符串 \\\"\\\" 则清空备注）\"},"
               "\"appendNote\":{\"type\":\"boolean\",\"description\":\"可选：若为 true，则将本次传入的 "
               "note/description 追加到已有备注末尾，而不是覆盖原备注\"},"
               "\"isCompleted\":{\"type\":\"boolean\",\"description\":\"是否标记为已完成\"},"
               "\"priority\":{\"type\":\"string\",\"enum\":[\"H\",\"M\",\"L\"],\"description\":\"新优先级：H="
               "高, M=中, L=低\"},"
               "\"dueDate\":{\"type\":\"string\",\"description\":\"新截止日期，格式 "
               "YYYY-MM-DD，传空字符串则清除截止日期\"},"
               "\"taskTime\":{\"type\":\"string\",\"description\":\"新任务具体时间或时间段（如 "
               "\\\"14:00-15:30\\\" 或 \\\"10:00\\\"，传空字符串 \\\"\\\" 则清除时间）\"},"
               "\"listId\":{\"type\":\"string\",\"description\":\"新所属待办清单的 ID，若传空字符串或 "
               "\\\"default\\\" 则移出特定清单归入默认列表\"},"
               "\"listName\":{\"type\":\"string\",\"description\":"
               "\"新所属待办清单的名称（支持传入默认列表名称或\\\"默认列表\\\"以归入默认列表；若自定义清单不"
               "存在将自动创建）\"},"
               "\"tags\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":"
               "\"新标签列表（覆盖旧标签）\"}},"
               "\"required\":[\"id\"]}";
        QTest::newRow("batch_update")
            << "todolist_batch_update"
            << "{\"type\":\"object\",\"properties\":{\"ids\":{\"type\":\"array\",\"items\":{\"type\":"
               "\"string\"},\"description\":\"要批量更新的待办 id 列表（最多 20 条）\"},"
               "\"setCompleted\":{\"type\":\"boolean\",\"description\":"
               "\"若提供，则将这批任务的完成状态统一设置为此值\"},"
               "\"setPriority\":{\"type\":\"string\",\"enum\":[\"H\",\"M\",\"L\"],\"description\":"
               "\"若提供，则将这批任务的优先级统一设置\"},"
               "\"setNote\":{\"type\":\"string\",\"description\":"
               "\"若提供，则将这批任务的备注统一设置为此内容\"},"
               "\"addTags\":{\"type\":\"array\",\"items\":{\"type\":\"string\"},\"description\":"
               "\"若提供，则为这批任务追加这些标签（不覆盖现有标签）\"}},"
               "\"required\":[\"ids\"]}";
        QTest::newRow("delete_item") << "todolist_delete_item"
                                     << "{\"type\":\"object\",\"properties\":{\"id\":{\"type\":\"string\","
                                        "\"description\":\"要删除的待办 id\"}},\"required\":[\"id\"]}";
        // A tool without parameters still sends an empty object and an empty array. The two must
        // not turn into null or disappear.
        QTest::newRow("query_lists") << "todolist_query_lists"
                                     << "{\"type\":\"object\",\"properties\":{},\"required\":[]}";
        QTest::newRow("stats") << "dashboard_query_stats"
                               << "{\"type\":\"object\",\"properties\":{},\"required\":[]}";
        QTest::newRow("create_list")
            << "todolist_create_list"
            << "{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\":"
               "\"待办清单分类的名称（必填，例如\\\"减肥计划\\\"、\\\"期末复习\\\"）\"},"
               "\"colorHex\":{\"type\":\"string\",\"description\":\"可选的颜色十六进制色值，例如 "
               "\\\"#4CAF50\\\"\"}},\"required\":[\"name\"]}";
        QTest::newRow("rename_list")
            << "todolist_rename_list"
            << "{\"type\":\"object\",\"properties\":{\"listId\":{\"type\":\"string\",\"description\":"
               "\"要重命名的列表 ID（若重命名默认列表可传 \\\"default\\\"）\"},"
               "\"oldName\":{\"type\":\"string\",\"description\":\"原列表名称（若重命名默认列表可传 "
               "\\\"默认列表\\\" 或其当前名称）\"},"
               "\"newName\":{\"type\":\"string\",\"description\":\"新的列表名称（必填）\"}},\"required\":["
               "\"newName\"]}";
        // Neither property is marked as required, because either one is enough. The rule that at
        // least one must be present is enforced when the tool runs, and the list deletion test
        // checks its message.
        QTest::newRow("delete_list")
            << "todolist_delete_list"
            << "{\"type\":\"object\",\"properties\":{\"listId\":{\"type\":\"string\",\"description\":"
               "\"要删除的清单 ID（可通过 todolist_query_lists 获取）\"},"
               "\"name\":{\"type\":\"string\",\"description\":\"若未提供 "
               "listId，可通过清单分类名称匹配并删除\"}},\"required\":[]}";
    }
    void schemasAreExact() {
        QFETCH(QString, tool);
        QFETCH(QString, expected);
        Env env;
        for (const auto& t : buildTodoAgentTools(*env.c))
            if (t->name() == tool) {
                QCOMPARE(text(t->parametersSchema()), expected);
                return;
            }
        // Reached when no built tool bears the name in the row. Without this line a renamed tool
        // would skip the comparison and the row would pass.
        QFAIL("tool missing");
    }

    // ---- create ----

    void createTakesEveryField() {
        Env env;
        // This title equals the new one once the spaces around the latter are trimmed. The count
        // of 2 further down shows that create adds a second task and does not reuse the one with
        // the same title.
        env.setTodos({Todo{.id = "old", .title = "写周报"}});
        const ToolExecutionResult r = env.run<TodoCreateTool>(
            Json::parse(R"({"title":"  写周报 ","priority":"H","dueDate":"2026-10-31","tags":["工作"]})"));
        QVERIFY(r.success);
        QCOMPARE(env.todos().size(), 2);
        const QString id = str(r.data.at("created").at("id"));
        QVERIFY(id != "old");
        const Todo t = *env.todo(id);
        QCOMPARE(t.title, QStringLiteral("写周报"));
        QCOMPARE(t.priority, Priority::high);
        // A bare day is stored so that it reads as local midnight of that day: "2026-10-31"
        // becomes 2026-10-31 00:00.
        QCOMPARE(t.dueDate->toDateTime(), QDateTime(QDate(2026, 10, 31), QTime(0, 0)));
        QVERIFY(!t.listId.has_value());
        const QString created = text(r.data.at("created"));
        // The reply gives the day twice, as a short "due" and as a full "dueDate". Checking for
        // pieces leaves room for further fields in the reply, unlike the exact comparisons
        // elsewhere.
        for (const char* piece :
             {"\"pri\":\"H\"", "\"due\":\"2026-10-31\"", "\"dueDate\":\"2026-10-31T00:00:00\"",
              "\"tags\":[\"工作\"]", "\"listName\":\"岚栖·待做\""})
            QVERIFY2(created.contains(QString::fromUtf8(piece)), piece);
        QCOMPARE(str(r.data.at("message")), QStringLiteral("待办\"写周报\"创建成功（归属列表：岚栖·待做）"));
        // Only the id is needed in this token, since undoing a creation has no earlier values to
        // put back.
        QCOMPARE(*r.undoToken, "delete:" + id);

        // The undo removes the task from the store instead of flagging it as deleted. A flagged
        // task would still be counted, and the size would stay 2.
        QVERIFY(env.undo<TodoCreateTool>(*r.undoToken));
        QCOMPARE(env.todos().size(), 1);
        QCOMPARE(env.todos().first().id, QStringLiteral("old"));
        // A restore token belongs to another kind of undo. The create tool must refuse it by its
        // prefix, even though the id in it exists.
        QVERIFY(!env.undo<TodoCreateTool>("restore:old"));
    }

    // A day the model gives is a due day: the model and the person read that day in any zone; a
    // date with a time of day stays an instant.
    void aDayFromTheModelStaysThatDay_data() {
        QTest::addColumn<QByteArray>("zone");
        // Midnight of 2026-12-18 in Shanghai is 17:00 on the 17th in Berlin and 11:00 on the 17th
        // in New York. A due day kept as a plain instant would therefore show the wrong day in the
        // last two rows.
        for (const char* zone : {"Asia/Shanghai", "Europe/Berlin", "America/New_York"})
            QTest::newRow(zone) << QByteArray(zone);
    }
    void aDayFromTheModelStaysThatDay() {
        QFETCH(QByteArray, zone);
        Env env;
        QString id;
        {
            // The inner block ends the Shanghai scope before the scope for the row's zone begins,
            // so the task is created in one zone and read in another.
            const ZoneScope shanghai("Asia/Shanghai");
            const ToolExecutionResult r =
                env.run<TodoCreateTool>(Json::parse(R"({"title":"a","dueDate":"2026-12-18"})"));
            QVERIFY(r.success);
            id = str(r.data.at("created").at("id"));
        }
        const ZoneScope here(zone.constData());
        // Changes the title alone, so the due day in the reply is the stored one, read back in the
        // row's zone and not parsed anew.
        ToolExecutionResult r = env.run<TodoUpdateTool>(Json{{"id", id.toStdString()}, {"title", "b"}});
        QVERIFY(r.success);
        QCOMPARE(str(r.data.at("updated").at("due")), QStringLiteral("2026-12-18"));
        QCOMPARE(str(r.data.at("updated").at("dueDate")), QStringLiteral("2026-12-18T00:00:00"));
        // With a time of day the text is read as an instant in the current zone. The expected
        // value on the check below is built by localTime under the same zone, so both sides agree
        // in each row.
        r = env.run<TodoUpdateTool>(Json{{"id", id.toStdString()}, {"dueDate", "2026-12-19T14:05:00"}});
        QVERIFY(r.success);
        QCOMPARE(env.todo(id)->dueDate, std::optional(localTime(2026, 12, 19, 14, 5)));
        QCOMPARE(str(r.data.at("updated").at("dueDate")), QStringLiteral("2026-12-19T14:05:00"));
        // Goes back from an instant to a bare day, which shows that the earlier time of 14:05 does
        // not linger in the task.
        r = env.run<TodoUpdateTool>(Json{{"id", id.toStdString()}, {"dueDate", "2026-12-20"}});
        QVERIFY(r.success);
        QCOMPARE(str(r.data.at("updated").at("due")), QStringLiteral("2026-12-20"));
    }

    // The messages are compared word for word because they tell the model what to correct. A blank
    // title and an absent one must read the same.
    void createRefusesUnusableArguments_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank title") << R"({"title":"  "})"
                                     << "title 不能为空";
        QTest::newRow("no title") << R"({})"
                                  << "title 不能为空";
        QTest::newRow("day first") << R"({"title":"a","dueDate":"31/10/2026"})"
                                   << "dueDate 格式错误，请使用 YYYY-MM-DD 格式，例如 2026-10-31";
        // The shape is right but month 13 does not exist. The date must be refused and not rolled
        // over into January 2027.
        QTest::newRow("no such month") << R"({"title":"a","dueDate":"2026-13-01"})"
                                       << "dueDate 格式错误，请使用 YYYY-MM-DD 格式，例如 2026-10-31";
        QTest::newRow("unknown list id") << R"({"title":"a","listId":"nope"})"
                                         << "未找到指定的清单分类，请先调用 todolist_query_lists 查询确认";
        // The date has to be checked before the list is created. In the other order the refused
        // call would leave the new list behind, which the list count in the test would catch.
        QTest::newRow("bad date with new list")
            << R"({"title":"a","listName":"新清单","dueDate":"x"})"
            << "dueDate 格式错误，请使用 YYYY-MM-DD 格式，例如 2026-10-31";
    }
    void createRefusesUnusableArguments() {
        QFETCH(QString, args);
        QFETCH(QString, error);
        Env env;
        seed(env);
        // Taken after seeding, so the check at the end compares against the seeded lists,
        // including the deleted one.
        const int lists = env.lists().size();
        QCOMPARE(env.argumentError<TodoCreateTool>(Json::parse(args.toStdString())), error);
        // Four is the number of seeded tasks, with the deleted one included: a refused call must
        // not store anything.
        QCOMPARE(env.todos().size(), 4);
        QCOMPARE(env.lists().size(), lists);
    }

    // An empty taskTime or dueDate in a row means that the task must end up without one.
    void createPlacesAndTimesTheTask_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("listId"); // "" = default list, "*" = a list created by the call
        QTest::addColumn<QString>("listName");
        QTest::addColumn<QString>("taskTime");
        QTest::addColumn<QString>("dueDate");
        QTest::newRow("empty due") << R"({"title":"a","dueDate":""})"
                                   << ""
                                   << "岚栖·待做"
                                   << ""
                                   << "";
        QTest::newRow("date-time due") << R"({"title":"a","dueDate":"2026-11-01T14:05:00"})"
                                       << ""
                                       << "岚栖·待做"
                                       << ""
                                       << "2026-11-01T14:05:00";
        // This text is a general alias for the default list, not its current name. It must not
        // lead to a new list called 默认清单.
        QTest::newRow("default alias") << R"({"title":"a","listName":"默认清单"})"
                                       << ""
                                       << "岚栖·待做"
                                       << ""
                                       << "";
        QTest::newRow("existing list other case") << R"({"title":"a","listName":"工作"})"
                                                  << "l-work"
                                                  << "工作"
                                                  << ""
                                                  << "";
        // A list name that points to a custom list wins over the id "default", so the task lands
        // in l-work.
        QTest::newRow("id default, name custom") << R"({"title":"a","listId":"default","listName":"工作"})"
                                                 << "l-work"
                                                 << "工作"
                                                 << ""
                                                 << "";
        // Spaces around a list id are trimmed before the lookup.
        QTest::newRow("list by id") << R"({"title":"a","listId":" l-work "})"
                                    << "l-work"
                                    << "工作"
                                    << ""
                                    << "";
        // A lookup by id finds a list that is flagged as deleted, and the task is stored with that
        // id.
        QTest::newRow("deleted list by id") << R"({"title":"a","listId":"l-gone"})"
                                            << "l-gone"
                                            << "旧"
                                            << ""
                                            << "";
        // No list has this name yet, so the call creates one. The "*" tells the test to take the
        // id from the store, as it is not known beforehand.
        QTest::newRow("new list") << R"({"title":"a","listName":"读书"})"
                                  << "*"
                                  << "读书"
                                  << ""
                                  << "";
        // Without a taskTime argument the time is picked out of the title: "开会 9:30" gives "9:30",
        // with no zero put in front.
        QTest::newRow("time from title") << R"({"title":"开会 9:30"})"
                                         << ""
                                         << "岚栖·待做"
                                         << "9:30"
                                         << "";
        // An explicit time wins over the one in the title and is stored as written, so 下午2点 is not
        // converted to a clock time.
        QTest::newRow("time kept as given") << R"({"title":"开会 9:30","taskTime":"下午2点"})"
                                            << ""
                                            << "岚栖·待做"
                                            << "下午2点"
                                            << "";
        // timeRange is accepted although the schema offers only taskTime, and the value is
        // trimmed.
        QTest::newRow("time alias") << R"({"title":"a","timeRange":" 10:00-11:00 "})"
                                    << ""
                                    << "岚栖·待做"
                                    << "10:00-11:00"
                                    << "";
    }
    void createPlacesAndTimesTheTask() {
        QFETCH(QString, args);
        QFETCH(QString, listId);
        QFETCH(QString, listName);
        QFETCH(QString, taskTime);
        QFETCH(QString, dueDate);
        Env env;
        seed(env);
        const ToolExecutionResult r = env.run<TodoCreateTool>(Json::parse(args.toStdString()));
        QVERIFY(r.success);
        const Json& view = r.data.at("created");
        // A copy made before the undo further down removes the task, so the remaining checks can
        // still read its fields.
        const Todo t = *env.todo(str(view.at("id")));
        // An absent list id and an empty one both mean the default list, so either is accepted
        // here.
        if (listId.isEmpty()) {
            QVERIFY(!t.listId || t.listId->isEmpty());
        } else if (listId == "*") {
            // Two seeded lists, one of them deleted, plus the new one make 3. Reading the new list
            // with last() relies on it being appended at the end.
            QCOMPARE(env.lists().size(), 3);
            QCOMPARE(env.lists().last().name, listName);
            QCOMPARE(*t.listId, env.lists().last().id);
            // Undoing the task keeps the list it brought.
            QVERIFY(env.undo<TodoCreateTool>(*r.undoToken));
            QCOMPARE(env.lists().size(), 3);
        } else {
            QCOMPARE(*t.listId, listId);
        }
        QCOMPARE(str(view.at("listName")), listName);
        QCOMPARE(t.taskTime.value_or(QString()), taskTime);
        // The reply leaves the key out when there is no due date, and at() would throw on it. The
        // absent key is therefore mapped to the empty text used in the table.
        QCOMPARE(view.contains("dueDate") ? str(view.at("dueDate")) : QString(), dueDate);
    }

    // Values of the wrong type are refused and not converted: 5 does not become the title "5", and
    // "x" does not become a list with one tag. Nothing may be stored in either case.
    void createChecksTypes() {
        Env env;
        QVERIFY(env.typeError<TodoCreateTool>(Json::parse(R"({"title":"a","tags":"x"})")));
        QVERIFY(env.typeError<TodoCreateTool>(Json::parse(R"({"title":5})")));
        QVERIFY(env.todos().isEmpty());
    }

    // ---- update ----

    void updateFindsTheTarget_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // An exact id is matched first and reaches a deleted task as well, in contrast to the last
        // row, where a title does not.
        QTest::newRow("exact id, deleted task") << "c"
                                                << "c";
        QTest::newRow("exact title beats earlier partial") << "周报汇总"
                                                           << "b";
        // Both "a" and "b" contain this text. The one that comes first in the store is taken, so
        // the order in seed() matters here.
        QTest::newRow("partial title: first non-deleted") << "周报"
                                                          << "a";
        QTest::newRow("case and spaces") << "  读书 "
                                         << "d";
        // The empty expectation selects the not-found branch in the test.
        QTest::newRow("deleted task not found by title") << "买菜"
                                                         << "";
    }
    void updateFindsTheTarget() {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        Env env;
        seed(env);
        const Json args{{"id", target.toStdString()}, {"isCompleted", true}};
        if (expected.isEmpty()) {
            // The message quotes the target after trimming, so the expected text has to trim it
            // too.
            QCOMPARE(env.argumentError<TodoUpdateTool>(args),
                     QStringLiteral("未找到 id 为 \"%1\" 的待办事项，请先调用 todolist_query_items 确认 id")
                         .arg(target.trimmed()));
            return;
        }
        const ToolExecutionResult r = env.run<TodoUpdateTool>(args);
        QCOMPARE(str(r.data.at("updated").at("id")), expected);
        QVERIFY(env.todo(expected)->isCompleted);
        QCOMPARE(str(r.data.at("message")), QStringLiteral("待办更新成功"));
        // "targetTitle" stands in for a missing id.
        QVERIFY(env.run<TodoUpdateTool>(Json{{"targetTitle", target.toStdString()}}).success);
    }

    void updateChangesFields_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The addition is trimmed and put on a line of its own: "原备注" and " 补充 " give "原备注", a
        // line break and "补充".
        QTest::newRow("append note") << "a"
                                     << R"({"note":" 补充 ","appendNote":true})"
                                     << "desc"
                                     << "原备注\n补充";
        // Without an earlier note there is nothing to separate, so no line break may come first.
        QTest::newRow("append onto none") << "b"
                                          << R"({"note":"补充","appendNote":true})"
                                          << "desc"
                                          << "补充";
        // remark is accepted as another name for the note, and without appendNote the old text is
        // replaced.
        QTest::newRow("replace note") << "a"
                                      << R"({"remark":"新"})"
                                      << "desc"
                                      << "新";
        QTest::newRow("empty note clears") << "a"
                                           << R"({"note":""})"
                                           << "desc"
                                           << "<none>";
        // Whether the key is present is what counts. A null clears the note, while leaving the key
        // out would keep it.
        QTest::newRow("null note clears") << "a"
                                          << R"({"description":null})"
                                          << "desc"
                                          << "<none>";
        // A present null sets the priority to low. Together with the next row, where the key is
        // absent and high stays, this fixes the difference between null and absent.
        QTest::newRow("null priority is low") << "d"
                                              << R"({"priority":null})"
                                              << "pri"
                                              << "low";
        QTest::newRow("absent priority unchanged") << "d"
                                                   << R"({"title":"t"})"
                                                   << "pri"
                                                   << "high";
        // Whole words are understood besides the H, M and L that the schema lists.
        QTest::newRow("priority word") << "a"
                                       << R"({"priority":"medium"})"
                                       << "pri"
                                       << "medium";
        QTest::newRow("empty list id: default") << "d"
                                                << R"({"listId":""})"
                                                << "list"
                                                << "<none>";
        // A null name moves the task to the default list, just as an empty list id does in the row
        // above.
        QTest::newRow("null list name: default") << "d"
                                                 << R"({"listName":null})"
                                                 << "list"
                                                 << "<none>";
        QTest::newRow("list by name") << "a"
                                      << R"({"listName":"工作"})"
                                      << "list"
                                      << "l-work";
        QTest::newRow("empty due clears") << "d"
                                          << R"({"dueDate":""})"
                                          << "due"
                                          << "<none>";
        QTest::newRow("new due") << "a"
                                 << R"({"dueDate":"2026-12-01"})"
                                 << "due"
                                 << "2026-12-01T00:00:00";
        // A time made of spaces counts as empty after trimming and therefore clears the field.
        QTest::newRow("time cleared") << "d"
                                      << R"({"taskTime":" "})"
                                      << "time"
                                      << "<none>";
        QTest::newRow("time alias") << "a"
                                    << R"({"time":" 8:00 "})"
                                    << "time"
                                    << "8:00";
        // Update stores the title with its spaces, whereas create trims it. This row fixes that
        // difference.
        QTest::newRow("title untrimmed") << "a"
                                         << R"({"title":" 新标题 "})"
                                         << "title"
                                         << " 新标题 ";
        // The seeded tag "x" must be gone, since tags given to update replace the old ones. The
        // batch tool adds to them instead.
        QTest::newRow("tags replaced") << "d"
                                       << R"({"tags":["p","q"]})"
                                       << "tags"
                                       << "p,q";
    }
    void updateChangesFields() {
        QFETCH(QString, id);
        QFETCH(QString, args);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        Env env;
        seed(env);
        Json a = Json::parse(args.toStdString());
        // The id is put in here, so that the rows hold nothing but the arguments under test.
        a["id"] = id.toStdString();
        QVERIFY(env.run<TodoUpdateTool>(a).success);
        const Todo t = *env.todo(id);
        QString actual;
        // One of these branches fills the text to compare. A misspelt field name leaves it empty,
        // and as no row expects an empty text, the comparison then fails.
        if (field == "desc") actual = t.description.value_or("<none>");
        if (field == "pri")
            actual = t.priority == Priority::high     ? "high"
                     : t.priority == Priority::medium ? "medium"
                                                      : "low";
        // As in the create test, an empty list id counts as the default list, the same as an
        // absent one.
        if (field == "list") actual = t.listId && !t.listId->isEmpty() ? *t.listId : "<none>";
        if (field == "due") actual = t.dueDate ? _formatDateTimeForModel(t.dueDate->toDateTime()) : "<none>";
        if (field == "time") actual = t.taskTime.value_or("<none>");
        if (field == "title") actual = t.title;
        if (field == "tags") actual = t.tags.join(',');
        QCOMPARE(actual, expected);
    }

    void updateRefusesWhatItCannotDo_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("error");
        // The first two rows also carry a valid new title. If the tool wrote the title before
        // checking the rest, the task would be left half changed.
        QTest::newRow("unknown list") << R"({"id":"a","title":"x","listId":"nope"})"
                                      << "未找到指定的清单分类，请先调用 todolist_query_lists 查询确认";
        QTest::newRow("bad date") << R"({"id":"a","title":"x","dueDate":"x"})"
                                  << "dueDate 格式错误，请使用 YYYY-MM-DD 格式，例如 2026-10-31";
        QTest::newRow("blank id") << R"({"id":"  "})"
                                  << "id 为必填字段";
    }
    void updateRefusesWhatItCannotDo() {
        QFETCH(QString, args);
        QFETCH(QString, error);
        Env env;
        seed(env);
        // The encoded list covers every task with its fields, so a partial change shows up without
        // naming the field.
        const std::string before = Todo::encodeList(env.todos());
        QCOMPARE(env.argumentError<TodoUpdateTool>(Json::parse(args.toStdString())), error);
        QCOMPARE(Todo::encodeList(env.todos()), before);
    }

    void updateThenUndoRestoresEveryField() {
        Env env;
        seed(env);
        const Todo before = *env.todo("d");
        // The clock is moved on so that a time stamped during the update or the undo differs from
        // the seeded one of 2026-01-01. The undo has to bring back the old stamp as well.
        env.c->read(clockProvider).setFixed(QDateTime(QDate(2026, 11, 5), QTime(10, 0)));
        // Changes or clears many fields of "d" at once, so the comparison after the undo fails if
        // the token left one of them out.
        const ToolExecutionResult r = env.run<TodoUpdateTool>(Json::parse(
            R"({"id":"d","title":"新: 标题 100%","note":"n","isCompleted":true,"priority":"L","dueDate":"",
                "taskTime":"","listName":"默认列表","tags":[]})"));
        QVERIFY(r.success);
        QVERIFY(env.todo("d")->toJson() != before.toJson());
        // The token carries the id and the earlier state of the task, because the store no longer
        // has the old values.
        QVERIFY(r.undoToken->startsWith("restore:d:"));
        // "restore:d:" is 10 characters long, and what follows is the saved state. Its own colons,
        // such as the one in the time 9:00, must be escaped, or splitting the token at colons
        // would cut the state apart.
        QVERIFY(!r.undoToken->mid(10).contains(u':'));
        QVERIFY(env.undo<TodoUpdateTool>(*r.undoToken));
        QCOMPARE(env.todo("d")->toJson(), before.toJson());
        // This is the form the delete tool uses. Without a saved state there is nothing to write
        // back, so update refuses it.
        QVERIFY(!env.undo<TodoUpdateTool>("restore:d"));
        // %7B decodes to an opening brace, so the state is broken JSON. The rollback must answer
        // false and not let a parse error escape.
        QVERIFY(!env.undo<TodoUpdateTool>("restore:d:%7Bbroken"));
        QVERIFY(!env.undo<TodoUpdateTool>("delete:d"));
    }

    // ---- batch and delete ----

    void batchChangesOnlyTheTasksFound() {
        Env env;
        seed(env);
        // The unknown id is skipped and does not fail the call, which gives a count of 2 for three
        // ids. setDescription is accepted here although the schema names setNote.
        const ToolExecutionResult r = env.run<TodoBatchUpdateTool>(Json::parse(
            R"({"ids":["a","missing","d"],"setCompleted":true,"setPriority":"M","setDescription":"",
                "addTags":["n","n","x"]})"));
        QVERIFY(r.success);
        // A batch hands out no undo token, unlike an update of a single task.
        QVERIFY(!r.undoToken);
        QVERIFY(r.data.at("updatedCount") == 2);
        QCOMPARE(str(r.data.at("message")), QStringLiteral("已批量更新 2 条待办"));
        // Additions are compared with the tags the task already had, not with one another. "a" had
        // none and gets n, n, x, while "d" had x, so that one is skipped and both n are appended.
        QCOMPARE(env.todo("a")->tags, QStringList({"n", "n", "x"}));
        QCOMPARE(env.todo("d")->tags, QStringList({"x", "n", "n"}));
        for (const char* id : {"a", "d"}) {
            QVERIFY(env.todo(id)->isCompleted);
            QCOMPARE(env.todo(id)->priority, Priority::medium);
            // In a batch an empty note is stored as an empty text. The single update clears the
            // field instead, so the two must not be treated as equal.
            QCOMPARE(env.todo(id)->description, std::optional<QString>(QString()));
        }
        QVERIFY(!env.todo("b")->isCompleted);
        QCOMPARE(env.argumentError<TodoBatchUpdateTool>(Json::parse(R"({"ids":[]})")),
                 QStringLiteral("ids 不能为空"));
        // Unknown ids are an error only when none of the given ids matches a task.
        QCOMPARE(env.argumentError<TodoBatchUpdateTool>(Json::parse(R"({"ids":["zz"]})")),
                 QStringLiteral("未找到任何匹配的待办事项，请确认 id 是否正确"));
        QVERIFY(env.typeError<TodoBatchUpdateTool>(Json::parse(R"({"ids":"a"})")));
    }

    void deleteAndUndo() {
        Env env;
        seed(env);
        const ToolExecutionResult r = env.run<TodoDeleteTool>(Json{{"id", "a"}});
        // Compares the complete result, including the place of undoToken beside data and not
        // inside it.
        QCOMPARE(
            text(r.toJson()),
            QStringLiteral("{\"success\":true,\"data\":{\"deletedId\":\"a\",\"title\":\"写周报\",\"message\":"
                           "\"待办\\\"写周报\\\"已移入回收站\"},\"undoToken\":\"restore:a\"}"));
        // The task stays in the store with a flag, which is why the id alone is enough to undo the
        // deletion.
        QVERIFY(env.todo("a")->isDeleted);
        // A deleted task does not count as a valid target, so deleting it twice is refused and not
        // reported as a success.
        QCOMPARE(env.argumentError<TodoDeleteTool>(Json{{"id", "a"}}),
                 QStringLiteral("未找到 id 为 \"a\" 的有效待办事项"));
        QCOMPARE(env.argumentError<TodoDeleteTool>(Json{{"id", ""}}), QStringLiteral("id 不能为空"));
        QVERIFY(env.undo<TodoDeleteTool>("restore:a"));
        QVERIFY(!env.todo("a")->isDeleted);
        QVERIFY(!env.undo<TodoDeleteTool>("delete:a"));
    }

    // ---- lists ----

    void queryListsCountsOpenAndCompletedTasks() {
        Env env;
        // With no list in the store the total is already 1, because the default list is part of
        // the answer although the list store does not hold it.
        Json data = env.run<TodoListQueryTool>(Json::object()).data;
        QVERIFY(data.at("total") == 1);
        seed(env);
        // Gives l-work a colour, so the output shows that colorHex appears for a list that has one
        // and is left out for the default list.
        env.setLists({TodoListModel{.id = "l-work", .name = "工作", .colorHex = "#4CAF50"},
                      TodoListModel{.id = "l-gone", .name = "旧", .isDeleted = true}});
        data = env.run<TodoListQueryTool>(Json::object()).data;
        // Tasks "a" and "b" have no list and make up the default count of 2, "d" gives l-work 1,
        // and the deleted "c" is not counted. The deleted list is missing from both the entries
        // and the total.
        QCOMPARE(
            text(data),
            QStringLiteral("{\"total\":2,\"defaultListId\":\"default\",\"defaultListName\":\"岚栖·待做\","
                           "\"lists\":[{\"id\":\"default\",\"name\":\"岚栖·待做\",\"isDefault\":true,"
                           "\"taskCount\":2},{\"id\":\"l-work\",\"name\":\"工作\",\"isDefault\":false,"
                           "\"taskCount\":1,\"colorHex\":\"#4CAF50\"}],\"message\":\"共查询到 2 "
                           "个待办清单（默认列表名称为\\\"岚栖·待做\\\"，包含 2 条任务）\"}"));
    }

    // "WORK" matches the stored "work" regardless of case, and the message quotes the name as it
    // was given. "Inbox" means the default list even with a Chinese interface.
    void createListOnlyWhenNew_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("message");
        QTest::newRow("other case") << "WORK" << false << "清单\"WORK\"已存在，无需重复创建";
        QTest::newRow("inbox") << "Inbox" << false << "\"岚栖·待做\"为系统默认列表，已存在，无需重复创建";
        QTest::newRow("default alias")
            << "默认清单" << false << "\"岚栖·待做\"为系统默认列表，已存在，无需重复创建";
        QTest::newRow("new") << " 读书 " << true << "清单\"读书\"创建成功";
    }
    void createListOnlyWhenNew() {
        QFETCH(QString, name);
        QFETCH(bool, created);
        QFETCH(QString, message);
        Env env;
        env.setLists({TodoListModel{.id = "l-work", .name = "work"}});
        const ToolExecutionResult r = env.run<TodoListCreateTool>(Json{{"name", name.toStdString()}});
        // A list that already exists is still a success, so the model need not treat it as an
        // error. The created flag tells the two outcomes apart.
        QVERIFY(r.success);
        QCOMPARE(r.data.at("created").get<bool>(), created);
        QCOMPARE(str(r.data.at("message")), message);
        QCOMPARE(env.lists().size(), created ? 2 : 1);
        // Nothing was created, so there must be no token. Otherwise an undo could delete a list
        // that was there before the call.
        QCOMPARE(r.undoToken.has_value(), created);
        if (!created) return;
        QCOMPARE(env.lists().last().name, QStringLiteral("读书"));
        QCOMPARE(*r.undoToken, "delete_list:" + env.lists().last().id);
        // The undo takes the list out of the store altogether: the count falls back to 1, where a
        // flagged list would keep it at 2.
        QVERIFY(env.undo<TodoListCreateTool>(*r.undoToken));
        QCOMPARE(env.lists().size(), 1);
    }

    void renameDefaultListAndUndo() {
        Env env;
        // With neither an id nor an old name, the rename applies to the default list.
        const ToolExecutionResult r = env.run<TodoListRenameTool>(Json{{"newName", "收件箱"}});
        QCOMPARE(text(r.data),
                 QStringLiteral("{\"listId\":\"default\",\"oldName\":\"岚栖·待做\",\"newName\":\"收件箱\","
                                "\"isDefault\":true,\"message\":\"默认列表\\\"岚栖·待做\\\"已重命名为"
                                "\\\"收件箱\\\"\"}"));
        // The old name is stored as percent-encoded UTF-8, for example %C2%B7 for the middle dot,
        // so the token stays plain ASCII and the name cannot bring in a colon.
        QCOMPARE(*r.undoToken, QStringLiteral("rename_default:%E5%B2%9A%E6%A0%96%C2%B7%E5%BE%85%E5%81%9A"));
        // The default list is not in the list store, so its current name is read through the
        // resolver.
        QCOMPARE(resolveDefaultListName(AgentRefReader::from(*env.c)), QStringLiteral("收件箱"));
        QVERIFY(env.undo<TodoListRenameTool>(*r.undoToken));
        QCOMPARE(resolveDefaultListName(AgentRefReader::from(*env.c)), QStringLiteral("岚栖·待做"));
    }

    void renameTargets_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("renamed"); // list id, "default", or "" for the not-found error
        QTest::newRow("by id") << R"({"listId":"l-work","newName":"x"})"
                               << "l-work";
        // Old names are matched without regard to case. The colon in the name is there for the
        // token check in the test.
        QTest::newRow("by old name, other case") << R"({"oldName":"WORK:1","newName":"x"})"
                                                 << "l-work";
        QTest::newRow("unknown old name") << R"({"oldName":"nope","newName":"x"})"
                                          << "";
        // An unknown id must not fall back to the default list, or a wrong id would rename the
        // wrong list.
        QTest::newRow("unknown id") << R"({"listId":"nope","newName":"x"})"
                                    << "";
        // When the id leads nowhere, the old name is still tried, and here it names the default
        // list.
        QTest::newRow("unknown id, default old name")
            << R"({"listId":"nope","oldName":"默认列表","newName":"x"})"
            << "default";
        // The id "default" decides by itself, so the unknown old name beside it is not an error.
        QTest::newRow("default id") << R"({"listId":"default","oldName":"nope","newName":"x"})"
                                    << "default";
        // An id made of spaces counts as not given, which again leaves the default list as the
        // target.
        QTest::newRow("blank id") << R"({"listId":" ","newName":"x"})"
                                  << "default";
        QTest::newRow("default old name") << R"({"oldName":"岚栖·待做","newName":"x"})"
                                          << "default";
    }
    void renameTargets() {
        QFETCH(QString, args);
        QFETCH(QString, renamed);
        Env env;
        env.setLists({TodoListModel{.id = "l-work", .name = "work:1"}});
        const AgentRefReader reader = AgentRefReader::from(*env.c);
        if (renamed.isEmpty()) {
            QCOMPARE(env.argumentError<TodoListRenameTool>(Json::parse(args.toStdString())),
                     QStringLiteral("未找到要重命名的列表，请先通过 todolist_query_lists 确认列表名称或 ID"));
            // After a refusal both candidates must keep their names, the custom list as well as
            // the default one.
            QCOMPARE(env.lists().first().name, QStringLiteral("work:1"));
            QCOMPARE(resolveDefaultListName(reader), QStringLiteral("岚栖·待做"));
            return;
        }
        const ToolExecutionResult r = env.run<TodoListRenameTool>(Json::parse(args.toStdString()));
        QCOMPARE(str(r.data.at("listId")), renamed);
        if (renamed == "default") {
            QCOMPARE(resolveDefaultListName(reader), QStringLiteral("x"));
            return;
        }
        QCOMPARE(env.lists().first().name, QStringLiteral("x"));
        QCOMPARE(str(r.data.at("message")), QStringLiteral("清单\"work:1\"已重命名为\"x\""));
        // The colon inside the old name is written as %3A. The token then splits into the kind,
        // the list id and the name, and the undo below gets "work:1" back whole.
        QCOMPARE(*r.undoToken, QStringLiteral("rename_custom:l-work:work%3A1"));
        QVERIFY(env.undo<TodoListRenameTool>(*r.undoToken));
        QCOMPARE(env.lists().first().name, QStringLiteral("work:1"));
        // A token without the old name is refused, since there is nothing to rename the list back
        // to.
        QVERIFY(!env.undo<TodoListRenameTool>("rename_custom:l-work"));
    }

    void deleteListFlagsItsTasksAndResetsTheView() {
        Env env;
        env.setLists(
            {TodoListModel{.id = "l-work", .name = "工作"}, TodoListModel{.id = "l-2", .name = "b"}});
        // One open and one already deleted task in the list, plus a task in another list that must
        // stay as it is.
        env.setTodos({Todo{.id = "open", .title = "o", .listId = "l-work"},
                      Todo{.id = "binned", .title = "b", .isDeleted = true, .listId = "l-work"},
                      Todo{.id = "other", .title = "x", .listId = "l-2"}});
        // The view shows the list that is about to go. Both values are set to something other than
        // the result expected after the deletion, so that the reset can be seen.
        env.c->read(activeListIdProvider).set(QStringLiteral("l-work"));
        env.c->read(viewFilterProvider).set(ViewFilter::all);
        const auto tool = std::make_shared<TodoListDeleteTool>(AgentRefReader::from(*env.c));
        QCOMPARE(tool->permissionLevel(), ToolPermissionLevel::destructiveWrite);
        const ToolExecutionResult r = env.run<TodoListDeleteTool>(Json{{"name", " 工作 "}});
        QCOMPARE(str(r.data.at("message")), QStringLiteral("清单\"工作\"已删除"));
        QCOMPARE(*r.undoToken, QStringLiteral("restore_list:l-work"));
        // The list is flagged and keeps its place in the store, so first() still finds it here and
        // after the undo.
        QVERIFY(env.lists().first().isDeleted);
        QVERIFY(env.todo("open")->isDeleted);
        QVERIFY(!env.todo("other")->isDeleted);
        // A deleted list must not stay selected. The selection is emptied and the filter is moved
        // away from the value set above.
        QCOMPARE(env.c->read(activeListIdProvider).state(), std::nullopt);
        QCOMPARE(env.c->read(viewFilterProvider).state(), ViewFilter::kalmoVessa);

        QVERIFY(env.undo<TodoListDeleteTool>(*r.undoToken));
        QVERIFY(!env.lists().first().isDeleted);
        QVERIFY(!env.todo("open")->isDeleted);
        // The token holds just the list id and does not record which tasks were deleted earlier.
        // The undo therefore brings back this one too, although it was deleted before the list
        // was.
        QVERIFY(!env.todo("binned")->isDeleted);

        // The default list is refused with an ordinary result whose success is false, while an
        // unknown name or missing arguments raise an argument error.
        const ToolExecutionResult refused = env.run<TodoListDeleteTool>(Json{{"listId", "default"}});
        QCOMPARE(
            text(refused.toJson()),
            QStringLiteral("{\"success\":false,\"error\":\"\\\"岚栖·待做\\\" 是系统默认列表，不可被删除\"}"));
        QCOMPARE(env.argumentError<TodoListDeleteTool>(Json{{"name", "nope"}}),
                 QStringLiteral("未找到指定的清单分类，请先调用 todolist_query_lists 查询确认"));
        QCOMPARE(env.argumentError<TodoListDeleteTool>(Json::object()),
                 QStringLiteral("必须提供 listId 或 name 之一"));
        QCOMPARE(env.lists().size(), 2);
        QVERIFY(!env.lists().first().isDeleted);
    }

    // ---- statistics ----

    void statistics() {
        Env env;
        Json data = env.run<DashboardQueryStatsTool>(Json::object()).data;
        // With no tasks the rate must be a plain 0.0 and not the outcome of dividing by zero.
        QCOMPARE(text(data.at("completionRate")), QStringLiteral("0.0"));
        QVERIFY(str(data.at("message")).contains(QStringLiteral("完成率 0.0%")));
        env.setLists({TodoListModel{.id = "l", .name = "n"},
                      TodoListModel{.id = "g", .name = "g", .isDeleted = true}});
        // The deleted fourth task is left out, so 2 of 3 are completed: 2/3 is rounded to 0.667 in
        // the data and shown as 66.7% in the message.
        env.setTodos({Todo{.id = "1", .title = "a", .priority = Priority::high},
                      Todo{.id = "2", .title = "b", .isCompleted = true, .priority = Priority::high},
                      Todo{.id = "3", .title = "c", .isCompleted = true},
                      Todo{.id = "4", .title = "d", .isDeleted = true, .priority = Priority::medium}});
        data = env.run<DashboardQueryStatsTool>(Json::object()).data;
        // The priority breakdown counts open tasks: of the two with high priority one is
        // completed, which leaves 1. The list count leaves out the deleted list and the default
        // list.
        QCOMPARE(text(data),
                 QStringLiteral(
                     "{\"totalTodos\":3,\"completedTodos\":2,\"activeTodos\":1,\"completionRate\":0.667,"
                     "\"priorityBreakdown\":{\"high\":1,\"medium\":0,\"low\":0},\"markdownNotesCount\":0,"
                     "\"todoListsCount\":1,\"defaultListName\":\"岚栖·待做\",\"message\":\"统计概览："
                     "默认列表为「岚栖·待做」，总待办 3 条，已完成 2 条（完成率 66.7%），进行中 1 "
                     "条，知识库笔记 0 篇\"}"));
        env.setTodos({Todo{.id = "1", .title = "a", .isCompleted = true}});
        data = env.run<DashboardQueryStatsTool>(Json::object()).data;
        // A full rate keeps its decimal in the text, "1.0" and not "1".
        QCOMPARE(text(data.at("completionRate")), QStringLiteral("1.0"));
    }

    // ---- a whole turn ----

    void turnThroughTheChatClientCreatesAndUndoes() {
        Env env;
        LocalHttpServer server;
        QVERIFY(server.start());
        // The arguments travel as a string of JSON inside the reply. This allows a reply that is
        // valid as a whole to carry arguments that cannot be parsed.
        const auto toolCall = [](const char* id, const char* name, const std::string& args) {
            const Json message{
                {"role", "assistant"},
                {"content", nullptr},
                {"tool_calls", Json::array({Json{{"id", id},
                                                 {"type", "function"},
                                                 {"function", {{"name", name}, {"arguments", args}}}}})}};
            return LocalHttpServer::Response{
                .body = QByteArray::fromStdString(
                    Json{{"choices", Json::array({Json{{"message", message}}})}}.dump())};
        };
        // One reply is used for each request of the turn. The second carries arguments cut off
        // after a comma, the third is the corrected call, and the fourth has no tool call and so
        // ends the turn.
        server.queueResponses(
            {toolCall("c1", "todolist_create_list", R"({"name":"读书"})"),
             toolCall("c2", "todolist_create_item", R"({"title":"读书",)"),
             toolCall("c3", "todolist_create_item", R"({"title":"读《三体》","listName":"读书"})"),
             LocalHttpServer::Response{.body = "{\"choices\":[{\"message\":{\"role\":\"assistant\","
                                               "\"content\":\"已创建。\"}}]}"}});
        AIService service;
        const AIConfig config = localConfig(server, "k");
        const ToolRegistry registry = env.c->read(toolRegistryProvider).value();
        AgentOrchestrator orchestrator(registry);
        // The captures live in the lambda object and not in the coroutine, so llmCall and service
        // must outlive the turn. Both are locals here, and waitForTask does not return until the
        // turn is over.
        const auto llmCall = [&service, config](Json messages, Json schemas) -> QCoro::Task<LlmResponse> {
            auto request = service.completeChatWithTools(config, std::move(messages), std::move(schemas));
            const AgentLlmResponse reply = co_await request;
            co_return LlmResponse::fromAgentResponse(reply);
        };
        QList<AgentActionStep> steps;
        std::shared_ptr<AgentUndoRecord> undo;
        int undoCalls = 0;
        // Blocks until the final reply, which makes it sound for the callbacks to capture the
        // local variables by reference.
        const QString reply = waitForTask(orchestrator.run(
            true, llmCall, Json::array({Json{{"role", "system"}, {"content", "sys"}}}),
            [&](const AgentActionStep& s) { steps << s; }, {}, {}, QStringLiteral("建一个读书清单并加一本书"),
            [&](std::shared_ptr<AgentUndoRecord> r) {
                undo = std::move(r);
                ++undoCalls;
            }));
        QCOMPARE(reply, QStringLiteral("已创建。"));
        // The undo record is handed over once for the whole turn, not once for each tool call.
        QCOMPARE(undoCalls, 1);
        // One entry for the list and one for the task. The call with broken arguments changed
        // nothing and adds no entry.
        QCOMPARE(undo->entries().size(), 2);
        QCOMPARE(env.todos().size(), 1);
        QCOMPARE(env.todos().first().title, QStringLiteral("读《三体》"));
        QCOMPARE(env.lists().size(), 1);
        // The task names the list created earlier in the same turn. It must join that list and not
        // bring a second one of the same name.
        QCOMPARE(*env.todos().first().listId, env.lists().first().id);
        // The broken arguments went back as a validation error without a task.
        const Json third = Json::parse(server.requests()[2].body.toStdString()).at("messages").back();
        QVERIFY(third.at("content").get<std::string>().find("validation_error") != std::string::npos);

        // Both entries are undone, and the stores are as empty as they were before the turn.
        QCOMPARE(waitForTask(undo->rollbackAll()).undone, 2);
        QVERIFY(env.todos().isEmpty());
        QVERIFY(env.lists().isEmpty());
    }
};

// Starts the tests with a core application and without a GUI, so no display is needed. The include
// after it supplies the meta-object code that Q_OBJECT requires for a class defined in a source
// file.
QTEST_GUILESS_MAIN(TestAgentTaskWriteTools)
#include "tst_agent_task_write_tools.moc"
