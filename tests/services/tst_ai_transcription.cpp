/*
 * Checks how AIService turns a recording into text: the content type it picks, the multipart form
 * it uploads, and how replies, missing input and broken connections become a result or an error.
 * Tests write a recording with AudioFile, point speechConfig at a local server and call
 * transcribeAudio. waitForTask gives the text where success is expected, failureOf the error
 * message otherwise. The server records its requests in order, so an index into requests() depends
 * on the calls made before it in the same test. Responses must be set or queued before the call
 * that uses them.
 */
#include "support/ai_test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
/// A speech configuration on `server`: the own transcription base, key and model.
AIConfig speechConfig(const LocalHttpServer& server, const QString& key = "sk-asr") {
    // The base ends in a slash, yet uploadForm expects the path /v1/audio/transcriptions, so the
    // service must join the two without doubling it.
    return AIConfig{}.copyWith({.asrApiKey = key,
                                .asrBaseUrl = server.baseUrl() + "/v1/",
                                .asrModelName = "whisper-x",
                                .useOfficialAsr = false});
}

// Owns a recording on disk. QTemporaryDir deletes the folder when it is destroyed, so the object
// must outlive the call that reads path. dir has to stay declared before path, because members are
// initialised in that order and path is built from dir.
struct AudioFile {
    QTemporaryDir dir;
    QString path;
    explicit AudioFile(const QByteArray& bytes, const QString& name = "voice.m4a")
        : path(dir.filePath(name)) {
        QFile f(path);
        // f closes at the end of the constructor, so the bytes are on disk before a test uses
        // them. If the file can't be opened nothing is reported here, and the service would find
        // no file at path.
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
};
} // namespace

class TestAITranscription : public QObject {
    Q_OBJECT
private slots:
    // Each row gives path, file name and MIME type, then the content type expected from them.
    void audioContentType_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("type");
        // The MIME type names both webm and opus. The container wins; a check for opus first would
        // give audio/ogg, as in the row found by name.
        QTest::newRow("webm before opus") << "/a/b"
                                          << "voice.webm"
                                          << "audio/webm;codecs=opus"
                                          << "audio/webm";
        QTest::newRow("m4a") << "/a/b.m4a"
                             << "voice.m4a"
                             << "audio/x-m4a"
                             << "audio/mp4";
        // With no MIME type and no extension in the name, the path decides, whatever its case.
        QTest::newRow("wav by path") << "/A/B.WAV"
                                     << "voice"
                                     << ""
                                     << "audio/wav";
        QTest::newRow("opus by name") << "/a/b"
                                      << "Voice.OPUS"
                                      << ""
                                      << "audio/ogg";
        // Spaces, upper case and the parameter after the semicolon must not hide the type.
        QTest::newRow("mp3 mime") << "/a/b"
                                  << "voice"
                                  << " Audio/MPEG ; x=1"
                                  << "audio/mpeg";
        // An unrecognised type is not passed through: audio/aac falls back to audio/mp4.
        QTest::newRow("unknown") << "/a/b"
                                 << "voice.aac"
                                 << "audio/aac"
                                 << "audio/mp4";
    }
    void audioContentType() {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, mime);
        QFETCH(QString, type);
        const auto [name, contentType] = AIService::resolveAudioFileMeta(path, fileName, mime);
        QCOMPARE(name, fileName);
        QCOMPARE(contentType, type);
    }

    void uploadForm() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({200, R"({"text":" hi "})"});
        // The recording contains a line break followed by two dashes, the way a multipart
        // delimiter begins. It must come back unchanged as one part.
        AudioFile audio("\x01\x02audio\r\n--bytes");
        AIService service;
        // Three arguments are normalised on the way: the reply " hi " is trimmed, " ZH " is sent
        // as zh, and audio/x-m4a becomes audio/mp4 in the file part.
        QCOMPARE(waitForTask(service.transcribeAudio(audio.path, speechConfig(server), "voice.m4a", " ZH ",
                                                     "audio/x-m4a")),
                 QString("hi"));
        const auto& request = server.requests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/v1/audio/transcriptions"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer sk-asr"));
        const auto parts = LocalHttpServer::multipartParts(request);
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0].name, QByteArray("file"));
        QCOMPARE(parts[0].fileName, QByteArray("voice.m4a"));
        QCOMPARE(parts[0].contentType, QByteArray("audio/mp4"));
        QCOMPARE(parts[0].body, QByteArray("\x01\x02audio\r\n--bytes"));
        QCOMPARE(parts[1].name + "=" + parts[1].body, QByteArray("model=whisper-x"));
        QCOMPARE(parts[2].name + "=" + parts[2].body, QByteArray("response_format=json"));
        QCOMPARE(parts[3].name + "=" + parts[3].body, QByteArray("language=zh"));

        // "auto" (any case) sends no language; a loopback chat base needs no key.
        server.setResponse({200, R"({})"});
        // With no transcription base set, the chat base is used. It carries no /v1 here, but the
        // path checked below has it, so the service adds it.
        const AIConfig keyless = AIConfig{}.copyWith(
            {.baseUrl = server.baseUrl(), .useOfficialAsr = false, .useOfficialKey = false});
        QCOMPARE(waitForTask(service.transcribeAudio(audio.path, keyless, "voice.m4a", "AUTO", "")),
                 QString());
        const auto& second = server.requests().at(1);
        QCOMPARE(second.path, QByteArray("/v1/audio/transcriptions"));
        QVERIFY(!second.headers.contains("authorization"));
        const auto keylessParts = LocalHttpServer::multipartParts(second);
        // The language part is left out, which leaves file, model and response format. With no
        // model configured, whisper-1 is sent. The reply {} has no text and gives an empty result,
        // not an error.
        QCOMPARE(keylessParts.size(), 3);
        QCOMPARE(keylessParts[1].body, QByteArray("whisper-1"));
    }

    // An empty error column means the call must succeed with result. An asterisk accepts any error
    // that is not empty, and other values must match exactly.
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("text null") << 200 << QByteArray(R"({"text":null})") << ""
                                   << "";
        QTest::newRow("not json") << 200 << QByteArray("hello") << ""
                                  << "*";
        // For 401, 403 and 404 the message is fixed and the body is ignored: the m in this reply
        // does not appear in it.
        QTest::newRow("401")
            << 401 << QByteArray(R"({"error":{"message":"m"}})") << ""
            << "云端语音密钥认证失败 (HTTP 401)：请检查「高级云端 ASR 端点设置」中的密钥与端点是否匹配";
        QTest::newRow("403")
            << 403 << QByteArray("no") << ""
            << "云端语音密钥认证失败 (HTTP 403)：请检查「高级云端 ASR 端点设置」中的密钥与端点是否匹配";
        QTest::newRow("404")
            << 404 << QByteArray("") << ""
            << "当前 ASR 端点不支持语音转写接口 (HTTP 404)：请配置硅基流动、Groq 或 OpenAI 端点";
        QTest::newRow("500 message") << 500 << QByteArray(R"({"error":{"message":"m"}})") << ""
                                     << "语音转写服务响应失败 (HTTP 500): m";
        // The detail after the colon comes from the best source at hand: the error's message, else
        // the error object as compact JSON, else the error string, else the plain body. Here there
        // is no message, so {"code":7} is shown.
        QTest::newRow("500 object without message") << 500 << QByteArray(R"({"error":{"code":7}})") << ""
                                                    << "语音转写服务响应失败 (HTTP 500): {\"code\":7}";
        QTest::newRow("500 error text") << 500 << QByteArray(R"({"error":"busy"})") << ""
                                        << "语音转写服务响应失败 (HTTP 500): busy";
        QTest::newRow("502 plain") << 502 << QByteArray("bad gateway") << ""
                                   << "语音转写服务响应失败 (HTTP 502): bad gateway";
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QString, error);
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({status, body});
        AudioFile audio("abc");
        AIService service;
        auto call = service.transcribeAudio(audio.path, speechConfig(server), "voice.m4a", "", "");
        // The task is moved into either waitForTask or failureOf, so it is awaited once and the
        // branch must be chosen first.
        if (error.isEmpty()) {
            QCOMPARE(waitForTask(std::move(call)), result);
            return;
        }
        const QString failure = failureOf(std::move(call));
        if (error == "*")
            QVERIFY(!failure.isEmpty());
        else
            QCOMPARE(failure, error);
    }

    void audioSources() {
        LocalHttpServer server;
        QVERIFY(server.start());
        AIService service;
        const AIConfig config = speechConfig(server);
        QTemporaryDir dir;
        const QString missing = dir.filePath("gone.m4a");
        // The missing path is part of the message. Neither this file nor the empty one may lead to
        // a request, which the check on requests() confirms.
        QCOMPARE(failureOf(service.transcribeAudio(missing, config, "voice.m4a", "", "")),
                 "未找到待转录的音频文件: " + missing);
        AudioFile empty("");
        QCOMPARE(failureOf(service.transcribeAudio(empty.path, config, "voice.m4a", "", "")),
                 QString("录制的音频文件为空，请检查麦克风输入后重试"));
        QVERIFY(server.requests().isEmpty());

        // No usable key: refused before anything is read.
        const AIConfig keyless = AIConfig{}.copyWith({.useOfficialAsr = false});
        // The path is the missing one from above, so getting the key message and not the file
        // message proves the order of the two checks.
        QCOMPARE(failureOf(service.transcribeAudio(missing, keyless, "voice.m4a", "", "")),
                 AIService::noAsrKeyMessage());

        // A remote recording is fetched first.
        server.queueResponses({{200, "remote-bytes", "audio/webm"}, {200, R"({"text":"ok"})"}});
        QCOMPARE(
            waitForTask(service.transcribeAudio(server.baseUrl() + "/rec", config, "voice.webm", "", "")),
            QString("ok"));
        QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(LocalHttpServer::multipartParts(server.requests().at(1)).at(0).body,
                 QByteArray("remote-bytes"));
        // A failed download has its own message, distinct from the 404 text for the transcription
        // endpoint in replies_data.
        server.queueResponses({{404, ""}});
        QCOMPARE(failureOf(service.transcribeAudio(server.baseUrl() + "/rec", config, "voice.webm", "", "")),
                 QString("读取浏览器录音数据失败 (HTTP 404)"));
    }

    /// The connection is reset once the upload arrived, before any answer byte: the
    /// transcription fails with the connection's end, and the recording went out once.
    void resetBeforeTheAnswerIsNotSentAgain() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The second response is bait: if the upload were silently repeated, the retry would take
        // it and the call would succeed with "second".
        server.queueResponses(
            {LocalHttpServer::Response{.resetAtOnce = true}, {200, R"({"text":"second"})"}});
        AudioFile audio(QByteArray(64 * 1024, 'a'));
        AIService service;
        const QString failure =
            failureOf(service.transcribeAudio(audio.path, speechConfig(server), "voice.m4a", "zh", ""));
        // The expected text is looked up in Qt's own translation context, so the comparison does
        // not depend on the language in use.
        QCOMPARE(failure,
                 QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection"));
        QCOMPARE(server.requests().size(), 1);
        // The same service must still work after the reset. This new call takes the queued
        // response and sends all 65536 bytes again.
        QCOMPARE(
            waitForTask(service.transcribeAudio(audio.path, speechConfig(server), "voice.m4a", "zh", "")),
            QStringLiteral("second"));
        QCOMPARE(LocalHttpServer::multipartParts(server.requests().at(1)).value(0).body,
                 QByteArray(64 * 1024, 'a'));
    }

    void silentEndpointTimesOut() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({.silent = true});
        AudioFile audio("abc");
        AIService service(shortTimeouts());
        QCOMPARE(failureOf(service.transcribeAudio(audio.path, speechConfig(server), "voice.m4a", "", "")),
                 QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"));
        // Here the silence hits the download of the recording, before any upload, and the time-out
        // must cover that request as well.
        QCOMPARE(
            failureOf(service.transcribeAudio(server.baseUrl() + "/rec", speechConfig(server), "v", "", "")),
            QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"));
    }
};

// No window is needed, but the network calls need an event loop, so this main creates a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestAITranscription)
#include "tst_ai_transcription.moc"
