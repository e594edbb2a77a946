// The agent tool contract, the tool registry and the task query tool.

#include "core/plugin_system.h"
#include "core/slot_manager.h"
#include "models/todo.h"
#include "models/todo_list_model.h"
#include "platform/clock.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/todo_agent_tools.h"
#include "services/agent/tool_registry.h"
#include "support/agent_fakes.h"
#include "support/task_store_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Month and day count from 1, and the QDateTime is built in the local time zone. Due dates made
// here therefore fall on local calendar days, the same basis as the fixed clock in AgentStoreEnv.
Timestamp localTime(int y, int m, int d, int h = 0, int min = 0) {
    return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min)));
}

/// A plugin that offers the given tools.
class ToolPlugin : public KalmoPlugin, public AgentCapablePlugin {
public:
    // The factory is stored, not its result, so the plugin itself holds no tools.
    ToolPlugin(QString id, std::function<QList<AgentToolPtr>()> make)
        : m_id(std::move(id)), m_make(std::move(make)) {}
    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QString icon() const override { return "extension"; }
    QList<KalmoSlot> allowedSlots() const override { return {KalmoSlot::inspector}; }
    KalmoSlot defaultSlot() const override { return KalmoSlot::inspector; }
    QWidget* build(ProviderContainer&, QWidget*) const override { return nullptr; }
    bool isCore() const override { return false; }
    // Runs the factory on every call. With a factory that uses make_shared, each call hands out
    // new instances, and the rebuild test needs this to tell two registries apart by pointer.
    QList<std::shared_ptr<AdvancedAgentTool>> agentTools() const override { return m_make(); }

private:
    QString m_id;
    std::function<QList<AgentToolPtr>()> m_make;
};

// Keeps the order of the input, because the registry tests compare whole lists and so check
// position as well as membership.
QStringList namesOf(const QList<AgentToolPtr>& tools) {
    QStringList out;
    for (const auto& t : tools)
        out << t->name();
    return out;
}

// Reads with at(), so a result without "items", or an item without an "id", throws instead of
// passing for an empty answer.
QStringList idsOf(const Json& data) {
    QStringList out;
    for (const auto& item : data.at("items"))
        out << QString::fromStdString(item.at("id").get<std::string>());
    return out;
}

/// A container with a Chinese interface, an encrypted store in a sandbox and a fixed clock.
struct AgentStoreEnv {
    // Members are built in declaration order and destroyed in reverse. The sandbox must stay above
    // the container so that it exists before any store opens and is still there while the
    // container shuts down.
    SecureStorageSandbox box;
    TestContainer c;
    AgentStoreEnv() {
        c->read(localeProvider).setLocale("zh");
        // 31 October 2026 is the day t1 is due in seedFilterStore, while t7 is due on 1 November.
        // Changing this date changes what the "today" filter is expected to return.
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 10, 31), QTime(9, 30)));
    }
    // Blocks until the import task has finished, so a query made straight afterwards sees the
    // tasks.
    void setTodos(QList<Todo> todos) { waitForTask(c->read(todoProvider).importTodos(std::move(todos))); }
    void setLists(QList<TodoListModel> lists) {
        waitForTask(c->read(todoListProvider).importLists(std::move(lists)));
    }
    // Builds a new tool and reader for each call, so nothing is carried over between queries. A
    // result marked as failed becomes an exception, which keeps callers from reading data out of
    // it.
    Json query(const Json& args) {
        TodoQueryTool tool(AgentRefReader::from(*c));
        const ToolExecutionResult r = waitForTask(tool.execute(args));
        if (!r.success) throw std::runtime_error("query failed");
        return r.data;
    }
};

/// The shared store of the filter rows.
void seedFilterStore(AgentStoreEnv& env) {
    const Timestamp t0 = localTime(2026, 1, 1, 8);
    // Three kinds of list: an ordinary one, one whose name "inbox" is also an alias of the default
    // list, and a deleted one. The second shows whether a custom list or the alias wins.
    env.setLists({
        TodoListModel{.id = "l1", .name = "工作", .createdAt = t0},
        TodoListModel{.id = "l-inbox", .name = "inbox", .createdAt = localTime(2026, 1, 2)},
        TodoListModel{.id = "l-del", .name = "旧清单", .isDeleted = true, .createdAt = localTime(2026, 1, 3)},
    });
    // The tasks differ mainly in listId: left unset (t1, t8), "default" (t2), empty (t3), a live
    // list (t4, t5), a deleted list (t6) and an id no list has (t7). The tag of t8 ends in a
    // space, which sets it apart from the tag of t1. The rows of queryFilters_data depend on these
    // values, so a new task here may belong in several expected lists.
    env.setTodos({
        Todo{.id = "t1",
             .title = "Write report",
             .dueDate = localTime(2026, 10, 31),
             .priority = Priority::high,
             .createdAt = t0,
             .tags = {"work"}},
        Todo{.id = "t2", .title = "done one", .isCompleted = true, .createdAt = t0, .listId = "default"},
        Todo{.id = "t3", .title = "gone", .isDeleted = true, .createdAt = t0, .listId = ""},
        Todo{.id = "t4", .title = "work item", .createdAt = t0, .listId = "l1"},
        Todo{.id = "t5", .title = "inbox item", .createdAt = t0, .listId = "l-inbox"},
        Todo{.id = "t6", .title = "old list item", .createdAt = t0, .listId = "l-del"},
        Todo{.id = "t7",
             .title = "stray",
             .dueDate = localTime(2026, 11, 1, 10),
             .createdAt = t0,
             .listId = "unknown-id"},
        Todo{.id = "t8", .title = "tagged", .description = "see Report", .createdAt = t0, .tags = {"work "}},
    });
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// "_data", running it once per row. Rename both together, and keep each QFETCH name and type equal
// to its addColumn. The class has no fields: every test builds its own registry or environment, so
// the order of tests does not matter.
class TestAgentTools : public QObject {
    Q_OBJECT

private slots:
    // The outcome picks between "data" and "error", while "undoToken" appears whenever it is set,
    // on failure too. The expected values are whole texts, so they also fix the order of the keys.
    void resultJsonHoldsOnlyTheFieldsOfItsOutcome_data() {
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("success") << true << false << R"({"success":true,"data":{"a":1}})";
        QTest::newRow("success with token")
            << true << true << R"({"success":true,"data":{"a":1},"undoToken":"k:1"})";
        QTest::newRow("failure") << false << false << R"({"success":false,"error":"坏了"})";
        QTest::newRow("failure with token")
            << false << true << R"({"success":false,"error":"坏了","undoToken":"k:1"})";
    }
    void resultJsonHoldsOnlyTheFieldsOfItsOutcome() {
        QFETCH(bool, success);
        QFETCH(bool, withToken);
        QFETCH(QString, expected);
        // Both fields are filled whatever the outcome: only the flag decides what is shown.
        ToolExecutionResult r;
        r.success = success;
        r.data = Json{{"a", 1}};
        r.error = QStringLiteral("坏了");
        if (withToken) r.undoToken = QStringLiteral("k:1");
        QCOMPARE(r.toString(), expected);
    }

    void argumentReaderChecksTypes_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // value as JSON text, "none", or "type error"
        QTest::newRow("integer") << R"({"v":50})"
                                 << "integer"
                                 << "50";
        // The JSON parser stores 50.0 as a floating-point value, and integer() goes by the stored
        // type. It refuses the value even though it is whole.
        QTest::newRow("integer as decimal") << R"({"v":50.0})"
                                            << "integer"
                                            << "type error";
        QTest::newRow("integer as text") << R"({"v":"50"})"
                                         << "integer"
                                         << "type error";
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. It must be
        // refused, not wrapped to -1.
        QTest::newRow("integer too large") << R"({"v":18446744073709551615})"
                                           << "integer"
                                           << "type error";
        QTest::newRow("number") << R"({"v":2.5})"
                                << "number"
                                << "2.5";
        // The opposite direction is allowed: number() takes an integer and widens it, and the dump
        // of the resulting floating-point 3 reads "3.0".
        QTest::newRow("number from integer") << R"({"v":3})"
                                             << "number"
                                             << "3.0";
        QTest::newRow("text") << R"({"v":"x"})"
                              << "text"
                              << R"("x")";
        QTest::newRow("text as number") << R"({"v":1})"
                                        << "text"
                                        << "type error";
        // An explicit null reads the same as an absent key: no value and no error.
        QTest::newRow("null text") << R"({"v":null})"
                                   << "text"
                                   << "none";
        QTest::newRow("absent text") << R"({})"
                                     << "text"
                                     << "none";
        // A false value must stay distinct from no value, so this row expects "false" and not
        // "none".
        QTest::newRow("boolean") << R"({"v":false})"
                                 << "boolean"
                                 << "false";
        QTest::newRow("boolean as text") << R"({"v":"true"})"
                                         << "boolean"
                                         << "type error";
        QTest::newRow("list") << R"({"v":[1,"a"]})"
                              << "list"
                              << R"([1,"a"])";
        QTest::newRow("list as object") << R"({"v":{}})"
                                        << "list"
                                        << "type error";
    }
    void argumentReaderChecksTypes() {
        QFETCH(QString, args);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const Json json = Json::parse(args.toStdString());
        const ToolArguments a(json);
        QString got;
        // Every outcome is reduced to one text so that a single column can hold it. Only
        // ToolArgumentTypeError is caught here; another exception leaves the function and fails
        // the test.
        try {
            if (kind == "integer") {
                const auto v = a.integer("v");
                got = v ? QString::number(*v) : "none";
            } else if (kind == "number") {
                const auto v = a.number("v");
                got = v ? QString::fromStdString(Json(*v).dump()) : "none";
            } else if (kind == "text") {
                const auto v = a.text("v");
                // Dumping as JSON puts quotes around the text, so an argument whose content is the
                // word none could not be mistaken for the "none" marker.
                got = v ? QString::fromStdString(Json(v->toStdString()).dump()) : "none";
            } else if (kind == "boolean") {
                const auto v = a.boolean("v");
                got = v ? QString(*v ? "true" : "false") : "none";
            } else {
                // Any kind not named above is read as a list, so a misspelled kind in the table
                // ends up here without a warning.
                const auto v = a.list("v");
                got = v ? QString::fromStdString(v->dump()) : "none";
            }
        } catch (const ToolArgumentTypeError&) {
            got = "type error";
        }
        QCOMPARE(got, expected);
    }

    void requiredTextAndPresence() {
        const Json json = Json::parse(R"({"title":"  ","note":null})");
        const ToolArguments a(json);
        // has() asks whether the key is there, not whether it holds a value: "note" is null and
        // still counts as present, although text() would read a null as none.
        QVERIFY(a.has("note"));
        QVERIFY(!a.has("other"));
        // Written out by hand because the message is checked as well as the type. The title is two
        // spaces, so this also shows that text made of blanks counts as empty. The message starts
        // with the name of the argument.
        try {
            a.requireText("title");
            QFAIL("a blank title must be an argument error");
        } catch (const ToolArgumentError& e) {
            QCOMPARE(e.message(), QStringLiteral("title 不能为空"));
        }
        // A missing argument gives the same kind of error as a blank one, whereas a value of the
        // wrong type, such as the number 5 below, gives a type error.
        QVERIFY_THROWS_EXCEPTION(ToolArgumentError, a.requireText("missing"));
        QVERIFY_THROWS_EXCEPTION(ToolArgumentTypeError,
                                 ToolArguments(Json{{"title", 5}}).requireText("title"));
    }

    void baseRollbackUndoesNothing() {
        FakeTool tool("todolist_x");
        AdvancedAgentTool& base = tool;
        // The qualified name turns off virtual dispatch, so the base class version runs even if
        // FakeTool overrides rollback. False means that nothing was undone.
        QVERIFY(!waitForTask(base.AdvancedAgentTool::rollback("any:token")));
    }

    void queryToolSchemaIsExact() {
        AgentStoreEnv env;
        TodoQueryTool tool(AgentRefReader::from(*env.c));
        // Adjacent literals join into one text without line breaks. Each \\\" in the source yields
        // \" in the JSON, a quote inside a description. The order of keys, the wording and the
        // enum values are all compared, so any edit to the schema has to be repeated here.
        const QString expected = QStringLiteral(
            "{\"type\":\"function\",\"function\":{\"name\":\"todolist_query_items\",\"description\":"
            "\"查询待办事项列表（含每条任务的完整属性：标题、备注说明 note/desc、所属列表名称、完成状态 "
            "done、是否已删除 isDeleted、优先级 pri、截止日期 due/dueDate、任务时间段 taskTime、标签 "
            "tags、创建时间 createdAt、最后更新时间 "
            "updatedAt）。支持按所属列表（默认列表或自定义清单）、完成状态、优先级、标签、关键词等多维度筛选"
            "，并同时返回系统默认列表的当前名称。\",\"parameters\":{\"type\":\"object\",\"properties\":{"
            "\"filter\":{\"type\":\"string\",\"enum\":[\"all\",\"active\",\"completed\",\"deleted\","
            "\"today\",\"scheduled\",\"high_priority\"],\"description\":\"筛选范围：all=全部, active=未完成, "
            "completed=已完成, deleted=回收站, today=今天到期, scheduled=有截止日期, "
            "high_priority=高优先级\"},\"listId\":{\"type\":\"string\",\"description\":\"按所属列表/清单 ID "
            "过滤（传 \\\"default\\\" "
            "表示查询默认列表中的任务）\"},\"listName\":{\"type\":\"string\",\"description\":\"按所属列表/"
            "清单名称过滤（支持传入默认列表名称、\\\"默认列表\\\"、\\\"默认清单\\\"，或自定义清单名称）\"},"
            "\"tag\":{\"type\":\"string\",\"description\":\"按标签过滤（精确匹配标签名称）\"},\"keyword\":{"
            "\"type\":\"string\",\"description\":\"按关键词搜索任务标题或任务备注（模糊匹配）\"},\"limit\":{"
            "\"type\":\"integer\",\"description\":\"返回最大条数（默认 50，最大 "
            "200）\"}},\"required\":[]}}}");
        QCOMPARE(QString::fromStdString(agentJsonText(tool.toOpenAISchema())), expected);
        // The query only reads, and its permission level has to say so.
        QCOMPARE(tool.permissionLevel(), ToolPermissionLevel::readOnly);
    }

    // ---- registry ----

    void registryOffersEverythingUpToThirty() {
        ToolRegistry registry;
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            // The number is padded to two digits, so 0 gives fake_tool_00 and 29 gives
            // fake_tool_29.
            names << QStringLiteral("fake_tool_%1").arg(i, 2, 10, QChar('0'));
            registry.registerTool(std::make_shared<FakeTool>(names.last()));
        }
        // With exactly 30 tools the ranking is not applied: the text names fake_tool_29, yet that
        // tool stays last and the registration order is unchanged.
        QCOMPARE(namesOf(registry.matchRelevantTools("fake_tool_29 only")), names);
        QVERIFY(ToolRegistry().matchRelevantTools("x").isEmpty());
    }

    void registryRanksBeyondThirty_data() {
        QTest::addColumn<QString>("userText");
        QTest::addColumn<QStringList>("expectedOthers");
        // Registered: two core tools (in reverse of the core order), then 29 others. With 31
        // tools, 28 places are left for the others.
        QStringList inOrder;
        // The names run from other_00 to other_28, which is 29 tools for 28 places, so each row
        // leaves out exactly one of them.
        for (int i = 0; i < 29; ++i)
            inOrder << QStringLiteral("other_%1").arg(i, 2, 10, QChar('0'));
        // Without a match the last one registered drops out: mid(0, 28) ends at other_27, and
        // other_28 is missing.
        QTest::newRow("one character keeps registration order") << "x" << inOrder.mid(0, 28);
        QTest::newRow("empty text keeps registration order") << "" << inOrder.mid(0, 28);
        // "天气" is in the description of other_28 only; "，" splits the pieces.
        QStringList weatherFirst = QStringList{"other_28"} + inOrder.mid(0, 27);
        QTest::newRow("keyword lifts a tool") << "查询天气，谢谢" << weatherFirst;
        // "Weather-Report" lower-cases and splits at the hyphen into "weather" and "report", plus
        // their two-letter pieces: "report" gives other_27 more hits than "weather" gives other_28.
        QTest::newRow("latin keywords")
            << "Weather-Report" << QStringList{"other_27", "other_28"} + inOrder.mid(0, 26);
    }
    void registryRanksBeyondThirty() {
        QFETCH(QString, userText);
        QFETCH(QStringList, expectedOthers);
        ToolRegistry registry;
        // query_lists is registered before query_items, but the result is expected the other way
        // round. The core tools thus follow an order of their own, independent of registration.
        registry.registerTool(std::make_shared<FakeTool>("todolist_query_lists"));
        registry.registerTool(std::make_shared<FakeTool>("todolist_query_items"));
        for (int i = 0; i < 29; ++i) {
            const QString name = QStringLiteral("other_%1").arg(i, 2, 10, QChar('0'));
            QString description = QStringLiteral("普通工具");
            // Only the last two tools get a description with words to match. They would normally
            // sit at the end or drop out, so any lift is plain to see.
            if (i == 28) description = QStringLiteral("查看天气 weather");
            if (i == 27) description = QStringLiteral("生成报告 report");
            registry.registerTool(
                std::make_shared<FakeTool>(name, ToolPermissionLevel::readOnly, description));
        }
        // 2 + 29 = 31 is the smallest size at which the limit of 30 takes effect.
        QCOMPARE(registry.size(), 31);
        const QStringList got = namesOf(registry.matchRelevantTools(userText));
        QCOMPARE(got.size(), 30);
        // The core tools hold the first two places whatever the text is, even when it matches
        // neither of them.
        QCOMPARE(got.mid(0, 2), (QStringList{"todolist_query_items", "todolist_query_lists"}));
        QCOMPARE(got.mid(2), expectedOthers);
    }

    void pluginToolReplacesBuiltInInPlaceAndChangesRebuild() {
        AgentStoreEnv env;
        // The reference is to the provider's value holder, so each later value() call gives the
        // current registry. The registries themselves are copied into before, after and rebuilt,
        // and later changes do not reach those copies.
        auto& registryValue = env.c->read(toolRegistryProvider);
        const ToolRegistry before = registryValue.value();
        const QStringList builtIn = namesOf(before.tools());
        QCOMPARE(builtIn.first(), QStringLiteral("todolist_query_items"));
        // A replacement carries the same name, so the name alone cannot show which tool is
        // registered. The dynamic type can.
        QVERIFY(dynamic_cast<TodoQueryTool*>(before.getTool("todolist_query_items").get()));

        // The factory makes new tools on each call and lists plugin_extra first, followed by a
        // tool that reuses the name of a built-in one.
        auto plugin = std::make_shared<ToolPlugin>("store.agent_tools", [] {
            return QList<AgentToolPtr>{std::make_shared<FakeTool>("plugin_extra"),
                                       std::make_shared<FakeTool>("todolist_query_items")};
        });
        env.c->read(slotManagerProvider).installPlugins({plugin});
        const ToolRegistry after = registryValue.value();
        // The tool with the known name takes over the place of the built-in one, and the new name
        // is appended. The order in which the plugin listed them has no effect on that place.
        QCOMPARE(namesOf(after.tools()), builtIn + QStringList{"plugin_extra"});
        QVERIFY(dynamic_cast<FakeTool*>(after.getTool("todolist_query_items").get()));

        // Any change of the slot manager gives new tool instances.
        env.c->read(slotManagerProvider).togglePlugin("store.agent_tools", false);
        const ToolRegistry rebuilt = registryValue.value();
        // The names are the same after togglePlugin with false, plugin_extra included. What has
        // changed is the instances.
        QCOMPARE(namesOf(rebuilt.tools()), namesOf(after.tools()));
        // The two registries both still hold their tools, so an old address cannot have been
        // reused for a new tool and unequal pointers do prove a new instance.
        QVERIFY(rebuilt.getTool("plugin_extra") != after.getTool("plugin_extra"));
        QVERIFY(rebuilt.getTool("todolist_query_items") != after.getTool("todolist_query_items"));
    }

    // ---- shared routines ----

    void defaultListReferences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<bool>("expected");
        // For this row isNull makes the test pass nullopt and the text is ignored. An absent
        // reference does not mean the default list, but a blank one in the next row does.
        QTest::newRow("null") << "" << true << false;
        QTest::newRow("blank") << "   " << false << true;
        // The current name matches after the blanks around it are dropped.
        QTest::newRow("current name") << " 岚栖·待做 " << false << true;
        QTest::newRow("alias default") << "Default" << false << true;
        QTest::newRow("alias with space") << "DEFAULT LIST" << false << true;
        QTest::newRow("alias chinese") << "默认清单" << false << true;
        QTest::newRow("alias inbox") << "Inbox" << false << true;
        // Separators are ignored: "KalmoVessa-Tasks" and "KalmoVessa Tasks" both reduce to
        // "kalmovessatasks".
        QTest::newRow("stock name spelled with hyphen") << "KalmoVessa-Tasks" << false << true;
        QTest::newRow("brand split by a dot") << "Kalmo.Vessa" << false << true;
        // The name itself is written with a middle dot and this row with a bullet. Both characters
        // are dropped before comparing.
        QTest::newRow("name with bullet") << "岚栖•待做" << false << true;
        QTest::newRow("custom name") << "工作" << false << false;
        // The whole text has to match; merely starting with an alias is not enough.
        QTest::newRow("near alias") << "defaults" << false << false;
    }
    void defaultListReferences() {
        QFETCH(QString, text);
        QFETCH(bool, isNull);
        QFETCH(bool, expected);
        AgentStoreEnv env;
        const auto reader = AgentRefReader::from(*env.c);
        QCOMPARE(isDefaultListReference(isNull ? std::nullopt : std::optional<QString>(text), reader),
                 expected);
    }

    void routines() {
        // The result is lower case, with spaces, dots, hyphens, underscores and the wide space
        // U+3000 removed anywhere in the text, not just at the ends. Two names are thus equal when
        // only their letters agree.
        QCOMPARE(_normalizeListName(" KalmoVessa Tasks "), QStringLiteral("kalmovessatasks"));
        QCOMPARE(_normalizeListName("a·b•c.d-e_f\u3000g"), QStringLiteral("abcdefg"));
        // No value and an unknown word such as "urgent" both fall back to low, and case is
        // ignored. A misspelled priority is therefore not reported as an error.
        QCOMPARE(_strToPriority(std::nullopt), Priority::low);
        QCOMPARE(_strToPriority(QStringLiteral("h")), Priority::high);
        QCOMPARE(_strToPriority(QStringLiteral("High")), Priority::high);
        QCOMPARE(_strToPriority(QStringLiteral("medium")), Priority::medium);
        QCOMPARE(_strToPriority(QStringLiteral("LOW")), Priority::low);
        QCOMPARE(_strToPriority(QStringLiteral("urgent")), Priority::low);
        // The year is padded to four digits, and the 890 milliseconds are cut off, not rounded up
        // to 08.
        QCOMPARE(_formatDateTimeForModel(QDateTime(QDate(987, 3, 4), QTime(5, 6, 7, 890))),
                 QStringLiteral("0987-03-04T05:06:07"));
        // Full case mapping: the sharp s upper-cases to two letters.
        QCOMPARE(QStringLiteral("straße").toUpper(), QStringLiteral("STRASSE"));
    }

    // ---- task query ----

    void queryFilters_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("filter");
        const QStringList open{"t1", "t4", "t5", "t6", "t7", "t8"};
        const QStringList notDeleted{"t1", "t2", "t4", "t5", "t6", "t7", "t8"};
        QTest::newRow("no arguments: open tasks") << "{}" << open << "active";
        QTest::newRow("all never deleted") << R"({"filter":"all"})" << notDeleted << "all";
        // An unknown filter selects like "all", but the result repeats the word that was given,
        // here "someday".
        QTest::newRow("unknown filter as all") << R"({"filter":"someday"})" << notDeleted << "someday";
        // This is the one filter that shows t3; even "all" leaves deleted tasks out.
        QTest::newRow("deleted only") << R"({"filter":"deleted"})" << QStringList{"t3"} << "deleted";
        QTest::newRow("completed") << R"({"filter":"completed"})" << QStringList{"t2"} << "completed";
        // t1 is due at midnight, nine and a half hours before the fixed clock, and still counts
        // because only the dates are compared.
        QTest::newRow("today by local date") << R"({"filter":"today"})" << QStringList{"t1"} << "today";
        QTest::newRow("scheduled") << R"({"filter":"scheduled"})" << QStringList{"t1", "t7"} << "scheduled";
        QTest::newRow("high priority")
            << R"({"filter":"high_priority"})" << QStringList{"t1"} << "high_priority";
        // t1 and t8 set no listId and still belong to the default list. t7, with an id no list
        // has, is not selected, although its view shows the name of the default list.
        QTest::newRow("listId default")
            << R"({"filter":"all","listId":"default"})" << QStringList{"t1", "t2", "t8"} << "all";
        QTest::newRow("listId 默认列表")
            << R"({"filter":"all","listId":"默认列表"})" << QStringList{"t1", "t2", "t8"} << "all";
        // The custom list has the name "inbox" but the id "l-inbox", so the text matches no id and
        // is then read as an alias of the default list.
        QTest::newRow("listId Inbox, no such id")
            << R"({"filter":"all","listId":"Inbox"})" << QStringList{"t1", "t2", "t8"} << "all";
        QTest::newRow("listId of a list")
            << R"({"filter":"all","listId":" l1 "})" << QStringList{"t4"} << "all";
        // The id is compared with the one stored in the task, so t7 is found even though no such
        // list exists.
        QTest::newRow("listId matching nothing")
            << R"({"filter":"all","listId":"unknown-id"})" << QStringList{"t7"} << "all";
        QTest::newRow("blank listId uses listName")
            << R"({"filter":"all","listId":"  ","listName":"工作"})" << QStringList{"t4"} << "all";
        QTest::newRow("listId wins over listName")
            << R"({"filter":"all","listId":"l1","listName":"inbox"})" << QStringList{"t4"} << "all";
        // A name that leads to no list switches the list filter off, so the caller gets all tasks
        // and not an empty result.
        QTest::newRow("unknown listName: no list filter")
            << R"({"filter":"all","listName":"nosuch"})" << notDeleted << "all";
        // Here a custom list comes before the alias, and case is ignored. The same word given as
        // listId in the row above selects the default list.
        QTest::newRow("listName of a custom inbox")
            << R"({"filter":"all","listName":"INBOX"})" << QStringList{"t5"} << "all";
        QTest::newRow("listName default name")
            << R"({"filter":"all","listName":"岚栖·待做"})" << QStringList{"t1", "t2", "t8"} << "all";
        // A deleted list cannot be found by name, so this behaves like an unknown name. t6 is
        // returned only because nothing is filtered.
        QTest::newRow("listName of a deleted list")
            << R"({"filter":"all","listName":"旧清单"})" << notDeleted << "all";
        QTest::newRow("tag exact, no trimming") << R"({"tag":"work"})" << QStringList{"t1"} << "active";
        QTest::newRow("tag with the space") << R"({"tag":"work "})" << QStringList{"t8"} << "active";
        // t1 matches by its title "Write report" and t8 by its description "see Report", so case
        // does not matter.
        QTest::newRow("keyword in title or note")
            << R"({"keyword":"Report"})" << QStringList{"t1", "t8"} << "active";
        QTest::newRow("filters combine")
            << R"({"filter":"all","listId":"default","keyword":"DONE"})" << QStringList{"t2"} << "all";
        QTest::newRow("listId default, open only")
            << R"({"listId":"default"})" << QStringList{"t1", "t8"} << "active";
    }
    void queryFilters() {
        QFETCH(QString, args);
        QFETCH(QStringList, expected);
        QFETCH(QString, filter);
        AgentStoreEnv env;
        seedFilterStore(env);
        const Json data = env.query(Json::parse(args.toStdString()));
        QCOMPARE(idsOf(data), expected);
        // The store holds fewer tasks than the default limit of 50, so nothing is cut and total
        // and count must agree.
        QCOMPARE(data.at("total").get<int>(), expected.size());
        QCOMPARE(data.at("count").get<int>(), expected.size());
        QCOMPARE(QString::fromStdString(data.at("filter").get<std::string>()), filter);
        QCOMPARE(
            QString::fromStdString(data.at("message").get<std::string>()),
            QStringLiteral("共查询到 %1 条待办事项（当前默认列表名称：\"岚栖·待做\"）").arg(expected.size()));
    }

    void queryLimits_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<int>("expected");
        // Numbers out of range are moved to the nearest bound, 1 or 200, and are not reported as
        // errors: 0 and -5 give 1, 500 gives 200.
        QTest::newRow("default 50") << "{}" << 50;
        QTest::newRow("zero gives one") << R"({"limit":0})" << 1;
        QTest::newRow("negative gives one") << R"({"limit":-5})" << 1;
        QTest::newRow("capped at 200") << R"({"limit":500})" << 200;
        QTest::newRow("within range") << R"({"limit":7})" << 7;
    }
    void queryLimits() {
        QFETCH(QString, args);
        QFETCH(int, expected);
        AgentStoreEnv env;
        QList<Todo> todos;
        // There must be more tasks than the cap of 200, or the row asking for 500 could not tell
        // the cap from an exhausted store.
        for (int i = 0; i < 250; ++i) {
            Todo t{.id = QString::number(i), .title = QStringLiteral("task %1").arg(i)};
            todos.append(t);
        }
        env.setTodos(todos);
        const QStringList ids = idsOf(env.query(Json::parse(args.toStdString())));
        QCOMPARE(ids.size(), expected);
        QCOMPARE(ids.first(), QStringLiteral("0")); // store order
    }

    void queryWrongTypesAreTypeErrors_data() {
        QTest::addColumn<QString>("args");
        // Unlike a limit that is out of range, a value of the wrong type is refused and never
        // converted, not even the whole number 50.0.
        QTest::newRow("limit decimal") << R"({"limit":50.0})";
        QTest::newRow("limit text") << R"({"limit":"50"})";
        QTest::newRow("filter number") << R"({"filter":1})";
        QTest::newRow("listId list") << R"({"listId":["a"]})";
        QTest::newRow("keyword bool") << R"({"keyword":true})";
    }
    void queryWrongTypesAreTypeErrors() {
        QFETCH(QString, args);
        AgentStoreEnv env;
        TodoQueryTool tool(AgentRefReader::from(*env.c));
        // The exception has to come out through waitForTask; a result with success set to false
        // would not satisfy this check.
        QVERIFY_THROWS_EXCEPTION(ToolArgumentTypeError,
                                 waitForTask(tool.execute(Json::parse(args.toStdString()))));
    }

    void taskViewIsExact() {
        AgentStoreEnv env;
        seedFilterStore(env);
        Todo full{.id = "v1",
                  .title = "Plan",
                  .description = "备注",
                  .isCompleted = true,
                  .dueDate = localTime(2026, 10, 31),
                  .priority = Priority::medium,
                  .createdAt = localTime(2026, 1, 2, 3, 4),
                  .updatedAt = localTime(2026, 5, 6, 17, 8),
                  .listId = "l1",
                  .tags = {"a", "b"},
                  .taskTime = "14:00-15:30"};
        const auto reader = AgentRefReader::from(*env.c);
        // Some values appear under two keys: the description as "desc" and "note", the time span
        // as "taskTime" and "time". "due" is the bare date and "dueDate" includes the time.
        // Comparing the dumped text also fixes the order of the keys.
        QCOMPARE(
            QString::fromStdString(_toModelView(full, reader).dump()),
            QStringLiteral(
                R"({"id":"v1","title":"Plan","desc":"备注","note":"备注","done":true,"isDeleted":false,"pri":"M","due":"2026-10-31","dueDate":"2026-10-31T00:00:00","taskTime":"14:00-15:30","time":"14:00-15:30","tags":["a","b"],"listId":"l1","listName":"工作","createdAt":"2026-01-02T03:04:00","updatedAt":"2026-05-06T17:08:00"})"));
        // Without a value, the keys for description, due date, time span and tags are left out,
        // not written as null. An empty title and an empty listId stay. The empty listId shows the
        // default list's name, and updatedAt shows the creation time.
        Todo bare{.id = "v2", .title = "", .createdAt = localTime(2026, 1, 2), .listId = ""};
        QCOMPARE(
            QString::fromStdString(_toModelView(bare, reader).dump()),
            QStringLiteral(
                R"({"id":"v2","title":"","done":false,"isDeleted":false,"pri":"L","listId":"","listName":"岚栖·待做","createdAt":"2026-01-02T00:00:00","updatedAt":"2026-01-02T00:00:00"})"));
    }

    void listNamesFollowListsAndTheDefaultName() {
        AgentStoreEnv env;
        seedFilterStore(env);
        // Gives an empty text when the id is not among the items, so a task missing from the
        // result fails the comparison.
        const auto listNameOf = [](const Json& data, const char* id) {
            for (const auto& item : data.at("items"))
                if (item.at("id") == id)
                    return QString::fromStdString(item.at("listName").get<std::string>());
            return QString();
        };
        // A braced list of pairs that each start with a text becomes a JSON object, here
        // {"filter":"all"}.
        Json data = env.query(Json{{"filter", "all"}});
        QCOMPARE(listNameOf(data, "t6"), QStringLiteral("旧清单"));    // a deleted list still names its tasks
        QCOMPARE(listNameOf(data, "t7"), QStringLiteral("岚栖·待做")); // an unknown id is the default list
        QCOMPARE(listNameOf(data, "t2"), QStringLiteral("岚栖·待做"));

        // Only the name changes and no task is written again. The tasks below must show the new
        // name because it is looked up at query time.
        env.c->read(defaultListNameProvider).setName(QStringLiteral("我的收件箱"));
        data = env.query(Json{{"filter", "all"}});
        QCOMPARE(QString::fromStdString(data.at("defaultListName").get<std::string>()),
                 QStringLiteral("我的收件箱"));
        QCOMPARE(listNameOf(data, "t1"), QStringLiteral("我的收件箱"));
        QCOMPARE(listNameOf(data, "t2"), QStringLiteral("我的收件箱"));
        QCOMPARE(listNameOf(data, "t7"), QStringLiteral("我的收件箱"));
        // The new name now designates the default list; the stock aliases still do.
        QCOMPARE(idsOf(env.query(Json{{"filter", "all"}, {"listName", "我的收件箱"}})),
                 (QStringList{"t1", "t2", "t8"}));
        // The stock name goes on working after the rename, even when passed as listId, where it
        // matches no id and is then read as a reference to the default list.
        QCOMPARE(idsOf(env.query(Json{{"filter", "all"}, {"listId", "岚栖·待做"}})),
                 (QStringList{"t1", "t2", "t8"}));
    }
};

// Runs the tests on a core application without a GUI, so they must not create widgets. The include
// below is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentTools)
#include "tst_agent_tools.moc"
