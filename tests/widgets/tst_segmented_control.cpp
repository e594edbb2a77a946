// The segmented control: equal-width segments, taps reported also on the selected segment,
// the keyboard, and relabelling without losing the selection.

#include "platform/time_scale.h"
#include "widgets/accessible_roles.h"
#include "widgets/enter_presses_buttons.h"
#include "widgets/segmented_control.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kv;

namespace {
QList<SegmentedControl::Segment> segments(const QString& suffix = {}) {
    return {{"Auto" + suffix, 0, "seg_auto"},
            {"System" + suffix, 2, "seg_system"},
            {"Custom API" + suffix, 3, "seg_cloud"}};
}
} // namespace

class TstSegmentedControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ensureAccessibleRoles(); }

    void tapsAreReportedEvenOnTheSelectedSegment_data() {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<int>("value");
        QTest::newRow("selected one") << "seg_auto" << 0;
        QTest::newRow("another") << "seg_cloud" << 3;
    }
    void tapsAreReportedEvenOnTheSelectedSegment() {
        QFETCH(QString, segment);
        QFETCH(int, value);
        QWidget window;
        TimeScale scale(0.0);
        TimeScale::attach(&window, &scale);
        auto control = new SegmentedControl(&window);
        control->setSegments(segments());
        control->setSelectedValue(0);
        control->resize(300, 38);
        window.show();
        QSignalSpy spy(control, &SegmentedControl::segmentTapped);
        QTest::mouseClick(control->findChild<QWidget*>(segment), Qt::LeftButton);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toInt(), value);
        // The control does not select by itself: its owner decides, and a screen reader hears
        // the segment chosen as checked, in its own words (no English word in a Chinese screen):
        // a radio button, one choice of several, not a box ticked on its own.
        QCOMPARE(control->selectedValue(), 0);
        for (const QString key : {"seg_auto", "seg_system", "seg_cloud"}) {
            QAccessibleInterface* a =
                QAccessible::queryAccessibleInterface(control->findChild<QWidget*>(key));
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(bool(a->state().checked), key == QLatin1String("seg_auto"));
            QVERIFY(!a->text(QAccessible::Description).contains(QLatin1String("selected")));
        }
    }

    // The segments are one Tab stop, the selected one; the arrows tap the next segment (the owner
    // then selects it, and the stop follows), Space and Enter tap the focused one.
    void equalWidthsAndKeyboard() {
        EnterPressesButtons enter;
        qApp->installEventFilter(&enter);
        QWidget window;
        auto before = new QPushButton("before", &window);
        auto control = new SegmentedControl(&window);
        auto after = new QPushButton("after", &window);
        control->setSegments(segments());
        connect(control, &SegmentedControl::segmentTapped, control, &SegmentedControl::setSelectedValue);
        control->setSelectedValue(0);
        control->setGeometry(0, 40, 306, 38);
        after->move(0, 90);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const int w0 = control->segmentWidget(0)->width();
        QVERIFY(std::abs(control->segmentWidget(2)->width() - w0) <= 1);
        QVERIFY(std::abs(control->segmentWidget(3)->width() - w0) <= 1);
        QSignalSpy spy(control, &SegmentedControl::segmentTapped);
        const auto tabFrom = [](QWidget* w) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Tab);
            return QApplication::focusWidget();
        };
        QCOMPARE(tabFrom(before), control->segmentWidget(0));
        QCOMPARE(tabFrom(control->segmentWidget(0)), after);
        QWidget* system = control->segmentWidget(2);
        control->segmentWidget(0)->setFocus();
        QTest::keyClick(control->segmentWidget(0), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), system);
        QCOMPARE(control->selectedValue(), 2);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(tabFrom(before), system);
        QTest::keyClick(system, Qt::Key_Left);
        QCOMPARE(control->selectedValue(), 0);
        QTest::keyClick(control->segmentWidget(0), Qt::Key_Left); // wraps to the last segment
        QCOMPARE(control->selectedValue(), 3);
        QTest::keyClick(control->segmentWidget(3), Qt::Key_Return);
        QTest::keyClick(control->segmentWidget(3), Qt::Key_Space);
        QCOMPARE(spy.size(), 5);
        QCOMPARE(spy.last().first().toInt(), 3);
        qApp->removeEventFilter(&enter);
    }

    void relabellingKeepsTheSegmentsAndTheSelection() {
        SegmentedControl control;
        control.setSegments(segments());
        control.setSelectedValue(3);
        QWidget* before = control.segmentWidget(3);
        control.setSegments(segments(" (zh)"));
        QCOMPARE(control.segmentWidget(3), before);
        QCOMPARE(static_cast<QAbstractButton*>(before)->text(), QStringLiteral("Custom API (zh)"));
        QCOMPARE(control.selectedValue(), 3);
        QCOMPARE(control.findChild<QWidget*>("seg_cloud"), before);
    }
};

QTEST_MAIN(TstSegmentedControl)
#include "tst_segmented_control.moc"
