// The system speech recogniser's service: locale choice and error texts, and its behaviour
// against a scripted recogniser on a test messenger (initialisation, callbacks, dictation, the
// locale cache), and without any recogniser.

#include "platform/async.h"
#include "platform/method_channel.h"
#include "services/speech_recognition_channel.h"
#include "services/speech_recognition_service.h"
#include "support/scripted_speech_recognizer.h"

#include <QRegularExpression>
#include <QTest>

using namespace kv;
using kv::test::ScriptedSpeechRecognizer;

namespace ch = speech_recognition_channel;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so the messenger
// exists before the scripted recogniser and the service that are given it, and outlives both. Keep
// messenger first.
struct Fixture {
    Fixture() : recognizer(messenger), service(&messenger) {}
    ChannelMessenger messenger;
    ScriptedSpeechRecognizer recognizer;
    SpeechRecognitionService service;
};

/// Callbacks that record what they receive.
struct Recorder {
    // The three lists keep arrival order, and the tests compare them whole, so a callback that is
    // doubled, missing or out of order shows up as a different list. The lambdas below capture
    // this, so a Recorder must stay where it is for as long as the service may call them.
    QStringList statuses;
    QStringList errors;
    QStringList results; // "words|final"
    SpeechRecognitionService::ErrorCallback onError() {
        return [this](const SpeechRecognitionError& e) { errors << e.errorMsg; };
    }
    SpeechRecognitionService::StatusCallback onStatus() {
        return [this](const QString& s) { statuses << s; };
    }
    // Joins the words and the final flag into one string, so a single list comparison checks both:
    // the words "hello" with true are stored as "hello|final".
    SpeechRecognitionService::ResultCallback onResult() {
        return [this](const QString& words, bool isFinal) {
            results << words + (isFinal ? "|final" : "|partial");
        };
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row. No state is kept in the class: each
// test builds its own Fixture or messenger, so cached locales and callbacks cannot leak from one
// test to the next.
class TestSpeechRecognitionService : public QObject {
    Q_OBJECT

private slots:
    void selectBestLocaleId_data() {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh-CN among others") << QStringList{"en-US", "zh-TW", "zh-HK", "zh-CN"} << "zh"
                                            << "zh-CN";
        // With neither a mainland nor another Chinese locale to prefer, the first Chinese entry
        // wins, here zh-TW ahead of zh-HK.
        QTest::newRow("only TW and HK: first in list") << QStringList{"zh-TW", "zh-HK"} << "zh"
                                                       << "zh-TW";
        // An empty list still has to give a usable id, so the answer may be one the device did not
        // offer: zh-CN here, and en-US in the rows for French without English and for the empty
        // preference.
        QTest::newRow("no locales, Chinese") << QStringList{} << "zh"
                                             << "zh-CN";
        // The returned id is spelt as the device listed it: zh_CN comes back with its underscore,
        // just as ZH-CN further down keeps its capitals.
        QTest::newRow("underscore in preference and id") << QStringList{"en-US", "zh_CN"} << "zh_CN"
                                                         << "zh_CN";
        QTest::newRow("cmn-Hans-CN asks for Chinese") << QStringList{"en-US", "cmn-Hans-CN"} << "cmn-Hans-CN"
                                                      << "cmn-Hans-CN";
        // This row and the next hold the same two ids in opposite order and expect the first each
        // time, so the two rank equally. The HK ending does not push zh-Hans-HK back, because it
        // also carries Hans.
        QTest::newRow("zh-SG before zh-Hans-HK") << QStringList{"zh-SG", "zh-Hans-HK"} << "zh"
                                                 << "zh-SG";
        QTest::newRow("zh-Hans-HK before zh-SG") << QStringList{"zh-Hans-HK", "zh-SG"} << "zh"
                                                 << "zh-Hans-HK";
        // Here list order must not decide: zh-HK comes first but is passed over for zh-MO.
        QTest::newRow("mainland before HK regardless of order") << QStringList{"zh-HK", "zh-MO"} << "zh"
                                                                << "zh-MO";
        QTest::newRow("bare zh") << QStringList{"zh", "en-US"} << "zh"
                                 << "zh";
        // The preference is trimmed and its case ignored, so " ZH " asks for Chinese.
        QTest::newRow("case of the list kept") << QStringList{"ZH-CN"} << " ZH "
                                               << "ZH-CN";
        QTest::newRow("English: en-US first") << QStringList{"en-GB", "en-US"} << "en"
                                              << "en-US";
        QTest::newRow("English: en-GB next") << QStringList{"en-AU", "en-GB"} << "en"
                                             << "en-GB";
        QTest::newRow("English: any en-") << QStringList{"fr-FR", "en-AU"} << "en"
                                          << "en-AU";
        // A preference that is not Chinese is handled as English, even when the list has that very
        // language: fr-FR is skipped and en-GB chosen.
        QTest::newRow("French asks for English") << QStringList{"fr-FR", "en-GB"} << "fr"
                                                 << "en-GB";
        QTest::newRow("French, no English") << QStringList{"fr-FR"} << "fr"
                                            << "en-US";
        QTest::newRow("empty preference") << QStringList{"zh-CN"} << ""
                                          << "en-US";
    }
    void selectBestLocaleId() {
        QFETCH(QStringList, available);
        QFETCH(QString, preferred);
        QFETCH(QString, expected);
        QCOMPARE(SpeechRecognitionService::selectBestLocaleId(available, preferred), expected);
    }

    void formatErrorMessage_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("isZh");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no match") << "error_no_match" << true << "未识别到清晰语音，请靠近麦克风重试";
        QTest::newRow("no speech, English")
            << "no-speech" << false << "No clear speech recognized. Please try again.";
        QTest::newRow("speech timeout")
            << "error_speech_timeout" << true << "等待说话超时，请点击麦克风重新开始";
        // The text holds both "network" and "timeout", so the row fixes which test comes first:
        // the time-out wording has to win over the network one.
        QTest::newRow("network timeout: time-out first")
            << "network timeout" << true << "等待说话超时，请点击麦克风重新开始";
        QTest::newRow("permission") << "Permission denied" << false
                                    << "Microphone or speech permission denied.";
        QTest::newRow("not-allowed") << "not-allowed" << true
                                     << "麦克风或语音识别权限未开启，请在系统设置中授权";
        QTest::newRow("network") << "error_network" << false
                                 << "Speech service network error. Check connection or switch to Cloud ASR.";
        QTest::newRow("audio") << "error_audio_error" << true << "麦克风采集失败，请检查设备输入源";
        // Both "recognizer" and "busy" occur in this text; the busy wording must be the one
        // chosen.
        QTest::newRow("busy before recognizer")
            << "recognizer busy" << false << "Speech recognizer is busy. Please retry shortly.";
        QTest::newRow("not supported")
            << "Not Supported" << true << "当前环境不支持系统原生听写，请切换至云端 ASR";
        // Matching ignores case, but an unmatched text is quoted as it came, so "Weird Thing"
        // keeps its capitals inside the parentheses.
        QTest::newRow("other, with detail") << "Weird Thing" << true << "语音识别中断 (Weird Thing)，请重试";
        QTest::newRow("other, English")
            << "Weird Thing" << false << "Speech recognition interrupted (Weird Thing). Please retry.";
        // Without a detail the parentheses are dropped too, rather than left empty.
        QTest::newRow("empty") << "" << true << "语音识别中断，请重试";
        QTest::newRow("empty, English") << "" << false << "Speech recognition interrupted. Please retry.";
    }
    void formatErrorMessage() {
        QFETCH(QString, error);
        QFETCH(bool, isZh);
        QFETCH(QString, expected);
        QCOMPARE(SpeechRecognitionService::formatErrorMessage(error, isZh), expected);
        // The overload taking an error object must give the same text as the one taking a string;
        // the second member, set to true here, must not change it.
        QCOMPARE(SpeechRecognitionService::formatErrorMessage(SpeechRecognitionError{error, true}, isZh),
                 expected);
    }

    void failedInitialisationIsRetried() {
        Fixture f;
        f.recognizer.initializeError = QStringLiteral("engine missing");
        // The expected message has to be registered before the call that logs it. Qt Test also
        // fails the test if the message does not arrive, so this checks the log line as well as
        // silencing it.
        QTest::ignoreMessage(QtDebugMsg, "[SpeechRecognitionService] 初始化失败: engine missing");
        QVERIFY(!waitForTask(f.service.initialize({}, {})));
        QCOMPARE(f.service.lastError(), std::optional<QString>(QStringLiteral("engine missing")));
        QVERIFY(!f.service.isInitialized());
        QVERIFY(!f.service.isAvailable());
        // Clears the scripted failure, so the next attempt can succeed on the same service object.
        f.recognizer.initializeError.reset();
        QVERIFY(waitForTask(f.service.initialize({}, {})));
        // A successful attempt wipes the error left by the failed one, so lastError does not
        // report an old problem.
        QCOMPARE(f.service.lastError(), std::nullopt);
        QCOMPARE(f.recognizer.calls.count("initialize"), 2);
        // Two attempts reach the recogniser, yet there is a single subscription; a second one
        // could deliver callbacks twice.
        QCOMPARE(f.recognizer.calls.count("subscribe"), 1);
    }

    void secondInitializeSwapsTheCallbacks() {
        Fixture f;
        Recorder first, second;
        QVERIFY(waitForTask(f.service.initialize(first.onError(), first.onStatus())));
        QVERIFY(waitForTask(f.service.initialize(second.onError(), second.onStatus())));
        QCOMPARE(f.recognizer.calls.count("initialize"), 1); // answered at once the second time
        f.recognizer.sendStatus(QStringLiteral("listening"));
        f.recognizer.sendError(QStringLiteral("error_network"), true);
        // Callbacks arrive through the event loop, hence the wait. The status was sent before the
        // error and is checked below without a wait of its own, so the test relies on the two
        // arriving in order.
        QVERIFY(QTest::qWaitFor([&] { return !second.errors.isEmpty(); }));
        QCOMPARE(second.statuses, QStringList{"listening"});
        QCOMPARE(second.errors, QStringList{"error_network"});
        QVERIFY(first.statuses.isEmpty() && first.errors.isEmpty());
        // An error reported by callback is also stored in lastError, not just passed on to the
        // listener.
        QCOMPARE(f.service.lastError(), std::optional<QString>(QStringLiteral("error_network")));

        f.service.clearCallbacks();
        f.recognizer.sendStatus(QStringLiteral("done"));
        // After clearCallbacks the recorder can no longer signal that "done" was handled, so the
        // wait watches the service's own flag instead. The status list must then still hold its
        // single earlier entry.
        QVERIFY(QTest::qWaitFor([&] { return !f.service.isListening(); }));
        QCOMPARE(second.statuses, QStringList{"listening"});
    }

    void dictation() {
        Fixture f;
        Recorder r;
        QVERIFY(waitForTask(f.service.initialize(r.onError(), r.onStatus())));
        Recorder run1, run2;
        QVERIFY(waitForTask(f.service.startListening(run1.onResult(), QStringLiteral("zh"))));
        QVERIFY(f.service.isListening());
        // This is a reference into the recogniser, not a copy, so it shows the arguments of
        // whichever listen call came last. The checks below must therefore run before the second
        // start replaces them.
        const QVariantMap& args = f.recognizer.lastListenArguments;
        QCOMPARE(args.value(ch::kListenLocaleId).toString(), QStringLiteral("zh-CN"));
        QCOMPARE(args.value(ch::kPartialResults).toBool(), true);
        QCOMPARE(args.value(ch::kListenMode).toString(), QStringLiteral("dictation"));
        QCOMPARE(args.value(ch::kOnDevice).toBool(), false);
        QCOMPARE(args.value(ch::kAutoPunctuation).toBool(), true);
        QCOMPARE(args.value(ch::kCancelOnError).toBool(), false);
        QCOMPARE(args.value(ch::kPauseForMs).toInt(), 5000);
        QCOMPARE(args.value(ch::kListenForMs).toInt(), 60000);
        f.recognizer.sendResult(QStringLiteral("你"), false);
        QVERIFY(QTest::qWaitFor([&] { return run1.results.size() == 1; }));

        // A start while listening cancels the running dictation first.
        QVERIFY(waitForTask(f.service.startListening(run2.onResult(), QStringLiteral("en"))));
        // Takes the calls from the last cancel onwards. Expecting exactly cancel and then listen
        // proves the order, and that nothing such as a new locale query comes between them.
        const QStringList tail = f.recognizer.calls.mid(f.recognizer.calls.lastIndexOf("cancel"));
        QCOMPARE(tail, (QStringList{"cancel", "listen"}));
        QCOMPARE(f.recognizer.lastListenArguments.value(ch::kListenLocaleId).toString(),
                 QStringLiteral("en-US"));
        f.recognizer.sendResult(QStringLiteral("hello"), true);
        QVERIFY(QTest::qWaitFor([&] { return run2.results.size() == 1; }));
        QCOMPARE(run2.results, QStringList{"hello|final"});
        // The first run's callback must hear nothing from the second dictation, so its list still
        // holds the one partial result.
        QCOMPARE(run1.results, QStringList{"你|partial"});

        // Stopping is a different request from cancelling: the last call seen by the recogniser
        // must be "stop".
        waitForTask(f.service.stopListening());
        QVERIFY(!f.service.isListening());
        QCOMPARE(f.recognizer.calls.last(), QStringLiteral("stop"));
        waitForTask(f.service.cancelListening()); // not listening: nothing asked
        QCOMPARE(f.recognizer.calls.last(), QStringLiteral("stop"));
        QCOMPARE(f.recognizer.calls.count("locales"), 1); // the cache served the second start
    }

    void startFailures() {
        Fixture f;
        Recorder r;
        QVERIFY(waitForTask(f.service.initialize(r.onError(), r.onStatus())));
        f.recognizer.listenError = QStringLiteral("audio device busy");
        QTest::ignoreMessage(QtDebugMsg, "[SpeechRecognitionService] 开启录音异常: audio device busy");
        QVERIFY(!waitForTask(f.service.startListening(r.onResult(), QStringLiteral("zh"))));
        QCOMPARE(f.service.lastError(), std::optional<QString>(QStringLiteral("audio device busy")));
        // The failure reaches the caller in three ways: a false result, lastError, and one call of
        // the error callback registered at initialisation.
        QCOMPARE(r.errors, QStringList{"audio device busy"});
        QVERIFY(!f.service.isListening());

        // Not available: starting initialises first and stops there.
        Fixture g;
        // No initialize call is made on g, so startListening has to do it itself. The recogniser
        // then answers that it is unavailable, and "listen" must not be asked for.
        g.recognizer.available = false;
        QVERIFY(!waitForTask(g.service.startListening(r.onResult(), QStringLiteral("zh"))));
        QVERIFY(!g.recognizer.calls.contains("listen"));
    }

    void localeCache() {
        Fixture f;
        f.recognizer.locales = {};
        // An empty list may only mean the recogniser is not ready yet, so it must not be cached.
        // The next query has to ask again.
        QVERIFY(waitForTask(f.service.getAvailableLocales()).isEmpty());
        f.recognizer.locales = {{QStringLiteral("zh-TW"), QStringLiteral("台灣")}};
        QCOMPARE(waitForTask(f.service.resolveLocaleId(QStringLiteral("zh"))), QStringLiteral("zh-TW"));
        // zh-CN would beat zh-TW if the recogniser were asked again, so a result of zh-TW shows
        // that the answer came from the cache.
        f.recognizer.locales = {{QStringLiteral("zh-CN"), QStringLiteral("中文")}};
        QCOMPARE(waitForTask(f.service.resolveLocaleId(QStringLiteral("zh"))),
                 QStringLiteral("zh-TW")); // kept
        QCOMPARE(waitForTask(f.service.resolveLocaleId(QStringLiteral("zh"))),
                 QStringLiteral("zh-TW"));                // still kept after serving it once
        QCOMPARE(f.recognizer.calls.count("locales"), 2); // the empty answer was not kept

        Fixture g;
        // A failed query is logged and then treated like an empty list, so resolving "en" still
        // gives the default en-US instead of an error.
        g.recognizer.localesFail = true;
        QTest::ignoreMessage(QtDebugMsg, "[SpeechRecognitionService] 获取设备语种列表失败: no locales");
        QCOMPARE(waitForTask(g.service.resolveLocaleId(QStringLiteral("en"))), QStringLiteral("en-US"));
    }

    void withoutARecogniser() {
        // Nothing is registered on this messenger, so calls on the channel find no handler and the
        // service has to turn that into an ordinary failed initialisation.
        ChannelMessenger empty;
        SpeechRecognitionService service(&empty);
        Recorder r;
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[SpeechRecognitionService\\] 初始化失败: No implementation"));
        QVERIFY(!waitForTask(service.initialize(r.onError(), r.onStatus())));
        QVERIFY(service.lastError().has_value());
        QVERIFY(!service.isAvailable());
        // Starting tries to initialise again after the earlier failure, which logs the message a
        // second time; each expected message covers one occurrence.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[SpeechRecognitionService\\] 初始化失败"));
        QVERIFY(!waitForTask(service.startListening(r.onResult(), QStringLiteral("zh"))));
        // Stopping and cancelling must both complete without throwing on a service that never
        // initialised.
        waitForTask(service.stopListening());
        waitForTask(service.cancelListening());
        QVERIFY(!service.isListening());
    }
};

// Creates an application object without a display, which supplies the event loop that waitForTask
// and qWaitFor depend on. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSpeechRecognitionService)
#include "tst_speech_recognition_service.moc"
