// The two voice preferences: reading what is stored, and setters that publish before they write.

#include "platform/async.h"
#include "providers/voice_preference_provider.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

// Covers both directions of the mapping between the preference enums and their stored names.
// Reading falls back to automatic for a name it does not know, so a bad stored value never leaves
// the state undefined.
class TestVoicePreferenceProvider : public QObject {
    Q_OBJECT

private slots:
    void storedEngine_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<VoiceEnginePreference>("expected");
        QTest::newRow("nothing") << std::optional<QString>() << VoiceEnginePreference::automatic;
        QTest::newRow("offline") << std::optional<QString>("offline") << VoiceEnginePreference::offline;
        QTest::newRow("cloud") << std::optional<QString>("cloud") << VoiceEnginePreference::cloud;
        QTest::newRow("system") << std::optional<QString>("system") << VoiceEnginePreference::system;
        QTest::newRow("auto") << std::optional<QString>("auto") << VoiceEnginePreference::automatic;
        // Names are matched exactly, including case: "Cloud" is as unknown as "whisper", and both
        // give automatic.
        QTest::newRow("capitalised") << std::optional<QString>("Cloud") << VoiceEnginePreference::automatic;
        QTest::newRow("unknown") << std::optional<QString>("whisper") << VoiceEnginePreference::automatic;
    }
    void storedEngine() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(VoiceEnginePreference, expected);
        TestContainer c;
        // Stored before the provider is read for the first time, as the notifier takes its
        // starting state from the preferences.
        if (stored) c.prefs->setString(VoiceEnginePreferenceNotifier::kPrefKey, *stored);
        QCOMPARE(c->read(voiceEnginePreferenceProvider).state(), expected);
    }

    void storedLanguage_data() {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<VoiceLanguagePreference>("expected");
        QTest::newRow("nothing") << std::optional<QString>() << VoiceLanguagePreference::automatic;
        QTest::newRow("zh") << std::optional<QString>("zh") << VoiceLanguagePreference::zh;
        QTest::newRow("en") << std::optional<QString>("en") << VoiceLanguagePreference::en;
        // A region is not cut off: "en-US" does not count as "en" and gives automatic.
        QTest::newRow("region") << std::optional<QString>("en-US") << VoiceLanguagePreference::automatic;
    }
    void storedLanguage() {
        QFETCH(std::optional<QString>, stored);
        QFETCH(VoiceLanguagePreference, expected);
        TestContainer c;
        if (stored) c.prefs->setString(VoiceLanguagePreferenceNotifier::kPrefKey, *stored);
        QCOMPARE(c->read(voiceLanguagePreferenceProvider).state(), expected);
    }

    void settersPublishFirstThenStoreTheName() {
        QTemporaryDir dir;
        // A real file, so that the values can be read by stores other than the one that wrote
        // them.
        const QString path = dir.filePath("prefs.json");
        {
            TestContainer c(path);
            auto& engine = c->read(voiceEnginePreferenceProvider);
            auto& language = c->read(voiceLanguagePreferenceProvider);
            // The task is kept and not awaited yet, so the next line sees the state while the
            // write may still be pending.
            auto first = engine.setPreference(VoiceEnginePreference::system);
            QCOMPARE(engine.state(), VoiceEnginePreference::system); // before the write completes
            // The task is moved in, since it cannot be copied. Only after this wait may the file
            // be checked.
            waitForTask(std::move(first));
            waitForTask(language.setLanguage(VoiceLanguagePreference::en));
            // A new store reads the file itself, so a value held only in the container's memory
            // would not pass.
            QCOMPARE(PreferenceStore(path).getString(VoiceEnginePreferenceNotifier::kPrefKey),
                     std::optional<QString>("system"));
            QCOMPARE(PreferenceStore(path).getString(VoiceLanguagePreferenceNotifier::kPrefKey),
                     std::optional<QString>("en"));
            // Choosing automatic writes the name "auto" over "system"; the key is not removed. The
            // first container is destroyed before the file is opened again.
            waitForTask(engine.setPreference(VoiceEnginePreference::automatic));
        }
        TestContainer reopened(path);
        QCOMPARE(reopened.prefs->getString(VoiceEnginePreferenceNotifier::kPrefKey),
                 std::optional<QString>("auto"));
        // The full round trip: "auto" and "en" from the file become the matching enum values in a
        // new container.
        QCOMPARE(reopened->read(voiceEnginePreferenceProvider).state(), VoiceEnginePreference::automatic);
        QCOMPARE(reopened->read(voiceLanguagePreferenceProvider).state(), VoiceLanguagePreference::en);
    }
};

QTEST_GUILESS_MAIN(TestVoicePreferenceProvider)
#include "tst_voice_preference_provider.moc"
