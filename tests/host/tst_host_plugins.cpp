/*
 * Drives the host's native plugins through a ChannelMessenger and checks both the replies and the
 * effects on the desktop. Each test makes its own messenger, registers one plugin on it, then
 * calls the channel by name or goes through SpeechRecognitionService on the same messenger. Two
 * doubles stand at the far end: a QObject that receives the URLs given to QDesktopServices, and a
 * speech recogniser whose events the test fires. URL handlers are shared by the whole process, so
 * a test that sets them also unsets them at its end.
 */
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QTemporaryDir>
#include <QTest>

#include "app/services/share_channel.h"
#include "app/services/speech_recognition_channel.h"
#include "host/plugins/native_plugins.h"
#include "platform/async.h"
#include "platform/method_channel.h"
#include "services/speech_recognition_service.h"

using namespace kv;

namespace {

/// Stands in for the desktop's handler of a URL scheme and records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices invokes this by the name given to setUrlHandler, so it must stay a slot
    // called "open" that takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

/// A recogniser whose events the test plays.
class PlayedRecognizer : public speech::SpeechRecognizer {
public:
    // Borrowed from the test, which reads the order of the plugin's calls from it.
    QStringList* calls;
    // Filled by listen; stop and the test itself send results through it, so both need a listen
    // first.
    speech::RecognizerEvents events;
    bool listening = false;
    explicit PlayedRecognizer(QStringList* c) : calls(c) {}
    bool initialize(std::string&) override { return true; }
    std::vector<speech::RecognizerLocale> locales() override { return {{"zh-CN", "中文"}, {"en-US", "English"}}; }
    // Sends no event of its own, so the "listening" status the test waits for does not come from
    // here.
    bool listen(const std::string& locale, bool, speech::RecognizerEvents e, std::string&) override {
        calls->append(QStringLiteral("listen ") + QString::fromStdString(locale));
        events = std::move(e);
        listening = true;
        return true;
    }
    // The final result is delivered from inside this call, with listening already false, so the
    // plugin receives it before stop returns.
    void stop() override {
        calls->append("stop");
        listening = false;
        events.result("最后的结果", true);
    }
    // Unlike stop, sends no result.
    void cancel() override {
        calls->append("cancel");
        listening = false;
    }
    bool isListening() const override { return listening; }
};

// Waits for the reply, so tests read as plain calls. An error from the plugin comes out as an
// exception, which the missing-file check at the end relies on.
QVariant call(ChannelMessenger& m, const char* channel, const char* method, const QVariant& args = {}) {
    return waitForTask(m.invokeOnPlatform(QString::fromLatin1(channel), QString::fromLatin1(method), args));
}

} // namespace

class TestHostPlugins : public QObject {
    Q_OBJECT
private slots:
    // The test below runs once for each row, with a fresh recorder and messenger every time.
    void urlLauncherOpensOnlyWebAndMailAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.org/page?q=1" << true;
        QTest::newRow("mailto") << "mailto:someone@example.org" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void urlLauncherOpensOnlyWebAndMailAddresses() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        UrlRecorder recorder;
        // The refused schemes are routed to the recorder too. If the plugin let one through, it
        // would show up in the list instead of starting something on the desktop.
        for (const char* scheme : {"https", "mailto", "file", "javascript"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        ChannelMessenger m;
        registerUrlLauncherPlugin(PluginRegistrar("UrlLauncherPlugin", &m));
        // Reply and effect must agree: the mailto row answers true and records that one URL, the
        // file row answers false and leaves the list empty.
        QCOMPARE(call(m, "kalmo_vessa/url_launcher", "launch", QVariantMap{{"url", url}}).toBool(), opened);
        QCOMPARE(recorder.opened, opened ? QList<QUrl>{QUrl(url)} : QList<QUrl>{});
        for (const char* scheme : {"https", "mailto", "file", "javascript"}) QDesktopServices::unsetUrlHandler(scheme);
    }

    void timeZoneAnswersTheZoneOfTz() {
        ChannelMessenger m;
        registerTimeZonePlugin(PluginRegistrar("TimeZonePlugin", &m));
        // CTest runs every test with TZ=Asia/Shanghai.
        QCOMPARE(call(m, "kalmo_vessa/timezone", "getLocalTimezone").toString(), qEnvironmentVariable("TZ"));
    }

    // Without a system recogniser the service reports the person's "not supported" text.
    void speechIsUnavailableOnThisSystem() {
        ChannelMessenger m;
        QObject owner;
        // The recogniser argument is left out here, whereas the next test passes one.
        registerSpeechRecognitionPlugin(PluginRegistrar("SpeechRecognitionPlugin", &m), &owner);
        SpeechRecognitionService service(&m);
        QVERIFY(!waitForTask(service.initialize(nullptr, nullptr)));
        QVERIFY(service.lastError().has_value());
        // The failed initialize leaves its error in lastError; with true as the second argument it
        // is worded in Chinese.
        QCOMPARE(SpeechRecognitionService::formatErrorMessage(*service.lastError(), true),
                 QStringLiteral("当前环境不支持系统原生听写，请切换至云端 ASR"));
        QVERIFY(waitForTask(service.getAvailableLocales()).isEmpty());
        QVERIFY(!waitForTask(service.startListening(nullptr, QStringLiteral("zh-CN"))));
    }

    // The plugin ends a dictation after the pause without speech (with the final result), keeps it
    // going while words arrive, and cancel ends it without a result.
    void speechPluginKeepsTheListeningLimits() {
        ChannelMessenger m;
        QObject owner;
        QStringList calls;
        auto recognizer = std::make_unique<PlayedRecognizer>(&calls);
        // Taken before the unique_ptr moves into the plugin, so the test can still play events. It
        // is valid only while the plugin keeps the recogniser alive.
        PlayedRecognizer* r = recognizer.get();
        registerSpeechRecognitionPlugin(PluginRegistrar("SpeechRecognitionPlugin", &m), &owner, std::move(recognizer));
        SpeechRecognitionService service(&m);
        QStringList statuses;
        QStringList results;
        QVERIFY(waitForTask(service.initialize(nullptr, [&](const QString& s) { statuses.append(s); })));
        // The callback marks final results with "!", so one list shows both the words and whether
        // they were final.
        QVERIFY(waitForTask(service.startListening(
            [&](const QString& words, bool isFinal) { results.append(words + (isFinal ? "!" : "")); },
            QStringLiteral("zh-CN"))));
        // Statuses can arrive after startListening has answered, so this polls instead of
        // comparing once.
        QTRY_COMPARE(statuses, QStringList{"listening"});
        QCOMPARE(calls, QStringList{"listen zh-CN"});
        QVERIFY(call(m, speech_recognition_channel::kName, speech_recognition_channel::kIsListening).toBool());
        // A partial result, recorded without the mark. No more words follow, so the pause can run
        // out; the 15 s limit below leaves slack over it.
        r->events.result("你好", false);
        // The pause of 5 s ends it, with the recogniser's final result.
        QTRY_COMPARE_WITH_TIMEOUT(statuses, (QStringList{"listening", "notListening", "done"}), 15000);
        // The plugin ended the dictation with stop, not cancel, which is why the recogniser's last
        // words appear in the results.
        QCOMPARE(calls, (QStringList{"listen zh-CN", "stop"}));
        QCOMPARE(results, (QStringList{"你好", "最后的结果!"}));
        QVERIFY(!call(m, speech_recognition_channel::kName, speech_recognition_channel::kIsListening).toBool());

        // The same service starts a second dictation without a new initialize, and the locale
        // reaches the recogniser unchanged.
        QVERIFY(waitForTask(service.startListening(nullptr, QStringLiteral("en-US"))));
        waitForTask(service.cancelListening());
        QCOMPARE(calls, (QStringList{"listen zh-CN", "stop", "listen en-US", "cancel"}));
        // Stop and cancel without a dictation do nothing.
        call(m, speech_recognition_channel::kName, speech_recognition_channel::kStop);
        call(m, speech_recognition_channel::kName, speech_recognition_channel::kCancel);
        // Still the four calls counted above, so neither request reached the recogniser.
        QCOMPARE(calls.size(), 4);
    }

    void shareRevealsFilesAndCopiesText() {
        QTemporaryDir dir;
        const QString path = dir.filePath("笔记.md");
        QFile file(path);
        // The file has to exist on disk, because the plugin answers an error for a missing path.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# note\n");
        file.close();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        ChannelMessenger m;
        registerSharePlugin(PluginRegistrar("SharePlugin", &m));

        QCOMPARE(call(m, share_channel::kName, share_channel::kShareText,
                      QVariantMap{{"text", QStringLiteral("分享的文字")}, {"subject", "s"}})
                     .toString(),
                 QStringLiteral("success"));
        // Only the text is copied; the subject "s" is not added to it.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("分享的文字"));

        const QVariantMap files{{"paths", QStringList{path}}, {"mimeTypes", QStringList{"text/markdown"}}, {"subject", "s"}};
        QCOMPARE(call(m, share_channel::kName, share_channel::kShareFiles, files).toString(), QStringLiteral("success"));
        // The containing folder is opened, not the file itself, and only once.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

        // A missing file answers an error and opens nothing.
        const QVariantMap missing{{"paths", QStringList{path, dir.filePath("gone.md")}}, {"mimeTypes", QStringList{"a", "b"}}};
        // The first path exists and only the second is missing, so one missing file is enough to
        // refuse the whole request.
        QVERIFY_THROWS_EXCEPTION(PlatformException, call(m, share_channel::kName, share_channel::kShareFiles, missing));
        QCOMPARE(recorder.opened.size(), 1);
        QDesktopServices::unsetUrlHandler("file");
    }
};

QTEST_MAIN(TestHostPlugins)
#include "tst_host_plugins.moc"
