#include "plugins/todo_list/reorder_rules.h"

#include <QTest>

using namespace kv;

class TestReorderRules : public QObject {
    Q_OBJECT
private slots:
    void boundaryRule_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("proposed");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("dragTop");
        QTest::addColumn<int>("expected");
        // Five rows of 50 px from y = 100: first 100–150, last 300–350.
        QTest::newRow("third up to 70 % of the first goes first") << 2 << 1 << -65.0 << 200.0 << 0;
        // Travel of −60 puts the dragged top at 140, 80 % down the first row, and the target stays
        // 1. The −65 of the case above puts it at 135, 70 % down, and the target becomes 0.
        QTest::newRow("third up to 80 % of the first keeps the list's target")
            << 2 << 1 << -60.0 << 200.0 << 1;
        QTest::newRow("8 px up never uses the rule") << 1 << 1 << -8.0 << 150.0 << 1;
        QTest::newRow("the first row dragged up keeps its place") << 0 << 0 << -40.0 << 100.0 << 0;
        // The top edge goes from 150 to 312, 12 px into the last row. The result 5 is an insertion
        // index after all five rows, counted with the dragged row still in place.
        QTest::newRow("second down to a quarter into the last goes last") << 1 << 3 << 162.0 << 150.0 << 5;
        QTest::newRow("8 px down never uses the rule") << 3 << 3 << 8.0 << 250.0 << 3;
        QTest::newRow("the last row dragged down keeps its target") << 4 << 4 << 60.0 << 300.0 << 4;
    }
    void boundaryRule() {
        QFETCH(int, from);
        QFETCH(int, proposed);
        QFETCH(double, delta);
        QFETCH(double, dragTop);
        QFETCH(int, expected);
        ReorderGeometry g;
        g.pointerDownY = 500;
        // The rows lie at 100–350 and the press at 500, so the expected results rest on the
        // pointer's travel and not on where it was pressed.
        g.pointerLastY = 500 + delta;
        g.dragItemTop = dragTop;
        g.dragItemHeight = 50;
        g.firstItemTop = 100;
        g.firstItemHeight = 50;
        g.lastItemHeight = 50;
        g.lastItemBottom = 350;
        QCOMPARE(ReorderRules::resolveBoundaryDropIndex(from, proposed, 5, g), expected);
        // Without pointer data the list's target stands.
        g.pointerLastY.reset();
        QCOMPARE(ReorderRules::resolveBoundaryDropIndex(from, proposed, 5, g), proposed);
    }

    void dropAroundTheAddTile_data() {
        QTest::addColumn<bool>("tileOpen");
        QTest::addColumn<bool>("tileAtTop");
        QTest::addColumn<int>("oldRow");
        QTest::addColumn<int>("newRow");
        QTest::addColumn<int>("from"); // -1: nothing moves
        QTest::addColumn<int>("to");
        QTest::newRow("no tile") << false << false << 0 << 2 << 0 << 2;
        // The tile takes row 0, so the tasks are rows 1 to 3: row 1 is task 0, and inserting at
        // row 3 means inserting at task 2.
        QTest::newRow("tile at top: first task below the second") << true << true << 1 << 3 << 0 << 2;
        // Taking the tile off row 0 would give −1, so the target stops at 0.
        QTest::newRow("tile at top: dropped above the tile goes first") << true << true << 3 << 0 << 2 << 0;
        QTest::newRow("tile at top: the tile itself") << true << true << 0 << 2 << -1 << 0;
        // The tile is row 3 here. Row 4 lies past it, and the target stops at 3, the number of
        // tasks.
        QTest::newRow("tile at bottom: below the tile is last") << true << false << 0 << 4 << 0 << 3;
        QTest::newRow("tile at bottom: the tile itself") << true << false << 3 << 0 << -1 << 0;
    }
    void dropAroundTheAddTile() {
        QFETCH(bool, tileOpen);
        QFETCH(bool, tileAtTop);
        QFETCH(int, oldRow);
        QFETCH(int, newRow);
        QFETCH(int, from);
        QFETCH(int, to);
        const auto move = ReorderRules::dropMove(oldRow, newRow, 3, tileOpen, tileAtTop);
        if (from < 0) {
            // The tile isn't a task, so dragging it yields no move and the row's "to" isn't looked
            // at.
            QVERIFY(!move);
            return;
        }
        QVERIFY(move);
        QCOMPARE(move->first, from);
        QCOMPARE(move->second, to);
        QCOMPARE(ReorderRules::taskIndexOfRow(oldRow, 3, tileOpen, tileAtTop), from);
    }
};

QTEST_MAIN(TestReorderRules)
#include "tst_reorder_rules.moc"
