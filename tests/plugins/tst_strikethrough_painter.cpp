/*
 * Checks, through a table of cases, how StrikethroughPainter turns a title's boxes and a progress
 * into strike segments. Qt Test calls segments_data() first and then segments() once for each row,
 * which asks a new painter for its segments on a 300 by 60 area and compares them with the row's.
 * Progress is a share of the lines' combined width, spent from the top line down.
 */
#include "plugins/todo_list/strikethrough_painter.h"

#include <QTest>

using namespace kv;

// Lets these lists travel in a QVariant, which is how addColumn and QFETCH carry a row's values.
Q_DECLARE_METATYPE(QList<QRectF>)
Q_DECLARE_METATYPE(QList<kv::StrikeSegment>)

namespace {

StrikeSegment seg(double x1, double x2, double y) {
    return {QPointF(x1, y), QPointF(x2, y)};
}

} // namespace

class TestStrikethroughPainter : public QObject {
    Q_OBJECT
private slots:
    void segments_data() {
        QTest::addColumn<QList<QRectF>>("boxes");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QList<StrikeSegment>>("expected");
        const QList<QRectF> threeLines{QRectF(0, 0, 200, 20), QRectF(0, 20, 200, 20), QRectF(0, 40, 100, 20)};
        // The lines are 200 + 200 + 100 = 500 wide, so 0.6 covers 300: 200, then 100. The y lies
        // 52 % down each line: 0.52 * 20 = 10.4, then 30.4.
        QTest::newRow("three lines at 0.6: first whole, second to 100, none on the third")
            << threeLines << 0.6 << QList<StrikeSegment>{seg(0, 200, 10.4), seg(0, 100, 30.4)};
        QTest::newRow("progress 0 draws nothing") << threeLines << 0.0 << QList<StrikeSegment>{};
        QTest::newRow("negative progress draws nothing") << threeLines << -0.3 << QList<StrikeSegment>{};
        QTest::newRow("above 1 draws as 1")
            << threeLines << 1.7
            << QList<StrikeSegment>{seg(0, 200, 10.4), seg(0, 200, 30.4), seg(0, 100, 50.4)};
        QTest::newRow("one line at 0.5 after the badges")
            << QList<QRectF>{QRectF(60, 0, 100, 20)} << 0.5 << QList<StrikeSegment>{seg(60, 110, 10.4)};
        QTest::newRow("hairline boxes ignored")
            << QList<QRectF>{QRectF(0, 0, 0.1, 20), QRectF(10, 0, 100, 20), QRectF(300, 40, 0.05, 20)} << 1.0
            << QList<StrikeSegment>{seg(10, 110, 10.4)};
        // The box is given with width -100; normalised it runs from 20 to 120, so half of it ends
        // at 70.
        QTest::newRow("mirrored box normalised") << QList<QRectF>{QRectF(QPointF(120, 0), QPointF(20, 20))}
                                                 << 0.5 << QList<StrikeSegment>{seg(20, 70, 10.4)};
        // The y comes from the united box, 20 high: a 16 high box alone would give 2 + 0.52 * 16 =
        // 10.32.
        QTest::newRow("two heights on one line merge")
            << QList<QRectF>{QRectF(0, 2, 50, 16), QRectF(50, 0, 70, 20), QRectF(120, 2, 30, 16)} << 1.0
            << QList<StrikeSegment>{seg(0, 150, 10.4)};
        // 0.75 of 120 + 80 is 150: the upper line takes 120, the lower one the other 30.
        QTest::newRow("boxes out of order are struck top line first")
            << QList<QRectF>{QRectF(0, 20, 80, 20), QRectF(0, 0, 120, 20)} << 0.75
            << QList<StrikeSegment>{seg(0, 120, 10.4), seg(0, 30, 30.4)};
        QTest::newRow("no boxes: one line at 52 % of the painter")
            << QList<QRectF>{} << 0.5 << QList<StrikeSegment>{seg(0, 150, 31.2)};
        QTest::newRow("only hairlines: as without boxes")
            << QList<QRectF>{QRectF(5, 0, 0.1, 20)} << 1.0 << QList<StrikeSegment>{seg(0, 300, 31.2)};
    }
    void segments() {
        QFETCH(QList<QRectF>, boxes);
        QFETCH(double, progress);
        QFETCH(QList<StrikeSegment>, expected);
        const auto got =
            StrikethroughPainter(progress, Qt::black, boxes).computeDrawnSegments(QSizeF(300, 60));
        // A mismatch ends the test here, so expected[i] below stays in range. For rows that draw
        // nothing this is the whole check.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            // qFuzzyCompare is relative and hardly ever matches near 0, where several segments
            // start; adding 1 to both sides avoids that.
            QVERIFY2(qFuzzyCompare(got[i].start.x() + 1, expected[i].start.x() + 1) &&
                         qFuzzyCompare(got[i].end.x() + 1, expected[i].end.x() + 1) &&
                         qFuzzyCompare(got[i].start.y() + 1, expected[i].start.y() + 1) &&
                         qFuzzyCompare(got[i].end.y() + 1, expected[i].end.y() + 1),
                     qPrintable(QStringLiteral("segment %1: (%2,%3)-(%4,%5)")
                                    .arg(i)
                                    .arg(got[i].start.x())
                                    .arg(got[i].start.y())
                                    .arg(got[i].end.x())
                                    .arg(got[i].end.y())));
        }
    }
};

QTEST_MAIN(TestStrikethroughPainter)
#include "tst_strikethrough_painter.moc"
