// What this device holds that the account whose data it keeps never accepted: what an account
// switch's "Clear & Load" names, and what the clearing keeps.

#include "platform/clock.h"
#include "providers/markdown_provider.h"
#include "providers/sync_unsent.h"
#include "providers/todo_list_provider.h"
#include "providers/todo_provider.h"
#include "services/sync_conflict_handler.h"
#include "support/sync_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {

const QString kAlice = QStringLiteral("alice@x.com");
const QString kBob = QStringLiteral("bob@x.com");

/// Answers every upload to `path` with 503 (pulls still go through).
void failUploads(SyncTestServer& server, const QString& path) {
    server.route("POST", path, [](const SyncTestServer::Request&) {
        return SyncTestServer::Response{503, R"({"error":"unavailable"})"};
    });
}

/// A clock that runs `seconds` ahead of the system's.
void setClockAhead(ProviderContainer& c, qint64 seconds) {
    c.read(clockProvider).set([seconds] { return QDateTime::currentDateTime().addSecs(seconds); });
}

} // namespace

class TestSyncUnsent : public QObject {
    Q_OBJECT

    static void settle(SyncEnv& e) {
        QVERIFY(waitUntil([&] { return !e.sync().state().isSyncing; }, 10000));
        QVERIFY(e.waitUntilQuiet());
    }
    static TodoNotifier& todos(SyncEnv& e) {
        TodoNotifier& t = e.c().read(todoProvider);
        waitForTask(t.ensureLoaded());
        return t;
    }
    static TodoListNotifier& lists(SyncEnv& e) {
        TodoListNotifier& l = e.c().read(todoListProvider);
        waitForTask(l.ensureLoaded());
        return l;
    }
    static MarkdownNotifier& notes(SyncEnv& e) {
        MarkdownNotifier& n = e.c().read(markdownProvider);
        waitForTask(n.ensureInitialized());
        return n;
    }
    /// Signs out keeping the data ("仅退出登录") and signs Bob in: the switch question waits.
    static void switchToBob(SyncEnv& e) {
        if (e.sync().state().isLoggedIn) waitForTask(e.sync().logout(false));
        QVERIFY(e.signInWithPasscode(kBob, QStringLiteral("bob-pass")));
        QVERIFY(waitUntil([&] { return e.sync().state().pendingConflict != nullptr; }));
        QVERIFY(e.sync().state().pendingConflict->isAccountSwitch);
    }

private slots:
    // Tasks and lists are named by whether the previous account accepted them, whatever either
    // device's clock said: a task that missed a slow sync's upload and whose own upload failed,
    // tasks and lists made after a clock that ran ahead at the last sync was put right, and never
    // a task the account holds, though another device with a fast clock made it.
    void tasksAndListsAreNamedByWhatTheAccountAccepted_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("namedTasks");
        QTest::addColumn<QStringList>("namedLists");
        QTest::addColumn<QStringList>("namedSettings");
        QTest::newRow("added during a slow sync, its upload failed")
            << "slow sync" << QStringList{"Added meanwhile"} << QStringList{} << QStringList{};
        QTest::newRow("made after a clock ahead was put right")
            << "clock put right" << QStringList{"Made after the clock"} << QStringList{"List after the clock"}
            << QStringList{SyncAcceptedMarks::kDefaultListName};
        QTest::newRow("pulled from a device whose clock runs ahead")
            << "fast device" << QStringList{} << QStringList{} << QStringList{};
        // The account deleted keeps nothing: all it held is on this device alone.
        QTest::newRow("the previous account deleted")
            << "deleted" << QStringList{"Synced task"} << QStringList{"Synced list"}
            << QStringList{SyncAcceptedMarks::kDefaultListName, SyncAcceptedMarks::kPluginConfig};
    }
    void tasksAndListsAreNamedByWhatTheAccountAccepted() {
        QFETCH(QString, scenario);
        QFETCH(QStringList, namedTasks);
        QFETCH(QStringList, namedLists);
        QFETCH(QStringList, namedSettings);
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        waitForTask(todos(e).addTodo("Synced task"));
        waitForTask(lists(e).addList("Synced list"));
        e.c().read(defaultListNameProvider).setName("Inbox");
        QVERIFY(waitForTask(notes(e).writeOrAppendNote({.fileName = "Synced note", .content = "sent"})));
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        settle(e);

        if (scenario == "slow sync") {
            // The last kind answers late: the tasks are sent and the sync still runs when the
            // task is added; its own upload then fails.
            e.server.setFault(
                "/api/sync/markdown_home_decor",
                {.status = 404, .body = R"({"error":"no record"})", .delayMs = 800, .times = 1});
            const qsizetype sent = e.server.pushes("todos").size();
            auto running = e.sync().syncNow();
            QVERIFY(waitUntil([&] { return e.server.pushes("todos").size() > sent; }));
            QVERIFY(e.sync().state().isSyncing);
            failUploads(e.server, "/api/sync/todos");
            waitForTask(todos(e).addTodo("Added meanwhile"));
            QVERIFY(waitForTask(std::move(running)).success);
            settle(e);
            QVERIFY(e.sync().state().lastSynced);
            // Its upload is tried again, and refused.
            QVERIFY(waitUntil([&] { return e.sync().state().failedKinds.contains("todos"); }, 10000));
        } else if (scenario == "clock put right") {
            setClockAhead(e.c(), 2 * 3600);
            QVERIFY(waitForTask(e.sync().syncNow()).success);
            e.c().read(clockProvider).set({});
            failUploads(e.server, "/api/sync/todos");
            failUploads(e.server, "/api/sync/todolists");
            waitForTask(todos(e).addTodo("Made after the clock"));
            waitForTask(lists(e).addList("List after the clock"));
            e.c().read(defaultListNameProvider).setName("Inbox after the clock");
            settle(e);
        } else if (scenario == "deleted") {
            QCOMPARE(waitForTask(e.sync().deleteAccount("pw-123456")), DeleteAccountOutcome::deleted);
        } else {
            SyncEnv fast(e, 0.05);
            setClockAhead(fast.c(), 2 * 3600);
            QVERIFY(fast.signInWithPasscode(kAlice));
            settle(fast);
            waitForTask(todos(fast).addTodo("From the fast device"));
            waitForTask(lists(fast).addList("Fast list"));
            settle(fast);
            QVERIFY(waitForTask(e.sync().syncNow()).success);
            settle(e);
            QStringList here;
            for (const Todo& t : todos(e).state())
                here << t.title;
            QVERIFY(here.contains("From the fast device"));
        }

        switchToBob(e);
        const UnsentLocalData unsent = waitForTask(unsentPreviousAccountData(e.c()));
        QCOMPARE(unsent.tasks, namedTasks);
        QCOMPARE(unsent.lists, namedLists);
        QCOMPARE(unsent.notes, scenario == "deleted" ? QStringList{"Synced note"} : QStringList{});
        QVERIFY(unsent.binNotes.isEmpty());
        QCOMPARE(unsent.settings, namedSettings);
    }

    // A note typed into and then deleted since the last sync is named, from the recycle bin; one
    // deleted unchanged is not (the account holds its text). Clearing anyway keeps the unsent one
    // in the bin until its own seven days end, and it never reaches the new account.
    void notesDeletedSinceTheLastSyncAreNamedAndKept() {
        SyncEnv e(0.05);
        QVERIFY(e.signInWithPasscode(kAlice));
        settle(e);
        // A task of Alice's: the device holds her data, and the switch asks.
        waitForTask(todos(e).addTodo("Alice's task"));
        MarkdownNotifier& n = notes(e);
        QVERIFY(waitForTask(n.writeOrAppendNote({.fileName = "Diary", .content = "agreed"})));
        const auto kept = waitForTask(n.writeOrAppendNote({.fileName = "Old", .content = "old words"}));
        QVERIFY(kept);
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        settle(e);

        failUploads(e.server, "/api/sync/markdown");
        const auto diary = waitForTask(
            n.writeOrAppendNote({.fileName = "Diary", .content = "agreed\nnew words", .mode = "overwrite"}));
        QVERIFY(diary);
        QVERIFY(waitForTask(n.deleteFile(*diary)));
        QVERIFY(waitForTask(n.deleteFile(*kept)));
        settle(e);
        QCOMPARE(n.getDeletedNotes().size(), 2);

        switchToBob(e);
        const UnsentLocalData unsent = waitForTask(unsentPreviousAccountData(e.c()));
        QCOMPARE(unsent.binNotes, QStringList{"Diary"});
        QVERIFY(unsent.notes.isEmpty());
        QVERIFY(unsent.tasks.isEmpty());

        e.server.unroute("POST", "/api/sync/markdown");
        waitForTask(e.sync().resolveAccountSwitchWipeAndLoad());
        QVERIFY(!e.sync().state().pendingConflict);
        QList<MarkdownNote> bin = n.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin.first().title, QString("Diary"));
        QCOMPARE(bin.first().content, QString("agreed\nnew words"));
        // Not sent to the new account, not even as a deletion.
        QVERIFY(waitForTask(e.sync().syncNow()).success);
        settle(e);
        const auto bobNotes = e.server.record(kBob, "markdown");
        if (bobNotes && bobNotes->payload) {
            const QString plain = CryptoUtils::decryptDataSync(
                *bobNotes->payload, CryptoUtils::deriveKey("bob-pass", e.server.verifier(kBob)->salt));
            QVERIFY2(!plain.contains("new words") && !plain.contains("Diary"), qPrintable(plain));
        }
        // Kept through a restart, until its seven days end.
        e.restart();
        setClockAhead(e.c(), 6 * 24 * 3600);
        QCOMPARE(notes(e).getDeletedNotes().size(), 1);
        setClockAhead(e.c(), 8 * 24 * 3600);
        QVERIFY(notes(e).getDeletedNotes().isEmpty());
    }
};

QTEST_MAIN(TestSyncUnsent)
#include "tst_sync_unsent.moc"
