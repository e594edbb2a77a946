/*
 * Checks how an AI configuration is read from stored JSON, written back, copied, and turned into
 * the keys and addresses that chat and speech use. The tests build an AIConfig with fromMap or
 * copyWith, or set its fields, then compare either those fields or the effective values computed
 * from them. The official key and stream address come from environment variables, which the whole
 * process shares: init sets the key before each test or row, and cleanup removes both variables
 * afterwards.
 */
#include "models/ai_config.h"
#include "models/json_fields.h"

#include <QTest>

using namespace kv;

namespace {
constexpr const char* kOfficial = "sk-0123456789abcdef0123456789abcdef";

AIConfig fromText(const char* text) {
    return AIConfig::fromMap(Json::parse(text));
}
} // namespace

class TestAIConfig : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv(DeploymentSettings::kOfficialChannelKeyVariable, kOfficial); }
    void cleanup() {
        qunsetenv(DeploymentSettings::kOfficialChannelKeyVariable);
        qunsetenv(DeploymentSettings::kOfficialAsrStreamUrlVariable);
    }

    // An explicit flag wins; without one the choice is inferred. A missing, null, empty or
    // official chat key means official mode, and another key means the user's own. A speech base
    // that isn't blank means own speech. So a stored "sk-own" alone reads as useOfficialKey false,
    // while the speech choice stays official.
    void readingMigratesTheKeyAndSpeechChoice_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("useOfficialKey");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<bool>("useOfficialAsr");
        QTest::newRow("own key") << R"({"apiKey":"sk-own"})" << false << "sk-own" << true;
        QTest::newRow("empty key") << R"({"apiKey":""})" << true << "" << true;
        QTest::newRow("null key") << R"({"apiKey":null})" << true << "" << true;
        QTest::newRow("official key stored")
            << QString(R"({"apiKey":"%1"})").arg(kOfficial) << true << "" << true;
        // The official key is dropped from apiKey even when the flag turns official mode off, so
        // the own key is then empty.
        QTest::newRow("official key, explicit off")
            << QString(R"({"apiKey":"%1","useOfficialKey":false})").arg(kOfficial) << false << "" << true;
        // Reading keeps the own key in official mode, though it isn't in use there.
        QTest::newRow("own key, explicit on")
            << R"({"apiKey":"sk-own","useOfficialKey":true})" << true << "sk-own" << true;
        QTest::newRow("own speech base") << R"({"asrBaseUrl":" http://h "})" << true << "" << false;
        QTest::newRow("blank speech texts")
            << R"({"asrBaseUrl":"  ","asrApiKey":" ","asrStreamUrl":""})" << true << "" << true;
        QTest::newRow("speech key, explicit official")
            << R"({"asrApiKey":"k","useOfficialAsr":true})" << true << "" << true;
    }
    void readingMigratesTheKeyAndSpeechChoice() {
        QFETCH(QString, stored);
        QFETCH(bool, useOfficialKey);
        QFETCH(QString, apiKey);
        QFETCH(bool, useOfficialAsr);
        const AIConfig c = AIConfig::fromMap(Json::parse(stored.toStdString()));
        QCOMPARE(c.useOfficialKey, useOfficialKey);
        QCOMPARE(c.apiKey, apiKey);
        QCOMPARE(c.useOfficialAsr, useOfficialAsr);
    }

    void emptyMapIsTheDefaults() {
        QCOMPARE(fromText("{}"), AIConfig{});
        const AIConfig d;
        QCOMPARE(d.baseUrl, QString("https://api.deepseek.com"));
        QCOMPARE(d.modelName, QString("deepseek-chat"));
        QCOMPARE(d.asrStreamProtocol, QString("pcm_ws_v1"));
        // An integer is accepted for temperature (1 becomes 1.0), and null reads like a missing
        // key, giving the default provider name.
        const AIConfig c = fromText(R"({"temperature":1,"modelName":"m","asrStreamProtocol":"p2",
                                        "asrAllowEmptyKey":true,"providerName":null})");
        QCOMPARE(c.temperature, 1.0);
        QCOMPARE(c.modelName, QString("m"));
        QCOMPARE(c.asrStreamProtocol, QString("p2"));
        QVERIFY(c.asrAllowEmptyKey);
        QCOMPARE(c.providerName, QString("DeepSeek"));
    }

    void wrongTypesAreErrors_data() {
        QTest::addColumn<QString>("stored");
        // Each text is well-formed JSON, so the expected error has to come from the type checks in
        // reading and not from the parser.
        QTest::newRow("bool as text") << R"({"useOfficialKey":"yes"})";
        QTest::newRow("key as number") << R"({"apiKey":5})";
        QTest::newRow("temperature as text") << R"({"temperature":"0.7"})";
        QTest::newRow("base as list") << R"({"baseUrl":[]})";
        QTest::newRow("not an object") << R"([1])";
    }
    void wrongTypesAreErrors() {
        QFETCH(QString, stored);
        QVERIFY_THROWS_EXCEPTION(JsonFormatError, AIConfig::fromMap(Json::parse(stored.toStdString())));
    }

    // In official mode toMap writes an empty apiKey although the object still holds "x"; switching
    // to own mode with copyWith brings "x" back into the output. The whole text is compared, so a
    // moved, renamed or added key fails the test.
    void storedFormKeepsOrderAndHidesTheTypedKeyInOfficialMode() {
        AIConfig c;
        c.apiKey = "x";
        QCOMPARE(
            QString::fromStdString(c.toMap().dump()),
            QString(
                R"({"providerName":"DeepSeek","baseUrl":"https://api.deepseek.com","apiKey":"",)"
                R"("modelName":"deepseek-chat","temperature":0.7,"useOfficialKey":true,"useOfficialAsr":true,)"
                R"("asrBaseUrl":"","asrApiKey":"","asrModelName":"","asrStreamUrl":"",)"
                R"("asrStreamProtocol":"pcm_ws_v1","asrAllowEmptyKey":false})"));
        c = c.copyWith({.temperature = 1.0, .useOfficialKey = false});
        const std::string own = c.toMap().dump();
        QVERIFY(own.find(R"("apiKey":"x")") != std::string::npos);
        QVERIFY(own.find(R"("temperature":1.0,)") != std::string::npos);
        // This holds in own mode only: in official mode the key "x" would be written as empty, and
        // the config read back would differ.
        QCOMPARE(AIConfig::fromMap(c.toMap()), c);
    }

    void copyWithKeepsTheRest() {
        AIConfig c = fromText(R"({"asrStreamProtocol":"custom","apiKey":"k"})");
        const AIConfig d = c.copyWith({.modelName = "gpt-4o"});
        QCOMPARE(d.modelName, QString("gpt-4o"));
        // Making the same change by hand must give an equal object, which covers the fields
        // copyWith was not told about. d has to be made first, while c still has its old model
        // name.
        c.modelName = "gpt-4o";
        QCOMPARE(d, c);
        QCOMPARE(d.asrStreamProtocol, QString("custom"));
    }

    void chatKey() {
        AIConfig c;
        c.apiKey = " own ";
        // Official mode ignores the typed key; own mode uses it with the spaces trimmed, so " own
        // " becomes "own".
        QCOMPARE(c.effectiveApiKey(), QString(kOfficial));
        c.useOfficialKey = false;
        QCOMPARE(c.effectiveApiKey(), QString("own"));
        // The key is looked up when asked for, so removing the variable affects an existing
        // config. There is no fallback to the typed key, which c still holds.
        qunsetenv(DeploymentSettings::kOfficialChannelKeyVariable);
        c.useOfficialKey = true;
        QVERIFY(!c.hasValidKey()); // no official key supplied: the official channel has none
    }

    void speechEndpoint_data() {
        // The speech base is the own one if set, else the chat base where that host also
        // transcribes, else a fixed default. An own model name wins; otherwise the model goes with
        // the base, so the own base in the third row gets whisper-1. Surrounding spaces are
        // trimmed, and blank means unset.
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("asrBaseUrl");
        QTest::addColumn<QString>("asrModelName");
        QTest::addColumn<QString>("effectiveBase");
        QTest::addColumn<QString>("model");
        QTest::newRow("default") << "https://api.deepseek.com"
                                 << ""
                                 << ""
                                 << "https://api.siliconflow.cn"
                                 << "FunAudioLLM/SenseVoiceSmall";
        QTest::newRow("groq chat base, blank model") << " https://api.groq.com/openai/v1 "
                                                     << ""
                                                     << "  "
                                                     << "https://api.groq.com/openai/v1"
                                                     << "whisper-large-v3";
        QTest::newRow("own base") << "https://api.deepseek.com"
                                  << " http://127.0.0.1:9/v1 "
                                  << ""
                                  << "http://127.0.0.1:9/v1"
                                  << "whisper-1";
        QTest::newRow("own model") << "https://api.deepseek.com"
                                   << ""
                                   << " m "
                                   << "https://api.siliconflow.cn"
                                   << "m";
    }
    void speechEndpoint() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, asrBaseUrl);
        QFETCH(QString, asrModelName);
        QFETCH(QString, effectiveBase);
        QFETCH(QString, model);
        // useOfficialAsr keeps its default of true here, and the rows still expect the own base
        // and model to be returned.
        AIConfig c =
            AIConfig{}.copyWith({.asrBaseUrl = asrBaseUrl, .asrModelName = asrModelName, .baseUrl = baseUrl});
        QCOMPARE(c.effectiveAsrBaseUrl(), effectiveBase);
        QCOMPARE(c.effectiveAsrModel(), model);
    }

    // The own chat key goes to speech only on the chat endpoint's host.
    void speechKeys_data() {
        // An own speech key, trimmed, is expected for both addresses whatever their hosts. Without
        // one, the chat key is considered for HTTP and for streaming separately, each time against
        // the host that the request goes to.
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("asrBaseUrl");
        QTest::addColumn<QString>("asrApiKey");
        QTest::addColumn<QString>("asrStreamUrl");
        QTest::addColumn<QString>("asrKey");
        QTest::addColumn<QString>("streamKey");
        QTest::newRow("own speech key") << "https://api.deepseek.com"
                                        << "chat"
                                        << "https://x.test"
                                        << " sk "
                                        << "wss://y.test"
                                        << "sk"
                                        << "sk";
        QTest::newRow("no chat key") << "https://api.groq.com"
                                     << " "
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
        // The chat key isn't passed on even though no speech base is set: this chat host isn't one
        // used for transcription, so speech goes elsewhere.
        QTest::newRow("not transcription-capable") << "https://api.deepseek.com"
                                                   << "chat"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "";
        QTest::newRow("groq chat base") << "https://api.groq.com/openai/v1"
                                        << " chat "
                                        << ""
                                        << ""
                                        << "wss://other.test/ws"
                                        << "chat"
                                        << "";
        QTest::newRow("speech base on another host") << "https://api.groq.com"
                                                     << "chat"
                                                     << "http://127.0.0.1:8000"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "";
        // Hosts match regardless of letter case, scheme or path, so the https speech base under
        // another path and the wss address both get the chat key.
        QTest::newRow("speech base on the chat host") << "https://api.groq.com/openai"
                                                      << "chat"
                                                      << "https://API.groq.com/v1/"
                                                      << ""
                                                      << "wss://api.groq.com/asr"
                                                      << "chat"
                                                      << "chat";
    }
    void speechKeys() {
        QFETCH(QString, baseUrl);
        QFETCH(QString, apiKey);
        QFETCH(QString, asrBaseUrl);
        QFETCH(QString, asrApiKey);
        QFETCH(QString, asrStreamUrl);
        QFETCH(QString, asrKey);
        QFETCH(QString, streamKey);
        const AIConfig c = AIConfig{}.copyWith({.apiKey = apiKey,
                                                .asrApiKey = asrApiKey,
                                                .asrBaseUrl = asrBaseUrl,
                                                .asrStreamUrl = asrStreamUrl,
                                                .baseUrl = baseUrl,
                                                .useOfficialAsr = false,
                                                .useOfficialKey = false});
        QCOMPARE(c.effectiveAsrApiKey(), asrKey);
        QCOMPARE(c.effectiveAsrStreamApiKey(), streamKey);
        // With official speech on, no own key may reach the stream, not even the separate speech
        // key of the first row.
        QCOMPARE(c.copyWith({.useOfficialAsr = true}).effectiveAsrStreamApiKey(), QString());
    }

    void emptyKeySpeech() {
        const AIConfig remote = AIConfig{}.copyWith({.asrAllowEmptyKey = true, .useOfficialAsr = false});
        // The permission alone is not enough; it takes an own speech base as well.
        QVERIFY(!remote.canUseEmptyKeyForHttpAsr()); // no own base
        QVERIFY(!remote.hasValidAsrConfig());
        QVERIFY(remote.copyWith({.asrBaseUrl = "https://self.test"}).canUseEmptyKeyForHttpAsr());
        const AIConfig loopback =
            AIConfig{}.copyWith({.baseUrl = "http://localhost:11434", .useOfficialAsr = false});
        // A loopback address needs no permission: asrAllowEmptyKey is false here. No speech base
        // is set, so the check has followed the chat base.
        QVERIFY(loopback.isLocalAsrEndpoint());
        QVERIFY(loopback.canUseEmptyKeyForHttpAsr());
        QVERIFY(loopback.hasValidAsrConfig());
    }

    void streamingAddress() {
        AIConfig c;
        QVERIFY(!c.hasValidStreamingAsrConfig()); // no official address supplied
        qputenv(DeploymentSettings::kOfficialAsrStreamUrlVariable, "asr.example.test");
        QCOMPARE(c.effectiveAsrStreamUrl(), QString("wss://asr.example.test/ws/asr/stream"));
        QVERIFY(c.hasValidAsrConfig());
        c.useOfficialAsr = false;
        c.asrStreamUrl = "http://10.0.0.5/";
        QCOMPARE(c.effectiveAsrStreamUrl(), QString("ws://10.0.0.5/ws/asr/stream"));
    }

    void normalizeStreamingAsrUrl_data() {
        // A missing scheme becomes wss, http becomes ws and https becomes wss. Only an empty or
        // root path is replaced by the default stream path; an own path, query, user info and port
        // stay. The last four rows can't be used as a web socket address and yield an empty text,
        // not an error.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("host and port") << "10.0.0.5:9000"
                                       << "wss://10.0.0.5:9000/ws/asr/stream";
        QTest::newRow("http root") << "http://10.0.0.5/"
                                   << "ws://10.0.0.5/ws/asr/stream";
        QTest::newRow("wss root") << "wss://10.0.0.5/"
                                  << "wss://10.0.0.5/ws/asr/stream";
        QTest::newRow("HTTPS upper case") << " HTTPS://h.test "
                                          << "wss://h.test/ws/asr/stream";
        QTest::newRow("own path and query") << "ws://10.0.0.5/custom?x=1"
                                            << "ws://10.0.0.5/custom?x=1";
        QTest::newRow("user info and port") << "wss://u:p@h.test:8443/a"
                                            << "wss://u:p@h.test:8443/a";
        QTest::newRow("ftp") << "ftp://h"
                             << "";
        QTest::newRow("blanks") << "  "
                                << "";
        QTest::newRow("no host") << "wss:///path"
                                 << "";
        QTest::newRow("broken") << "http://[::1"
                                << "";
    }
    void normalizeStreamingAsrUrl() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(AIConfig::normalizeStreamingAsrUrl(input), output);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated .moc has to be included
// after it. The guiless main makes a core application without a GUI.
QTEST_GUILESS_MAIN(TestAIConfig)
#include "tst_ai_config.moc"
