#include "core/slot_manager.h"
#include "providers/markdown_home_decor_provider.h"
#include "platform/worker.h"
#include "providers/markdown_provider.h"
#include "providers/open_note_document.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/agent/agent_orchestrator.h"
#include "services/agent/markdown_agent_tools.h"
#include "services/secure_storage_service.h"
#include "services/sync_conflict_handler.h"
#include "support/sync_env.h"
#include "utils/pellum_block_codec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(kv::StorageAlert)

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

/// What the server answers a pull of `kind` with, built from the record it holds (or `record`).
LocalHttpServer::Response recordAnswer(SyncTestServer& server, const QString& kind,
                                       std::optional<SyncTestServer::Record> record = std::nullopt) {
    if (!record) record = server.record(kAlice, kind);
    if (!record) return {404, R"({"error":"no record"})"};
    return {200,
            QByteArray::fromStdString(
                Json{{"payload", record->payload->toStdString()}, {"updatedAt", *record->updatedAt}}.dump())};
}

} // namespace

class TestSyncFlows : public QObject {
    Q_OBJECT

    static void settle(SyncEnv& e) {
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }, 10000));
        waitForTask(e.sync().syncPlugin("drain"));
    }
    /// Signs both devices in to one account and leaves both holding the note "Plan" with `text`.
    static void shareANote(SyncEnv& a, SyncEnv& b, const QString& text) {
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(b.signInWithPasscode(kAlice));
        settle(b);
        QVERIFY(waitForTask(notes(a).writeOrAppendNote({.fileName = "Plan", .content = text})));
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QCOMPARE(noteText(b, "Plan.md"), text);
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
    static QString noteText(SyncEnv& e, const QString& file) {
        QFile f(e.notesRoot() + "/" + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    /// Title → text of the live notes the server holds.
    static QMap<QString, QString> serverNotes(SyncEnv& e) {
        QMap<QString, QString> out;
        const QString plain = e.stored(kAlice, "markdown");
        if (plain.isEmpty()) return out;
        for (const Json& m : Json::parse(plain.toStdString())) {
            const MarkdownNote n = MarkdownNote::fromMap(m);
            if (!n.isDeleted) out.insert(n.title, n.content);
        }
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
        const QString previousFirst = e.c().read(stringsProvider).value().syncPreviousAccountFirst();
        QCOMPARE(now.message, previousFirst);
        QCOMPARE(waitForTask(e.sync().syncPlugin("todos")).message, previousFirst);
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

    // Signing out and in again to the same account keeps what the notes last agreed on: an edit
    // made here meanwhile is this device's own and is sent, not set aside as a copy. Another
    // account takes nothing of it.
    void signingInAgainSendsThisDevicesOwnEdit_data() {
        QTest::addColumn<bool>("sameAccount");
        QTest::newRow("the same account") << true;
        QTest::newRow("another account") << false;
    }
    void signingInAgainSendsThisDevicesOwnEdit() {
        QFETCH(bool, sameAccount);
        const QString account = sameAccount ? kAlice : kBob;
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        QVERIFY(waitForTask(notes(e).writeOrAppendNote({.fileName = "NewInX", .content = "Agreed text"})));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QCOMPARE(serverNotes(e).value("NewInX"), "Agreed text");
        waitForTask(e.sync().logout(false));
        e.restart(); // what the device knew is kept on disk, not only in memory
        QVERIFY(waitForTask(notes(e).writeOrAppendNote(
            {.fileName = "NewInX", .content = "My own edit", .mode = "overwrite"})));
        QSignalSpy copies(&e.sync(), &SyncNotifier::notesKeptAsCopies);
        if (!sameAccount) {
            // Bob's account holds the note with the text Alice's agreed on: nothing says this
            // device's text was made from Bob's.
            const QString salt = "AAAAAAAAAAAAAAAAAAAAAA==";
            e.server.setVerifier(
                kBob, {salt, CryptoUtils::encryptDataSync(SyncNotifier::kVerifierMarker,
                                                          CryptoUtils::deriveKey("e2e-pass", salt))});
            e.putRecord(kBob, "markdown", noteJson("NewInX", "Agreed text", 4000));
        }
        QVERIFY(e.signInWithPasscode(account));
        settle(e);
        if (e.sync().state().pendingConflict) waitForTask(e.sync().resolveAccountSwitchMerge());
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QVERIFY(e.waitUntilQuiet());
        if (sameAccount) {
            QCOMPARE(noteFiles(e), QStringList{"NewInX.md"});
            QCOMPARE(noteText(e, "NewInX.md"), "My own edit");
            QCOMPARE(copies.size(), 0);
        } else {
            // Nothing agreed with Bob's account: both texts stay, and no other device is blamed.
            QCOMPARE(noteFiles(e).size(), 2);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(copies.first().at(1).toBool(), false);
        }
        QMap<QString, QString> server;
        for (const Json& m : Json::parse(e.stored(account, "markdown").toStdString())) {
            const MarkdownNote n = MarkdownNote::fromMap(m);
            if (!n.isDeleted) server.insert(n.title, n.content);
        }
        QVERIFY2(server.values().contains("My own edit"), qPrintable(server.keys().join(",")));
    }

    // A damaged record of what the notes last agreed on is set aside and named as every store's
    // file is; sync then knows of no agreed text, so a note that differs keeps both texts.
    void aDamagedNoteAgreementIsSetAsideAndNothingIsLost() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        QVERIFY(waitForTask(notes(e).writeOrAppendNote({.fileName = "NewInX", .content = "Agreed text"})));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        waitForTask(e.sync().logout(false));
        e.restart();
        const QString basePath = e.c().read(secureStorageProvider).filePathFor("sync_note_base.enc");
        QVERIFY(QFileInfo::exists(basePath));
        {
            QFile base(basePath);
            QVERIFY(base.open(QIODevice::WriteOnly | QIODevice::Truncate));
            base.write("damaged");
        }
        QVERIFY(waitForTask(notes(e).writeOrAppendNote(
            {.fileName = "NewInX", .content = "My own edit", .mode = "overwrite"})));
        QSignalSpy alerts(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        QSignalSpy copies(&e.sync(), &SyncNotifier::notesKeptAsCopies);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        if (e.sync().state().pendingConflict) waitForTask(e.sync().resolveAccountSwitchMerge());
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        QVERIFY(e.waitUntilQuiet());

        const QFileInfo base(basePath);
        const QStringList aside =
            base.dir().entryList({base.fileName() + ".unreadable-*"}, QDir::Files | QDir::Hidden);
        QVERIFY2(aside.size() == 1, qPrintable(base.dir().entryList(QDir::Files | QDir::Hidden).join(", ")));
        QFile kept(base.dir().filePath(aside.front()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("damaged"));
        bool named = false;
        for (const QList<QVariant>& a : alerts) {
            const auto alert = a.first().value<StorageAlert>();
            if (alert.kind == StorageAlert::Kind::setAside && alert.fileName == base.fileName())
                named = QFileInfo(alert.detail).fileName() == aside.front();
        }
        QVERIFY(named);
        // Both texts stay: nothing agreed is known, so neither side's words are taken as older.
        QStringList texts;
        for (const QString& f : noteFiles(e))
            texts << noteText(e, f);
        texts.sort();
        QCOMPARE(texts, (QStringList{"Agreed text", "My own edit"}));
        QCOMPARE(copies.size(), 1);
    }

    // Tasks one device adds to a list another device deleted meanwhile go to the recycle bin with
    // the list on both devices, whichever syncs first; restoring the list brings them back.
    void tasksAddedToAListDeletedElsewhereGoToTheBin_data() {
        QTest::addColumn<bool>("deletingDeviceFirst");
        QTest::newRow("the deleting device syncs first") << true;
        QTest::newRow("the adding device syncs first") << false;
    }
    void tasksAddedToAListDeletedElsewhereGoToTheBin() {
        QFETCH(bool, deletingDeviceFirst);
        SyncEnv f(0.05);
        SyncEnv g(f, 0.05);
        QVERIFY(f.signInWithPasscode(kAlice));
        settle(f);
        QVERIFY(g.signInWithPasscode(kAlice));
        settle(g);
        const auto lists = [](SyncEnv& e) -> TodoListNotifier& {
            TodoListNotifier& l = e.c().read(todoListProvider);
            waitForTask(l.ensureLoaded());
            return l;
        };
        const QString listId = waitForTask(lists(f).addList("ListZ")).id;
        QVERIFY(waitForTask(f.sync().syncNow()).success);
        QVERIFY(waitForTask(g.sync().syncNow()).success);
        QCOMPARE(lists(g).state().size(), 1);
        const auto syncBoth = [&](SyncEnv& first, SyncEnv& second) {
            for (int round = 0; round < 2; ++round)
                for (SyncEnv* d : {&first, &second}) {
                    QVERIFY(d->waitUntilQuiet());
                    QVERIFY(waitForTask(d->sync().syncNow()).success);
                }
            QVERIFY(first.waitUntilQuiet());
            QVERIFY(second.waitUntilQuiet());
        };
        // Each device alone: F deletes the list (its tasks with it), G adds two tasks to it.
        const quint16 port = QUrl(f.server.baseUrl()).port();
        f.server.stop();
        waitForTask(lists(f).deleteList(listId));
        waitForTask(todos(f).softDeleteTasksForList(listId));
        waitForTask(todos(g).addTodo("G-z1", {.listId = listId}));
        waitForTask(todos(g).addTodo("G-z2", {.listId = listId}));
        QVERIFY(f.waitUntilQuiet());
        QVERIFY(g.waitUntilQuiet());
        QVERIFY(f.server.start(port));
        syncBoth(deletingDeviceFirst ? f : g, deletingDeviceFirst ? g : f);

        const auto tasksOfList = [&](SyncEnv& e) {
            QStringList out;
            for (const Todo& t : todos(e).state())
                if (t.listId == listId) out << t.title + (t.isDeleted ? " (deleted)" : "");
            out.sort();
            return out;
        };
        const QStringList binned{"G-z1 (deleted)", "G-z2 (deleted)"};
        const auto onServer = [&] {
            QStringList out;
            for (const Todo& t : Todo::decodeList(f.stored(kAlice, "todos").toStdString()))
                out << t.title + (t.isDeleted ? " (deleted)" : "");
            out.sort();
            return out;
        };
        for (SyncEnv* d : {&f, &g}) {
            QVERIFY(lists(*d).state().first().isDeleted);
            QCOMPARE(tasksOfList(*d), binned);
        }
        QCOMPARE(onServer(), binned);
        // A task added to the list this device knows is deleted goes to the bin as well.
        QVERIFY(waitForTask(todos(g).addTodo("G-z3", {.listId = listId})).isDeleted);
        syncBoth(g, f);
        QCOMPARE(onServer(), binned + QStringList{"G-z3 (deleted)"});

        // Restored on F: G, learning that the list is back, restores its tasks as F did.
        waitForTask(lists(f).restoreList(listId));
        waitForTask(todos(f).restoreTasksForList(listId));
        syncBoth(f, g);
        for (SyncEnv* d : {&f, &g}) {
            QVERIFY(!lists(*d).state().first().isDeleted);
            QCOMPARE(tasksOfList(*d), (QStringList{"G-z1", "G-z2", "G-z3"}));
        }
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
        SyncEnv e(1.0); // the notes' own trigger waits its full 1.5 s: longer than the load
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
        const auto pushes = [&] {
            int n = 0;
            for (const auto& r : e.server.requests())
                if (r.method == "POST" && r.route.startsWith("/api/sync/")) ++n;
            return n;
        };
        const int pushesBefore = pushes();
        waitForTask(e.sync().resolveAccountSwitchWipeAndLoad());
        QCOMPARE(titles(todos(e).state()), QStringList{"Bob's task"});
        QVERIFY(lists.state().isEmpty());
        QCOMPARE(noteFiles(e), QStringList{"Bob note.md"});
        QVERIFY(notes(e).deletionRecords().isEmpty());
        QVERIFY(e.waitUntilQuiet());
        // The load only pulled, and the wiped notes asked for no push of their own.
        QCOMPARE(pushes(), pushesBefore);
        waitForTask(e.sync().syncNow());
        // Nothing of Alice reached Bob's account.
        for (const char* kind : {"todos", "todolists", "markdown"}) {
            const QString plain = CryptoUtils::decryptDataSync(
                e.server.record(kBob, kind) ? e.server.record(kBob, kind)->payload.value_or("") : QString(),
                CryptoUtils::deriveKey("bob-pass", e.server.verifier(kBob)->salt));
            QVERIFY2(!plain.contains("Alice"), qPrintable(plain));
        }
    }

    void noteEditedOnTwoDevicesKeepsBothTexts_data() {
        QTest::addColumn<bool>("firstEditorSyncsFirst");
        QTest::newRow("the first editor syncs first") << true;
        QTest::newRow("the second editor syncs first") << false;
    }
    void noteEditedOnTwoDevicesKeepsBothTexts() {
        QFETCH(bool, firstEditorSyncsFirst);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(a, b, "Shared start.");
        if (QTest::currentTestFailed()) return;

        // The server goes away; each device rewrites the same line, A first.
        a.server.setFault("/api/sync/markdown", {.drop = true});
        QVERIFY(waitForTask(
            notes(a).writeOrAppendNote({.fileName = "Plan", .content = "A's start.", .mode = "overwrite"})));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(
            notes(b).writeOrAppendNote({.fileName = "Plan", .content = "B's start.", .mode = "overwrite"})));
        QVERIFY(b.waitUntilQuiet());
        const QString aText = noteText(a, "Plan.md");
        const QString bText = noteText(b, "Plan.md");
        QCOMPARE(aText, "A's start.");
        QCOMPARE(bText, "B's start.");
        a.server.clearFaults();

        SyncEnv& first = firstEditorSyncsFirst ? a : b;
        SyncEnv& second = firstEditorSyncsFirst ? b : a;
        QSignalSpy firstCopies(&first.sync(), &SyncNotifier::notesKeptAsCopies);
        QSignalSpy secondCopies(&second.sync(), &SyncNotifier::notesKeptAsCopies);
        QVERIFY(waitForTask(first.sync().syncNow()).success);
        QVERIFY(waitForTask(second.sync().syncNow()).success);
        QVERIFY(waitForTask(first.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());

        // The note holds the text that reached the server first; the other text is its copy.
        const QString kept = firstEditorSyncsFirst ? aText : bText;
        const QString copied = firstEditorSyncsFirst ? bText : aText;
        for (SyncEnv* device : {&a, &b}) {
            QCOMPARE(noteFiles(*device), (QStringList{"Plan (本地副本).md", "Plan.md"}));
            QCOMPARE(noteText(*device, "Plan.md"), kept);
            QCOMPARE(noteText(*device, "Plan (本地副本).md"), copied);
        }
        const QMap<QString, QString> onServer = serverNotes(a);
        QCOMPARE(onServer.value("Plan"), kept);
        QCOMPARE(onServer.value("Plan (本地副本)"), copied);
        // The device that made the copy said so, once.
        QCOMPARE(firstCopies.size(), 0);
        QCOMPARE(secondCopies.size(), 1);
        QCOMPARE(secondCopies.first().first().toStringList(), QStringList{"Plan (本地副本)"});
        QVERIFY(secondCopies.first().at(1).toBool()); // changed on the other device too
    }

    // The agent overwrites a note both devices hold; the overwrite goes out, and device A undoes
    // it. The undo is A's own edit, sent like any: the agent's text does not come back to A, and
    // B, which never edited the note, takes the undone text without keeping a copy — also when A
    // renamed the note before the undo and made a new note under its old name.
    void anUndoneOverwriteStaysUndoneOnEveryDevice_data() {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("undone where it is") << false;
        QTest::newRow("renamed, a new note under the old name") << true;
    }
    void anUndoneOverwriteStaysUndoneOnEveryDevice() {
        QFETCH(bool, renamed);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        a.withoutPoll();
        b.withoutPoll();
        const QString before = QStringLiteral("Before the agent.\n");
        const QString agents = QStringLiteral("The agent's text.\n");
        shareANote(a, b, before);
        if (QTest::currentTestFailed()) return;

        AgentToolPtr writer;
        for (const AgentToolPtr& tool : buildMarkdownAgentTools(a.c()))
            if (tool->name() == u"markdown_write_document") writer = tool;
        const ToolExecutionResult written = waitForTask(writer->execute(
            Json{{"fileName", "Plan"}, {"content", agents.toStdString()}, {"mode", "overwrite"}}));
        QVERIFY(written.success && written.undoToken);
        AgentUndoRecord undo;
        undo.addEntry(writer, *written.undoToken);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QCOMPARE(noteText(b, "Plan.md"), agents);

        QStringList files{"Plan.md"};
        QString undoneIn = QStringLiteral("Plan.md");
        if (renamed) {
            for (const NoteFile& f : notes(a).state().files)
                if (f.relativePath == u"Plan.md") QVERIFY(waitForTask(notes(a).renameFile(f, "Plan2")));
            QVERIFY(a.waitUntilQuiet());
            QVERIFY(
                waitForTask(notes(a).writeOrAppendNote({.fileName = "Plan", .content = "A new plan.\n"})));
            QVERIFY(a.waitUntilQuiet());
            files = QStringList{"Plan.md", "Plan2.md"};
            undoneIn = QStringLiteral("Plan2.md");
        }
        QCOMPARE(waitForTask(undo.rollbackAll()).undone, 1);
        QCOMPARE(noteText(a, undoneIn), before);
        QVERIFY(a.waitUntilQuiet());
        for (SyncEnv* device : {&b, &a, &b})
            QVERIFY(waitForTask(device->sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());

        for (SyncEnv* device : {&a, &b}) {
            QCOMPARE(noteFiles(*device), files);
            QCOMPARE(noteText(*device, undoneIn), before);
        }
        const QMap<QString, QString> onServer = serverNotes(a);
        QCOMPARE(onServer.keys(), renamed ? QStringList({"Plan", "Plan2"}) : QStringList({"Plan"}));
        QCOMPARE(onServer.value(QFileInfo(undoneIn).completeBaseName()), before);
    }

    // A device types in the open note while another changes the note and syncs. Changes on other
    // lines are joined into one note that every device ends with; a change of the line being typed
    // in leaves the note with the other device's text and puts this device's whole text, the keys
    // typed after the pull included, in one named copy, which the open note becomes.
    void aPulledChangeReachesTheOpenNoteThroughTheJoin_data() {
        QTest::addColumn<int>("changedLine");
        QTest::newRow("line 3 changed elsewhere") << 2;
        QTest::newRow("line 4 changed elsewhere") << 3;
        QTest::newRow("line 5 changed elsewhere") << 4;
        QTest::newRow("the typed line changed elsewhere") << 0;
    }
    void aPulledChangeReachesTheOpenNoteThroughTheJoin() {
        QFETCH(int, changedLine);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        const QStringList start{"line one", "line two", "line three", "line four", "line five"};
        shareANote(a, b, start.join('\n'));
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        QSignalSpy copies(&a.sync(), &SyncNotifier::notesKeptAsCopies);

        MarkdownNotifier& na = notes(a);
        waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/Plan.md", QDateTime(), "Plan.md"}));
        OpenNoteDocument& doc = na.document();
        QCOMPARE(doc.text(), start.join('\n'));
        QStringList typed = start;
        typed[0] += "123";
        doc.edit(typed.join('\n'));

        QStringList theirs = start;
        theirs[changedLine] = theirs[changedLine].toUpper();
        QVERIFY(waitForTask(notes(b).writeOrAppendNote(
            {.fileName = "Plan", .content = theirs.join('\n'), .mode = "overwrite"})));
        QVERIFY(b.waitUntilQuiet());

        // A pulls while its typing waits to be saved, and types on afterwards.
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY2(doc.text().contains("line one123"), qPrintable(doc.text()));
        doc.edit(QString(doc.text()).replace("line one123", "line one123789"));
        waitForTask(na.flushPendingSave());
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());

        QStringList mine = typed;
        mine[0] = "line one123789";
        if (changedLine != 0) {
            QStringList joined = theirs;
            joined[0] = "line one123789";
            for (SyncEnv* d : {&a, &b}) {
                QCOMPARE(noteFiles(*d), QStringList{"Plan.md"});
                QCOMPARE(noteText(*d, "Plan.md"), joined.join('\n'));
            }
            QCOMPARE(serverNotes(a).value("Plan"), joined.join('\n'));
            QCOMPARE(copies.size(), 0);
            QCOMPARE(QFileInfo(doc.path()).fileName(), "Plan.md");
        } else {
            // One copy, holding everything typed here; the note holds the other device's text.
            for (SyncEnv* d : {&a, &b}) {
                QCOMPARE(noteFiles(*d), (QStringList{"Plan (本地副本).md", "Plan.md"}));
                QCOMPARE(noteText(*d, "Plan.md"), theirs.join('\n'));
                QCOMPARE(noteText(*d, "Plan (本地副本).md"), mine.join('\n'));
            }
            QCOMPARE(copies.size(), 1);
            QCOMPARE(QFileInfo(doc.path()).fileName(), "Plan (本地副本).md");
            QCOMPARE(na.state().activeFile->path, doc.path());
        }
        QVERIFY(!doc.isDirty());
    }

    // Three devices change three different lines of one note while the server is away: once all
    // have synced, each holds one note with all three changes.
    void threeDevicesChangingThreeLinesEndWithOneNote() {
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        SyncEnv c(a, 0.05);
        const QStringList start{"one", "two", "three", "four", "five"};
        shareANote(a, b, start.join('\n'));
        if (QTest::currentTestFailed()) return;
        QVERIFY(c.signInWithPasscode(kAlice));
        settle(c);
        QVERIFY(waitForTask(c.sync().syncNow()).success);
        QCOMPARE(noteText(c, "Plan.md"), start.join('\n'));
        for (SyncEnv* d : {&a, &b, &c})
            QVERIFY(d->waitUntilQuiet());

        a.server.setFault("/api/sync/markdown", {.drop = true});
        QStringList all = start;
        const QList<std::pair<SyncEnv*, int>> edits{{&a, 0}, {&b, 2}, {&c, 4}};
        for (const auto& [d, line] : edits) {
            QStringList text = start;
            text[line] += " changed";
            all[line] += " changed";
            QVERIFY(waitForTask(notes(*d).writeOrAppendNote(
                {.fileName = "Plan", .content = text.join('\n'), .mode = "overwrite"})));
            QVERIFY(d->waitUntilQuiet());
        }
        a.server.clearFaults();

        QSignalSpy copiesA(&a.sync(), &SyncNotifier::notesKeptAsCopies);
        QSignalSpy copiesB(&b.sync(), &SyncNotifier::notesKeptAsCopies);
        QSignalSpy copiesC(&c.sync(), &SyncNotifier::notesKeptAsCopies);
        for (SyncEnv* d : {&a, &b, &c, &a, &b})
            QVERIFY(waitForTask(d->sync().syncNow()).success);
        for (SyncEnv* d : {&a, &b, &c})
            QVERIFY(d->waitUntilQuiet());
        for (SyncEnv* d : {&a, &b, &c}) {
            QCOMPARE(noteFiles(*d), QStringList{"Plan.md"});
            QCOMPARE(noteText(*d, "Plan.md"), all.join('\n'));
        }
        QCOMPARE(serverNotes(a).value("Plan"), all.join('\n'));
        QCOMPARE(copiesA.size() + copiesB.size() + copiesC.size(), 0);
    }

    // B and C both pulled A's text; B sends its change, then C sends its own, made from A's text,
    // over it. B's agreed text is now its own, yet A's text, agreed just before, is what both
    // changes were made from: B joins C's change with its own on other lines, and keeps no copy.
    void aSendWrittenOverIsJoinedFromTheTextAgreedBefore_data() {
        QTest::addColumn<bool>("restartB"); // B's program starts again before its pull
        QTest::newRow("B runs on") << false;
        QTest::newRow("B started again") << true;
    }
    void aSendWrittenOverIsJoinedFromTheTextAgreedBefore() {
        QFETCH(bool, restartB);
        SyncEnv a(1.0); // no trigger of its own within the test: only the syncs below run
        SyncEnv b(a, 1.0);
        SyncEnv c(a, 1.0);
        for (SyncEnv* d : {&a, &b, &c}) {
            d->withoutPoll();
            QVERIFY(d->signInWithPasscode(kAlice));
            settle(*d);
        }
        const QString path = "/api/sync/markdown";
        // While set, a pull is answered with this record instead of the one the server holds.
        std::optional<SyncTestServer::Record> stale;
        a.server.route("GET", path, [&](const LocalHttpServer::Request&) {
            return recordAnswer(a.server, "markdown", std::exchange(stale, std::nullopt));
        });
        const auto write = [](SyncEnv& d, const QStringList& lines) {
            QFile f(d.notesRoot() + "/Plan.md");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(lines.join('\n').toUtf8());
        };
        const auto syncMarkdown = [](SyncEnv& d) {
            const SyncResult done = waitForTask(d.sync().syncPlugin("markdown"));
            QVERIFY2(done.success, qPrintable(done.message));
        };
        QStringList text{"one", "two", "three", "four", "five"};
        write(a, text);
        for (SyncEnv* d : {&a, &b, &c})
            syncMarkdown(*d);
        text[0] = "one by A";
        write(a, text);
        for (SyncEnv* d : {&a, &b, &c})
            syncMarkdown(*d);
        QCOMPARE(noteText(c, "Plan.md"), text.join('\n'));
        QStringList byB = text, byC = text, both = text;
        byB[2] = both[2] = "three by B";
        byC[4] = both[4] = "five by C";
        write(b, byB);
        write(c, byC);
        // C pulled before B sent: its pull gets A's text, and its send lands over B's.
        const auto beforeB = a.server.record(kAlice, "markdown");
        syncMarkdown(b);
        QCOMPARE(serverNotes(a).value("Plan"), byB.join('\n'));
        stale = beforeB;
        syncMarkdown(c);
        QVERIFY(!stale);
        QCOMPARE(serverNotes(a).value("Plan"), byC.join('\n'));

        if (restartB) {
            b.restart();
            b.withoutPoll();
        }
        QSignalSpy copiesB(&b.sync(), &SyncNotifier::notesKeptAsCopies);
        waitForTask(b.sync().ensureLoaded());
        settle(b);
        syncMarkdown(b);
        QCOMPARE(noteFiles(b), QStringList{"Plan.md"});
        QCOMPARE(noteText(b, "Plan.md"), both.join('\n'));
        QCOMPARE(copiesB.size(), 0);
        QCOMPARE(serverNotes(a).value("Plan"), both.join('\n'));
        for (SyncEnv* d : {&c, &a}) {
            syncMarkdown(*d);
            QCOMPARE(noteFiles(*d), QStringList{"Plan.md"});
            QCOMPARE(noteText(*d, "Plan.md"), both.join('\n'));
        }
    }

    // A note open on one device is renamed or moved on another: the open note follows it, nothing
    // says it was deleted, and the typing lands in the renamed note on both devices.
    void aRenameElsewhereMovesTheOpenNote_data() {
        QTest::addColumn<QString>("movedTo");      // the new name, in its folder
        QTest::addColumn<bool>("typingSentFirst"); // the typing reaches the server before the rename
        QTest::newRow("renamed") << "Ren3.md" << false;
        QTest::newRow("moved into a folder") << "Archive/Plan.md" << false;
        QTest::newRow("renamed after the typing went out") << "Ren3.md" << true;
        QTest::newRow("moved after the typing went out") << "Archive/Plan.md" << true;
    }
    void aRenameElsewhereMovesTheOpenNote() {
        QFETCH(QString, movedTo);
        QFETCH(bool, typingSentFirst);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(a, b, "first line\nsecond line");
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());

        MarkdownNotifier& na = notes(a);
        waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/Plan.md", QDateTime(), "Plan.md"}));
        OpenNoteDocument& doc = na.document();
        QSignalSpy deleted(&doc, &OpenNoteDocument::deletedOutside);
        doc.edit("first line typed\nsecond line");
        if (typingSentFirst) {
            waitForTask(na.flushPendingSave());
            QVERIFY(a.waitUntilQuiet());
            QCOMPARE(serverNotes(a).value("Plan"), "first line typed\nsecond line");
        }

        MarkdownNotifier& nb = notes(b);
        if (movedTo.contains('/')) {
            waitForTask(nb.createFolder("Archive"));
            FileSystemItem item{
                b.notesRoot() + "/Plan.md", "Plan.md", FileSystemItemType::file, {}, {}, "Plan.md"};
            QVERIFY(waitForTask(nb.moveItem(item, b.notesRoot() + "/Archive")));
        } else {
            QVERIFY(waitForTask(nb.renameFile(NoteFile{b.notesRoot() + "/Plan.md", {}, "Plan.md"}, "Ren3")));
        }
        QVERIFY(b.waitUntilQuiet());

        // A send of A's own may have landed over B's meanwhile: B sends what the server lacks again.
        for (SyncEnv* d : {&a, &b, &a})
            QVERIFY(waitForTask(d->sync().syncNow()).success);
        QCOMPARE(doc.path(), a.notesRoot() + "/" + movedTo);
        QVERIFY(na.state().activeFile);
        QCOMPARE(na.state().activeFile->path, doc.path());
        doc.edit(doc.text() + " and more");
        waitForTask(na.flushPendingSave());
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QVERIFY(b.waitUntilQuiet());

        const QString expected = "first line typed\nsecond line and more";
        for (SyncEnv* d : {&a, &b}) {
            QVERIFY(!QFileInfo::exists(d->notesRoot() + "/Plan.md"));
            QCOMPARE(noteText(*d, movedTo), expected);
        }
        QCOMPARE(deleted.size(), 0);
        QVERIFY(!doc.isDeletedOutside());
    }

    // A note renamed or moved here, changed on another device under its old name before that
    // device learnt of the move: the change is joined into the note under its new name, with the
    // typing here, and no copy is made.
    void aChangeElsewhereFollowsAMoveMadeHere_data() {
        QTest::addColumn<QString>("movedTo"); // the new name, in its folder
        QTest::addColumn<bool>("open");       // the note is open, and typed in
        QTest::newRow("renamed, open") << "Ren4.md" << true;
        QTest::newRow("moved into a folder, open") << "Archive/Plan.md" << true;
        QTest::newRow("renamed, closed") << "Ren4.md" << false;
        QTest::newRow("moved into a folder, closed") << "Archive/Plan.md" << false;
    }
    void aChangeElsewhereFollowsAMoveMadeHere() {
        QFETCH(QString, movedTo);
        QFETCH(bool, open);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        const QStringList start{"line one", "line two", "line three", "line four"};
        shareANote(a, b, start.join('\n'));
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        QSignalSpy copies(&a.sync(), &SyncNotifier::notesKeptAsCopies);

        QStringList theirs = start;
        theirs[2] = "LINE THREE";
        QVERIFY(waitForTask(notes(b).writeOrAppendNote(
            {.fileName = "Plan", .content = theirs.join('\n'), .mode = "overwrite"})));
        QVERIFY(b.waitUntilQuiet());
        QVERIFY(waitForTask(b.sync().syncNow()).success);

        // A moves the note and changes it while its sync cannot reach the server.
        a.server.setFault("/api/sync/markdown", {.drop = true});
        MarkdownNotifier& na = notes(a);
        OpenNoteDocument& doc = na.document();
        QStringList joined = theirs;
        joined[0] = "line one typed";
        if (open) {
            waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/Plan.md", QDateTime(), "Plan.md"}));
            doc.edit("line one typed\nline two\nline three\nline four");
        }
        if (movedTo.contains('/')) {
            waitForTask(na.createFolder("Archive"));
            FileSystemItem item{
                a.notesRoot() + "/Plan.md", "Plan.md", FileSystemItemType::file, {}, {}, "Plan.md"};
            QVERIFY(waitForTask(na.moveItem(item, a.notesRoot() + "/Archive")));
        } else {
            QVERIFY(waitForTask(na.renameFile(NoteFile{a.notesRoot() + "/Plan.md", {}, "Plan.md"}, "Ren4")));
        }
        if (open) {
            QCOMPARE(doc.path(), a.notesRoot() + "/" + movedTo);
            doc.edit(doc.text() + " more");
            joined[3] += " more";
            waitForTask(na.flushPendingSave());
        } else {
            QVERIFY(waitForTask(
                na.writeOrAppendNote({.fileName = QFileInfo(movedTo).completeBaseName(),
                                      .content = "line one typed\nline two\nline three\nline four",
                                      .mode = "overwrite",
                                      .path = a.notesRoot() + "/" + movedTo})));
        }
        QVERIFY(a.waitUntilQuiet());
        a.server.clearFaults();
        for (SyncEnv* d : {&a, &b, &a})
            QVERIFY(waitForTask(d->sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());

        for (SyncEnv* d : {&a, &b}) {
            QStringList files;
            QDirIterator it(d->notesRoot(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << QDir(d->notesRoot()).relativeFilePath(it.next());
            QCOMPARE(files, QStringList{movedTo});
            QCOMPARE(noteText(*d, movedTo), joined.join('\n'));
        }
        QCOMPARE(copies.size(), 0);
        if (open) {
            QCOMPARE(doc.path(), a.notesRoot() + "/" + movedTo);
            QCOMPARE(doc.text(), joined.join('\n'));
            QVERIFY(!doc.isDirty());
        }
    }

    // The open note is moved or renamed here, synced, and taken back here before the next sync:
    // the server's record of the first move is this device's own and older than the second, so the
    // next pull leaves the note where the person put it, with what was typed.
    void aMoveHereTakenBackStaysBack_data() {
        QTest::addColumn<QString>("away"); // where the first move puts Plan.md
        QTest::newRow("moved into a folder and out") << "Sub/Plan.md";
        QTest::newRow("renamed and back") << "Plan R1.md";
    }
    void aMoveHereTakenBackStaysBack() {
        QFETCH(QString, away);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(a, b, "![p](.assets/img_0123456789ab.png)\n\nfirst line");
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());
        MarkdownNotifier& na = notes(a);
        waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/Plan.md", QDateTime(), "Plan.md"}));
        OpenNoteDocument& doc = na.document();
        QSignalSpy copies(&a.sync(), &SyncNotifier::notesKeptAsCopies);

        // Moves the open note from `from` to `to` (both relative to the root).
        const auto move = [&](const QString& from, const QString& to) {
            const QString fromPath = a.notesRoot() + "/" + from;
            if (QFileInfo(from).path() == QFileInfo(to).path()) {
                QVERIFY(waitForTask(
                    na.renameFile(NoteFile{fromPath, {}, from}, QFileInfo(to).completeBaseName())));
            } else {
                QDir().mkpath(QFileInfo(a.notesRoot() + "/" + to).path());
                FileSystemItem item{fromPath, QFileInfo(from).fileName(), FileSystemItemType::file, {}, {},
                                    from};
                QVERIFY(waitForTask(na.moveItem(item, QFileInfo(a.notesRoot() + "/" + to).path())));
            }
            QCOMPARE(doc.path(), a.notesRoot() + "/" + to);
        };
        move("Plan.md", away);
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        // The server's text under the old name is the one this device moved: no clash.
        QCOMPARE(copies.size(), 0);
        QCOMPARE(doc.path(), a.notesRoot() + "/" + away);
        move(away, "Plan.md");
        doc.edit(doc.text() + " typed");
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        waitForTask(na.flushPendingSave());
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());

        QCOMPARE(doc.path(), a.notesRoot() + "/Plan.md");
        QVERIFY(!QFileInfo::exists(a.notesRoot() + "/" + away));
        QCOMPARE(copies.size(), 0);
        const QString expected = "![p](.assets/img_0123456789ab.png)\n\nfirst line typed";
        QCOMPARE(doc.text(), expected);
        QCOMPARE(noteText(a, "Plan.md"), expected);
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QVERIFY(b.waitUntilQuiet());
        // Each device holds the one note, where the person put it, and nothing under the first name.
        for (SyncEnv* d : {&a, &b}) {
            QStringList files;
            QDirIterator it(d->notesRoot(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << QDir(d->notesRoot()).relativeFilePath(it.next());
            QCOMPARE(files, QStringList{"Plan.md"});
            QCOMPARE(noteText(*d, "Plan.md"), expected);
        }
    }

    // The person types words into the note open on device A while, in random order, every other
    // writer of the note acts meanwhile: another program, the agent (an append, and the undo of an
    // earlier one), device B's edit pulled by sync, a rename and a move here, a rename on B, a
    // delete and restore from the bin, opening the note again. At the end every word typed is in
    // the note or in a copy the person was told of, and every other writer's word not undone on
    // purpose is in a note that is no copy.
    void randomWritersOfAnOpenNoteLoseNoWord() {
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(
            a, b, "# 随机 Random\n\n![p](.assets/img_0123456789ab.png)\n\nalpha beta\n\n第二段 gamma\n\nend");
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        MarkdownNotifier& na = notes(a);
        MarkdownNotifier& nb = notes(b);
        OpenNoteDocument& doc = na.document();
        QStringList told; // titles of the copies the person was told of
        QObject::connect(
            &doc, &OpenNoteDocument::conflictCopyWritten, &doc,
            [&told](const QString&, const QString& copy) { told << QFileInfo(copy).completeBaseName(); });
        // A copy device B makes of its own text reaches A as a note; B's person was told of it.
        for (SyncEnv* d : {&a, &b})
            QObject::connect(&d->sync(), &SyncNotifier::notesKeptAsCopies, &doc,
                             [&told](const QStringList& names, bool) { told << names; });
        waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/Plan.md", QDateTime(), "Plan.md"}));

        QRandomGenerator rng(20261218);
        QStringList typed;
        QStringList theirs;
        QSet<QString> undone;
        QStringList log;
        const auto rel = [&](SyncEnv& d, const QString& path) {
            return QDir(d.notesRoot()).relativeFilePath(path);
        };
        // Puts `word` before a random word of a random line (or on a new line).
        const auto insertWord = [&rng](const QString& text, const QString& word, bool newLine) {
            QStringList lines = text.split('\n');
            const int at = int(rng.bounded(quint32(lines.size())));
            if (newLine) {
                lines.insert(at, word);
            } else {
                QStringList words = lines[at].split(' ');
                words.insert(int(rng.bounded(quint32(words.size() + 1))), word);
                lines[at] = words.join(' ');
            }
            return lines.join('\n');
        };
        const auto type = [&] {
            if (!doc.isOpen()) return;
            const QString word = QStringLiteral("p%1").arg(typed.size());
            typed << word;
            QString text = insertWord(doc.text(), word, rng.bounded(8u) == 0);
            // Not into the picture's line, whose link a move rewrites (a clash of its own).
            if (text.contains("![p](.") && !text.contains(QRegularExpression(
                                               R"(\n!\[p\]\([./]+\.assets/img_0123456789ab\.png\)(\n|$))")))
                text = QString(doc.text()) + "\n" + word;
            doc.edit(text);
        };
        // Runs another writer's step while the person goes on typing.
        const auto during = [&](QCoro::Task<> step) {
            auto done = std::make_shared<bool>(false);
            fireAndForget([](QCoro::Task<> step, std::shared_ptr<bool> done) -> QCoro::Task<> {
                co_await step;
                *done = true;
            }(std::move(step), done));
            QElapsedTimer clock;
            clock.start();
            while (!*done && clock.elapsed() < 20000) {
                if (rng.bounded(2u) == 0) type();
                QTest::qWait(int(rng.bounded(8u)));
            }
            QVERIFY2(*done, qPrintable(log.last() + " did not end"));
        };
        struct AgentWrite {
            QString before;
            QString written;
            QString word;
        };
        std::optional<AgentWrite> lastAgentWrite;

        for (int round = 0; round < 36 && !QTest::currentTestFailed(); ++round) {
            for (quint32 k = rng.bounded(4u); k > 0; --k) {
                type();
                QTest::qWait(int(rng.bounded(10u)));
            }
            if (!doc.isOpen()) QFAIL("the note is not open");
            const QString path = doc.path();
            const QString here = rel(a, path);
            const QString title = QFileInfo(path).completeBaseName();
            switch (rng.bounded(9u)) {
            case 0: { // another program
                const QString word = QStringLiteral("o%1").arg(theirs.size());
                theirs << word;
                // On a line of its own: a clash on one line while typing goes on is the other
                // randomized test's matter (tst_open_note_document).
                const bool newLine = true;
                const quint32 pick = rng.bounded(1000u);
                log << "outside " + word;
                during([](QString path, QString word, bool newLine, quint32 pick) -> QCoro::Task<> {
                    auto work = runOnWorker(
                        [path, word, newLine, pick] {
                            QFile in(path);
                            if (!in.open(QIODevice::ReadOnly)) return;
                            QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
                            in.close();
                            const int at = int(pick % quint32(lines.size()));
                            if (newLine)
                                lines.insert(at, word);
                            else
                                lines[at] = word + ' ' + lines[at];
                            QFile out(path);
                            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                                out.write(lines.join('\n').toUtf8());
                        },
                        storageThread());
                    co_await work;
                }(path, word, newLine, pick));
                break;
            }
            case 1: { // the agent appends; now and then an earlier append is taken back
                if (lastAgentWrite && rng.bounded(2u) == 0) {
                    const AgentWrite w = *lastAgentWrite;
                    lastAgentWrite.reset();
                    log << "agent undo " + w.word;
                    auto outcome = std::make_shared<NoteTakeBackResult>();
                    during([](MarkdownNotifier& n, QString path, AgentWrite w,
                              std::shared_ptr<NoteTakeBackResult> outcome) -> QCoro::Task<> {
                        auto undo = n.takeBackNoteWrite(path, w.before, w.written);
                        *outcome = co_await undo;
                    }(na, path, w, outcome));
                    if (outcome->outcome == NoteTakeBack::keptBeside)
                        told << QFileInfo(outcome->copyPath).completeBaseName();
                    else if (outcome->outcome == NoteTakeBack::restored ||
                             outcome->outcome == NoteTakeBack::joined)
                        undone.insert(w.word);
                    break;
                }
                const QString word = QStringLiteral("a%1").arg(theirs.size());
                theirs << word;
                log << "agent " + word;
                // What the note held and what the append left, as the store's write tells them to
                // the agent's tool for its undo.
                auto texts = std::make_shared<std::optional<NoteWriteTexts>>();
                during([](MarkdownNotifier& n, QString title, QString path, QString word,
                          std::shared_ptr<std::optional<NoteWriteTexts>> texts) -> QCoro::Task<> {
                    auto writing = n.writeOrAppendNote({.fileName = title,
                                                        .content = word,
                                                        .mode = QStringLiteral("append"),
                                                        .path = path,
                                                        .written = texts.get()});
                    co_await writing;
                }(na, title, path, word, texts));
                if (*texts) lastAgentWrite = AgentWrite{(*texts)->before, (*texts)->after, word};
                break;
            }
            case 2:
            case 3: { // device B changes the note, and A pulls it
                const QString word = QStringLiteral("b%1").arg(theirs.size());
                const quint32 pick = rng.bounded(1000u);
                log << "device B " + word;
                auto wrote = std::make_shared<bool>(false);
                during([](SyncEnv& a, SyncEnv& b, MarkdownNotifier& nb, QString here, QString word,
                          quint32 pick, std::shared_ptr<bool> wrote) -> QCoro::Task<> {
                    auto first = b.sync().syncNow();
                    co_await first;
                    const QString onB = b.notesRoot() + "/" + here;
                    QFile f(onB);
                    if (f.open(QIODevice::ReadOnly)) {
                        QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
                        f.close();
                        lines.insert(int(pick % quint32(lines.size())), word);
                        auto writing = nb.writeOrAppendNote({.fileName = QFileInfo(here).completeBaseName(),
                                                             .content = lines.join('\n'),
                                                             .mode = QStringLiteral("overwrite"),
                                                             .path = onB});
                        co_await writing;
                        *wrote = true;
                        auto send = b.sync().syncNow();
                        co_await send;
                    }
                    auto pull = a.sync().syncNow();
                    co_await pull;
                }(a, b, nb, here, word, pick, wrote));
                if (*wrote) theirs << word;
                break;
            }
            case 4: { // renamed here
                const QString name = QStringLiteral("Plan R%1").arg(round);
                log << "rename here to " + name;
                during([](MarkdownNotifier& n, NoteFile f, QString name) -> QCoro::Task<> {
                    auto renaming = n.renameFile(f, name);
                    co_await renaming;
                }(na, NoteFile{path, {}, here}, name));
                break;
            }
            case 5: { // moved here, into a folder or back out
                const bool out = here.contains('/');
                log << QStringLiteral("move here ") + (out ? "out" : "in");
                FileSystemItem item{path, QFileInfo(path).fileName(), FileSystemItemType::file, {}, {}, here};
                if (!out) QDir().mkpath(a.notesRoot() + "/Sub");
                during([](MarkdownNotifier& n, FileSystemItem item, QString target) -> QCoro::Task<> {
                    auto moving = n.moveItem(item, target);
                    co_await moving;
                }(na, item, out ? a.notesRoot() : a.notesRoot() + "/Sub"));
                break;
            }
            case 6: { // renamed on device B
                const QString name = QStringLiteral("Plan E%1").arg(round);
                log << "rename on B to " + name;
                during([](SyncEnv& a, SyncEnv& b, MarkdownNotifier& nb, QString here,
                          QString name) -> QCoro::Task<> {
                    auto first = b.sync().syncNow();
                    co_await first;
                    if (QFileInfo::exists(b.notesRoot() + "/" + here)) {
                        auto renaming = nb.renameFile(NoteFile{b.notesRoot() + "/" + here, {}, here}, name);
                        co_await renaming;
                        auto send = b.sync().syncNow();
                        co_await send;
                    }
                    auto pull = a.sync().syncNow();
                    co_await pull;
                }(a, b, nb, here, name));
                break;
            }
            case 7: { // deleted and restored from the bin
                log << QStringLiteral("delete and restore (file there: %1, deleted outside: %2, dirty: %3)")
                           .arg(QFileInfo::exists(path))
                           .arg(doc.isDeletedOutside())
                           .arg(doc.isDirty());
                during([](MarkdownNotifier& n, QString path, QString here) -> QCoro::Task<> {
                    auto deleting = n.deleteFile(NoteFile{path, {}, here});
                    co_await deleting;
                }(na, path, here));
                std::optional<MarkdownNote> record;
                for (const MarkdownNote& r : na.getDeletedNotes())
                    if (r.id == MarkdownNotifier::noteIdFor(here)) record = r;
                QVERIFY2(record, qPrintable("no bin entry for " + here + "\nsteps: " + log.join(", ")));
                QVERIFY(waitForTask(na.restoreNote(*record)));
                waitForTask(na.setActiveFile(NoteFile{path, {}, here}));
                QCOMPARE(doc.path(), path);
                break;
            }
            default: { // opened again
                log << "open again";
                during([](MarkdownNotifier& n, NoteFile f) -> QCoro::Task<> {
                    auto opening = n.setActiveFile(f);
                    co_await opening;
                }(na, NoteFile{path, {}, here}));
                break;
            }
            }
            // Once a step has ended, every word typed so far is in the open note or in a copy the
            // person was told of: a loss is caught at the step that made it.
            if (QTest::currentTestFailed() || !doc.isOpen()) continue;
            const auto inTold = [&](const QString& word) {
                QDirIterator files(a.notesRoot(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
                while (files.hasNext()) {
                    const QString file = files.next();
                    if (!told.contains(QFileInfo(file).completeBaseName())) continue;
                    if (noteText(a, rel(a, file))
                            .contains(QRegularExpression("(^|[ \\n])" + word + "($|[ \\n])")))
                        return true;
                }
                return false;
            };
            // A sync that moved the typing into a copy tells of it once its pull has ended, which
            // may come a moment after the step (the note opened again is then the other device's).
            for (const QString& word : typed)
                if (!doc.text().contains(QRegularExpression("(^|[ \\n])" + word + "($|[ \\n])")))
                    QVERIFY2(inTold(word) || waitUntil([&] { return inTold(word); }, 5000),
                             qPrintable(word + " typed is gone after " + log.last() +
                                        "\nsteps: " + log.join(", ") + "\nnote:\n" + doc.text()));
        }
        if (QTest::currentTestFailed()) return;
        waitForTask(na.flushPendingSave());
        QVERIFY(a.waitUntilQuiet());
        for (SyncEnv* d : {&a, &b, &a})
            QVERIFY(waitForTask(d->sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        waitForTask(doc.checkDisk());
        waitForTask(na.flushPendingSave());

        const QString steps = log.join(", ");
        const QString note = noteText(a, rel(a, doc.path()));
        QCOMPARE(doc.text(), note);
        // Every note on A: the open one, the copies a person was told of, and the notes that are no
        // copy (the one the typing went on from into a copy among them).
        QMap<QString, QString> copies;
        QMap<QString, QString> notesNoCopy;
        QDirIterator it(a.notesRoot(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString text = noteText(a, rel(a, file));
            const QString title = QFileInfo(file).completeBaseName();
            if (told.contains(title) && QDir::cleanPath(file) != doc.path()) {
                copies.insert(rel(a, file), text);
            } else {
                // No copy is made without a word to the person.
                QVERIFY2(QDir::cleanPath(file) == doc.path() ||
                             !QRegularExpression(QStringLiteral("本地副本|冲突副本|conflicted copy"))
                                  .match(title)
                                  .hasMatch(),
                         qPrintable(rel(a, file) + " is a copy nobody was told of\nsteps: " + steps));
                notesNoCopy.insert(rel(a, file), text);
            }
        }
        const auto holds = [](const QString& text, const QString& word) {
            return text.contains(QRegularExpression("(^|[ \\n])" + word + "($|[ \\n])"));
        };
        for (const QString& word : typed) {
            bool found = holds(note, word);
            for (const QString& copy : copies)
                found = found || holds(copy, word);
            QVERIFY2(found, qPrintable(word + " typed is lost; steps: " + steps + "\nnote:\n" + note));
        }
        for (const QString& word : theirs) {
            bool found = false;
            for (const QString& text : notesNoCopy)
                found = found || holds(text, word);
            // After a clash with device B the copy holds this device's text, with what the other
            // writers had put into it here.
            for (const QString& copy : copies)
                found = found || holds(copy, word);
            if (!undone.contains(word))
                QVERIFY2(found, qPrintable(word + " of another writer is lost; note:\n" + note +
                                           "\nsteps: " + steps));
        }
        qDebug().noquote() << typed.size() << "words typed," << theirs.size() << "by other writers,"
                           << copies.size() << "copies, notes:" << QStringList(notesNoCopy.keys()).join(", ")
                           << "; steps:" << steps;
    }

    // A note whose file starts with a byte-order mark: the mark stays in its file, no device sees
    // two texts in it, so syncing makes no copies, and its first line reads as it would without it.
    void aByteOrderMarkMakesNoCopies() {
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(b.signInWithPasscode(kAlice));
        settle(b);
        const QByteArray bom("\xEF\xBB\xBF");
        {
            QFile f(a.notesRoot() + "/bom.md");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bom + QByteArray("# BOM title\n\nbody"));
        }
        waitForTask(notes(a).loadFiles());
        QSignalSpy copiesA(&a.sync(), &SyncNotifier::notesKeptAsCopies);
        QSignalSpy copiesB(&b.sync(), &SyncNotifier::notesKeptAsCopies);
        for (int round = 0; round < 3; ++round)
            for (SyncEnv* d : {&a, &b})
                QVERIFY(waitForTask(d->sync().syncNow()).success);

        // Opened and typed in on the device whose file has the mark: it stays in the file.
        MarkdownNotifier& na = notes(a);
        waitForTask(na.setActiveFile(NoteFile{a.notesRoot() + "/bom.md", QDateTime(), "bom.md"}));
        QCOMPARE(na.document().text(), "# BOM title\n\nbody");
        const QList<PellumBlock> blocks = PellumBlockCodec::parseMarkdown(na.document().text());
        QVERIFY(!blocks.isEmpty());
        QCOMPARE(blocks.first().type(), PellumBlockType::h1);
        na.document().edit("# BOM title\n\nbody typed");
        waitForTask(na.flushPendingSave());
        for (int round = 0; round < 3; ++round)
            for (SyncEnv* d : {&a, &b})
                QVERIFY(waitForTask(d->sync().syncNow()).success);
        for (SyncEnv* d : {&a, &b})
            QVERIFY(d->waitUntilQuiet());

        for (SyncEnv* d : {&a, &b}) {
            QCOMPARE(noteFiles(*d), QStringList{"bom.md"});
            QCOMPARE(noteText(*d, "bom.md"), "# BOM title\n\nbody typed");
        }
        QFile f(a.notesRoot() + "/bom.md");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith(bom));
        QCOMPARE(copiesA.size() + copiesB.size(), 0);
    }

    // Two devices send their own texts of one note at nearly the same moment, each made from the
    // text they both pulled: the second send lands over the first. Neither text may be lost: the
    // device whose text the server no longer holds keeps it as a named copy at its next pull.
    void noteSentByTwoDevicesAtOnceKeepsBothTexts_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("both pull, A sends, B sends") << false;
        QTest::newRow("both syncs started together") << true;
    }
    void noteSentByTwoDevicesAtOnceKeepsBothTexts() {
        QFETCH(bool, atOnce);
        SyncEnv a(1.0); // no trigger of its own within a round: only the syncs below run
        SyncEnv b(a, 1.0);
        a.withoutPoll();
        b.withoutPoll();
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(b.signInWithPasscode(kAlice));
        settle(b);
        const QString path = "/api/sync/markdown";
        // While set, a pull of B is answered with the record as it was before A's send.
        std::optional<SyncTestServer::Record> staleForB;
        a.server.route("GET", path, [&](const LocalHttpServer::Request&) {
            return recordAnswer(a.server, "markdown", std::exchange(staleForB, std::nullopt));
        });
        const auto write = [](SyncEnv& d, const QString& name, const QString& text) {
            QFile f(d.notesRoot() + "/" + name + ".md");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8());
        };
        const auto texts = [](SyncEnv& d, const QString& name) {
            QStringList out;
            for (const QString& f : noteFiles(d))
                if (f.startsWith(name + " ") || f == name + ".md") out << noteText(d, f);
            out.sort();
            return out;
        };
        int copiesNamed = 0;
        QObject::connect(&a.sync(), &SyncNotifier::notesKeptAsCopies,
                         [&](const QStringList& c) { copiesNamed += int(c.size()); });
        QObject::connect(&b.sync(), &SyncNotifier::notesKeptAsCopies,
                         [&](const QStringList& c) { copiesNamed += int(c.size()); });
        for (int round = 0; round < 20; ++round) {
            // The last round's copy has a send of its own pending: it goes first, so that only the
            // syncs below run (a stale send of it could land over the note written next).
            QVERIFY(a.waitUntilQuiet());
            QVERIFY(b.waitUntilQuiet());
            const QString name = QStringLiteral("Plan %1").arg(round);
            write(a, name, "Start " + name);
            QVERIFY(waitForTask(a.sync().syncPlugin("markdown")).success);
            QVERIFY(waitForTask(b.sync().syncPlugin("markdown")).success);
            QCOMPARE(noteText(b, name + ".md"), "Start " + name);
            const QString aText = "A's text of " + name;
            const QString bText = "B's text of " + name;
            write(a, name, aText);
            write(b, name, bText);
            const int copiesBefore = copiesNamed;
            if (atOnce) {
                auto fromA = a.sync().syncPlugin("markdown");
                auto fromB = b.sync().syncPlugin("markdown");
                QVERIFY(waitForTask(std::move(fromA)).success);
                QVERIFY(waitForTask(std::move(fromB)).success);
            } else {
                // B pulled before A sent: its pull is answered with what the server held then,
                // and its send lands over A's.
                const auto beforeA = a.server.record(kAlice, "markdown");
                QVERIFY(waitForTask(a.sync().syncPlugin("markdown")).success);
                QCOMPARE(serverNotes(a).value(name), aText);
                staleForB = beforeA;
                QVERIFY(waitForTask(b.sync().syncPlugin("markdown")).success);
                QVERIFY(!staleForB);
                QCOMPARE(serverNotes(a).value(name), bText);
                QVERIFY(!a.stored(kAlice, "markdown").contains(aText));
            }
            for (SyncEnv* d : {&a, &b, &a, &b})
                QVERIFY(waitForTask(d->sync().syncPlugin("markdown")).success);

            const QStringList both = QStringList{aText, bText};
            QCOMPARE(texts(a, name), both);
            QCOMPARE(texts(b, name), both);
            QStringList onServer;
            const QMap<QString, QString> server = serverNotes(a);
            for (auto it = server.cbegin(); it != server.cend(); ++it)
                if (it.key() == name || it.key().startsWith(name + " ")) onServer << it.value();
            onServer.sort();
            QCOMPARE(onServer, both);
            // The device that moved its text aside said so.
            QCOMPARE(copiesNamed, copiesBefore + 1);
        }
    }

    // A pull that failed changes nothing of what the device and the server agree on: the next edit
    // here is only this device's change, sent as it is.
    void aFailedPullLeavesTheNextEditAlone_data() {
        QTest::addColumn<bool>("cutBody");
        QTest::newRow("HTTP 500") << false;
        QTest::newRow("a cut body") << true;
    }
    void aFailedPullLeavesTheNextEditAlone() {
        QFETCH(bool, cutBody);
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(a, b, "Start.");
        if (QTest::currentTestFailed()) return;
        QVERIFY(a.waitUntilQuiet());

        bool failNext = true;
        a.server.route("GET", "/api/sync/markdown", [&](const LocalHttpServer::Request&) {
            LocalHttpServer::Response answer = recordAnswer(a.server, "markdown");
            if (!std::exchange(failNext, false)) return answer;
            if (!cutBody) return LocalHttpServer::Response{500, R"({"error":"server error"})"};
            answer.chunks = {{answer.body.left(answer.body.size() / 2)}};
            answer.declaredLength = true;
            answer.ending = LocalHttpServer::Ending::Close;
            return answer;
        });
        QVERIFY(!waitForTask(a.sync().syncNow()).success);
        QVERIFY(!failNext);
        QVERIFY(a.waitUntilQuiet());

        QSignalSpy copies(&a.sync(), &SyncNotifier::notesKeptAsCopies);
        QVERIFY(waitForTask(
            notes(a).writeOrAppendNote({.fileName = "Plan", .content = "Edited here.", .mode = "append"})));
        QVERIFY(a.waitUntilQuiet());
        QCOMPARE(noteFiles(a), QStringList{"Plan.md"});
        QVERIFY(noteText(a, "Plan.md").startsWith("Start.") &&
                noteText(a, "Plan.md").endsWith("Edited here."));
        QCOMPARE(serverNotes(a).value("Plan"), noteText(a, "Plan.md"));
        QCOMPARE(copies.size(), 0);
    }

    // A note edited while the server is away is sent once it is back, even when the only syncs
    // that follow are the pulls of the notification socket (its connection and its polls).
    void anEditWhoseSendFailedGoesOutAfterTheNextPull() {
        SyncEnv a(0.05);
        SyncEnv b(a, 0.05);
        shareANote(a, b, "Start.");
        if (QTest::currentTestFailed()) return;

        a.server.setFault("/api/sync/markdown", {.drop = true});
        const int triedBefore = a.server.requestsTo("GET", "/api/sync/markdown").size();
        QVERIFY(waitForTask(notes(a).writeOrAppendNote(
            {.fileName = "Plan", .content = "Written offline.", .mode = "append"})));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(a.server.requestsTo("GET", "/api/sync/markdown").size() > triedBefore); // tried, failed
        a.server.clearFaults();

        QVERIFY(waitForTask(a.sync().syncNow(/*pullOnly=*/true)).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(b.sync().syncNow(true)).success);
        QVERIFY(noteText(a, "Plan.md").endsWith("Written offline."));
        QCOMPARE(noteText(b, "Plan.md"), noteText(a, "Plan.md"));
    }

    void aNoteEditedWhileASyncRunsGoesOutAfterIt() {
        SyncEnv a(0.05);
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(waitForTask(notes(a).writeOrAppendNote({.fileName = "Plan", .content = "Start."})));
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());

        // The last kind of a full sync answers late: the notes are already sent, the sync still runs
        // when the edit's trigger comes due.
        a.server.setFault("/api/sync/markdown_home_decor",
                          {.status = 404, .body = R"({"error":"no record"})", .delayMs = 1500, .times = 1});
        QTimer* trigger = nullptr;
        for (QTimer* t : notes(a).findChildren<QTimer*>())
            if (t->objectName() == u"store_sync_timer") trigger = t;
        QVERIFY(trigger);
        QSignalSpy due(trigger, &QTimer::timeout);
        const qsizetype sentBefore = a.server.pushes("markdown").size();
        auto running = a.sync().syncNow();
        QVERIFY(waitUntil([&] { return a.server.pushes("markdown").size() > sentBefore; }));
        QVERIFY(a.sync().state().isSyncing);
        QVERIFY(waitForTask(notes(a).writeOrAppendNote(
            {.fileName = "Plan", .content = "Written meanwhile.", .mode = "append"})));
        QVERIFY(waitUntil([&] { return !due.isEmpty(); }));
        QVERIFY(a.sync().state().isSyncing);
        QVERIFY(waitForTask(std::move(running)).success);
        QVERIFY(a.waitUntilQuiet());

        QVERIFY(serverNotes(a).value("Plan").endsWith("Written meanwhile."));
    }

    void aWriteOverwrittenBetweenPullAndPushIsSentAgain_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("byAPull"); // the next syncs are pulls (the poll's, the reconnect's)
        for (const char* k : {"todos", "todolists", "markdown"}) {
            QTest::addRow("%s, full syncs", k) << QString(k) << false;
            QTest::addRow("%s, pulls", k) << QString(k) << true;
        }
    }
    void aWriteOverwrittenBetweenPullAndPushIsSentAgain() {
        QFETCH(QString, kind);
        QFETCH(bool, byAPull);
        SyncEnv a(1.0); // no poll or trigger of its own during the test
        SyncEnv b(a, 1.0);
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(b.signInWithPasscode(kAlice));
        settle(b);
        // Items written without a trigger of their own: only the syncs below send them.
        const auto add = [&](SyncEnv& d, const QString& name) {
            if (kind == "todos") {
                QList<Todo> list = todos(d).state();
                list << task(name, name, QDateTime::currentMSecsSinceEpoch());
                waitForTask(todos(d).importTodos(list));
            } else if (kind == "todolists") {
                TodoListNotifier& lists = d.c().read(todoListProvider);
                waitForTask(lists.ensureLoaded());
                QList<TodoListModel> all = lists.state();
                TodoListModel added;
                added.name = name;
                all << added;
                waitForTask(lists.importLists(all));
            } else {
                QFile f(d.notesRoot() + "/" + name + ".md");
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(name.toUtf8());
            }
        };
        const auto held = [&](SyncEnv& d) {
            QStringList out;
            if (kind == "todos") {
                out = titles(todos(d).state());
            } else if (kind == "todolists") {
                TodoListNotifier& lists = d.c().read(todoListProvider);
                waitForTask(lists.ensureLoaded());
                for (const TodoListModel& l : lists.state())
                    out << l.name;
            } else {
                for (const QString& f : noteFiles(d))
                    out << f.chopped(3);
            }
            out.sort();
            return out;
        };
        const auto onServer = [&] {
            QStringList out;
            if (kind == "todos") {
                out = titles(Todo::decodeList(a.stored(kAlice, kind).toStdString()));
            } else if (kind == "todolists") {
                const Json snapshot = Json::parse(a.stored(kAlice, kind).toStdString());
                for (const Json& m : snapshot["lists"])
                    out << TodoListModel::fromMap(m).name;
            } else {
                out = serverNotes(a).keys();
            }
            out.sort();
            return out;
        };
        add(a, "Seed");
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QCOMPARE(held(b), QStringList{"Seed"});

        // B's pull is answered late, with the server's copy as it was when asked.
        const QString path = "/api/sync/" + kind;
        int asked = 0;
        a.server.route("GET", path, [&](const LocalHttpServer::Request&) {
            const auto r = a.server.record(kAlice, kind);
            LocalHttpServer::Response answer{
                200, QByteArray::fromStdString(
                         Json{{"payload", r->payload->toStdString()}, {"updatedAt", *r->updatedAt}}.dump())};
            if (++asked == 1) answer.delayMs = 1500;
            return answer;
        });
        add(b, "From B");
        bool bDone = false;
        auto bSync = [](SyncNotifier* s, QString k, bool* done) -> QCoro::Task<> {
            co_await s->syncPlugin(k);
            *done = true;
        }(&b.sync(), kind, &bDone);
        QVERIFY(waitUntil([&] { return asked == 1; }));
        // Meanwhile A writes and pushes; B's push then lands over it.
        add(a, "From A");
        QVERIFY(waitForTask(a.sync().syncPlugin(kind)).success);
        QVERIFY(onServer().contains("From A"));
        QVERIFY(!bDone);
        QVERIFY(waitUntil([&] { return bDone; }, 10000));
        QCOMPARE(onServer(), (QStringList{"From B", "Seed"}));

        // A still holds its item and sends it again at its next sync, a pull as well, since the
        // server's record lacks it; B then receives it.
        QVERIFY(waitForTask(a.sync().syncNow(byAPull)).success);
        QVERIFY(waitForTask(b.sync().syncNow(byAPull)).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        const QStringList both{"From A", "From B", "Seed"};
        QCOMPARE(held(a), both);
        QCOMPARE(held(b), both);
        QCOMPARE(onServer(), both);
    }

    // Synced devices that change nothing send nothing, however many polls pass.
    void idleDevicesSendNothing() {
        SyncEnv a(0.02);
        SyncEnv b(a, 0.02);
        shareANote(a, b, "Shared.");
        if (QTest::currentTestFailed()) return;
        waitForTask(todos(a).addTodo("Buy milk"));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        const auto posts = [&] {
            int n = 0;
            for (const auto& r : a.server.requests())
                if (r.method == "POST" && r.route.startsWith("/api/")) ++n;
            return n;
        };
        const int postsBefore = posts();
        const qsizetype pullsBefore = a.server.requestsTo("GET", "/api/sync/markdown").size();
        // Five polls of each device.
        QVERIFY(waitUntil(
            [&] { return a.server.requestsTo("GET", "/api/sync/markdown").size() >= pullsBefore + 10; },
            30000));
        QVERIFY(a.waitUntilQuiet());
        QVERIFY(b.waitUntilQuiet());
        QCOMPARE(posts(), postsBefore);
    }

    void aConfigurationChangeOverwrittenByAnOlderPushComesBack() {
        SyncEnv a(1.0);
        SyncEnv b(a, 1.0);
        QVERIFY(a.signInWithPasscode(kAlice));
        settle(a);
        QVERIFY(b.signInWithPasscode(kAlice));
        settle(b);
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        const QString id = "core.floating_copilot";
        SlotManagerNotifier& configOfB = b.c().read(slotManagerProvider);
        QVERIFY(!configOfB.state().isEnabled(id));

        // A's pull is answered late; meanwhile B switches a plugin on and pushes; A's push of its
        // unchanged configuration then lands over it.
        int asked = 0;
        a.server.route("GET", "/api/sync/plugins_config", [&](const LocalHttpServer::Request&) {
            const auto r = a.server.record(kAlice, "plugins_config");
            LocalHttpServer::Response answer{
                200, QByteArray::fromStdString(
                         Json{{"payload", r->payload->toStdString()}, {"updatedAt", *r->updatedAt}}.dump())};
            if (++asked == 1) answer.delayMs = 1500;
            return answer;
        });
        bool aDone = false;
        auto aSync = [](SyncNotifier* s, bool* done) -> QCoro::Task<> {
            co_await s->syncPlugin("plugins_config");
            *done = true;
        }(&a.sync(), &aDone);
        QVERIFY(waitUntil([&] { return asked == 1; }));
        Json changed = configOfB.exportCloudConfig();
        changed["enabled"][id.toStdString()] = true;
        changed["updatedAt"] = QDateTime::currentMSecsSinceEpoch();
        configOfB.importConfig(changed); // no push of its own: only the syncs below send it
        QVERIFY(configOfB.state().isEnabled(id));
        QVERIFY(waitForTask(b.sync().syncPlugin("plugins_config")).success);
        QVERIFY(waitUntil([&] { return aDone; }, 10000));
        QVERIFY(!Json::parse(a.stored(kAlice, "plugins_config").toStdString())["enabled"][id.toStdString()]);

        // B keeps its change and sends it again; A then takes it.
        QVERIFY(waitForTask(b.sync().syncNow()).success);
        QVERIFY(waitForTask(a.sync().syncNow()).success);
        QVERIFY(configOfB.state().isEnabled(id));
        QVERIFY(a.c().read(slotManagerProvider).state().isEnabled(id));
        QVERIFY(Json::parse(a.stored(kAlice, "plugins_config").toStdString())["enabled"][id.toStdString()]);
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
