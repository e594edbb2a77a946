// Agent tools whose stores fail: the failure is the tool's result in the conversation, and an undo
// that fails says why.

#include "platform/clock.h"
#include "providers/locale_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/agent_orchestrator.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/agent/todo_agent_tools.h"
#include "services/agent/todo_list_tools.h"
#include "services/agent/todo_write_tools.h"
#include "support/agent_fakes.h"
#include "support/task_store_env.h"

#include <QDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

// Picks the provider that Env::breakStore overrides. It is also a column type in the data table
// below, so each row can name the store it breaks.
enum class FailingStore { tasks, lists, notes };

// One isolated app state per test. Members are destroyed in reverse order, so the container c goes
// away before the storage sandbox box that was set up ahead of it.
struct Env {
    SecureStorageSandbox box;
    TestContainer c;
    Env() {
        // The expected error texts in this file are the Chinese ones, so the locale has to be set
        // before a tool builds a message.
        c->read(localeProvider).setLocale("zh");
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 10, 31), QTime(9, 30)));
    }
    /// The store cannot be made: every read of it throws.
    void breakStore(FailingStore store) {
        // Each override replaces a provider's factory with one that throws instead of returning a
        // notifier. The lambdas spell out their return type because a body that only throws would
        // otherwise be deduced as returning void.
        switch (store) {
        case FailingStore::tasks:
            c->overrideWith(todoProvider, [](Ref&) -> std::unique_ptr<TodoNotifier> {
                throw std::runtime_error("disk gone");
            });
            break;
        case FailingStore::lists:
            c->overrideWith(todoListProvider, [](Ref&) -> std::unique_ptr<TodoListNotifier> {
                throw std::runtime_error("disk gone");
            });
            break;
        case FailingStore::notes:
            c->overrideWith(markdownProvider, [](Ref&) -> std::unique_ptr<MarkdownNotifier> {
                throw std::runtime_error("disk gone");
            });
            break;
        }
    }
    // All tools get the same reader, taken from this Env's container, so they meet whatever
    // override breakStore has put there.
    ToolRegistry registry() {
        const AgentRefReader reader = AgentRefReader::from(*c);
        ToolRegistry r;
        r.registerTool(std::make_shared<DashboardQueryStatsTool>(reader));
        r.registerTool(std::make_shared<TodoListQueryTool>(reader));
        r.registerTool(std::make_shared<TodoQueryTool>(reader));
        r.registerTool(std::make_shared<TodoCreateTool>(reader));
        r.registerTool(std::make_shared<TodoUpdateTool>(reader));
        r.registerTool(std::make_shared<TodoDeleteTool>(reader));
        r.registerTool(std::make_shared<TodoListCreateTool>(reader));
        r.registerTool(std::make_shared<TodoListRenameTool>(reader));
        r.registerTool(std::make_shared<TodoListDeleteTool>(reader));
        r.registerTool(std::make_shared<MarkdownListNotesTool>(reader));
        r.registerTool(std::make_shared<MarkdownReadNoteTool>(reader));
        r.registerTool(std::make_shared<MarkdownWriteDocumentTool>(reader));
        r.registerTool(std::make_shared<MarkdownMoveNoteTool>(reader));
        r.registerTool(std::make_shared<MarkdownDeleteNoteTool>(reader));
        return r;
    }
};

/// Swaps the storage folder for a plain file while alive, so that every write fails.
struct UnwritableFolder {
    QString folder;
    explicit UnwritableFolder(QString path) : folder(std::move(path)) {
        QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
        // Opening for write creates an empty file at the folder's old path. The handle closes when
        // the constructor ends but the file stays, so nothing can be created beneath that path.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    ~UnwritableFolder() {
        // The blocking file must go first: renaming the real folder back fails while something
        // else holds its name.
        QFile::remove(folder);
        QDir().rename(folder + QStringLiteral(".away"), folder);
    }
};

} // namespace

// QTest::addColumn and QFETCH need the enum known to Qt's meta-type system. The macro has to stand
// outside the anonymous namespace and after the enum's definition.
Q_DECLARE_METATYPE(FailingStore)

class TestAgentToolFailures : public QObject {
    Q_OBJECT
private slots:
    void aFailingStoreIsTheToolsFailedResult_data() {
        // The rows below stream their values in exactly this order: store, tool, arguments, error.
        // Qt Test checks each value's type against its column.
        QTest::addColumn<FailingStore>("store");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("error");
        // Each expected text is a localized prefix for the store followed by the what() of the
        // exception thrown in breakStore, here "disk gone".
        const QString tasks = QStringLiteral("无法读取待办事项：disk gone");
        const QString lists = QStringLiteral("无法读取待办清单：disk gone");
        const QString notes = QStringLiteral("无法读取笔记：disk gone");
        // The statistics tool appears three times, once per store, since a failure in any one of
        // them must fail the whole call rather than yield partial numbers.
        QTest::newRow("stats, notes") << FailingStore::notes << "dashboard_query_stats" << "{}" << notes;
        QTest::newRow("stats, tasks") << FailingStore::tasks << "dashboard_query_stats" << "{}" << tasks;
        QTest::newRow("stats, lists") << FailingStore::lists << "dashboard_query_stats" << "{}" << lists;
        QTest::newRow("lists") << FailingStore::lists << "todolist_query_lists" << "{}" << lists;
        QTest::newRow("tasks") << FailingStore::tasks << "todolist_query_items" << "{}" << tasks;
        // Creating a task is tested with the lists store broken while the tasks store still works,
        // and the error must name the lists.
        QTest::newRow("create task") << FailingStore::lists << "todolist_create_item"
                                     << "{\"title\":\"买菜\"}" << lists;
        // No task "t1" exists in the sandbox, yet the expected text is the read failure: a store
        // that cannot be read must not be reported as a missing task.
        QTest::newRow("update task") << FailingStore::tasks << "todolist_update_item"
                                     << "{\"id\":\"t1\",\"title\":\"新\"}" << tasks;
        QTest::newRow("delete task") << FailingStore::tasks << "todolist_delete_item" << "{\"id\":\"t1\"}"
                                     << tasks;
        QTest::newRow("create list") << FailingStore::lists << "todolist_create_list"
                                     << "{\"name\":\"读书\"}" << lists;
        QTest::newRow("rename list") << FailingStore::lists << "todolist_rename_list"
                                     << "{\"oldName\":\"读书\",\"newName\":\"书\"}" << lists;
        QTest::newRow("delete list") << FailingStore::lists << "todolist_delete_list" << "{\"name\":\"读书\"}"
                                     << lists;
        QTest::newRow("list notes") << FailingStore::notes << "markdown_list_notes" << "{}" << notes;
        QTest::newRow("read note") << FailingStore::notes << "markdown_read_note" << "{\"fileName\":\"a\"}"
                                   << notes;
        QTest::newRow("write note") << FailingStore::notes << "markdown_write_document"
                                    << "{\"fileName\":\"a\",\"content\":\"x\"}" << notes;
        QTest::newRow("move note") << FailingStore::notes << "markdown_move_note"
                                   << "{\"fileName\":\"a\",\"targetFolder\":\"b\"}" << notes;
        QTest::newRow("delete note") << FailingStore::notes << "markdown_delete_note" << "{\"fileName\":\"a\"}"
                                     << notes;
    }
    // Runs once per row. A scripted model asks for the row's tool, the agent run executes it
    // against the broken store, and the test then checks both what went back to the model and what
    // the step report holds.
    void aFailingStoreIsTheToolsFailedResult() {
        QFETCH(FailingStore, store);
        QFETCH(QString, tool);
        QFETCH(QString, arguments);
        QFETCH(QString, error);
        Env env;
        // Breaking the store comes before the registry is built and before anything reads the
        // provider.
        env.breakStore(store);
        ScriptedModel model;
        // Two scripted turns: the first requests the tool under call id "c1", the second is the
        // closing text. The run must therefore survive the failed tool and ask the model again.
        model.add(toolReply({{"c1", tool, arguments}}));
        model.add(textReply(QStringLiteral("读取失败了。")));
        RecordingApprover approver; // calls that need the person's approval get it
        const RunRecord run = runAgent(env.registry(), model, &approver);
        QCOMPARE(run.reply, QStringLiteral("读取失败了。"));
        const QList<AgentActionStep>& steps = run.steps;

        // The model hears the tool's failed result, not a count of nothing.
        QCOMPARE(model.sentMessages.size(), 2);
        // The second request's last message is the tool's answer to the call made in the first
        // turn.
        const Json answer = model.sentMessages.at(1).back();
        QCOMPARE(QString::fromStdString(answer.at("role").get<std::string>()), QStringLiteral("tool"));
        // The content field is itself JSON held in a string, hence the second parse. The
        // comparison covers the whole object, so an extra field would fail too.
        const Json result = Json::parse(answer.at("content").get<std::string>());
        QVERIFY2(result == (Json{{"success", false}, {"error", error.toStdString()}}), result.dump().c_str());
        // The person sees the same text in the step report.
        QCOMPARE(steps.size(), 1);
        QVERIFY(!steps.first().success);
        QCOMPARE(steps.first().message, error);
    }

    // Undoing writes whose store can no longer write: each undo says why it failed, and the others
    // still run.
    void aFailingUndoSaysWhy() {
        Env env;
        const AgentRefReader reader = AgentRefReader::from(*env.c);
        auto createList = std::make_shared<TodoListCreateTool>(reader);
        auto createTask = std::make_shared<TodoCreateTool>(reader);
        const ToolExecutionResult list = waitForTask(createList->execute(Json{{"name", "读书"}}));
        const ToolExecutionResult task = waitForTask(createTask->execute(Json{{"title", "买菜"}}));
        // Both tokens are dereferenced below, so the test stops here if either write gave none.
        QVERIFY(list.undoToken && task.undoToken);
        AgentUndoRecord record;
        // Entries go in as list, then task. The failures checked below come back as task, then
        // list, because rollback works from the newest entry to the oldest.
        record.addEntry(createList, *list.undoToken);
        record.addEntry(createTask, *task.undoToken);

        // Declared outside the block so the result outlives UnwritableFolder, whose destructor
        // puts the real folder back before the checks run.
        AgentUndoOutcome outcome;
        {
            UnwritableFolder away(env.box.dir.path());
            outcome = waitForTask(record.rollbackAll());
        }
        QCOMPARE(outcome.undone, 0);
        QCOMPARE(outcome.failures.size(), 2);
        // Only the prefix is compared; the cause after the colon is left open.
        QVERIFY2(outcome.failures.at(0).startsWith(QStringLiteral("无法删除新建的待办：")),
                 qPrintable(outcome.failures.at(0)));
        QVERIFY2(outcome.failures.at(1).startsWith(QStringLiteral("无法删除新建的清单：")),
                 qPrintable(outcome.failures.at(1)));

        // With the folder back the same undo goes through.
        AgentUndoRecord again;
        // The same tokens are used again, so a failed undo must leave them valid and the created
        // items still in place.
        again.addEntry(createList, *list.undoToken);
        again.addEntry(createTask, *task.undoToken);
        const AgentUndoOutcome retried = waitForTask(again.rollbackAll());
        QCOMPARE(retried.undone, 2);
        QVERIFY(retried.failures.isEmpty());
        // Both stores end up empty, which shows that the retry really removed the list and the
        // task, not just that it counted two successes.
        QVERIFY(env.c->read(todoListProvider).state().isEmpty());
        QVERIFY(env.c->read(todoProvider).state().isEmpty());
    }
};

// Provides a main without a GUI application. The .moc include after it is needed because the
// Q_OBJECT class is defined in this .cpp rather than in a header.
QTEST_GUILESS_MAIN(TestAgentToolFailures)
#include "tst_agent_tool_failures.moc"
