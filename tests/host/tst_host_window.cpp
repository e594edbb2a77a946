#include <QApplication>
#include <QTest>

#include "host/host_window.h"
#include "platform/method_channel.h"

using namespace kv;

namespace {

EngineProject fakeProject() {
    return EngineProject::inFolder(QCoreApplication::applicationDirPath() + QStringLiteral("/fake_module"));
}

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private slots:
    // The five plugins register in their fixed order, each with the registrar of its own name, and
    // their channels answer.
    void registersThePluginsInOrder() {
        HostWindow window(fakeProject());
        QVERIFY(window.open(QStringLiteral("岚栖 (KalmoVessa)"), QPoint(10, 10), QSize(1280, 720)));
        ViewController* c = window.viewController();
        QCOMPARE(c->pluginNames(), (QStringList{"TimeZonePlugin", "AudioRecorderPlugin", "SpeechRecognitionPlugin",
                                                "UrlLauncherPlugin", "SharePlugin"}));
        for (const char* channel : {"kalmo_vessa/timezone", "kalmo_vessa/audio_recorder",
                                    "kalmo_vessa/speech_recognition", "kalmo_vessa/url_launcher", "kalmo/share"})
            QVERIFY2(c->messenger()->hasPlatformHandler(QString::fromLatin1(channel)), channel);
        QVERIFY(c->messenger()->hasStreamHandler("kalmo_vessa/speech_recognition", "events"));
        QVERIFY(!c->messenger()->hasPlatformHandler("com.orvendel.kalmo_vessa/incoming_file"));
        QVERIFY(!window.isVisible());
        QCOMPARE(c->view()->parentWidget(), &window);
        // The module made its view inside the window, so attaching it moved no built widgets.
        QCOMPARE(c->view()->property("madeInside").toString(), QStringLiteral("host_window"));
    }

    // The engine's view of the window: events offered to the module first, and the next-frame
    // callback after a drawn frame.
    void offersEventsAndReportsTheNextFrame() {
        HostWindow window(fakeProject());
        QVERIFY(window.open(QStringLiteral("岚栖 (KalmoVessa)"), QPoint(10, 10), QSize(640, 480)));
        ViewController* c = window.viewController();
        QCOMPARE(c->view()->size(), QSize(640, 480));
        int frames = 0;
        c->setNextFrameCallback([&] { ++frames; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(frames, 1);
        c->setNextFrameCallback([&] { ++frames; });
        c->forceRedraw();
        QTRY_COMPARE(frames, 2);
        QCOMPARE(ViewController::monitorDpi(QPoint(10, 10)), 96);

        // The module takes the events it wants before the window sees them.
        QEvent taken(QEvent::Type(QEvent::User + 1));
        QVERIFY(QCoreApplication::sendEvent(&window, &taken));
        QCOMPARE(c->view()->property("takenEvents").toInt(), 1);
        window.resize(700, 500);
        QCOMPARE(c->view()->geometry(), QRect(0, 0, 700, 500));
        QCOMPARE(c->view()->property("takenEvents").toInt(), 1);
    }
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
