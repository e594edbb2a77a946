/*
 * Checks the decision which speech engine to use, and the texts that go with it: the setup notice,
 * the language code and the label. The decision takes a preference, an AI configuration, a
 * language and a probe for the system recogniser, and returns the engine and whether it streams.
 * The tests are tables with one row per rule, and the probe counts its calls, so that a needless
 * probe fails a row as well. The last test joins the pieces through real providers.
 */
#include "models/ai_config.h"
#include "platform/async.h"
#include "providers/ai_config_provider.h"
#include "providers/voice_engine_choice.h"
#include "support/test_env.h"

#include <QTest>

using namespace kv;

// Lets the test tables hold these enums as column types. The macro must stand outside any
// namespace, so the names are written in full.
Q_DECLARE_METATYPE(kv::VoiceEnginePreference)
Q_DECLARE_METATYPE(kv::EffectiveVoiceEngine)

namespace {
// The kinds of cloud access a configuration can have: none, a stream address only, a key with an
// HTTP address, or both.
enum class Setup { nothing, streamOnly, httpKey, cloudBoth };

AIConfig configFor(Setup setup) {
    // The official service is switched off, so that only the addresses and keys set below can make
    // the cloud available.
    AIConfig base = AIConfig{}.copyWith({.useOfficialAsr = false});
    switch (setup) {
    case Setup::nothing:
        return base;
    case Setup::streamOnly:
        return base.copyWith({.asrStreamUrl = "wss://asr.example.test/ws/asr/stream"});
    case Setup::httpKey:
        return base.copyWith({.asrApiKey = "sk-asr", .asrBaseUrl = "https://asr.example.test/v1"});
    case Setup::cloudBoth:
        return base.copyWith({.asrApiKey = "sk-asr", .asrBaseUrl = "https://asr.example.test/v1",
                              .asrStreamUrl = "wss://asr.example.test/ws/asr/stream"});
    }
    // Reached only with a value that is none of the enumerators, as each case above returns.
    return base;
}
} // namespace
// Placed after the definition of Setup, because the macro needs the complete type.
Q_DECLARE_METATYPE(Setup)

class TestVoiceEngineChoice : public QObject {
    Q_OBJECT
private slots:
    void choice_data() {
        QTest::addColumn<VoiceEnginePreference>("preference");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("recogniserWorks");
        QTest::addColumn<int>("probes");
        QTest::addColumn<EffectiveVoiceEngine>("engine");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<QString>("noticeTitle");

        using P = VoiceEnginePreference;
        using E = EffectiveVoiceEngine;
        // No cloud access is configured, so even with zh the system recogniser is asked. It fails,
        // and setup is all that is left.
        QTest::newRow("auto, nothing, probe fails") << P::automatic << Setup::nothing << "zh" << false << 1
                                                    << E::needsSetup << false << "当前设备未检测到可用系统语音服务";
        QTest::newRow("offline never probes") << P::offline << Setup::cloudBoth << "zh" << true << 0 << E::needsSetup
                                              << false << "本地离线推理引擎尚未内置";
        // A stream address alone is enough for the cloud; no key is needed, and the result is
        // streaming.
        QTest::newRow("cloud with a stream only") << P::cloud << Setup::streamOnly << "en" << true << 0 << E::cloud
                                                  << true << "";
        QTest::newRow("cloud without anything") << P::cloud << Setup::nothing << "zh" << true << 0 << E::needsSetup
                                                << false << "尚未配置云端语音转写密钥";
        // With en and only a key for recordings, the system recogniser is tried first and wins if
        // it works. The next row has the same input with a failing probe and falls back to the
        // cloud without streaming.
        QTest::newRow("auto en prefers the system") << P::automatic << Setup::httpKey << "en" << true << 1
                                                    << E::system << false << "";
        QTest::newRow("auto en falls back to the recording") << P::automatic << Setup::httpKey << "en" << false << 1
                                                             << E::cloud << false << "";
        // With zh the order is turned round: the recording service is taken at once, so the probe
        // count must be 0 although the recogniser would work.
        QTest::newRow("auto zh records without probing") << P::automatic << Setup::httpKey << "zh" << true << 0
                                                         << E::cloud << false << "";
        QTest::newRow("auto with a stream never probes") << P::automatic << Setup::streamOnly << "en" << true << 0
                                                         << E::cloud << true << "";
        // An explicit choice of the system does not fall back: the cloud is fully configured here,
        // yet a failed probe leads to setup.
        QTest::newRow("system ignores the cloud") << P::system << Setup::cloudBoth << "zh" << false << 1
                                                  << E::needsSetup << false << "当前设备不支持系统原生听写";
        QTest::newRow("system works") << P::system << Setup::cloudBoth << "zh" << true << 1 << E::system << false
                                      << "";
    }
    void choice() {
        QFETCH(VoiceEnginePreference, preference);
        QFETCH(Setup, setup);
        QFETCH(QString, language);
        QFETCH(bool, recogniserWorks);
        QFETCH(int, probes);
        QFETCH(EffectiveVoiceEngine, engine);
        QFETCH(bool, streaming);
        QFETCH(QString, noticeTitle);

        int probed = 0;
        // A coroutine lambda reads its captures through the lambda object, so probe must outlive
        // the task. It does, because it is a local variable and waitForTask finishes the task
        // inside this function.
        auto probe = [&]() -> QCoro::Task<bool> {
            ++probed;
            co_return recogniserWorks;
        };
        const VoiceEngineChoice chosen =
            waitForTask(chooseVoiceEngine(preference, configFor(setup), language, probe));
        QCOMPARE(probed, probes);
        QCOMPARE(chosen.engine, engine);
        QCOMPARE(chosen.streaming, streaming);
        // The notice depends on the preference, not on the chosen engine, and is compared only
        // where setup is needed. The empty titles in the other rows are never looked at.
        if (engine == EffectiveVoiceEngine::needsSetup)
            QCOMPARE(voiceSetupNotice(preference, true).title, noticeTitle);
    }

    void languageCode_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("zhInterface");
        QTest::addColumn<QString>("code");
        // Only automatic looks at the language of the interface; a language chosen by the user
        // holds in either one.
        QTest::newRow("auto zh ui") << int(VoiceLanguagePreference::automatic) << true << "zh";
        QTest::newRow("auto en ui") << int(VoiceLanguagePreference::automatic) << false << "en";
        QTest::newRow("en in a zh ui") << int(VoiceLanguagePreference::en) << true << "en";
        QTest::newRow("zh in an en ui") << int(VoiceLanguagePreference::zh) << false << "zh";
    }
    void languageCode() {
        QFETCH(int, language);
        QFETCH(bool, zhInterface);
        QFETCH(QString, code);
        // The table stores the enum as int, so it is cast back here.
        QCOMPARE(recognitionLanguageCode(VoiceLanguagePreference(language), zhInterface), code);
    }

    void noticesInEnglish() {
        const VoiceSetupNotice notice = voiceSetupNotice(VoiceEnginePreference::system, false);
        QCOMPARE(notice.title, QString("System Speech Recognition Unavailable"));
        QCOMPARE(notice.status, QString("System speech unavailable. Try Cloud ASR."));
        // The same lack of a system recogniser is worded differently for automatic, since the
        // notice text belongs to the preference.
        QCOMPARE(voiceSetupNotice(VoiceEnginePreference::automatic, false).status,
                 QString("No system speech detected. Please configure Cloud ASR."));
    }

    // Once a session exists, its engine and streamingActive decide the label; before that, the
    // preference and streamOk do. The row "system" shows it: a stream is available and the
    // preference is automatic, but the running session gives "System".
    void label_data() {
        QTest::addColumn<int>("session"); // -1: no session yet
        QTest::addColumn<bool>("streamingActive");
        QTest::addColumn<VoiceEnginePreference>("preference");
        QTest::addColumn<bool>("streamOk");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        using P = VoiceEnginePreference;
        using E = EffectiveVoiceEngine;
        QTest::newRow("cloud streaming now") << int(E::cloud) << true << P::cloud << false << "实时流式 ASR" << "Streaming ASR";
        QTest::newRow("cloud recording") << int(E::cloud) << false << P::automatic << false << "云端 ASR" << "Cloud ASR";
        QTest::newRow("system") << int(E::system) << false << P::automatic << true << "系统听写" << "System";
        // The Chinese text for a running offline session differs from the one before a session,
        // while the English text is the same.
        QTest::newRow("offline session") << int(E::offline) << false << P::offline << false << "本地离线" << "Offline";
        QTest::newRow("setup") << int(E::needsSetup) << false << P::automatic << false << "待配置" << "Setup";
        QTest::newRow("before: system") << -1 << false << P::system << true << "系统听写" << "System";
        QTest::newRow("before: cloud stream") << -1 << false << P::cloud << true << "实时流式 ASR" << "Streaming ASR";
        QTest::newRow("before: cloud") << -1 << false << P::cloud << false << "云端 ASR" << "Cloud ASR";
        QTest::newRow("before: offline") << -1 << false << P::offline << true << "离线引擎" << "Offline";
        QTest::newRow("before: auto stream") << -1 << false << P::automatic << true << "实时流式 ASR" << "Streaming ASR";
        QTest::newRow("before: auto") << -1 << false << P::automatic << false << "自动" << "Auto";
    }
    void label() {
        QFETCH(int, session);
        QFETCH(bool, streamingActive);
        QFETCH(VoiceEnginePreference, preference);
        QFETCH(bool, streamOk);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // -1 stands for "no session" in the int column and becomes an empty optional; other values
        // are cast back to the engine.
        const auto engine = session < 0 ? std::nullopt : std::optional(EffectiveVoiceEngine(session));
        QCOMPARE(voiceEngineLabel(engine, streamingActive, preference, streamOk, true), zh);
        QCOMPARE(voiceEngineLabel(engine, streamingActive, preference, streamOk, false), en);
    }

    // The label before any session follows the saved configuration at once.
    void labelFollowsTheSavedConfiguration() {
        test::TestContainer c;
        auto& config = c->read(aiConfigProvider);
        waitForTask(config.ensureLoaded());
        // Reads both providers anew at each call, so the second label can differ only through the
        // configuration saved in between.
        auto labelNow = [&] {
            return voiceEngineLabel(std::nullopt, false, c->read(voiceEnginePreferenceProvider).state(),
                                    !config.state().effectiveAsrStreamUrl().isEmpty(), true);
        };
        // No engine preference is stored, so it is automatic. Without a stream address the label
        // is the plain automatic one; the next update adds the address and it becomes the
        // streaming one.
        waitForTask(config.updateConfig(configFor(Setup::nothing)));
        QCOMPARE(labelNow(), QString("自动"));
        waitForTask(config.updateConfig(configFor(Setup::streamOnly)));
        QCOMPARE(labelNow(), QString("实时流式 ASR"));
    }
};

QTEST_GUILESS_MAIN(TestVoiceEngineChoice)
#include "tst_voice_engine_choice.moc"
