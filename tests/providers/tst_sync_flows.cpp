#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/sync_conflict_handler.h"
#include "support/sync_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <nlohmann/json.hpp>

using namespace kv;
using namespace kv::test;
using Json = nlohmann::ordered_json;

namespace {

const QString kAlice = QStringLiteral("alice@x.com");
const QString kBob = QStringLiteral("bob@x.com");

Todo task(const QString& id, const QString& title, qint64 updated = 5000,
          std::optional<QString> listId = {}) {
    Todo t;
    t.id = id;
    t.title = title;
    t.listId = std::move(listId);
    t.createdAt = Timestamp::fromMs(1000);
    t.updatedAt = Timestamp::fromMs(updated);
    return t;
}

QStringList titles(const QList<Todo>& todos) {
    QStringList out;
    for (const Todo& t : todos)
        out << t.title;
    out.sort();
    return out;
}

QString noteJson(const QString& id, const QString& content, qint64 updated = 5000) {
    MarkdownNote n;
    n.id = n.title = id;
    n.content = content;
    n.updatedAt = QDateTime::fromMSecsSinceEpoch(updated);
    Json a = Json::array();
    a.push_back(n.toMap());
    return QString::fromStdString(a.dump());
}

} // namespace

class TestSyncFlows : public QObject {
    Q_OBJECT

    static void settle(SyncEnv& e) {
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }, 10000));
        waitForTask(e.sync().syncPlugin("drain"));
    }
    static TodoNotifier& todos(SyncEnv& e) {
        TodoNotifier& t = e.c().read(todoProvider);
        waitForTask(t.ensureLoaded());
        return t;
    }
    static MarkdownNotifier& notes(SyncEnv& e) {
        MarkdownNotifier& n = e.c().read(markdownProvider);
        waitForTask(n.ensureInitialized());
        return n;
    }
    static QStringList noteFiles(SyncEnv& e) {
        QStringList out;
        for (const QString& f : QDir(e.notesRoot()).entryList({"*.md"}, QDir::Files))
            out << f;
        return out;
    }

private slots:
    void editsPushTheirKindOnceAfterTheirDelay() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        notes(e);
        const int taskPushes = e.server.pushes("todos").size();
        const int notePushes = e.server.pushes("markdown").size();
        const int decorPushes = e.server.pushes("markdown_home_decor").size();

        waitForTask(todos(e).addTodo("Buy milk"));
        QVERIFY(waitUntil([&] { return e.server.pushes("todos").size() == taskPushes + 1; }));
        QVERIFY(e.stored(kAlice, "todos").contains("Buy milk"));

        QDir().mkpath(e.notesRoot() + "/.assets");
        QFile asset(e.notesRoot() + "/.assets/img_0123456789ab.jpg");
        QVERIFY(asset.open(QIODevice::WriteOnly));
        asset.write("jpeg bytes");
        asset.close();
        QVERIFY(waitForTask(notes(e).writeOrAppendNote(
            {.fileName = "Trip", .content = "Look ![](.assets/img_0123456789ab.jpg)"})));
        QVERIFY(waitUntil([&] { return e.server.pushes("markdown").size() == notePushes + 1; }, 5000));
        QVERIFY(e.stored(kAlice, "markdown").contains("Look ![](.assets/img_0123456789ab.jpg)"));
        // The picture's check follows the notes push.
        QVERIFY(waitUntil([&] { return !e.server.requestsTo("POST", "/api/sync/assets/check").isEmpty(); }));

        // The decoration skips its push while a sync runs: edited once the notes' jobs are done.
        QVERIFY(e.waitUntilQuiet());
        MarkdownHomeDecorNotifier& decor = e.c().read(markdownHomeDecorProvider);
        waitForTask(decor.update(decor.state().copyWith({.title = QString("Home")})));
        QVERIFY(waitUntil([&] { return e.server.pushes("markdown_home_decor").size() == decorPushes + 1; }));

        QVERIFY(e.waitUntilQuiet());
        QCOMPARE(e.server.pushes("todos").size(), taskPushes + 1);
        QCOMPARE(e.server.pushes("markdown").size(), notePushes + 1);
        QCOMPARE(e.server.pushes("markdown_home_decor").size(), decorPushes + 1);
    }

    void aNoteFromAnotherDeviceArrives() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        notes(e);
        e.putRecord(kAlice, "markdown",
                    noteJson("Remote", "written elsewhere", QDateTime::currentMSecsSinceEpoch()));
        e.server.broadcast(R"({"type":"plugin_update","pluginId":"markdown"})");
        QVERIFY(waitUntil([&] { return noteFiles(e).contains("Remote.md"); }));
        QFile f(e.notesRoot() + "/Remote.md");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("written elsewhere"));
    }

    void anotherAccountsDataWaitsForADecision() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        waitForTask(todos(e).importTodos({task("a1", "Alice's task")}));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        waitForTask(e.sync().logout(false));
        QCOMPARE(e.env->prefs->getString("sync_data_owner"), std::optional<QString>(kAlice));

        QVERIFY(e.signInWithPasscode(kBob));
        QVERIFY(waitUntil([&] { return e.sync().state().pendingConflict != nullptr; }));
        QVERIFY(e.sync().state().pendingConflict->isAccountSwitch);
        QCOMPARE(e.sync().state().pendingConflict->previousOwner, std::optional<QString>(kAlice));
        QVERIFY(!e.sync().state().isSyncing);

        const int before = e.server.recordRequestCount();
        // An edit, a socket announcement, resume and Sync Now send nothing.
        waitForTask(todos(e).addTodo("typed meanwhile"));
        QWebSocket* socket = e.connectedSocket();
        QVERIFY(socket);
        QSignalSpy announced(socket, &QWebSocket::textMessageReceived);
        e.server.broadcast(R"({"type":"update_available"})");
        QVERIFY(announced.wait()); // the notifier has handled it by now
        const SyncResult now = waitForTask(e.sync().syncNow());
        QVERIFY(!now.success);
        QCOMPARE(now.message, SyncNotifier::kOtherOwnerMessage);
        QCOMPARE(waitForTask(e.sync().syncPlugin("todos")).message, SyncNotifier::kOtherOwnerMessage);
        QVERIFY(e.waitUntilQuiet());
        QCOMPARE(e.server.recordRequestCount(), before);
        QVERIFY(!e.server.record(kBob, "todos"));

        // After a restart the report is back.
        e.restart();
        waitForTask(e.sync().ensureLoaded());
        QVERIFY(waitUntil([&] { return e.sync().state().pendingConflict != nullptr; }));
        QVERIFY(!e.server.record(kBob, "todos"));

        // Keep both: everything of the device goes to Bob's account, the task typed meanwhile too.
        waitForTask(e.sync().resolveAccountSwitchMerge());
        QVERIFY(!e.sync().state().pendingConflict);
        QCOMPARE(e.env->prefs->getString("sync_data_owner"), std::optional<QString>(kBob));
        QCOMPARE(titles(Todo::decodeList(e.stored(kBob, "todos").toStdString())),
                 (QStringList{"Alice's task", "typed meanwhile"}));
    }

    void aGuestOwnerIsNoOwner() {
        SyncEnv e(0.05);
        e.env->prefs->setString("sync_data_owner", "guest");
        waitForTask(todos(e).importTodos({task("g1", "Written as a guest")}));
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        QVERIFY(!e.sync().state().pendingConflict);
        QCOMPARE(e.env->prefs->getString("sync_data_owner"), std::optional<QString>(kAlice));
        QCOMPARE(titles(Todo::decodeList(e.stored(kAlice, "todos").toStdString())),
                 QStringList{"Written as a guest"});
    }

    void wipeAndLoadLeavesOnlyTheNewAccount() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        waitForTask(todos(e).importTodos({task("a1", "Alice's task")}));
        TodoListNotifier& lists = e.c().read(todoListProvider);
        waitForTask(lists.ensureLoaded());
        waitForTask(lists.addList("Alice's list"));
        QVERIFY(waitForTask(notes(e).writeOrAppendNote({.fileName = "Alice note", .content = "private"})));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        waitForTask(e.sync().logout(false));

        QVERIFY(e.signIn(kBob));
        QVERIFY(waitForTask(e.sync().setPasscode("bob-pass")));
        // Bob's cloud copy, sealed with his passcode.
        const auto seal = [&](const QString& plain) {
            return CryptoUtils::encryptDataSync(
                plain, CryptoUtils::deriveKey("bob-pass", e.server.verifier(kBob)->salt));
        };
        e.server.setRecord(kBob, "todos",
                           {seal(QString::fromStdString(Todo::encodeList({task("b1", "Bob's task")}))), 1});
        e.server.setRecord(kBob, "markdown", {seal(noteJson("Bob note", "bob's")), 1});
        QVERIFY(waitUntil([&] { return e.sync().state().pendingConflict != nullptr; }));
        waitForTask(e.sync().resolveAccountSwitchWipeAndLoad());
        QCOMPARE(titles(todos(e).state()), QStringList{"Bob's task"});
        QVERIFY(lists.state().isEmpty());
        QCOMPARE(noteFiles(e), QStringList{"Bob note.md"});
        QVERIFY(notes(e).deletionRecords().isEmpty());
        QVERIFY(e.waitUntilQuiet());
        waitForTask(e.sync().syncNow());
        // Nothing of Alice reached Bob's account.
        for (const char* kind : {"todos", "todolists", "markdown"}) {
            const QString plain = CryptoUtils::decryptDataSync(
                e.server.record(kBob, kind) ? e.server.record(kBob, kind)->payload.value_or("") : QString(),
                CryptoUtils::deriveKey("bob-pass", e.server.verifier(kBob)->salt));
            QVERIFY2(!plain.contains("Alice"), qPrintable(plain));
        }
    }

    void clearingOnSignOutSendsNoDeletions() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        QVERIFY(waitForTask(notes(e).writeOrAppendNote({.fileName = "Keep me", .content = "body"})));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        waitForTask(e.sync().logout(true));
        QVERIFY(noteFiles(e).isEmpty());
        QVERIFY(notes(e).deletionRecords().isEmpty());
        QVERIFY(!e.env->prefs->containsKey("sync_data_owner"));

        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        QVERIFY(waitUntil([&] { return noteFiles(e).contains("Keep me.md"); }));
        QVERIFY2(!e.stored(kAlice, "markdown").contains("\"isDeleted\":true"),
                 qPrintable(e.stored(kAlice, "markdown")));
    }

    void clearingDuringAPullLeavesNothing() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        e.putRecord(kAlice, "todos",
                    QString::fromStdString(Todo::encodeList({task("c1", "From the cloud")})));
        e.server.route("GET", "/api/sync/todos", [&](const LocalHttpServer::Request&) {
            const auto r = e.server.record(kAlice, "todos");
            LocalHttpServer::Response resp{
                200, QByteArray::fromStdString(
                         Json{{"payload", r->payload->toStdString()}, {"updatedAt", 1}}.dump())};
            resp.delayMs = 200;
            return resp;
        });
        bool pulled = false;
        auto pull = [](SyncNotifier* s, bool* done) -> QCoro::Task<> {
            co_await s->syncPlugin("todos", true);
            *done = true;
        }(&e.sync(), &pulled);
        QTest::qWait(50);
        waitForTask(e.sync().logout(true));
        QVERIFY(pulled);
        QVERIFY(todos(e).state().isEmpty());
    }

    void loneSurrogatesSurvive() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        const QString tasks =
            R"([{"id":"s1","title":"开会 \ud83d","description":null,"isCompleted":false,)"
            R"("isDeleted":false,"dueDate":null,"priority":0,"createdAt":1000,"updatedAt":9000,)"
            R"("listId":"L1","tags":[],"taskTime":null}])";
        const QString lists =
            R"({"defaultListName":"KalmoVessa Tasks","defaultListNameUpdatedAt":0,"lists":[)"
            R"({"id":"L1","name":"半 \udc00 list","colorHex":null,"isDeleted":false,)"
            R"("isArchived":false,"createdAt":1000,"updatedAt":9000}]})";
        e.putRecord(kAlice, "todos", tasks, 9000);
        e.putRecord(kAlice, "todolists", lists, 9000);
        const SyncResult r = waitForTask(e.sync().syncNow(true));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(todos(e).state().size(), 1);
        QCOMPARE(todos(e).state().first().title, QString("开会 ") + QChar(char16_t(0xD83D)));

        e.restart();
        waitForTask(e.sync().ensureLoaded());
        settle(e);
        QCOMPARE(todos(e).state().size(), 1);
        QCOMPARE(todos(e).state().first().title, QString("开会 ") + QChar(char16_t(0xD83D)));
        TodoListNotifier& l = e.c().read(todoListProvider);
        waitForTask(l.ensureLoaded());
        QCOMPARE(l.state().first().name, QString("半 ") + QChar(char16_t(0xDC00)) + " list");

        QVERIFY(waitForTask(e.sync().syncPlugin("todos")).success);
        QVERIFY(waitForTask(e.sync().syncPlugin("todolists")).success);
        QVERIFY2(e.stored(kAlice, "todos").contains(R"("title":"开会 \ud83d")"),
                 qPrintable(e.stored(kAlice, "todos")));
        QVERIFY(e.stored(kAlice, "todolists").contains(R"("name":"半 \udc00 list")"));
    }
};

QTEST_MAIN(TestSyncFlows)
#include "tst_sync_flows.moc"
