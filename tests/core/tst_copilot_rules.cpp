// Where the floating copilot's bubble and panel go: the clamp that tolerates a window too small,
// the first places, drags, the panel opened from the bubble, and the model chip's label.

#include "models/ai_config.h"
#include "plugins/copilot/core/copilot_rules.h"

#include <QTest>

using namespace kv;

// The functions under test are plain calculations: positions and sizes go in, a point, size or
// rectangle comes out. The tables can therefore give exact numbers with no window at all.
class TestCopilotRules : public QObject {
    Q_OBJECT

private slots:
    void clampToleratesAWindowTooSmall_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("expected");
        QTest::newRow("inside") << 5.0 << 0.0 << 10.0 << 5.0;
        QTest::newRow("below") << -3.0 << 0.0 << 10.0 << 0.0;
        QTest::newRow("above") << 12.0 << 0.0 << 10.0 << 10.0;
        QTest::newRow("low = high") << 40.0 << 16.0 << 16.0 << 16.0;
        // When the window is too small the limits cross, and the upper one wins so that the far
        // edge stays visible. The result still does not go below 0, as the next row shows with an
        // upper limit of -16.
        QTest::newRow("low > high: high") << 4.0 << 16.0 << 4.0 << 4.0;
        QTest::newRow("low > high, high negative: 0") << -16.0 << 16.0 << -16.0 << 0.0;
    }
    void clampToleratesAWindowTooSmall() {
        QFETCH(double, value);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, expected);
        QCOMPARE(copilot::clampInWindow(value, low, high), expected);
    }

    // Room 0..700 high; a box 200 high at y 300, the line at 390..410.
    void stepsOffTheLineBeingTyped_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("line");
        QTest::addColumn<double>("minHeight");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("line clear: stays")
            << QRectF(600, 300, 300, 200) << QRectF(0, 100, 1000, 20) << 100.0 << QRectF(600, 300, 300, 200);
        // The line spans 290 to 310. Going below with a gap of 8 puts the box at 318, a move of
        // 18, while going above would put it at 82, a move of 218.
        QTest::newRow("below is nearer")
            << QRectF(600, 300, 300, 200) << QRectF(0, 290, 1000, 20) << 100.0 << QRectF(600, 318, 300, 200);
        // Above gives 480 - 8 - 200 = 272, a move of 28. Below would start at 508 and end at 708,
        // past the room's 700.
        QTest::newRow("above is nearer")
            << QRectF(600, 300, 300, 200) << QRectF(0, 480, 1000, 20) << 100.0 << QRectF(600, 272, 300, 200);
        // Below would run from 588 to 788, outside the room, so the box goes to 560 - 8 - 200 =
        // 352 although that is the longer way.
        QTest::newRow("only above holds it whole")
            << QRectF(600, 480, 300, 200) << QRectF(0, 560, 1000, 20) << 100.0 << QRectF(600, 352, 300, 200);
        // Above the line there is 390 - 8 = 382 of height, below it 700 - 418 = 282. Neither holds
        // 400, so the box takes the upper side and shrinks to 382.
        QTest::newRow("neither whole: the larger side, shorter")
            << QRectF(600, 300, 300, 400) << QRectF(0, 390, 1000, 20) << 100.0 << QRectF(600, 0, 300, 382);
        // Both sides offer 292, less than the least height of 320, so the box stays where it is
        // and goes on covering the line.
        QTest::newRow("no side has the least height: stays")
            << QRectF(600, 300, 300, 200) << QRectF(0, 300, 1000, 100) << 320.0 << QRectF(600, 300, 300, 200);
    }
    void stepsOffTheLineBeingTyped() {
        QFETCH(QRectF, box);
        QFETCH(QRectF, line);
        QFETCH(double, minHeight);
        QFETCH(QRectF, expected);
        // The usual height is the box's own, so no row starts from a box that was shortened
        // earlier.
        const double usual = box.height();
        QCOMPARE(copilot::clearOfLine(box, usual, line, QRectF(0, 0, 1000, 700), minHeight), expected);
    }

    void firstPlacesFollowTheWindow_data() {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QPointF>("bubble");
        QTest::addColumn<QSizeF>("panel");
        QTest::addColumn<QPointF>("panelAt");
        // The bubble is 56 wide and starts 20 from the right edge: 1280 - 56 - 20 = 1204. The
        // panel is 72% of the window's height, 518.4, and leaves 20 at the right and 30 below.
        QTest::newRow("1280x720") << QSizeF(1280, 720) << QPointF(1204, 590) << QSizeF(420, 518.4)
                                  << QPointF(1280 - 420 - 20, 720 - 518.4 - 30);
        QTest::newRow("width 80") << QSizeF(80, 720) << QPointF(4, 590) << QSizeF(260, 518.4) << QPointF(0, 720 - 518.4 - 30);
        // The bubble's place would be 60 - 56 - 20 = -16, so it is held at 0. The panel keeps its
        // least width of 260 although the window is narrower.
        QTest::newRow("width 60") << QSizeF(60, 720) << QPointF(0, 590) << QSizeF(260, 518.4) << QPointF(0, 720 - 518.4 - 30);
        // The width is 300 - 32 = 268. 72% of 200 is only 144, so the least height of 240 applies,
        // and the top, which would be -70, becomes 0.
        QTest::newRow("short and narrow") << QSizeF(300, 200) << QPointF(224, 70) << QSizeF(268, 240) << QPointF(12, 0);
        // 72% of 1000 would be 720, so the greatest height of 560 applies.
        QTest::newRow("tall") << QSizeF(900, 1000) << QPointF(824, 870) << QSizeF(420, 560) << QPointF(460, 410);
    }
    void firstPlacesFollowTheWindow() {
        QFETCH(QSizeF, window);
        QFETCH(QPointF, bubble);
        QFETCH(QSizeF, panel);
        QFETCH(QPointF, panelAt);
        const double w = window.width(), h = window.height();
        // QPointF and QSizeF compare approximately, so sums with 518.4 need not match to the last
        // bit.
        QCOMPARE(copilot::bubbleStart(w, h), bubble);
        QCOMPARE(copilot::panelSize(w, h), panel);
        QCOMPARE(copilot::panelStart(w, h), panelAt);
    }

    void dragsStayInTheWindow_data() {
        QTest::addColumn<QPointF>("wanted");
        QTest::addColumn<QPointF>("bubble");
        QTest::addColumn<QPointF>("panel");
        // 1280 × 720: the bubble within [8, 1214] × [8, 654], the panel within [8, 852] × [8, 193.6].
        QTest::newRow("inside") << QPointF(300, 100) << QPointF(300, 100) << QPointF(300, 100);
        QTest::newRow("past the top-left") << QPointF(-50, -9) << QPointF(8, 8) << QPointF(8, 8);
        // At the far edges the bubble keeps a margin of 10, 1280 - 56 - 10 = 1214, and the panel
        // one of 8, 1280 - 420 - 8 = 852. At the near edges both keep 8.
        QTest::newRow("past the bottom-right") << QPointF(5000, 2000) << QPointF(1214, 654) << QPointF(852, 720 - 518.4 - 8);
    }
    void dragsStayInTheWindow() {
        QFETCH(QPointF, wanted);
        QFETCH(QPointF, bubble);
        QFETCH(QPointF, panel);
        QCOMPARE(copilot::bubbleWithin(wanted, 1280, 720), bubble);
        QCOMPARE(copilot::panelWithin(wanted, 1280, 720), panel);
    }

    void panelOpensWithItsCornerOnTheBubbles() {
        // Room enough: the bottom-right corners meet.
        const QPointF bubble(1204, 590);
        // The bubble's bottom-right corner is at (1260, 646), which puts the panel at (840,
        // 127.6), inside its limits. For the bubble at (20, 20) below, the same sum gives (-344,
        // -442.4), so both coordinates are raised to 8.
        const QPointF panel = copilot::panelAtBubble(bubble, 1280, 720);
        QCOMPARE(panel + QPointF(420, 518.4), bubble + QPointF(56, 56));
        // A bubble near the top-left: the panel is kept inside the window.
        QCOMPARE(copilot::panelAtBubble(QPointF(20, 20), 1280, 720), QPointF(8, 8));
    }

    void modelLabelNamesDeepSeekByItsVersion_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        // For this provider the label replaces the model name. The match on the provider is exact,
        // so the lower-case spelling in the last row shows its model name like any other provider.
        QTest::newRow("DeepSeek") << "DeepSeek" << "deepseek-chat" << "DeepSeek-V3";
        QTest::newRow("another provider") << "OpenAI" << "gpt-4o-mini" << "gpt-4o-mini";
        QTest::newRow("case matters") << "deepseek" << "deepseek-chat" << "deepseek-chat";
    }
    void modelLabelNamesDeepSeekByItsVersion() {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QString, label);
        AIConfig config;
        config.providerName = provider;
        config.modelName = model;
        QCOMPARE(copilot::modelLabel(config), label);
    }
};

QTEST_GUILESS_MAIN(TestCopilotRules)
#include "tst_copilot_rules.moc"
