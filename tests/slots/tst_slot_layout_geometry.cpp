/*
 * Pins the arithmetic behind a window with a left and a right side panel: widths, width classes,
 * docking against drawers, drag and settle limits, the back order and header insets. The
 * data-driven tests use rows that sit on or next to a limit, and the others call the static
 * functions with worked numbers. Tests that need a whole layout state fill a SlotLayoutInput
 * through one helper, pass it to compute() and check the metrics or hand them on to header(),
 * dragStartSide() or backAction(). No state is kept between tests.
 */
#include "slots/slot_layout_geometry.h"

#include <QTest>

using namespace kv;
using G = SlotLayoutGeometry;

class TestSlotLayoutGeometry : public QObject {
    Q_OBJECT

    static SlotLayoutInput both(double w, double lv = 0, double rv = 0, bool leftPinned = true,
                                bool rightPinned = false) {
        // The height of 800 keeps medium windows clear of the immersive rule, which applies below
        // 600. Both sides exist, and unless the caller says otherwise the left one is pinned and
        // the right one is not.
        SlotLayoutInput in;
        in.width = w;
        in.height = 800;
        in.hasNavigation = in.hasInspector = true;
        in.leftPinned = leftPinned;
        in.rightPinned = rightPinned;
        in.leftValue = lv;
        in.rightValue = rv;
        return in;
    }

private slots:
    void panelWidths_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        // In the narrow rows 340 is 85 percent of 400. The same share would be 255 at 300 px and
        // 425 at 500 px, where 280 and 360 are expected instead.
        QTest::newRow("300") << 300.0 << 280.0 << 280.0;
        QTest::newRow("400") << 400.0 << 340.0 << 340.0;
        QTest::newRow("500") << 500.0 << 360.0 << 360.0;
        QTest::newRow("700 medium") << 700.0 << 260.0 << 280.0;
        // At 800 px the sides take 35 and 38 percent (280 and 304). Those shares would give 245
        // and 266 at 700 px and 350 and 380 at 1000 px, but the rows there expect 260 and 280,
        // then 300 and 320.
        QTest::newRow("800") << 800.0 << 280.0 << 304.0;
        QTest::newRow("1000") << 1000.0 << 300.0 << 320.0;
        QTest::newRow("1099") << 1099.0 << 300.0 << 320.0;
        // One pixel past 1099 both panels get 20 px narrower, because a wide window has widths of
        // its own.
        QTest::newRow("1100 wide") << 1100.0 << 280.0 << 300.0;
    }
    void panelWidths() {
        QFETCH(double, w);
        QFETCH(double, left);
        QFETCH(double, right);
        QCOMPARE(G::leftPanelWidth(w), left);
        QCOMPARE(G::rightPanelWidth(w), right);
    }

    void widthClassesAndFirstBuild_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("narrow");
        QTest::addColumn<bool>("leftPinned");
        QTest::addColumn<double>("leftValue");
        QTest::addColumn<bool>("leftDrawer");
        QTest::newRow("699") << 699.0 << false << true << false << 0.0 << true;
        // Two limits lie one pixel apart: at 700 the window is no longer narrow, but the left
        // drawer starts open only from 701.
        QTest::newRow("700") << 700.0 << false << false << false << 0.0 << true;
        QTest::newRow("701") << 701.0 << false << false << false << 1.0 << true;
        QTest::newRow("1099") << 1099.0 << false << false << false << 1.0 << true;
        QTest::newRow("1100") << 1100.0 << true << false << true << 1.0 << false;
    }
    void widthClassesAndFirstBuild() {
        QFETCH(double, w);
        QFETCH(bool, wide);
        QFETCH(bool, narrow);
        QFETCH(bool, leftPinned);
        QFETCH(double, leftValue);
        QFETCH(bool, leftDrawer);
        const auto first = G::firstBuild(w);
        QCOMPARE(first.leftPinned, leftPinned);
        QCOMPARE(first.leftValue, leftValue);
        QVERIFY(!first.rightPinned);
        QCOMPARE(first.rightValue, 0.0);
        // The first-build state goes straight into compute(), so this also checks that the two
        // agree: pinned and open from 1100 must come out docked, and unpinned below that must come
        // out as a drawer.
        const auto m = G::compute(both(w, first.leftValue, 0, first.leftPinned, first.rightPinned));
        QCOMPARE(m.wide, wide);
        QCOMPARE(m.narrow, narrow);
        QCOMPARE(m.leftIsDrawer, leftDrawer);
        QCOMPARE(m.leftDocked, !leftDrawer);
        // The scrim follows the drawer's value and stays at 0 for a docked panel, even though that
        // panel's value is 1.
        QCOMPARE(m.scrim, leftDrawer ? leftValue : 0.0);
    }

    void immersive_data() {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("immersive");
        // In a medium window the height alone decides, and 600 itself is already tall enough. A
        // narrow window follows the setting, and a wide one ignores both.
        QTest::newRow("medium short") << false << 900.0 << 599.0 << true;
        QTest::newRow("medium tall") << false << 900.0 << 600.0 << false;
        QTest::newRow("wide short") << true << 1100.0 << 300.0 << false;
        QTest::newRow("narrow with setting") << true << 600.0 << 900.0 << true;
        QTest::newRow("narrow without setting") << false << 600.0 << 900.0 << false;
    }
    void immersive() {
        QFETCH(bool, setting);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, immersive);
        QCOMPARE(G::isImmersive(setting, w, h), immersive);
        SlotLayoutInput in = both(w);
        in.height = h;
        in.immersiveSetting = setting;
        // Content starts below a 56 px header, or at the top edge when immersive.
        QCOMPARE(G::compute(in).contentTop, immersive ? 0.0 : 56.0);
    }

    void absentSidesAndPins() {
        SlotLayoutInput in = both(1200, 1, 1, true, true);
        in.hasInspector = false;
        auto m = G::compute(in);
        QVERIFY(m.leftDocked);
        // A side that does not exist is neither docked nor a drawer, although its value is 1 and
        // its pin is set.
        QVERIFY(!m.rightDocked && !m.rightIsDrawer);
        in = both(1200, 0, 0.6, false, false); // unpinned on a wide window: drawers
        m = G::compute(in);
        QVERIFY(m.leftIsDrawer && m.rightIsDrawer);
        QCOMPARE(m.scrim, 0.6);
        // Being a drawer and being open are separate: the left side is a drawer at value 0 but
        // does not count as open.
        QVERIFY(m.rightDrawerOpen && !m.leftDrawerOpen);
        in = both(1200, 0, 0, true, true); // docked panels at value 0 are not shown
        m = G::compute(in);
        QVERIFY(!m.leftDocked && !m.rightDocked && !m.leftIsDrawer);
    }

    void settleAndCancel_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<bool>("leftOpens");
        QTest::addColumn<bool>("rightOpens");
        // Without a fling the position decides, and 0.25 itself opens.
        QTest::newRow("0.25 still") << 0.25 << 0.0 << true << true;
        QTest::newRow("0.2499 still") << 0.2499 << 0.0 << false << false;
        // Above 100 in either direction the velocity overrides the position. The sign is mirrored
        // between the sides, so a move to the right opens the left panel from 0.1 and leaves the
        // right one closed.
        QTest::newRow("fling right") << 0.1 << 101.0 << true << false;
        QTest::newRow("fling left") << 0.9 << -101.0 << false << true;
        QTest::newRow("exactly 100 is the position") << 0.1 << 100.0 << false << false;
        QTest::newRow("exactly -100 is the position") << 0.3 << -100.0 << true << true;
    }
    void settleAndCancel() {
        QFETCH(double, value);
        QFETCH(double, velocity);
        QFETCH(bool, leftOpens);
        QFETCH(bool, rightOpens);
        QCOMPARE(G::settleOpensLeft(value, velocity), leftOpens);
        QCOMPARE(G::settleOpensRight(value, velocity), rightOpens);
    }

    void cancelAndDrag() {
        // A cancelled drag needs more than a settled one to open: 0.35 instead of 0.25.
        QVERIFY(G::cancelOpens(0.35));
        QVERIFY(!G::cancelOpens(0.3499));
        // The value moves by distance over panel width, 50 / 200 = 0.25, added on the left and
        // subtracted on the right. Results are clamped to 0 to 1, so 0.9 + 0.25 gives 1.
        QCOMPARE(G::draggedLeft(0.5, 50, 200), 0.75);
        QCOMPARE(G::draggedLeft(0.9, 50, 200), 1.0);
        QCOMPARE(G::draggedRight(0.5, 50, 200), 0.25);
        QCOMPARE(G::draggedRight(0.1, 50, 200), 0.0);
        QVERIFY(G::openingClosesOther(999));
        QVERIFY(!G::openingClosesOther(1000));
        QCOMPARE(G::animationMs(1, 1), 240);
        // The time grows with the size of the change whatever its sign: half the way takes half of
        // 240 ms. A second argument of 0 removes the animation.
        QCOMPARE(G::animationMs(-0.5, 1), 120);
        QCOMPARE(G::animationMs(1, 0), 0);
        // A quarter-open drawer of 300 px has 75 px in view, so it starts at -225. The right one
        // slides in from the window's right edge: 1000 - 300 = 700 when open.
        QCOMPARE(G::leftDrawerX(300, 0.25), -225.0);
        QCOMPARE(G::rightDrawerX(1000, 300, 1), 700.0);
        QCOMPARE(G::rightDrawerX(1000, 300, 0), 1000.0);
    }

    void dragStart_data() {
        QTest::addColumn<double>("lv");
        QTest::addColumn<double>("rv");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("side");
        // With both drawers closed a drag must start within 20 px of a window edge, limit
        // included: up to 20, or from 900 - 20 = 880.
        QTest::newRow("at the left edge zone") << 0.0 << 0.0 << 20.0 << int(G::Side::left);
        QTest::newRow("one past it") << 0.0 << 0.0 << 21.0 << int(G::Side::none);
        QTest::newRow("right edge zone") << 0.0 << 0.0 << 880.0 << int(G::Side::right);
        // Once a drawer is open, its zone is the full panel width plus 20, not just the visible
        // part: 300 + 20 = 320 even at half open. On the right it begins at 900 - 320 - 20 = 560.
        QTest::newRow("over the open left drawer") << 0.5 << 0.0 << 320.0 << int(G::Side::left);
        QTest::newRow("beyond it") << 0.5 << 0.0 << 321.0 << int(G::Side::none);
        QTest::newRow("over the open right drawer") << 0.0 << 1.0 << 560.0 << int(G::Side::right);
    }
    void dragStart() {
        QFETCH(double, lv);
        QFETCH(double, rv);
        QFETCH(double, x);
        QFETCH(int, side);
        const auto m = G::compute(both(900, lv, rv)); // left width 300, right 320
        QCOMPARE(int(G::dragStartSide(m, 900, lv, rv, x)), side);
    }

    void backRules() {
        auto m = G::compute(both(1000, 1, 1));
        // When both drawers are open, back closes the right one first.
        QCOMPARE(G::backAction(m, true, true), G::BackAction::closeRight);
        m = G::compute(both(1000, 1, 0));
        QCOMPARE(G::backAction(m, true, true), G::BackAction::closeLeft);
        m = G::compute(both(1000, 0.01, 0));
        // A drawer at 0.01 does not count as open, so back falls through to the note, and that
        // needs both flags.
        QCOMPARE(G::backAction(m, true, true), G::BackAction::clearNote);
        QCOMPARE(G::backAction(m, false, true), G::BackAction::none);
        QCOMPARE(G::backAction(m, true, false), G::BackAction::none);
        m = G::compute(both(1200, 1, 0)); // docked: not a drawer
        // Both flags are false here, so a docked panel wrongly taken for a drawer would show up as
        // closeLeft.
        QCOMPARE(G::backAction(m, false, false), G::BackAction::none);
    }

    void headerGeometry() {
        // Left drawer half open on a 900 px window with a left width of 300.
        SlotLayoutMetrics m = G::compute(both(900, 0.5, 0));
        m.leftWidth = 300;
        const auto h = G::header(m, 900, 0.5, 0, true, true);
        // The avatar moves with the drawer's visible edge: 8 + 0.5 * 300 = 158. The centre inset
        // lies 40 further in, at 198.
        QCOMPARE(h.avatarLeft, 158.0);
        QCOMPARE(h.centreInset, 198.0);
        QCOMPARE(h.inspectorRightInset, 8.0);
        QCOMPARE(h.trailingRightInset, 48.0);
        // Narrow windows: the drawer covers the header, nothing moves.
        const auto narrow = G::header(G::compute(both(600, 1, 0)), 600, 1, 0, true, true);
        QCOMPARE(narrow.avatarLeft, 8.0);
        // The gap changes at 600 and 1024, which are not the limits of the width classes (700 and
        // 1100).
        QCOMPARE(G::trailingGap(599), 4);
        QCOMPARE(G::trailingGap(600), 6);
        QCOMPARE(G::trailingGap(1023), 6);
        QCOMPARE(G::trailingGap(1024), 8);
    }

    void avatarLetter() {
        QCOMPARE(G::avatarLetter(QString("bob@x.org")), QString("B"));
        QCOMPARE(G::avatarLetter(QString("Ärger@x.org")), QString("Ä"));
        // An empty address and an absent one both fall back to U.
        QCOMPARE(G::avatarLetter(QString()), QString("U"));
        QCOMPARE(G::avatarLetter(std::nullopt), QString("U"));
    }
};

// Runs without a GUI application, so tests added here cannot create widgets.
QTEST_GUILESS_MAIN(TestSlotLayoutGeometry)
#include "tst_slot_layout_geometry.moc"
