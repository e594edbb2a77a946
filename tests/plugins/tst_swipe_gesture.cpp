/*
 * Pins down the arithmetic of a row's sideways swipe, without any widget: where a drag step moves
 * the row, what letting go does, and which layers show behind it. The calls are static and keep no
 * state here, so each case passes in the offset and the offset the drag began at. That start
 * decides whether the closed or the open row's rules apply.
 */
#include "plugins/todo_list/swipe_gesture.h"

#include <QTest>

using namespace kv;

// Lets the enum be a column of the test table and be fetched back by QFETCH.
Q_DECLARE_METATYPE(SwipeRules::Release)

class TestSwipeGesture : public QObject {
    Q_OBJECT
private slots:
    void release_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("startOffset");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<SwipeRules::Release>("expected");
        using R = SwipeRules::Release;
        // From a closed row.
        QTest::newRow("closed: 20 px at rest closes") << 20.0 << 0.0 << 0.0 << R::close;
        QTest::newRow("closed: 25 px opens") << 25.0 << 0.0 << 0.0 << R::open;
        QTest::newRow("closed: a slow fling (70) closes") << 10.0 << 0.0 << 70.0 << R::close;
        QTest::newRow("closed: a fling above 70 opens") << 10.0 << 0.0 << 71.0 << R::open;
        // By an open row's rules a fling of 200 would ask to delete; open shows that 149 still
        // counts as closed.
        QTest::newRow("closed: a start of 149 is not open") << 160.0 << 149.0 << 200.0 << R::open;
        // From an open row.
        QTest::newRow("open: 200 asks to delete") << 200.0 << 160.0 << 0.0 << R::confirmDelete;
        QTest::newRow("open: 195 stays open") << 195.0 << 160.0 << 0.0 << R::openQuietly;
        QTest::newRow("open: 170 slowly snaps back open") << 170.0 << 160.0 << 10.0 << R::openQuietly;
        QTest::newRow("open: a right fling above 120 asks") << 170.0 << 160.0 << 121.0 << R::confirmDelete;
        QTest::newRow("open: below 130 closes") << 129.0 << 160.0 << 0.0 << R::close;
        // 300 is past the 200 that asks to delete, so the left fling has to be judged before the
        // distance.
        QTest::newRow("open: a left fling beyond 80 closes from far") << 300.0 << 160.0 << -81.0 << R::close;
        // A start of exactly 150 already counts as open: by the closed row's rules 170 would give
        // open, not openQuietly.
        QTest::newRow("open: a left fling of 80 does not") << 170.0 << 150.0 << -80.0 << R::openQuietly;
    }
    void release() {
        QFETCH(double, offset);
        QFETCH(double, startOffset);
        QFETCH(double, velocity);
        QFETCH(SwipeRules::Release, expected);
        QCOMPARE(SwipeRules::release(offset, startOffset, velocity), expected);
    }

    void update_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("startOffset");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("claims");
        QTest::newRow("a closed row stops at the panel") << 150.0 << 0.0 << 40.0 << 160.0 << true;
        // 700 + 100 = 800 is cut to 640 + 50 = 690, with the window width of 640 that update()
        // passes.
        QTest::newRow("an open row goes on to the window width + 50")
            << 700.0 << 160.0 << 100.0 << 690.0 << true;
        QTest::newRow("leftward from closed stays closed") << 0.0 << 0.0 << -30.0 << 0.0 << false;
        QTest::newRow("leftward past zero closes") << 20.0 << 0.0 << -30.0 << 0.0 << false;
        QTest::newRow("10 px does not claim the open slot") << 4.0 << 0.0 << 6.0 << 10.0 << false;
        // The claim goes by the resulting offset, not by the step: 4 + 7 = 11 is above 10, though
        // dx is only 7.
        QTest::newRow("11 px claims it") << 4.0 << 0.0 << 7.0 << 11.0 << true;
    }
    void update() {
        QFETCH(double, offset);
        QFETCH(double, startOffset);
        QFETCH(double, dx);
        QFETCH(double, expected);
        QFETCH(bool, claims);
        const auto u = SwipeRules::update(offset, startOffset, dx, 640);
        QCOMPARE(u.offset, expected);
        QCOMPARE(u.claimsSlot, claims);
    }

    void layersBehindTheRow() {
        QCOMPARE(SwipeRules::panelOpacity(160), 1.0);
        // The panel fades over the 50 px past its own 160: 25 px on, half is left.
        QCOMPARE(SwipeRules::panelOpacity(185), 0.5);
        QCOMPARE(SwipeRules::panelOpacity(210), 0.0);
        // The delete layer needs an offset beyond 160; resting exactly at the panel's width does
        // not show it.
        QVERIFY(!SwipeRules::deleteLayerShown(160, 160));
        QVERIFY(SwipeRules::deleteLayerShown(161, 160));
        // A drag that began closed never shows the delete layer.
        QVERIFY(!SwipeRules::deleteLayerShown(161, 100));
    }
};

QTEST_MAIN(TestSwipeGesture)
#include "tst_swipe_gesture.moc"
