// Sorting a list given by value (its records moved into place) against sorting a borrowed one.
#include "platform/clock.h"
#include "utils/todo_smart_sorter.h"

#include <QTest>

using namespace kv;

Q_DECLARE_METATYPE(kv::SmartSortMode)

namespace {
const QDateTime kNow(QDate(2024, 3, 11), QTime(10, 0));

/// Tasks that spread over every group and score of every mode, with ties in score and creation.
QList<Todo> mixedTasks() {
    const QStringList titles{"开会", "下午3点 复盘", "9:30 站会", "a much longer title than twelve", "x"};
    QList<Todo> todos;
    for (int i = 0; i < 97; ++i) {
        Todo t{.id = QStringLiteral("t%1").arg(i),
               .title = titles.at(i % titles.size()),
               .isCompleted = i % 7 == 3,
               .priority = static_cast<Priority>((i * 5) % 3),
               .createdAt = Timestamp::fromMs(1000 * (i % 11)),
               .updatedAt = Timestamp::fromMs(0)};
        if (i % 4 != 0)
            t.dueDate = Timestamp::fromDateTime(QDateTime(kNow.date().addDays(i % 13 - 4), QTime(i % 24, 0)));
        if (i % 6 == 1) t.taskTime = QStringLiteral("%1:15").arg(i % 24);
        if (i % 5 == 2) t.description = QStringLiteral("说明");
        todos.push_back(t);
    }
    return todos;
}

QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const auto& t : list)
        out << t.id + "/" + t.title + "/" + t.taskTime.value_or("-");
    return out;
}
} // namespace

class TestTodoSortInPlace : public QObject {
    Q_OBJECT
private slots:

    void sameOrderEitherWay_data() {
        QTest::addColumn<SmartSortMode>("mode");
        QTest::newRow("smart") << SmartSortMode::smart;
        QTest::newRow("quick") << SmartSortMode::quick;
        QTest::newRow("oldest") << SmartSortMode::oldest;
        QTest::newRow("timeline") << SmartSortMode::timeline;
    }
    void sameOrderEitherWay() {
        QFETCH(SmartSortMode, mode);
        const QList<Todo> tasks = mixedTasks();
        const QList<Todo> borrowed = TodoSmartSorter::sort(tasks, mode, kNow.date());
        QCOMPARE(ids(tasks), ids(mixedTasks())); // the borrowed list is left as it was

        QList<Todo> given = mixedTasks();
        const QList<Todo> moved = TodoSmartSorter::sort(std::move(given), mode, kNow.date());
        QCOMPARE(ids(moved), ids(borrowed));

        // A list whose records are shared with another one: the other keeps its order.
        QList<Todo> shared = tasks;
        const QList<Todo> fromShared = TodoSmartSorter::sort(std::move(shared), mode, kNow.date());
        QCOMPARE(ids(fromShared), ids(borrowed));
        QCOMPARE(ids(tasks), ids(mixedTasks()));

        QVERIFY(ids(borrowed) != ids(tasks)); // the fixture really reorders
    }
};

QTEST_GUILESS_MAIN(TestTodoSortInPlace)
#include "tst_todo_sort_in_place.moc"
