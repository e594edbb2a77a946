// The host window keeps the size and place the person gives it, and never gets smaller than its
// controls need.
#include "platform/clock.h"
#include "platform/preference_store.h"
#include "root/kalmo_vessa_app.h"
#include "root/window_placement.h"
#include "support/test_env.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using namespace kv;

namespace {

/// The host's window with the application made inside it, as the program starts it.
struct Start {
    test::TestContainer& c;
    QWidget host;
    std::unique_ptr<KalmoVessaApp> app;
    explicit Start(test::TestContainer& container, const QRect& opened = QRect(10, 10, 600, 500))
        : c(container) {
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
        host.setGeometry(opened);
        app = std::make_unique<KalmoVessaApp>(*c, true, &host);
    }
    ~Start() { app.reset(); }
};

} // namespace

class TstWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    // What was stored is restored only when a screen holds all of it.
    void restoresOnlyWhatFitsAScreen_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QRect>("expected");
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect inside(available.topLeft() + QPoint(40, 30), QSize(560, 540));
        QTest::newRow("fits") << QStringLiteral("%1,%2,%3,%4")
                                     .arg(inside.x())
                                     .arg(inside.y())
                                     .arg(inside.width())
                                     .arg(inside.height())
                              << inside;
        QTest::newRow("larger than the screen") << "0,0,4000,3000" << QRect(10, 10, 600, 500);
        QTest::newRow("on a screen that is gone") << "-3000,20,700,540" << QRect(10, 10, 600, 500);
        QTest::newRow("below the smallest size") << "20,20,200,150" << QRect(10, 10, 600, 520);
        QTest::newRow("not a geometry") << "wide" << QRect(10, 10, 600, 520);
    }
    void restoresOnlyWhatFitsAScreen() {
        QFETCH(QString, stored);
        QFETCH(QRect, expected);
        test::TestContainer c;
        c.prefs->setString(WindowPlacement::kGeometryKey, stored);
        Start s(c);
        QCOMPARE(s.host.geometry().topLeft(), expected.topLeft());
        QCOMPARE(s.host.geometry().width(), expected.width());
        // The window is never smaller than its controls need.
        QVERIFY(s.host.height() >= WindowPlacement::kMinimumSize.height());
        QCOMPARE(s.host.minimumSize(), WindowPlacement::kMinimumSize);
    }

    // A size and place the person gives the window is stored, and the next start opens with it.
    void remembersWhatThePersonGave() {
        test::TestContainer c;
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect given(available.topLeft() + QPoint(30, 20), QSize(620, 540));
        {
            Start s(c);
            s.host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&s.host));
            s.host.setGeometry(given);
            QTRY_COMPARE(c.prefs->getString(WindowPlacement::kGeometryKey).value_or(QString()),
                         QStringLiteral("%1,%2,%3,%4")
                             .arg(given.x())
                             .arg(given.y())
                             .arg(given.width())
                             .arg(given.height()));
            // Shrunk below what the controls need, it stops at the smallest size.
            s.host.resize(200, 150);
            QCOMPARE(s.host.size(), WindowPlacement::kMinimumSize);
            s.host.setGeometry(given);
            QTRY_COMPARE(s.host.geometry(), given);
        }
        Start again(c);
        QCOMPARE(again.host.geometry(), given);
    }
};

QTEST_MAIN(TstWindowPlacement)
#include "tst_window_placement.moc"
