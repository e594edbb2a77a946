#include "platform/clock.h"
#include "utils/todo_smart_sorter.h"

#include <QTest>

using namespace kv;

namespace {
// Monday 2024-03-11 10:00 local (Asia/Shanghai in the tests).
const QDateTime kNow(QDate(2024, 3, 11), QTime(10, 0));

// Counts in calendar days from kNow's date; without a time the due date falls at noon.
Timestamp at(int dayOffset, int hour = 12, int minute = 0) {
    return Timestamp::fromDateTime(QDateTime(kNow.date().addDays(dayOffset), QTime(hour, minute)));
}

Todo task(const QString& id, std::optional<Timestamp> due = std::nullopt, Priority p = Priority::low,
          const QString& title = "t", qint64 createdMs = 0) {
    return Todo{.id = id,
                .title = title,
                .dueDate = due,
                .priority = p,
                .createdAt = Timestamp::fromMs(createdMs),
                .updatedAt = Timestamp::fromMs(createdMs)};
}

QStringList ids(const QList<Todo>& list) {
    QStringList out;
    for (const auto& t : list)
        out << t.id;
    return out;
}
} // namespace

class TestTodoSmartSorter : public QObject {
    Q_OBJECT
private slots:

    // The scores fit a base plus 400 per priority step. Overdue is 3000 plus 100 a day up to 10
    // days, so 12 days at high priority give 3000 + 1000 + 800 = 4800. Due today with a time is
    // 1500 plus 0.3 for each minute left until midnight: 9:00 leaves 900, so 1500 + 270 + 400 =
    // 2170. Due today without a time is 1600, so high priority gives 2400.
    void smartScores_data() {
        QTest::addColumn<int>("dayOffset"); // 99: no due date
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("priority");
        QTest::addColumn<double>("score");
        QTest::newRow("overdue 1 low") << -1 << "t" << 0 << 3100.0;
        QTest::newRow("overdue 12 high") << -12 << "t" << 2 << 4800.0;
        QTest::newRow("today 9:00 medium") << 0 << "开会 9:00" << 1 << 2170.0;
        QTest::newRow("today 0:00 low") << 0 << "0:00 起床" << 0 << 1932.0;
        QTest::newRow("today no time high") << 0 << "t" << 2 << 2400.0;
        QTest::newRow("tomorrow high") << 1 << "t" << 2 << 1400.0;
        QTest::newRow("in 3 days") << 3 << "t" << 0 << 300.0;
        QTest::newRow("in 7 days") << 7 << "t" << 0 << 150.0;
        QTest::newRow("in 8 days") << 8 << "t" << 0 << 50.0;
        QTest::newRow("no due, time in title, high") << 99 << "下午3点 开会" << 2 << 920.0;
        QTest::newRow("no due, no time") << 99 << "t" << 0 << 0.0;
    }
    void smartScores() {
        QFETCH(int, dayOffset);
        QFETCH(QString, title);
        QFETCH(int, priority);
        QFETCH(double, score);
        // Late in the due day: the offset counts calendar days, not 24-hour steps.
        Todo t = task("a", dayOffset == 99 ? std::nullopt : std::optional(at(dayOffset, 23, 30)),
                      static_cast<Priority>(priority), title);
        // The day is passed in, not read from the clock, so the expected figures hold whenever the
        // test runs.
        QCOMPARE(TodoSmartSorter::smartScore(t, kNow.date()), score);
    }

    void smartTieAroundTodayWithoutTime() {
        Todo noTime = task("none", at(0), Priority::low, "t", 10);
        Todo early = task("early", at(0), Priority::low, "18:26 x", 1);
        Todo late = task("late", at(0), Priority::low, "18:27 x", 2);
        const auto sorted = TodoSmartSorter::sort({late, noTime, early}, SmartSortMode::smart, kNow.date());
        QCOMPARE(ids(sorted), (QStringList{"early", "none", "late"}));
    }

    void completedKeepOrderAfterOpenInEveryMode() {
        for (auto mode :
             {SmartSortMode::smart, SmartSortMode::quick, SmartSortMode::oldest, SmartSortMode::timeline}) {
            // Overdue and high priority, c1 would lead if it were open. As it is done, it stays
            // behind c2, in the order given.
            Todo c1 = task("c1", at(-5), Priority::high);
            c1.isCompleted = true;
            Todo c2 = task("c2");
            c2.isCompleted = true;
            const auto sorted =
                TodoSmartSorter::sort({c2, task("o1"), c1, task("o2", at(1))}, mode, kNow.date());
            QCOMPARE(ids(sorted).mid(2), (QStringList{"c2", "c1"}));
        }
        QVERIFY(TodoSmartSorter::sort({}, SmartSortMode::smart, kNow.date()).isEmpty());
    }

    // Eight characters, high priority and no description score 450; three characters, low priority
    // and a 30-character description score 300. The shorter title alone does not win, and the
    // higher score comes first although b is passed first.
    void quickPrefersShortAndBare() {
        Todo a = task("a", std::nullopt, Priority::high, "八个字的任务标题");
        Todo b = task("b", std::nullopt, Priority::low, "三个字");
        b.description = QString(30, u'x');
        QCOMPARE(TodoSmartSorter::quickScore(a), 450);
        QCOMPARE(TodoSmartSorter::quickScore(b), 300);
        QCOMPARE(ids(TodoSmartSorter::sort({b, a}, SmartSortMode::quick, kNow.date())),
                 (QStringList{"a", "b"}));
    }

    void oldestPutsOverdueFirstThenOldestCreated() {
        const auto sorted = TodoSmartSorter::sort({task("new", std::nullopt, Priority::low, "t", 300),
                                                   task("od2", at(-1, 8), Priority::low, "t", 1),
                                                   task("old", at(2), Priority::low, "t", 100),
                                                   task("od1", at(-3), Priority::low, "t", 500)},
                                                  SmartSortMode::oldest, kNow.date());
        QCOMPARE(ids(sorted), (QStringList{"od1", "od2", "old", "new"}));
    }

    void timelineGroups() {
        const auto sorted = TodoSmartSorter::sort(
            {task("none", std::nullopt, Priority::high), task("tomorrowNoTime", at(1, 0)),
             task("todayNoTime", at(0), Priority::high), task("today14", at(0), Priority::low, "14:00 a"),
             task("tomorrow9", at(1, 0), Priority::low, "9:00 b"), task("overdue", at(-2)),
             task("today8", at(0), Priority::low, "8点")},
            SmartSortMode::timeline, kNow.date());
        QCOMPARE(ids(sorted), (QStringList{"overdue", "today8", "today14", "todayNoTime", "tomorrow9",
                                           "tomorrowNoTime", "none"}));
    }

    void taskTimeWinsOverTitle() {
        Todo t = task("a", std::nullopt, Priority::low, "9:00 x");
        t.taskTime = "下午3点";
        // 15:00 is 15 * 60 = 900 minutes after midnight. A blank taskTime counts as missing, so
        // the title's 9:00 gives 540 further down. With value_or(-1) a missing time shows up as a
        // plain mismatch.
        QCOMPARE(TodoSmartSorter::taskMinutes(t).value_or(-1), 900);
        t.taskTime = "  ";
        QCOMPARE(TodoSmartSorter::taskMinutes(t).value_or(-1), 540);
    }

    void sequentialMoves_data() {
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<QStringList>("target");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("rotate") << QStringList{"A", "B", "C"} << QStringList{"C", "A", "B"}
                                << QStringList{"SortMoveStep(taskId: C, from: 2, to: 0)"};
        // Each step's indexes refer to the list left by the steps before it. Moving D to 0 gives D
        // A B C, so C is now at 3; moving it to 1 gives D C A B, and B goes from 3 to 2. A is then
        // in place and needs no step.
        QTest::newRow("reverse") << QStringList{"A", "B", "C", "D"} << QStringList{"D", "C", "B", "A"}
                                 << QStringList{"SortMoveStep(taskId: D, from: 3, to: 0)",
                                                "SortMoveStep(taskId: C, from: 3, to: 1)",
                                                "SortMoveStep(taskId: B, from: 3, to: 2)"};
        QTest::newRow("equal") << QStringList{"A", "B"} << QStringList{"A", "B"} << QStringList{};
        // X has no match in the current list and yields no step, but it still counts as a
        // position: B is already at 1, and A is sent to 2, its index in the target.
        QTest::newRow("missing target skipped") << QStringList{"A", "B"} << QStringList{"X", "B", "A"}
                                                << QStringList{"SortMoveStep(taskId: A, from: 0, to: 2)"};
        // Ids come from synced records: placeholders in them stay as they are.
        QTest::newRow("placeholder ids")
            << QStringList{"%2", "%L1", "T%1", "%%"} << QStringList{"T%1", "%%", "%2", "%L1"}
            << QStringList{"SortMoveStep(taskId: T%1, from: 2, to: 0)",
                           "SortMoveStep(taskId: %%, from: 3, to: 1)"};
    }
    void sequentialMoves() {
        QFETCH(QStringList, current);
        QFETCH(QStringList, target);
        QFETCH(QStringList, steps);
        QList<Todo> cur, tgt;
        for (const auto& id : current)
            cur << task(id);
        for (const auto& id : target)
            tgt << task(id);
        const auto moves = TodoSmartSorter::calculateSequentialMoves(cur, tgt);
        QStringList got;
        for (const auto& m : moves)
            got << m.toString();
        // Comparing the printed steps checks the id, both indexes and the order of the moves at
        // once.
        QCOMPARE(got, steps);
    }
};

QTEST_GUILESS_MAIN(TestTodoSmartSorter)
#include "tst_todo_smart_sorter.moc"
