/*
 * Exercises conflict detection and resolution between cloud and local to-do data, using in-memory
 * models only. Small builders make lists and tasks with fixed timestamps, and the tests pass them
 * either through detectConflicts or straight into a hand-filled SyncConflictReport. The
 * table-driven tests pin down what counts as a conflict; the later ones pass a report to resolve
 * and check which records come out, in which order and with which ids. The slots share no state,
 * so each can run alone.
 */
#include "services/sync_conflict_handler.h"

#include <QTest>
#include <QUuid>

using namespace kv;

namespace {

Timestamp at(qint64 ms) {
    return Timestamp::fromMs(ms);
}

// createdAt is fixed at 500, apart from the default updatedAt of 1000, so a test can tell whether
// a copy kept its creation time or was restamped.
TodoListModel list(const QString& id, const QString& name, qint64 updated = 1000, bool deleted = false) {
    TodoListModel l;
    l.id = id;
    l.name = name;
    l.isDeleted = deleted;
    l.createdAt = at(500);
    l.updatedAt = at(updated);
    return l;
}

// An empty listId, passed as {} or left out, stands for the default list.
Todo task(const QString& id, const QString& title, std::optional<QString> listId = std::nullopt,
          qint64 updated = 1000, bool deleted = false) {
    Todo t;
    t.id = id;
    t.title = title;
    t.listId = std::move(listId);
    t.isDeleted = deleted;
    t.createdAt = at(500);
    t.updatedAt = at(updated);
    return t;
}

// Keeps the input order, so comparing the result checks the sequence of the merge as well as its
// members.
QStringList ids(const QList<Todo>& todos) {
    QStringList out;
    for (const auto& t : todos)
        out << t.id;
    return out;
}

} // namespace

class TestSyncConflictHandler : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before listConflicts, which is then called once per row. The column names
    // must match the QFETCH names there. The rows separate two rules: with different ids, names
    // match after trimming and ignoring case; with the same id, names are trimmed but case counts.
    void listConflicts_data() {
        QTest::addColumn<TodoListModel>("local");
        QTest::addColumn<TodoListModel>("cloud");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("same name, blanks and case, other id")
            << list("l1", "Work") << list("c1", " work ") << true;
        QTest::newRow("other id, other name") << list("l1", "Work") << list("c1", "Home") << false;
        QTest::newRow("other id, deleted cloud twin")
            << list("l1", "Work") << list("c1", "work", 1000, true) << false;
        QTest::newRow("same id, same trimmed name") << list("l1", "Work ") << list("l1", " Work") << false;
        QTest::newRow("same id, other case") << list("l1", "Work") << list("l1", "work") << true;
        QTest::newRow("same id, deleted in the cloud")
            << list("l1", "Work") << list("l1", "Other", 1000, true) << false;
        // The names would match if both lists were live, so the local deletion alone decides this
        // row.
        QTest::newRow("deleted locally") << list("l1", "Work", 1000, true) << list("c1", "work") << false;
    }
    void listConflicts() {
        QFETCH(TodoListModel, local);
        QFETCH(TodoListModel, cloud);
        QFETCH(bool, conflict);
        const SyncConflictReport r =
            SyncConflictHandler::detectConflicts({cloud}, {}, "a@b.c", false, {local}, {}, std::nullopt);
        QCOMPARE(r.listConflicts.size(), conflict ? 1 : 0);
        QCOMPARE(r.hasConflicts(), conflict);
    }

    // The names and ids agree here, so the single expected conflict can come only from the colour.
    void listColourCounts() {
        TodoListModel local = list("l1", "Work");
        TodoListModel cloud = list("l1", "Work");
        local.colorHex = "#FF0000";
        QCOMPARE(SyncConflictHandler::detectConflicts({cloud}, {}, "", false, {local}, {}, std::nullopt)
                     .listConflicts.size(),
                 1);
    }

    void taskConflicts_data() {
        QTest::addColumn<Todo>("local");
        QTest::addColumn<Todo>("cloud");
        QTest::addColumn<bool>("conflict");
        Todo described = task("t1", "Call");
        described.description = "mum";
        Todo otherDescription = task("t1", "Call");
        // The trailing blank is the whole difference: "mum" against "mum " must conflict, so
        // descriptions are compared untrimmed, unlike list names.
        otherDescription.description = "mum ";
        QTest::newRow("same id, other description") << described << otherDescription << true;
        QTest::newRow("same id, equal") << described << described << false;
        Todo high = task("t1", "Call");
        high.priority = Priority::high;
        QTest::newRow("same id, other priority") << high << task("t1", "Call") << true;
        // Tasks with different ids are twins when list, trimmed case-insensitive title and
        // completion flag all agree. The next rows change one of these at a time.
        QTest::newRow("twin by list, title and flag")
            << task("t1", "Call ", "L") << task("t2", "call", "L") << true;
        QTest::newRow("twin in another list") << task("t1", "Call", "L") << task("t2", "Call", "M") << false;
        // Two empty listIds count as the same list, so "Call" and "CALL" still pair up.
        QTest::newRow("both in the default list") << task("t1", "Call") << task("t2", "CALL") << true;
        Todo done = task("t2", "Call");
        done.isCompleted = true;
        QTest::newRow("twin with other completion") << task("t1", "Call") << done << false;
        QTest::newRow("local deleted") << task("t1", "Call", {}, 1000, true) << task("t2", "Call") << false;
    }
    void taskConflicts() {
        QFETCH(Todo, local);
        QFETCH(Todo, cloud);
        QFETCH(bool, conflict);
        const SyncConflictReport r =
            SyncConflictHandler::detectConflicts({}, {cloud}, "a@b.c", false, {}, {local}, std::nullopt);
        QCOMPARE(r.todoConflicts.size(), conflict ? 1 : 0);
    }

    void localDataIgnoresTombstones() {
        SyncConflictReport r;
        r.localTodos = {task("t", "x", {}, 1, true)};
        r.localLists = {list("l", "x", 1, true)};
        QVERIFY(!r.hasLocalData());
        // One live task is enough, even though the other task and the only list are still
        // tombstones.
        r.localTodos.append(task("u", "y"));
        QVERIFY(r.hasLocalData());
    }

    // Follows one list clash through both steps: "Work" and " work " collide under different ids,
    // so the local list is copied and its tasks must follow the copy.
    void keepBothCopiesConflictsAndMovesTheirTasks() {
        const QList<TodoListModel> cloudLists{list("c1", " work ")};
        const QList<Todo> cloudTodos{task("shared", "Old", "c1", 5000)};
        const QList<TodoListModel> localLists{list("l1", "Work")};
        const QList<Todo> localTodos{task("a", "Write", "l1", 2000), task("shared", "Newer?", "l1", 1000)};
        const SyncConflictReport report = SyncConflictHandler::detectConflicts(
            cloudLists, cloudTodos, "a@b.c", false, localLists, localTodos, {});
        QCOMPARE(report.listConflicts.size(), 1);
        QCOMPARE(report.todoConflicts.size(), 1); // "shared": same id, other title
        // The explicit time 9000 differs from every input timestamp, so finding it on the copy
        // shows that it was stamped by resolve.
        const MergeResult m =
            SyncConflictHandler::resolve(ConflictResolutionChoice::keepBoth, report, at(9000));

        QCOMPARE(m.lists.size(), 2);
        // Cloud records come first and local additions follow; the indexes below rely on that
        // order.
        QCOMPARE(m.lists[0].id, QString("c1"));
        const TodoListModel& copy = m.lists[1];
        QCOMPARE(copy.name, QString("Work (本地副本)"));
        // A version 4 UUID shows that the copy got a fresh id; "l1" would not parse as one.
        QCOMPARE(QUuid(copy.id).version(), QUuid::Random);
        QCOMPARE(copy.updatedAt, at(9000));
        QCOMPARE(copy.createdAt, at(500));
        QVERIFY(!copy.isArchived);

        QCOMPARE(m.todos.size(), 3);
        QCOMPARE(m.todos[0].id, QString("shared")); // the cloud's stays
        QCOMPARE(m.todos[0].title, QString("Old"));
        QCOMPARE(m.todos[1].id, QString("a"));
        // Task "a" has no conflict and keeps its id, but its listId must change from l1 to the new
        // id, or it would point to a list absent from the result.
        QCOMPARE(m.todos[1].listId, std::optional<QString>(copy.id));
        QCOMPARE(m.todos[2].title, QString("Newer? (本地副本)"));
        QCOMPARE(m.todos[2].listId, std::optional<QString>(copy.id));
        QCOMPARE(QUuid(m.todos[2].id).version(), QUuid::Random);
        QVERIFY(!m.todos[2].taskTime);
    }

    // Without entries in the conflict lists, keepBoth merges by id and the later updatedAt wins:
    // "b" takes the local 3000 over the cloud's 1000, and "c", known only locally, is appended.
    void keepBothIsAMergeByUpdateTime() {
        SyncConflictReport r;
        r.cloudTodos = {task("a", "A", {}, 2000), task("b", "B", {}, 1000)};
        r.localTodos = {task("a", "A", {}, 2000), task("b", "B", {}, 3000), task("c", "C")};
        Todo localA = r.localTodos[0];
        // Marks the local version, since both sides of "a" have time 2000 and could not be told
        // apart otherwise.
        localA.description = "local";
        r.localTodos[0] = localA;
        const MergeResult m = SyncConflictHandler::resolve(ConflictResolutionChoice::keepBoth, r);
        QCOMPARE(ids(m.todos), (QStringList{"a", "b", "c"}));
        QVERIFY(!m.todos[0].description); // equal times keep the cloud's
        QCOMPARE(m.todos[1].updatedAt, at(3000));
    }

    // The local side wins regardless of time: a tombstone from 1000 replaces the live cloud record
    // from 9000. Cloud task "b" has no local counterpart and stays.
    void keepLocalRestoresTombstones() {
        SyncConflictReport r;
        r.cloudTodos = {task("a", "A", {}, 9000), task("b", "B")};
        r.localTodos = {task("a", "A", {}, 1000, true)};
        r.cloudLists = {list("l", "L", 9000)};
        r.localLists = {list("l", "L", 1000, true)};
        const MergeResult m = SyncConflictHandler::resolve(ConflictResolutionChoice::keepLocal, r);
        QCOMPARE(ids(m.todos), (QStringList{"a", "b"}));
        QVERIFY(m.todos[0].isDeleted);
        QVERIFY(m.lists[0].isDeleted);
    }

    // The local-only task "b" is dropped, where keepBoth would have appended it.
    void keepCloudTakesTheCloud() {
        SyncConflictReport r;
        r.cloudTodos = {task("a", "A")};
        r.localTodos = {task("b", "B")};
        const MergeResult m = SyncConflictHandler::resolve(ConflictResolutionChoice::keepCloud, r);
        QCOMPARE(ids(m.todos), QStringList{"a"});
    }
};

// Supplies main and runs the slots. The moc include after it is needed because the Q_OBJECT class
// is defined in a source file, not a header.
QTEST_MAIN(TestSyncConflictHandler)
#include "tst_sync_conflict_handler.moc"
