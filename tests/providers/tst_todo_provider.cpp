#include "platform/async.h"
#include "platform/clock.h"
#include "platform/time_scale.h"
#include "providers/completed_summary_provider.h"
#include "providers/general_settings_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
QStringList titles(const QList<Todo>& todos) {
    QStringList out;
    for (const auto& t : todos)
        out << t.title;
    return out;
}

// Empty text gives a marker entry, while a stored "[]" decodes to an empty list. A comparison can
// therefore tell "nothing written" from "an empty list written".
QStringList storedTitles(const SecureStorageSandbox& box) {
    const QString text = box.read("todos.enc");
    return text.isEmpty() ? QStringList{"<none>"} : titles(Todo::decodeList(text.toStdString()));
}

// The id equals the title, so a check on titles also tells which record is meant, and calls such
// as deleteTodo("a") can use the same letter. Both timestamps get the same value, which is what
// the date sort orders and the clock test start from.
Todo task(const QString& title, qint64 createdMs = 0) {
    return Todo{.id = title,
                .title = title,
                .createdAt = Timestamp::fromMs(createdMs),
                .updatedAt = Timestamp::fromMs(createdMs)};
}

// One container per test, with the sync notifier replaced before the test reads the store. The
// container owns the recorder; sync only points at it and is valid as long as the Env.
struct Env {
    TestContainer c;
    RecordingSync* sync = nullptr;
    Env() {
        auto s = std::make_unique<RecordingSync>();
        // The pointer is taken before the move, because s is null afterwards.
        sync = s.get();
        c->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
    }
    TodoNotifier& todos() { return c->read(todoProvider); }
    // Waits for the load before importing, so that the import meets a finished load. With no tasks
    // given the import is skipped, and the store is left exactly as the load made it; the tests
    // with a prepared or unreadable file depend on that.
    TodoNotifier& loaded(const QList<Todo>& initial = {}) {
        auto& t = todos();
        kv::waitForTask(t.ensureLoaded());
        if (!initial.isEmpty()) kv::waitForTask(t.importTodos(initial));
        return t;
    }
    GeneralSettingsNotifier& settings() { return c->read(generalSettingsProvider); }
};
} // namespace

class TestTodoProvider : public QObject {
    Q_OBJECT
private slots:
    void addsWriteInOrderAndSyncOnceAfterTheLast_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in with passcode") << true;
        QTest::newRow("signed out") << false;
    }
    // Signed in, the recorder must hold exactly one request, and the file as seen at that moment
    // must already contain both tasks. Signed out, the same two writes must leave the recorder
    // empty.
    void addsWriteInOrderAndSyncOnceAfterTheLast() {
        QFETCH(bool, signedIn);
        SecureStorageSandbox box;
        Env env;
        if (signedIn) env.sync->signIn(true);
        // Signed out nothing can be seen to happen: the trigger is made short so that the wait for
        // it stays short.
        if (!signedIn) env.c->read(timeScaleProvider).setFactor(0.1);
        // Reads the file when the sync request arrives rather than after the test has finished
        // waiting. A request sent after the first write would record "first" instead of
        // "first,second".
        env.sync->probe = [&box] { return storedTitles(box).join(u','); };
        auto& store = env.loaded();
        // With new tasks going to the bottom, the list order equals the order of the adds, so the
        // expected lists also show the order of the writes.
        kv::waitForTask(env.settings().setNewTaskPosition(NewTaskPosition::bottom));
        kv::waitForTask(store.addTodo("first"));
        QCOMPARE(storedTitles(box), QStringList{"first"});
        kv::waitForTask(store.addTodo("second"));
        QCOMPARE(storedTitles(box), (QStringList{"first", "second"}));
        QCOMPARE(titles(store.state()), (QStringList{"first", "second"}));
        if (signedIn) {
            // One request, after the last write: timed from it, not from the first.
            QTRY_COMPARE(env.sync->kinds, QStringList{"todos"});
            QCOMPARE(env.sync->probed, QStringList{"first,second"});
        } else {
            QTest::qWait(50);
            QVERIFY(env.sync->kinds.isEmpty());
        }
    }

    // A placement given by the caller and one taken from the settings are handled differently: the
    // first turns the sorted order into a manual one, the second leaves the sort setting alone.
    void placementAndSortOrder() {
        SecureStorageSandbox box;
        Env env;
        auto& store = env.loaded({task("old", 1), task("new", 2)});
        kv::waitForTask(env.settings().setSortOrder(TodoSortOrder::newestFirst));
        // The import order was old, new. Under newestFirst the list becomes new, old, and the task
        // then goes last. The sort order has to change to manual, or a later sort by date would
        // move the task away from the place asked for.
        kv::waitForTask(store.addTodo("bottom", {.insertAtTop = false}));
        QCOMPARE(titles(store.state()), (QStringList{"new", "old", "bottom"}));
        QCOMPARE(env.settings().state().sortOrder, TodoSortOrder::manual);

        // No placement given: no re-sort, the setting decides where the task goes.
        kv::waitForTask(env.settings().setSortOrder(TodoSortOrder::oldestFirst));
        kv::waitForTask(env.settings().setNewTaskPosition(NewTaskPosition::top));
        // A taskTime of blanks counts as not given, so the time is taken from the title: "9:30".
        // The returned task and the one in the state must agree on it.
        const Todo added = kv::waitForTask(store.addTodo("开会 9:30", {.taskTime = QString("  ")}));
        QCOMPARE(titles(store.state()).front(), QString("开会 9:30"));
        QCOMPARE(env.settings().state().sortOrder, TodoSortOrder::oldestFirst);
        QCOMPARE(added.taskTime, std::optional<QString>("9:30"));
        QCOMPARE(store.state().front().taskTime, std::optional<QString>("9:30"));
        // A time that is given wins over the one in the title, and the blanks around it are
        // trimmed.
        const Todo given = kv::waitForTask(store.addTodo("开会 9:30", {.taskTime = QString(" 下午3点 ")}));
        QCOMPARE(given.taskTime, std::optional<QString>("下午3点"));
    }

    void reorderAndMerge() {
        SecureStorageSandbox box;
        Env env;
        const Todo a = task("a"), b = task("b"), c = task("c");
        auto& store = env.loaded({a, b, c});
        // The target index counts positions before the task is taken out, so 3 means "after the
        // last of three": a moves from 0 to the end, giving b, c, a.
        kv::waitForTask(store.reorderTodos(0, 3, {a, b, c}));
        QCOMPARE(titles(store.state()), (QStringList{"b", "c", "a"}));
        QCOMPARE(storedTitles(box), (QStringList{"b", "c", "a"}));

        // The raw bytes serve as proof that nothing was written. Writing the same list again
        // changes them, as listOperations shows, so equal bytes mean no write and not just equal
        // content.
        const QByteArray before = box.raw("todos.enc");
        // Moving index 1 to 2 puts the task in front of its own successor, which is where it
        // already is. Index 5 lies outside the three tasks. Neither may cause a write.
        kv::waitForTask(store.reorderTodos(1, 2, store.state()));
        kv::waitForTask(store.reorderTodos(5, 0, store.state()));
        QCOMPARE(box.raw("todos.enc"), before);

        // The import replaces the whole list and so resets the order to a, b, c. In the next step
        // a and c hold slots 0 and 2; swapped they give c, b, a, with b untouched.
        kv::waitForTask(store.importTodos({a, b, c}));
        kv::waitForTask(store.reorderTodos(0, 2, {a, c})); // a subset keeps the slots it held
        QCOMPARE(titles(store.state()), (QStringList{"c", "b", "a"}));

        // The list passed in sets the starting order, not the store's current c, b, a: moving the
        // first of a, b, c to the end gives b, c, a.
        store.reorderInMemory(0, 3, {a, b, c});
        QCOMPARE(titles(store.state()), (QStringList{"b", "c", "a"}));
    }

    // One shown task moved: the stored order (letters are ids and titles). The visible tasks'
    // slots in the whole list keep holding visible tasks; the records are the stored ones.
    void mergeOfOneMove_data() {
        QTest::addColumn<QString>("visible");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("stored");
        // Shown b, d, e, g hold slots 1, 3, 4 and 6 of the stored list. Moving index 3 to 0 gives
        // g, b, d, e, and filling the slots in that order gives a g c b d f e h.
        QTest::newRow("up, in stored order") << "bdeg" << 3 << 0 << "agcbdfeh";
        QTest::newRow("down, in stored order") << "bdeg" << 0 << 3 << "adcegfbh";
        QTest::newRow("neighbours") << "bdeg" << 1 << 2 << "abcedfgh";
        QTest::newRow("every task") << "abcdefgh" << 7 << 2 << "abhcdefg";
        // The shown order decides, not the stored one: g, d, b becomes b, g, d, which then fills
        // slots 1, 3 and 6.
        QTest::newRow("shown in another order") << "gdb" << 2 << 0 << "abcgefdh";
        // x has no stored record and takes no slot. The move gives x, d, g, b, and the remaining
        // d, g, b fill slots 1, 3 and 6.
        QTest::newRow("one no longer stored") << "bxdg" << 0 << 3 << "adcgefbh";
    }
    void mergeOfOneMove() {
        QFETCH(QString, visible);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, stored);
        QList<Todo> all;
        for (QChar id : QStringLiteral("abcdefgh"))
            all << task(id);
        QList<Todo> shown;
        for (QChar id : visible) {
            Todo t = task(id);
            t.title += QStringLiteral(" (as shown)"); // the stored record wins
            shown << t;
        }
        // Here the target is the final index, as in QList::move, unlike the index that
        // reorderTodos takes. Moving 3 to 0 or 0 to 3 in a list of four are both in range.
        const QList<Todo> merged = TodoNotifier::mergeMoved(all, shown, from, to);
        QCOMPARE(titles(merged).join(QString()), stored);
        // Moving the shown list by hand and merging it must give the same result as the single
        // call, so the two functions are held to one rule for filling slots.
        QList<Todo> moved = shown;
        moved.move(from, to);
        QCOMPARE(titles(merged), titles(TodoNotifier::mergeReordered(all, moved)));
    }

    // The sort gets a list that was copied before two further changes. Only the order may come
    // from that copy; the records must be the store's current ones, or the deletion and the new
    // title would be lost.
    void changeDuringSmartSortAnimationSurvives() {
        SecureStorageSandbox box;
        Env env;
        Todo a = task("a", 1), b = task("b", 2);
        a.priority = Priority::high;
        auto& store = env.loaded({b, a});
        const QList<Todo> shown = store.state(); // what the animation started from
        kv::waitForTask(store.deleteTodo("a"));
        Todo renamed = store.state().at(0).copyWith({.title = "b2"});
        kv::waitForTask(store.updateTodo(renamed));
        // The high priority puts a in front of b. The snapshot still has a as not deleted and b
        // under its old title, so the checks below fail if its records are written back.
        kv::waitForTask(store.applySmartSort(SmartSortMode::smart, shown));
        QCOMPARE(titles(store.state()), (QStringList{"a", "b2"}));
        QVERIFY(store.state().at(0).isDeleted);
        QVERIFY(Todo::decodeList(box.read("todos.enc").toStdString()).at(0).isDeleted);
        // Ids no longer stored are skipped, never added back.
        kv::waitForTask(store.hardDeleteTodo("a"));
        kv::waitForTask(store.applySmartSort(SmartSortMode::quick, shown));
        QCOMPARE(titles(store.state()), QStringList{"b2"});
    }

    // The store stamps its own changes with its container's clock, also in the stored file.
    void changesAreStampedByTheContainersClock_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("deletedBefore");
        QTest::newRow("add") << "add" << false;
        QTest::newRow("toggle") << "toggle" << false;
        QTest::newRow("delete") << "delete" << false;
        QTest::newRow("restore") << "restore" << true;
        QTest::newRow("delete with its list") << "deleteList" << false;
        QTest::newRow("restore with its list") << "restoreList" << true;
    }
    // Each row makes one kind of change under a fixed clock and then looks at the same record in
    // memory and in the file. updatedAt must be the fixed time; createdAt must stay at 1000 ms
    // unless the change created the task.
    void changesAreStampedByTheContainersClock() {
        QFETCH(QString, change);
        QFETCH(bool, deletedBefore);
        SecureStorageSandbox box;
        Env env;
        Todo before = task("a", 1000);
        before.listId = "L";
        before.isDeleted = deletedBefore;
        auto& store = env.loaded({before});
        const QDateTime fixed(QDate(2031, 7, 4), QTime(8, 15, 30, 250));
        // Set only after the import, so the starting record keeps its own 1000 ms stamps and a new
        // stamp can come only from the change under test.
        env.c->read(clockProvider).setFixed(fixed);
        // Rows that change the existing task look for "a"; the add row replaces this with the id
        // the store gave to the new task.
        QString id = "a";
        if (change == "add")
            id = kv::waitForTask(store.addTodo("b")).id;
        else if (change == "toggle")
            kv::waitForTask(store.toggleComplete(before));
        else if (change == "delete")
            kv::waitForTask(store.deleteTodo("a"));
        else if (change == "restore")
            kv::waitForTask(store.restoreTodo("a"));
        else if (change == "deleteList")
            kv::waitForTask(store.softDeleteTasksForList("L"));
        else
            kv::waitForTask(store.restoreTasksForList("L"));
        const auto changed = [&](const QList<Todo>& todos) {
            const auto it =
                std::find_if(todos.begin(), todos.end(), [&](const Todo& t) { return t.id == id; });
            // A record that is not found gives a placeholder, so the comparison fails instead of
            // dereferencing end().
            return it == todos.end() ? Todo{.title = "<missing>"} : *it;
        };
        const Timestamp stamp = Timestamp::fromDateTime(fixed);
        for (const Todo& t :
             {changed(store.state()), changed(Todo::decodeList(box.read("todos.enc").toStdString()))}) {
            QCOMPARE(t.updatedAt, stamp);
            QCOMPARE(t.createdAt, change == "add" ? stamp : Timestamp::fromMs(1000));
        }
    }

    // The argument only tells which task is meant. Starting from open, three toggles with the same
    // old copy must give completed, open, completed; taking the flag from the copy would give
    // completed each time.
    void toggleFlipsTheStoredRecord() {
        SecureStorageSandbox box;
        Env env;
        auto& store = env.loaded({task("a")});
        const Todo stale = store.state().front();
        kv::waitForTask(store.toggleComplete(stale));
        kv::waitForTask(store.toggleComplete(stale)); // the stale copy is still open: must flip back
        QVERIFY(!store.state().front().isCompleted);
        kv::waitForTask(store.toggleComplete(stale));
        QVERIFY(store.state().front().isCompleted);
        // Lets the event loop run, so that the summary holder can receive the change before its
        // signature is read.
        QTest::qWait(20);
        // The default list shows the task: the summary holder got the completed set.
        const bool zh = env.c->read(stringsProvider).value().isZh();
        QCOMPARE(env.c->read(completedSummaryProvider).state().signature,
                 CompletedSummaryNotifier::computeSignature(store.state(), zh));
    }

    // Walks one list through the operations on whole lists, with tasks in L1, in L2 and in none,
    // so that an operation reaching beyond its list shows up in the titles.
    void listOperations() {
        SecureStorageSandbox box;
        Env env;
        Todo l1a = task("l1a"), l1b = task("l1b"), l2 = task("l2"), none = task("none");
        l1a.listId = "L1";
        l1b.listId = "L1";
        l2.listId = "L2";
        auto& store = env.loaded({l1a, l1b, l2, none});
        kv::waitForTask(store.deleteTodo("l1b"));
        kv::waitForTask(store.softDeleteTasksForList("L1"));
        int deleted = 0;
        for (const auto& t : store.state())
            deleted += t.isDeleted;
        // l1b was already deleted by itself and l1a follows with the list, which makes two; the
        // tasks of L2 and of no list stay.
        QCOMPARE(deleted, 2);
        kv::waitForTask(store.restoreTasksForList("L1"));
        // An unknown list id among the known ones is passed over: L2 still loses its task.
        kv::waitForTask(store.hardDeleteTasksForLists({"L2", "nope"}));
        QCOMPARE(titles(store.state()), (QStringList{"l1a", "l1b", "none"}));
        Todo changed = l1a.copyWith({.title = "x"});
        Todo later = l1a.copyWith({.title = "y"});
        // Updates apply in the order given, so for the same id the last one wins: x, then y. The
        // unknown id is skipped, not added.
        kv::waitForTask(store.batchUpdateTodos({changed, task("unknown"), later}));
        QCOMPARE(titles(store.state()), (QStringList{"y", "l1b", "none"}));
        kv::waitForTask(store.deleteTodo("none"));
        // Removes only the deleted "none". The task now titled y still has listId L1, so the next
        // call removes it together with l1b.
        kv::waitForTask(store.emptyTrash());
        kv::waitForTask(store.hardDeleteTasksForList("L1"));
        QVERIFY(store.state().isEmpty());
        const QByteArray before = box.raw("todos.enc");
        kv::waitForTask(store.deleteTodo("unknown"));
        QCOMPARE(box.raw("todos.enc"), before);
        kv::waitForTask(store.hardDeleteTodo("unknown"));
        QVERIFY(box.raw("todos.enc") != before); // written again, unchanged
        QCOMPARE(box.read("todos.enc"), QString("[]"));
    }

    void undecodableFileIsSetAside() {
        SecureStorageSandbox box;
        box.write("todos.enc", "not json");
        const QByteArray original = box.raw("todos.enc");
        // Created before the Env, so that it is already capturing when the store loads and logs
        // the error.
        LogCapture log;
        Env env;
        auto& store = env.loaded();
        QVERIFY(store.state().isEmpty());
        // One line: the decoder's error after the fixed text.
        const QString prefix = QStringLiteral("Error decoding todos: ");
        QStringList decodeLines;
        for (const QString& line : log.lines())
            if (line.startsWith(prefix)) decodeLines << line;
        QCOMPARE(decodeLines.size(), 1);
        QVERIFY(decodeLines.first().size() > prefix.size());
        // The file itself could be read; only its content could not be decoded. The two failures
        // have separate messages.
        QVERIFY(!log.contains("Cannot read todos.enc"));
        kv::waitForTask(store.addTodo("new"));
        QCOMPARE(storedTitles(box), QStringList{"new"});
        const QStringList aside = box.setAside("todos.enc");
        QCOMPARE(aside.size(), 1);
        // The bytes set aside must equal the original file even after the new list has been
        // written under the old name.
        QCOMPARE(box.raw(aside.front()), original);
    }

    void changesBeforeTheLoadWaitForIt() {
        SecureStorageSandbox box;
        box.write("todos.enc", QString::fromStdString(Todo::encodeList({task("stored")})));
        Env env;
        auto& store = env.todos();
        QVERIFY(!store.isLoaded());
        // The add is made while the load is still pending. Applied at once to the empty state, it
        // would either be lost to the load or overwrite the stored task.
        kv::waitForTask(store.addTodo("early", {.insertAtTop = false}));
        QCOMPARE(titles(store.state()), (QStringList{"stored", "early"}));
        QCOMPARE(storedTitles(box), (QStringList{"stored", "early"}));
    }

    void importWhileLoadingWins() {
        SecureStorageSandbox box;
        box.write("todos.enc", QString::fromStdString(Todo::encodeList({task("old")})));
        Env env;
        auto& store = env.todos();
        QVERIFY(!store.isLoaded());
        kv::waitForTask(store.importTodos({task("x")}));
        kv::waitForTask(store.ensureLoaded());
        // Gives a late result of the load time to arrive; "old" must not replace the imported
        // list.
        QTest::qWait(30);
        QCOMPARE(titles(store.state()), QStringList{"x"});
        QCOMPARE(storedTitles(box), QStringList{"x"});
        kv::waitForTask(store.clearAllTodos());
        QCOMPARE(box.read("todos.enc"), QString("[]"));
        QVERIFY(store.state().isEmpty());
    }

    void tasksStoredWithoutIdKeepTheirNewIds() {
        SecureStorageSandbox box;
        box.write("todos.enc", R"([{"title":"no id","createdAt":1,"updatedAt":1}])");
        Env env;
        auto& store = env.loaded();
        const QString id = store.state().front().id;
        // Polled, because the write of the new id may come after ensureLoaded has finished.
        // Without that write the task would get another id at the next load.
        QVERIFY(waitUntil([&] { return box.read("todos.enc").contains(id); }));
    }

    void failedWriteFailsItsOwnChangeOnly() {
        SecureStorageSandbox box;
        Env env;
        auto& store = env.loaded();
        QVERIFY(QDir(box.dir.path()).mkdir("todos.enc")); // a folder in the file's place: the write fails
        const bool failed = waitCatching(store.addTodo("a")) != nullptr;
        // Removed before the result is checked, since a failing QVERIFY leaves the test at once.
        QVERIFY(QDir(box.dir.path()).rmdir("todos.enc"));
        QVERIFY(failed);
        // The task stays in memory although its write failed. The next write holds the whole list,
        // so it stores a along with b.
        QCOMPARE(titles(store.state()), QStringList{"a"});
        kv::waitForTask(store.addTodo("b", {.insertAtTop = false}));
        QCOMPARE(storedTitles(box), (QStringList{"a", "b"}));
    }

    void filteredTodosFollowTheViewState() {
        SecureStorageSandbox box;
        Env env;
        Todo inList = task("work milk");
        inList.listId = "W";
        auto& store = env.loaded({task("home"), inList});
        auto& shown = env.c->read(filteredTodosProvider);
        // The initial filter leaves out the task that belongs to a list. The same provider object
        // is read again after each change and must follow the filter, the search text and the
        // store.
        QCOMPARE(titles(shown.value()), QStringList{"home"});
        env.c->read(viewFilterProvider).set(ViewFilter::all);
        QCOMPARE(titles(shown.value()), (QStringList{"home", "work milk"}));
        // The search ignores case: "MILK" finds "work milk". The filter stays at all, so the later
        // deletion alone empties the result.
        env.c->read(searchQueryProvider).set("MILK");
        QCOMPARE(titles(shown.value()), QStringList{"work milk"});
        kv::waitForTask(store.deleteTodo("work milk"));
        QVERIFY(shown.value().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTodoProvider)
#include "tst_todo_provider.moc"
