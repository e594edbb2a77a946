/*
 * Exercises the paging of a carousel on two levels. The physics object, built from a sensitivity s
 * and a last page index of 2, is asked directly for its spring, release targets, simulations and
 * drag resistance. The controller is then driven through the provider container as a carousel
 * would do it: attach, begin a drag, update it, end or cancel it, detach. Positions are pixels, so
 * a page number is the position divided by the page width, and that link must hold when the width
 * changes.
 */
#include "core/slot_manager.h"
#include "core/workspace_page_physics.h"
#include "providers/workspace_page_controller.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace kv;

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row,
// so the column names and types must match the QFETCH lines.
class TestWorkspacePagePhysics : public QObject {
    Q_OBJECT

private slots:
    // The expected values fit straight lines in s for mass (0.35 to 0.85) and stiffness (280 to
    // 140), and a damping ratio of 0.95 + 0.45·s. At s = 0.5 critical damping is 2·√(0.6·210) ≈
    // 22.45, and 22.45·1.175 ≈ 26.38.
    void springFollowsTheSensitivity_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("mass");
        QTest::addColumn<double>("stiffness");
        QTest::addColumn<double>("damping");
        QTest::newRow("0.5") << 0.5 << 0.6 << 210.0 << 26.38;
        QTest::newRow("0") << 0.0 << 0.35 << 280.0 << 18.81;
        QTest::newRow("1") << 1.0 << 0.85 << 140.0 << 30.54;
    }
    void springFollowsTheSensitivity() {
        QFETCH(double, s);
        QFETCH(double, mass);
        QFETCH(double, stiffness);
        QFETCH(double, damping);
        const auto spring = WorkspaceMultiPageScrollPhysics(s, 2).spring();
        QVERIFY(qAbs(spring.mass - mass) < 1e-9);
        QVERIFY(qAbs(spring.stiffness - stiffness) < 1e-9);
        // The table holds damping rounded to two decimals, hence the wider tolerance.
        QVERIFY2(qAbs(spring.damping - damping) < 0.01, qPrintable(QString::number(spring.damping)));
    }

    void releaseChoosesThePage_data() {
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("page");
        QTest::addColumn<double>("velocity"); // px/s towards larger pages
        QTest::addColumn<double>("target");
        // Without speed the distance decides, and the distance needed grows with s: 0.36 of a page
        // is enough at s = 0, while 0.64 is not at s = 1.
        QTest::newRow("slow 0.49 at s=0.5 returns") << 0.5 << 0.49 << 0.0 << 0.0;
        QTest::newRow("slow 0.51 at s=0.5 advances") << 0.5 << 0.51 << 0.0 << 1.0;
        QTest::newRow("slow 0.36 at s=0 advances") << 0.0 << 0.36 << 0.0 << 1.0;
        QTest::newRow("slow 0.64 at s=1 returns") << 1.0 << 0.64 << 0.0 << 0.0;
        QTest::newRow("back from 1.7 at s=0 stays at 2") << 0.0 << 1.7 << 0.0 << 2.0;
        QTest::newRow("fling from 0.1 lands on 1") << 0.5 << 0.1 << 2000.0 << 1.0;
        QTest::newRow("fling from 1.0 lands on 2") << 0.5 << 1.0 << 2000.0 << 2.0;
        QTest::newRow("fling back from 1.9 lands on 1") << 0.5 << 1.9 << -2000.0 << 1.0;
        // The minimum itself does not count as a fling; the speed must exceed it. The release is
        // then judged by distance, and 0.1 falls back to page 0.
        QTest::newRow("fling just below min speed")
            << 0.5 << 0.1 << WorkspaceMultiPageScrollPhysics::kMinFlingSpeed << 0.0;
        QTest::newRow("fling past the last page clamps") << 0.5 << 1.5 << 2000.0 << 2.0;
    }
    void releaseChoosesThePage() {
        QFETCH(double, s);
        QFETCH(double, page);
        QFETCH(double, velocity);
        QFETCH(double, target);
        const WorkspaceMultiPageScrollPhysics physics(s, 2);
        const double W = 800;
        QCOMPARE(physics.targetPixels(page * W, W, velocity), target * W);
        // The simulation must end exactly where targetPixels points, or the page would settle
        // somewhere else than the release chose.
        auto sim = physics.createBallisticSimulation(page * W, W, velocity);
        QVERIFY(sim);
        QCOMPARE(sim->end(), target * W);
    }

    void endsResistAndSpringBack() {
        const WorkspaceMultiPageScrollPhysics physics(0.5, 2);
        const double W = 800;
        // A fling forward on the last page ends there (after a small bounce); a slow one rests.
        auto bounce = physics.createBallisticSimulation(2 * W, W, 3000);
        QVERIFY(bounce);
        QCOMPARE(bounce->end(), 2 * W);
        QVERIFY(!physics.createBallisticSimulation(2 * W, W, 0));
        // From beyond the last page the position springs back to it, however it was released.
        auto back = physics.createBallisticSimulation(2 * W + 120, W, 500);
        QVERIFY(back);
        QCOMPARE(back->end(), 2 * W);
        double t = 0;
        // Steps at 60 frames per second; the limit of 5 seconds turns a spring that never settles
        // into a failure instead of an endless loop.
        while (!back->isDone(t) && t < 5)
            t += 1.0 / 60;
        QVERIFY(t < 5);
        // Inside the pages the pointer moves the page by (1 − 0.3·s); beyond an end it resists.
        QCOMPARE(physics.applyPhysicsToUserOffset(100, W, W), 85.0);
        // A negative offset moves towards larger pages. Inside the pages -100 would give -85; 50
        // px past the end less than 60% of that, 51 px, may remain.
        const double beyond = physics.applyPhysicsToUserOffset(-100, 2 * W + 50, W);
        QVERIFY(beyond < 0 && beyond > -85 * 0.6);
    }

    void springSettlesWithoutJumps_data() {
        QTest::addColumn<double>("s");
        QTest::newRow("0") << 0.0;
        QTest::newRow("0.5") << 0.5;
        QTest::newRow("1") << 1.0;
    }
    void springSettlesWithoutJumps() {
        QFETCH(double, s);
        const WorkspaceMultiPageScrollPhysics physics(s, 2);
        SpringSimulation sim(physics.spring(), 300, 800, 1500);
        QCOMPARE(sim.x(0), 300.0);
        QVERIFY(qAbs(sim.dx(0) - 1500) < 1e-6);
        double last = sim.x(0), t = 0;
        while (!sim.isDone(t)) {
            t += 1.0 / 60;
            // Bounds the loop as well as the settling time.
            QVERIFY(t < 3);
            const double x = sim.x(t);
            QVERIFY2(qAbs(x - last) < 120, "one frame moved too far");
            QVERIFY(x < 800 + 40); // damping ratio ≥ 0.95: hardly any overshoot
            last = x;
        }
    }

    void controllerDragAndRelease() {
        test::TestContainer env;
        auto& controller = env->read(workspacePageControllerProvider);
        QCOMPARE(controller.initialPage(), 0);
        QVERIFY(!controller.hasClients());
        QVERIFY(!controller.page());
        // A time factor of 0 lets the settling finish at once, so the page can be read right after
        // endDrag without running an event loop.
        env->read(timeScaleProvider).setFactor(0);
        controller.attach(800, WorkspaceMultiPageScrollPhysics(0, 2));
        QCOMPARE(*controller.page(), 0.0);
        controller.beginDrag();
        controller.dragUpdate(-500); // s = 0: the page follows the pointer exactly
        QCOMPARE(*controller.page(), 500.0 / 800);
        controller.endDrag(0);
        QCOMPARE(*controller.page(), 1.0);
        // A cancelled drag settles on the nearest page as well.
        controller.beginDrag();
        // Goes back from 800 to 600 px, page 0.75, which is still nearest to page 1.
        controller.dragUpdate(200);
        controller.cancelDrag();
        QCOMPARE(*controller.page(), 1.0);
        // The page is kept while no carousel is attached.
        controller.detach();
        QVERIFY(!controller.page());
        QCOMPARE(controller.pageOrInitial(), 1.0);
        // The kept page 1 is turned into pixels with the new width: 1 · 400 = 400, not the old
        // 800.
        controller.attach(400, WorkspaceMultiPageScrollPhysics(0, 2));
        QCOMPARE(controller.pixels(), 400.0);
    }

    void animateToWorkspaceChannelWithoutCarouselOnlySwitches() {
        test::TestContainer env;
        auto& manager = env->read(slotManagerProvider);
        auto& controller = env->read(workspacePageControllerProvider);
        // With nothing attached there is no position to animate, so the switch shows up in the
        // slot manager alone.
        animateToWorkspaceChannel(*env, 2);
        QCOMPARE(manager.state().activeChannelIndex, 2);
        QVERIFY(!controller.isAnimating());
        animateToWorkspaceChannel(*env, 7); // out of range: ignored
        QCOMPARE(manager.state().activeChannelIndex, 2);
    }
};

QTEST_GUILESS_MAIN(TestWorkspacePagePhysics)
#include "tst_workspace_page_physics.moc"
