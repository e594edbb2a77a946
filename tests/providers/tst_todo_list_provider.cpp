/*
 * Follows changes to task lists from the notifier's state to the stored file and on to the sync
 * request, and checks the default list name and the click counts beside them. Each store test
 * creates the storage sandbox before its Env, so the files are there when the notifier loads and
 * outlive it. A second Env on the same sandbox therefore acts as a restart. The sync notifier is
 * replaced by a recording one, which lets a test see which requests were made and what the file
 * held at that moment.
 */
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/time_scale.h"
#include "providers/locale_provider.h"
#include "providers/todo_list_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
// Keeps the order of the lists, so comparing the result checks order as well as content.
QStringList names(const QList<TodoListModel>& lists) {
    QStringList out;
    for (const auto& l : lists)
        out << l.name;
    return out;
}

// A container whose sync provider is overridden in the constructor, before a test can read a
// notifier that asks for it.
struct Env {
    TestContainer c;
    // Borrowed: the container owns the object, so this pointer is valid only as long as `c`.
    RecordingSync* sync = nullptr;
    Env() {
        auto s = std::make_unique<RecordingSync>();
        // The pointer is taken before the move, which leaves `s` empty.
        sync = s.get();
        c->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
    }
    // Does not wait for the stored file, for tests that act while the lists are not loaded yet.
    TodoListNotifier& lists() { return c->read(todoListProvider); }
    TodoListNotifier& loaded() {
        auto& l = lists();
        kv::waitForTask(l.ensureLoaded());
        return l;
    }
};
} // namespace

class TestTodoListProvider : public QObject {
    Q_OBJECT
private slots:
    // With the list created at T and the clock stopped at T+5, the first rename is stamped T+5 and
    // the second T+6. Without that extra millisecond the two changes could not be told apart by
    // time.
    void renamesWithinOneMillisecondStillIncrease() {
        SecureStorageSandbox box;
        Env env;
        auto& store = env.loaded();
        const auto list = kv::waitForTask(store.addList("工作"));
        env.c->read(clockProvider).setFixed(QDateTime::fromMSecsSinceEpoch(list.updatedAt.toMs() + 5));
        kv::waitForTask(store.renameList(list.id, "A"));
        kv::waitForTask(store.renameList(list.id, "B"));
        const qint64 first = list.updatedAt.toMs() + 5;
        QCOMPARE(store.state().front().updatedAt.toMs(), first + 1);
        // The file must carry the same raised time as the state, or it would be lost at the next
        // start.
        const Json file = Json::parse(box.read("todolists.enc").toStdString());
        QCOMPARE(file[0]["updatedAt"].get<qint64>(), first + 1);
        QCOMPARE(file[0]["name"].get<std::string>(), std::string("B"));

        // A stored time in the future: each change goes 1 ms past it.
        env.c->read(clockProvider).setFixed(QDateTime::fromMSecsSinceEpoch(0));
        kv::waitForTask(store.archiveList(list.id));
        QCOMPARE(store.state().front().updatedAt.toMs(), first + 2);
    }

    void listOperationsAndWhatTheyWrite() {
        SecureStorageSandbox box;
        Env env;
        auto& store = env.loaded();
        const auto a = kv::waitForTask(store.addList("a", QString("#ff0000")));
        const auto b = kv::waitForTask(store.addList("b"));
        kv::waitForTask(store.archiveList(a.id));
        // Taken after the first archiving, so one comparison covers three calls that must not
        // write: archiving again, unarchiving a list that is not archived, and renaming an unknown
        // id.
        const QByteArray afterArchive = box.raw("todolists.enc");
        kv::waitForTask(store.archiveList(a.id)); // already archived: nothing written
        kv::waitForTask(store.unarchiveList(b.id));
        kv::waitForTask(store.renameList("unknown", "x"));
        QCOMPARE(box.raw("todolists.enc"), afterArchive);
        // Deleting only moves the list to the deleted ones. With "a" archived and "b" deleted, no
        // list is active.
        kv::waitForTask(store.deleteList(b.id));
        QCOMPARE(names(env.c->read(archivedTodoListsProvider).value()), QStringList{"a"});
        QCOMPARE(names(env.c->read(deletedTodoListsProvider).value()), QStringList{"b"});
        QVERIFY(env.c->read(activeTodoListsProvider).value().isEmpty());
        // Emptying returns the ids it removed, so a second call returns none. The removed id stays
        // in hardDeletedIds().
        QCOMPARE(kv::waitForTask(store.emptyDeletedLists()), QStringList{b.id});
        QCOMPARE(names(store.state()), QStringList{"a"});
        QVERIFY(kv::waitForTask(store.emptyDeletedLists()).isEmpty());
        QVERIFY(store.hardDeletedIds().contains(b.id));
        kv::waitForTask(store.restoreList(b.id)); // no longer stored: nothing changes
        QVERIFY(store.hardDeletedIds().contains(b.id));
        QCOMPARE(store.state().front().colorHex, std::optional<QString>("#ff0000"));
    }

    // Three Envs share one sandbox: the first deletes, the second sees the result and clears one
    // id, and the third shows that the clearing was stored too.
    void hardDeletedListStaysGoneAfterRestart() {
        SecureStorageSandbox box;
        // Declared outside the block because the id is needed after the first Env is gone.
        QString goneId;
        {
            Env env;
            auto& store = env.loaded();
            env.c->read(listClickCountProvider).recordClick("x");
            const auto gone = kv::waitForTask(store.addList("gone"));
            kv::waitForTask(store.addList("kept"));
            env.c->read(listClickCountProvider).recordClick(gone.id);
            goneId = gone.id;
            // A hard delete also drops the click count of the list.
            kv::waitForTask(store.hardDeleteList(gone.id));
            QVERIFY(!env.c->read(listClickCountProvider).state().contains(gone.id));
            // An id that was never stored is remembered as well; the next start expects to find
            // it.
            kv::waitForTask(store.hardDeleteList("never-existed"));
        }
        {
            Env env;
            auto& store = env.loaded();
            QCOMPARE(names(store.state()), QStringList{"kept"});
            QCOMPARE(store.hardDeletedIds(), (QSet<QString>{goneId, "never-existed"}));
            // Sync clears what it pushed; ids added meanwhile stay.
            kv::waitForTask(store.clearHardDeletedIds({goneId}));
        }
        Env env;
        QCOMPARE(env.loaded().hardDeletedIds(), QSet<QString>{"never-existed"});
    }

    void changesBeforeLoadWaitAndApplyToLoadedLists() {
        SecureStorageSandbox box;
        box.write("todolists.enc", R"([{"id":"L1","name":"stored","createdAt":1,"updatedAt":1}])");
        Env env;
        auto& store = env.lists();
        QVERIFY(!store.isLoaded());
        // Called without waiting for the load. The stored list must come first and the file must
        // hold both, so the early change neither gets lost nor replaces what was stored.
        const auto added = kv::waitForTask(store.addList("early"));
        QCOMPARE(names(store.state()), (QStringList{"stored", "early"}));
        const Json file = Json::parse(box.read("todolists.enc").toStdString());
        QCOMPARE(file.size(), size_t(2));
        QVERIFY(!added.id.isEmpty());
    }

    // An import made before loading replaces the stored lists, and the load must not bring "old"
    // back.
    void importDuringLoadWins() {
        SecureStorageSandbox box;
        box.write("todolists.enc", R"([{"id":"old","name":"old","createdAt":1,"updatedAt":1}])");
        Env env;
        auto& store = env.lists();
        // Passed in reverse order of creation, 20 before 10, while the state is expected as "a",
        // "b": the import sorts by creation time.
        const TodoListModel late{.id = "b", .name = "b", .createdAt = Timestamp::fromMs(20)};
        const TodoListModel early{.id = "a", .name = "a", .createdAt = Timestamp::fromMs(10)};
        kv::waitForTask(store.importLists({late, early}));
        kv::waitForTask(store.ensureLoaded());
        // Gives a late load time to overwrite the import before the comparison.
        QTest::qWait(20);
        QCOMPARE(names(store.state()), (QStringList{"a", "b"}));
        QCOMPARE(Json::parse(box.read("todolists.enc").toStdString()).size(), size_t(2));
        // Clearing leaves an empty array in the file and does not remove the file.
        kv::waitForTask(store.clearAllLists());
        QCOMPARE(box.read("todolists.enc"), QString("[]"));
    }

    void unreadableFilesAreSetAsideNotOverwritten_data() {
        QTest::addColumn<bool>("decrypts");
        QTest::newRow("not json") << true;
        QTest::newRow("damaged cipher") << false;
    }
    void unreadableFilesAreSetAsideNotOverwritten() {
        QFETCH(bool, decrypts);
        SecureStorageSandbox box;
        if (decrypts)
            box.write("todolists.enc", "not json");
        else
            box.writeRaw("todolists.enc", "AAAA:BBBB");
        // Read before the notifier touches the file, to compare with the copy set aside later.
        const QByteArray original = box.raw("todolists.enc");
        // Must exist before the load, which writes the expected line.
        LogCapture log;
        Env env;
        auto& store = env.loaded();
        QVERIFY(store.state().isEmpty());
        // A text that decrypts but does not decode has its own line; a damaged cipher is a read error.
        QCOMPARE(log.contains("Error decoding todolists: "), decrypts);
        QCOMPARE(log.contains("[Store] Cannot read todolists.enc: "), !decrypts);
        // Saving after a failed load must not cost the old content: exactly one file is set aside,
        // byte for byte the original, and the new list is stored separately.
        kv::waitForTask(store.addList("new"));
        const QStringList aside = box.setAside("todolists.enc");
        QCOMPARE(aside.size(), 1);
        QCOMPARE(box.raw(aside.front()), original);
        QCOMPARE(names(store.state()), QStringList{"new"});
    }

    void syncRequestAfterLastWriteOnlyWhenSignedInWithPasscode_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("passcode");
        QTest::addColumn<int>("requests");
        QTest::newRow("signed in with passcode") << true << true << 1;
        QTest::newRow("no passcode") << true << false << 0;
        QTest::newRow("signed out") << false << false << 0;
    }
    void syncRequestAfterLastWriteOnlyWhenSignedInWithPasscode() {
        QFETCH(bool, signedIn);
        QFETCH(bool, passcode);
        QFETCH(int, requests);
        SecureStorageSandbox box;
        Env env;
        if (signedIn) env.sync->signIn(passcode);
        auto& store = env.loaded();
        // Without a request nothing can be seen to happen: the trigger is made short so that the
        // wait for it stays short.
        if (!requests) env.c->read(timeScaleProvider).setFactor(0.1);
        // What the list file holds when the request comes.
        env.sync->probe = [&box] { return box.read(QStringLiteral("todolists.enc")); };
        kv::waitForTask(store.addList("a"));
        kv::waitForTask(store.addList("b"));
        if (requests) {
            // One request, after the last write.
            QTRY_COMPARE(env.sync->kinds, QStringList{"todolists"});
            QCOMPARE(env.sync->probed.size(), 1);
            QVERIFY2(env.sync->probed.front().contains(u"\"b\""), qPrintable(env.sync->probed.front()));
        } else {
            // This wait must outlast the shortened trigger, or the check would pass with a request
            // still on its way.
            QTest::qWait(50);
            QVERIFY(env.sync->kinds.isEmpty());
        }
    }

    // The notifier's state is the stored or built-in name; the effective name follows the language
    // until the user sets one.
    void defaultListName() {
        SecureStorageSandbox box;
        Env env;
        env.c->read(localeProvider).setLocale("zh");
        auto& effective = env.c->read(effectiveDefaultListNameProvider);
        // Hides the helper names() within this test.
        auto& names = env.c->read(defaultListNameProvider);
        QCOMPARE(names.state(), QString("KalmoVessa Tasks"));
        QCOMPARE(effective.value(), QString("岚栖·待做"));
        env.c->read(localeProvider).setLocale("en");
        QCOMPARE(effective.value(), QString("KalmoVessa Tasks"));

        env.sync->signIn(true);
        // Blank once trimmed, so it is ignored: the name is not customized and no request is
        // recorded.
        names.setName("   ");
        QVERIFY(!names.isCustomized());
        env.c->read(clockProvider).setFixed(QDateTime::fromMSecsSinceEpoch(5000));
        // Equal to the built-in name after trimming, yet it counts as the user's choice: it gets a
        // time and a sync request, and the language no longer changes it.
        names.setName("  KalmoVessa Tasks ");
        QCOMPARE(names.updatedAt(), 5000);
        QCOMPARE(env.sync->kinds, QStringList{"todolists"});
        env.c->read(localeProvider).setLocale("zh");
        QCOMPARE(effective.value(), QString("KalmoVessa Tasks")); // the user's own name now
        names.setName("家");
        QCOMPARE(names.updatedAt(), 5001); // clock stood still
        QCOMPARE(effective.value(), QString("家"));
        // An import takes the trimmed name but does not lower the time, 5001 against 0. It asks
        // for no sync either: the two requests come from the two accepted setName() calls.
        names.importDefaultListName(" 云端 ", 0);
        QCOMPARE(names.state(), QString("云端"));
        QCOMPARE(names.updatedAt(), 5001);
        QCOMPARE(env.sync->kinds.size(), 2);
    }

    void clickCounts_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // "a" is kept, zero and text are dropped, and 1.7 is cut to 1. By the same cut 0.5 becomes
        // 0 and is dropped in the last row.
        QTest::newRow("mixed") << R"({"a":2,"b":0,"c":"x","d":1.7})"
                               << "a=2,d=1";
        QTest::newRow("not an object") << "[1,2]"
                                       << "";
        QTest::newRow("bad json") << "{"
                                  << "";
        QTest::newRow("fraction below one") << R"({"a":0.5})"
                                            << "";
    }
    void clickCounts() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TestContainer c;
        // Stored before the first read, which is when the counts are taken from the preferences.
        c.prefs->setString(ListClickCountNotifier::kPrefKey, stored);
        auto& counts = c->read(listClickCountProvider);
        QStringList got;
        for (auto it = counts.state().cbegin(); it != counts.state().cend(); ++it)
            got << it.key() + "=" + QString::number(it.value());
        QCOMPARE(got.join(","), expected);
        counts.recordClick("");
        counts.recordClick("z");
        QCOMPARE(counts.state().value("z"), 1);
        // Matches the text itself, so the JSON must be written compactly, with no space after the
        // colon.
        QVERIFY(c.prefs->getString(ListClickCountNotifier::kPrefKey)->contains("\"z\":1"));
    }
};

// No test here needs a GUI, so a QCoreApplication is enough to run the event loop for the waits.
QTEST_GUILESS_MAIN(TestTodoListProvider)
#include "tst_todo_list_provider.moc"
