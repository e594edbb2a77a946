// At a large scale factor on a small screen the window still fits the screen: its smallest size
// leaves room for the frame, and the dock bar stands inside the window.
#include "platform/clock.h"
#include "root/kalmo_vessa_app.h"
#include "root/window_placement.h"
#include "support/test_env.h"

#include <QApplication>
#include <QScreen>
#include <QtTest>

using namespace kv;

class TstWindowAtALargeScale : public QObject {
    Q_OBJECT
private slots:
    void theWindowAndItsDockBarFitTheScreen() {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // The test runs at 1.75: the offscreen screen's 800×600 pixels are 457×342 logical ones.
        QVERIFY2(available.height() < WindowPlacement::kMinimumSize.height(), qPrintable(QString::number(available.height())));
        test::TestContainer c;
        c->read(clockProvider).setFixed(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
        QWidget host;
        host.setGeometry(available);
        auto app = std::make_unique<KalmoVessaApp>(*c, true, &host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY2(host.minimumHeight() + 48 <= available.height(), qPrintable(QString::number(host.minimumHeight())));
        QVERIFY2(host.minimumWidth() + 16 <= available.width(), qPrintable(QString::number(host.minimumWidth())));
        // Made as small as it may be, the window keeps its dock bar inside.
        host.resize(host.minimumSize());
        QTRY_COMPARE(host.size(), host.minimumSize());
        QWidget* dock = host.findChild<QWidget*>(QStringLiteral("pellum_ai_bottom_bar"));
        QVERIFY(dock);
        QTRY_VERIFY(dock->isVisible());
        const QRect inHost(dock->mapTo(&host, QPoint(0, 0)), dock->size());
        QVERIFY2(host.rect().contains(inHost), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                                               .arg(inHost.x())
                                                               .arg(inHost.y())
                                                               .arg(inHost.width())
                                                               .arg(inHost.height())
                                                               .arg(host.width())
                                                               .arg(host.height())));
        app.reset();
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "1.75");
    QApplication application(argc, argv);
    TstWindowAtALargeScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_at_a_large_scale.moc"
