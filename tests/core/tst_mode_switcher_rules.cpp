/*
 * Pins the arithmetic of a switch with three pages, numbered 0 to 2, that is dragged between them:
 * its width, how a drag moves the page, how far it may overshoot, and where a released drag
 * settles. The checks call static functions with plain numbers and share no state, so their order
 * does not matter. Methods ending in _data fill rows that the test of the same name fetches by
 * column name, in the type the column was declared with.
 */
#include "core/mode_switcher_rules.h"

#include <QTest>

using namespace kv;
using R = ModeSwitcherRules;
// QTest keeps column values by metatype, so the enum needs this to travel from a row to QFETCH.
// The macro has to stand at global scope.
Q_DECLARE_METATYPE(R::Strength)

class TestModeSwitcherRules : public QObject {
    Q_OBJECT

private slots:
    void capsuleWidthFollowsTheWindow_data() {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("capsule");
        // The rows sit on both sides of each step, so a comparison changed from "at least" to
        // "more than" shows: 450 must already give 190, and 900 already 220.
        QTest::newRow("449") << 449.0 << 165.0;
        QTest::newRow("450") << 450.0 << 190.0;
        QTest::newRow("899") << 899.0 << 190.0;
        QTest::newRow("900") << 900.0 << 220.0;
    }
    void capsuleWidthFollowsTheWindow() {
        QFETCH(double, window);
        QFETCH(double, capsule);
        QCOMPARE(R::capsuleWidth(window), capsule);
    }

    void scrubMovesBySensitivity_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("pages");
        QTest::newRow("s=0") << 0.0 << 1.05;
        QTest::newRow("s=0.5") << 0.5 << 0.825;
        QTest::newRow("s=1") << 1.0 << 0.6;
    }
    void scrubMovesBySensitivity() {
        QFETCH(double, s);
        QFETCH(double, pages);
        // With the other arguments fixed, the expected pages fall on 1.05 - 0.45 * s; for s = 0.5
        // that is 0.825.
        QVERIFY(qAbs(R::scrubPage(0, 60, 60, s, 0.25) - pages) < 1e-9);
    }

    void rubberBandNeverPassesItsLimit() {
        for (double s : {0.0, 0.5, 1.0})
            for (double speed : {0.0, 501.0}) {
                const double limit = R::overshootLimit(speed, s);
                // Above 500 the band is wider: at s = 1 the limit is 0.3 for speed 501 and 0.15
                // for speed 0.
                QCOMPARE(limit, speed > 500 ? 0.45 - 0.15 * s : 0.25 - 0.1 * s);
                for (double page : {-100.0, -3.0, -0.5, -0.01, 2.01, 2.5, 5.0, 100.0}) {
                    const double banded = R::rubberBand(page, limit);
                    QVERIFY(banded > -limit - 1e-12 && banded < 2 + limit + 1e-12);
                    // Even 0.01 past an end must stay outside the range and not be pulled back
                    // onto the end page; inside the range, 1.3 comes back unchanged.
                    QVERIFY(page < 0 ? banded < 0 : banded > 2);
                }
                QCOMPARE(R::rubberBand(1.3, limit), 1.3);
            }
    }

    void thumbAndCloseness() {
        const double inner = 218; // a 220 px capsule
        QCOMPARE(R::thumbLeft(0, inner), 2.0);
        QCOMPARE(R::thumbLeft(1, inner), inner / 3);
        // Page 2.4 is held at the right end, 2 px from the edge: 218 - 72.67 - 2 = 143.33, where a
        // plain 2.4 thirds would give 174.4.
        QCOMPARE(R::thumbLeft(2.4, inner), inner - inner / 3 - 2);
        // Closeness is 1 minus the distance in pages, cut off at 0: 1.3 against 1 leaves 0.7,
        // while 1.5 against 0 would be -0.5.
        QCOMPARE(R::closeness(1.3, 1), 0.7);
        QCOMPARE(R::closeness(1.5, 0), 0.0);
    }

    void dragEndClassification_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("v");
        QTest::addColumn<R::Strength>("strength");
        QTest::addColumn<int>("target");
        QTest::addColumn<Haptics::Kind>("haptic");
        QTest::addColumn<int>("curve");
        QTest::addColumn<int>("ms");
        using S = R::Strength;
        using H = Haptics::Kind;
        // s = 0.5: V1 = 695 px/s, D1 = 1.75 pages.
        QTest::newRow("strong fling to the far end") << 0.5 << 0.0 << 0.3 << 1000.0 << S::strong << 2
                                                     << H::heavy << int(QEasingCurve::OutCubic) << 329;
        // The strong rows at s = 0.5 expect 210 ms plus 70 ms for each page still to go: 1.8 pages
        // here make 336, and 1.7 pages above make 329.
        QTest::newRow("strong fling back to the start") << 0.5 << 2.0 << 1.8 << -1000.0 << S::strong << 0
                                                        << H::heavy << int(QEasingCurve::OutCubic) << 336;
        QTest::newRow("strong step, distance forward, velocity back")
            << 0.5 << 0.0 << 0.2 << -700.0 << S::strong << 1 << H::heavy << int(QEasingCurve::OutCubic)
            << 266;
        QTest::newRow("strong far end, distance forward, velocity back")
            << 0.5 << 0.0 << 0.2 << -1000.0 << S::strong << 2 << H::heavy << int(QEasingCurve::OutCubic)
            << 336;
        QTest::newRow("strong by distance at s=1")
            << 1.0 << 0.0 << 2.25 << 0.0 << S::strong << 2 << H::heavy << int(QEasingCurve::OutQuart) << 282;
        QTest::newRow("duration at least 200 ms")
            << 0.0 << 0.0 << 1.5 << 500.0 << S::strong << 2 << H::heavy << int(QEasingCurve::OutCubic) << 200;
        QTest::newRow("medium by distance")
            << 0.5 << 0.0 << 0.8 << 0.0 << S::medium << 1 << H::light << int(QEasingCurve::OutQuad) << 260;
        // Here velocity decides the direction although the drag went 0.1 forward; in the strong
        // rows above distance decides it.
        QTest::newRow("medium by velocity at s=1") << 1.0 << 1.0 << 1.1 << -500.0 << S::medium << 0
                                                   << H::medium << int(QEasingCurve::OutQuart) << 320;
        QTest::newRow("small with velocity") << 0.5 << 1.0 << 1.1 << -60.0 << S::small << 0 << H::selection
                                             << int(QEasingCurve::OutCubic) << 225;
        QTest::newRow("small past the threshold") << 0.5 << 0.0 << 0.6 << 0.0 << S::small << 1 << H::selection
                                                  << int(QEasingCurve::OutCubic) << 225;
        // A velocity of 10 is too slow to choose the direction, while -60 above was enough, so the
        // distance threshold decides and 0.45 goes back.
        QTest::newRow("small below the threshold returns")
            << 0.5 << 0.0 << 0.45 << 10.0 << S::small << 0 << H::selection << int(QEasingCurve::OutCubic)
            << 225;
        QTest::newRow("small at s=0 needs 0.35") << 0.0 << 0.0 << 0.36 << 0.0 << S::small << 1 << H::selection
                                                 << int(QEasingCurve::OutCubic) << 180;
        QTest::newRow("small at s=1 stays below 0.65")
            << 1.0 << 0.0 << 0.64 << 0.0 << S::small << 0 << H::light << int(QEasingCurve::OutCubic) << 270;
    }
    void dragEndClassification() {
        QFETCH(double, s);
        QFETCH(double, start);
        QFETCH(double, current);
        QFETCH(double, v);
        QFETCH(R::Strength, strength);
        QFETCH(int, target);
        QFETCH(Haptics::Kind, haptic);
        QFETCH(int, curve);
        QFETCH(int, ms);
        const auto end = R::classifyDragEnd(current, start, v, s);
        QCOMPARE(end.strength, strength);
        QCOMPARE(end.target, target);
        QCOMPARE(end.haptic, haptic);
        QCOMPARE(int(end.curve), curve);
        QCOMPARE(end.durationMs, ms);
    }
};

QTEST_GUILESS_MAIN(TestModeSwitcherRules)
#include "tst_mode_switcher_rules.moc"
