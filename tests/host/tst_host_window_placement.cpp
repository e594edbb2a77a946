/*
 * Checks how the window is fitted to the screen it opens on, first as a calculation and then with
 * a real window. The table test gives HostWindow::placement an origin, a size and an available
 * area, and compares the normal rectangle and the maximized flag. The other test opens a
 * HostWindow on Qt's offscreen platform. Its two screens come from a JSON file that main writes
 * before it creates the QApplication.
 */
#include "host/host_window.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

// Two screens side by side: a small one of 900×600 at the origin and a large one to its right.
// The window opens the way the program opens it, at (10, 10) for 1280×720.

namespace {

EngineProject fakeProject() {
    return EngineProject::inFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_module"));
}

} // namespace

class TestHostWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void placement_data() {
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("normal");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("room to spare") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1920, 1040)
                                       << QRect(10, 10, 1280, 720) << false;
        // The normal rectangle moves to the area's corner and leaves 16 px of width and 48 px of
        // height free: 900 - 16 = 884 and 600 - 48 = 552.
        QTest::newRow("900x600") << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 900, 600)
                                 << QRect(0, 0, 884, 552) << true;
        // A window as large as the area counts as too large: 1280 - 16 = 1264 and 720 - 48 = 672.
        QTest::newRow("exactly the size, no room for the frame")
            << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1280, 720) << QRect(0, 0, 1264, 672) << true;
        // Each side is limited on its own. The width of 1280 fits in 1920 and stays, the height
        // becomes 700 - 48 = 652, and one short side is enough to maximise.
        QTest::newRow("wide but short")
            << QPoint(10, 10) << QSize(1280, 720) << QRect(0, 0, 1920, 700) << QRect(0, 0, 1280, 652) << true;
        // Coordinates are those of the whole desktop: x = 910 is 10 px inside an area that starts
        // at 900, so nothing moves.
        QTest::newRow("second screen, panel on the left")
            << QPoint(910, 10) << QSize(1280, 720) << QRect(900, 0, 1920, 1080) << QRect(910, 10, 1280, 720)
            << false;
    }
    void placement() {
        QFETCH(QPoint, origin);
        QFETCH(QSize, size);
        QFETCH(QRect, available);
        QFETCH(QRect, normal);
        QFETCH(bool, maximized);
        const HostWindow::Placement p = HostWindow::placement(origin, size, available);
        QCOMPARE(p.normal, normal);
        QCOMPARE(p.maximized, maximized);
    }

    // On the small screen the whole window is on it, over its available area.
    void opensWithinTheScreen() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        // Fails early if the screens described in main were not picked up, since the checks below
        // need the small one.
        QCOMPARE(screens.size(), 2);
        {
            HostWindow window(fakeProject());
            QVERIFY(window.open(QStringLiteral("岚栖 (KalmoVessa)"), QPoint(10, 10), QSize(1280, 720)));
            const QRect small = QGuiApplication::screenAt(QPoint(10, 10))->availableGeometry();
            QCOMPARE(small.size(), QSize(900, 600));
            // Maximised over the small screen, and its normal geometry (restored) fits there too.
            QVERIFY(window.windowState() & Qt::WindowMaximized);
            QVERIFY2(small.contains(window.geometry()), qPrintable(QDebug::toString(window.geometry())));
            QCOMPARE(window.viewController()->view()->size(), window.size());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Checked once the window is exposed, and with the frame included, where the check
            // before show covers only the inner geometry.
            QVERIFY(small.contains(window.frameGeometry()));
        }
    }
};

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    // The large screen starts at x = 900, the width of the small one, so they touch without a gap
    // or overlap.
    file.write(R"({"screens": [
        {"name": "small", "x": 0, "y": 0, "width": 900, "height": 600, "logicalDpi": 96},
        {"name": "large", "x": 900, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96}]})");
    file.close();
    // Has to come before the QApplication, whose constructor loads the platform plugin with these
    // settings.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestHostWindowPlacement test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_window_placement.moc"
