/*
 * Checks AIService from the outside: most tests start a local HTTP server, give it canned answers,
 * run a call to its end and compare both the result and the bytes the server received. Plain chat,
 * streamed chat, chat with tools and the connection probe share rules on keys, errors and
 * time-outs, so many tests run the same case through several of them. Chat calls report trouble by
 * failing, the probe by a result with success unset. The server keeps requests in order of
 * arrival, so indexes and counts in a test depend on the order of its calls. Address building,
 * model routing, answer cleanup and the local summary sentences are also tested directly, without
 * a server.
 */
#include "models/todo.h"
#include "support/ai_test_env.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
// Ids are derived from titles, so equal titles give equal ids. Blank titles still make tasks,
// which the summary tests need for their counts.
QList<Todo> tasks(const QStringList& titles) {
    QList<Todo> out;
    for (const auto& t : titles)
        out << Todo{.id = "id-" + t, .title = t};
    return out;
}

// A minimal successful chat answer. Building it through Json escapes the line breaks that some
// callers put into `content`.
QByteArray chatReply(const char* content) {
    return QByteArray::fromStdString(
        Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", content}}}}})}}
            .dump());
}

// One user message with a text part and a picture part. Tests use it both as input and as the
// value to compare with when the messages must pass unchanged.
Json imageMessages() {
    return Json::parse(R"([{"role":"user","content":[{"type":"text","text":"看图"},)"
                       R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]}])");
}

// Meant for comparing dumps: the expected strings in modelSummary have "model" before "messages",
// so the parsed object has to keep its keys in the order sent.
Json bodyOf(const LocalHttpServer::Request& r) {
    return Json::parse(r.body.toStdString());
}
} // namespace

// Each test builds its own server and service, so no requests, queued answers or kept connections
// pass from one run to the next. The one thing shared is the process environment, which cleanup()
// resets.
class TestAIService : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each data row, even a failed one. Without it the key set in
    // keyRules would stay for later tests, and modelSummary, which expects the official channel to
    // be off, would fail.
    void cleanup() { qunsetenv(DeploymentSettings::kOfficialChannelKeyVariable); }

    void addresses_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("transcription");
        QTest::newRow("origin with blanks") << " http://127.0.0.1:8080 "
                                            << "http://127.0.0.1:8080/v1/chat/completions"
                                            << "http://127.0.0.1:8080/v1/audio/transcriptions";
        QTest::newRow("v1 and slash") << "https://x.test/v1/"
                                      << "https://x.test/v1/chat/completions"
                                      << "https://x.test/v1/audio/transcriptions";
        QTest::newRow("other path") << "https://x.test/api"
                                    << "https://x.test/api/v1/chat/completions"
                                    << "https://x.test/api/v1/audio/transcriptions";
        // The check for an existing "/v1" respects case, so "/V1" counts as an ordinary path and
        // "/v1" is added after it.
        QTest::newRow("upper-case V1") << "https://x.test/V1"
                                       << "https://x.test/V1/v1/chat/completions"
                                       << "https://x.test/V1/v1/audio/transcriptions";
    }
    void addresses() {
        QFETCH(QString, base);
        QFETCH(QString, chat);
        QFETCH(QString, transcription);
        QCOMPARE(AIService::buildCompletionsUri(base).toString(), chat);
        QCOMPARE(AIService::buildTranscriptionsUri(base).toString(), transcription);
    }

    // The four calls arrive as requests 0 to 3, and each is checked by its index; a call added in
    // between shifts those after it.
    void requestBodiesAndHeaders() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({200, chatReply("a")});
        AIService service;
        AIConfig config = localConfig(server, " k ");
        // Blanks and a closing slash around the address, like the blanks around the key above,
        // must not show up in the path or the Authorization header.
        config.baseUrl = " " + server.baseUrl() + "/ ";
        QCOMPARE(waitForTask(service.completeChat(config, userMessage("q"))), QString("a"));
        const auto& chat = server.requests().at(0);
        QCOMPARE(chat.method, QByteArray("POST"));
        QCOMPARE(chat.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(chat.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(chat.headers.value("authorization"), QByteArray("Bearer k"));
        // The body is compared byte for byte, so the order of the keys and the way 0.7 is written
        // are part of what is checked.
        QCOMPARE(
            chat.body,
            QByteArray(
                R"({"model":"m","messages":[{"role":"user","content":"q"}],"temperature":0.7,"stream":false})"));

        // Tools: sent with tool_choice; an empty list sends neither key. Unknown message keys pass.
        const Json tools = Json::parse(R"([{"type":"function","function":{"name":"t","parameters":{}}}])");
        const Json history = Json::parse(R"([{"role":"tool","tool_call_id":"c1","content":"{}"}])");
        waitForTask(service.completeChatWithTools(config, history, tools));
        QCOMPARE(server.requests().at(1).body,
                 QByteArray(
                     R"({"model":"m","messages":[{"role":"tool","tool_call_id":"c1","content":"{}"}],)"
                     R"("temperature":0.7,"stream":false,"tools":[{"type":"function","function":{"name":"t",)"
                     R"("parameters":{}}}],"tool_choice":"auto"})"));
        // With an empty list the body must equal that of the plain chat above, with no empty
        // "tools" array in it.
        waitForTask(service.completeChatWithTools(config, userMessage("q"), Json::array()));
        QCOMPARE(
            server.requests().at(2).body,
            QByteArray(
                R"({"model":"m","messages":[{"role":"user","content":"q"}],"temperature":0.7,"stream":false})"));

        // The probe: the model as typed (trimmed, not resolved), no temperature, no stream flag.
        config.modelName = " m ";
        // The address still has its blanks and slash here, so the probe has to clean it up in the
        // same way as the chat calls.
        QVERIFY(waitForTask(service.testConnection(config)).success);
        QCOMPARE(server.requests().at(3).body,
                 QByteArray(R"({"model":"m","messages":[{"role":"user","content":"Hi"}],"max_tokens":5})"));
    }

    // Goes from calls that are stopped for lack of a key to calls that are sent. The order
    // matters: the official channel is tested without its key first, then the variable is set, and
    // the final count of three requests relies on none having been made before.
    void keyRules() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({200, chatReply("a")});
        AIService service;
        // Names ending in .invalid never resolve, so a request that got past the key check would
        // fail with a network text instead of the expected message.
        AIConfig remote =
            AIConfig{}.copyWith({.baseUrl = "https://api.example.invalid", .useOfficialKey = false});
        QCOMPARE(failureOf(service.completeChat(remote, userMessage("q"))), AIService::noKeyMessage());
        QCOMPARE(failureOf(service.streamChat(remote, userMessage("q"), [](const QString&) { return true; })),
                 AIService::noKeyMessage());
        // The probe does not fail but returns a result with its own wording. The latency is 0
        // because no request was timed.
        QCOMPARE(QString::fromStdString(waitForTask(service.testConnection(remote)).toMap().dump()),
                 QString("{\"success\":false,\"latencyMs\":0,\"message\":\"请先填写 API Key (Please enter an "
                         "API Key)\"}"));
        // The official channel without a key in this installation says so, not "configure your key",
        // and sends nothing.
        const AIConfig official = remote.copyWith({.apiKey = "own", .useOfficialKey = true});
        // The user's own key "own" is set here, yet it must not stand in for the missing official
        // one. This comparison spells the sentence out; the next ones use the function that
        // returns it.
        QCOMPARE(
            failureOf(service.completeChat(official, userMessage("q"))),
            QStringLiteral("官方通道未在此安装中提供 (Official channel not available in this installation)"));
        QCOMPARE(
            failureOf(service.streamChat(official, userMessage("q"), [](const QString&) { return true; })),
            AIService::noOfficialChannelMessage());
        QCOMPARE(failureOf(service.completeChatWithTools(official, userMessage("q"), Json::array())),
                 AIService::noOfficialChannelMessage());
        // Sets the starting point for the count at the end: from here on each call adds one
        // request.
        QVERIFY(server.requests().isEmpty());

        // Loopback: sent without Authorization.
        QCOMPARE(waitForTask(service.completeChat(localConfig(server), userMessage("q"))), QString("a"));
        QVERIFY(!server.requests().last().headers.contains("authorization"));
        // The official channel's key when it is on.
        qputenv(DeploymentSettings::kOfficialChannelKeyVariable, "sk-official");
        // The service was created, and had refused the official channel, before the variable was
        // set. The key must therefore be looked up at the time of the call. It also takes
        // precedence over the configured key "own".
        waitForTask(service.completeChat(localConfig(server, "own").copyWith({.useOfficialKey = true}),
                                         userMessage("q")));
        QCOMPARE(server.requests().last().headers.value("authorization"), QByteArray("Bearer sk-official"));

        // Tools skip the key check: a base naming neither loopback text is still asked.
        AIConfig numeric = localConfig(server);
        numeric.baseUrl = QString("http://0x7f000001:%1").arg(server.port());
        // An answer without choices is enough here: with tools it counts as a reply without tool
        // calls, not as a failure.
        server.setResponse({200, R"({"choices":[]})"});
        QVERIFY(!waitForTask(service.completeChatWithTools(numeric, userMessage("q"), Json::array()))
                     .hasToolCalls);
        // The three are the loopback call, the one with the official key and this one.
        QCOMPARE(server.requests().size(), 3);
        QVERIFY(!server.requests().last().headers.contains("authorization"));
    }

    // `shown` is the part after the prefix with the status code. It is the same for all four kinds
    // of call, so the shortening is expected to work alike everywhere.
    void errorStatuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("401") << 401 << QByteArray("boom") << QString("boom");
        QTest::newRow("429") << 429 << QByteArray("boom") << QString("boom");
        // A body of 2,000 characters is shown whole; one more and it is cut with "…".
        const QString full(2000, QChar(u'界'));
        // Each of these characters takes three bytes in UTF-8, so the body has 6,000 bytes. That
        // it is shown whole proves the limit counts characters, not bytes.
        QTest::newRow("2000 characters") << 500 << full.toUtf8() << full;
        QTest::newRow("2001 characters") << 500 << (full + "x").toUtf8() << full + QChar(0x2026);
        // A 2 MB error page: its first 2,000 characters only.
        QByteArray page = "<html><body>";
        while (page.size() < 2 * 1024 * 1024)
            page += "<p>Internal Server Error, please retry later.</p>\n";
        // The page is plain ASCII, so its first 2,000 bytes are also its first 2,000 characters.
        QTest::newRow("2 MB page") << 502 << page << QString::fromUtf8(page.left(2000)) + QChar(0x2026);
        // A character of two UTF-16 units across the cut is left out whole.
        const QString emoji = QString(1999, QChar('a')) + QString::fromUtf8("😀") + "tail";
        // The emoji takes units 2,000 and 2,001. A cut after 2,000 units would keep half of it, so
        // the text ends after the 1,999 letters, followed by the ellipsis.
        QTest::newRow("pair at the cut")
            << 500 << emoji.toUtf8() << QString(1999, QChar('a')) + QChar(0x2026);
    }
    // Sends the same error answer to each kind of call. Chat and streamed chat share one prefix,
    // tool calls have their own, and the probe returns its text in the result instead of failing.
    void errorStatuses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({status, body, "text/html"});
        AIService service;
        const AIConfig config = localConfig(server, "k");
        const QString code = QString::number(status);
        QCOMPARE(failureOf(service.completeChat(config, userMessage("q"))),
                 "AI API error (HTTP " + code + "): " + shown);
        // The callback is not expected to deliver anything: an error status has to turn the body
        // into the failure text rather than be read as a stream.
        QCOMPARE(failureOf(service.streamChatWithReasoning(config, userMessage("q"),
                                                           [](const AIStreamDelta&) { return true; })),
                 "AI API error (HTTP " + code + "): " + shown);
        QCOMPARE(failureOf(service.completeChatWithTools(config, userMessage("q"), Json::array())),
                 "Agent API error (HTTP " + code + "): " + shown);
        const AIConnectionResult probe = waitForTask(service.testConnection(config));
        QVERIFY(!probe.success);
        QCOMPARE(probe.message, "HTTP " + code + ": " + shown);
    }

    void probeOutcomes() {
        LocalHttpServer server;
        QVERIFY(server.start());
        AIService service;
        const AIConfig config = localConfig(server, "k");
        // The queued answers are used up in order, one per probe. A message text inside the error
        // object is shown alone; when it is null the whole body is shown instead. The third shows
        // that status 200 is enough for success, even without choices.
        server.queueResponses({{401, R"({"error":{"message":"bad key"}})"},
                               {401, R"({"error":{"message":null}})"},
                               {200, R"({"choices":[]})"}});
        QCOMPARE(waitForTask(service.testConnection(config)).message, QString("HTTP 401: bad key"));
        QCOMPARE(waitForTask(service.testConnection(config)).message,
                 QString(R"(HTTP 401: {"error":{"message":null}})"));
        const AIConnectionResult ok = waitForTask(service.testConnection(config));
        QVERIFY(ok.success);
        // The latency differs from run to run, so the expected text is built from the value in the
        // result.
        QCOMPARE(ok.message, QString("Connected successfully (%1ms)").arg(ok.latencyMs));
        // A refused connection: the transport's own text, never a throw.
        AIConfig closed = config;
        closed.baseUrl = "http://127.0.0.1:1";
        // The wording of the refusal is left to the network layer, so only a non-empty message is
        // required.
        const AIConnectionResult refused = waitForTask(service.testConnection(closed));
        QVERIFY(!refused.success);
        QVERIFY(!refused.message.isEmpty());
    }

    /// The connection is reset after the request arrived, before any answer byte; a second
    /// connection would be answered. Every kind of chat request fails with the connection's end,
    /// and the server saw it once: nothing sends it again by itself, on a new connection or on
    /// one kept from an earlier answer.
    void resetBeforeTheAnswerIsNotSentAgain_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("reused");
        QTest::newRow("chat") << "chat" << false;
        QTest::newRow("streamed chat") << "stream" << false;
        QTest::newRow("agent step with tools") << "tools" << false;
        QTest::newRow("connection probe") << "probe" << false;
        QTest::newRow("chat on a reused connection") << "chat" << true;
        QTest::newRow("streamed chat on a reused connection") << "stream" << true;
        QTest::newRow("agent step on a reused connection") << "tools" << true;
    }
    void resetBeforeTheAnswerIsNotSentAgain() {
        QFETCH(QString, call);
        QFETCH(bool, reused);
        LocalHttpServer server;
        QVERIFY(server.start());
        AIService service;
        const AIConfig config = localConfig(server, "k");
        // The number of requests made before the one under test: the warm-up counts as one, so the
        // later checks expect 2 and 3 requests in the reused rows and 1 and 2 in the others.
        const qsizetype before = reused ? 1 : 0;
        if (reused) {
            // The answer leaves the connection open, so the request under test can go out on it.
            // That is the case in which a network layer might be tempted to repeat a request by
            // itself.
            server.queueResponses({{.status = 200, .body = chatReply("kept"), .keepAlive = true}});
            QCOMPARE(waitForTask(service.completeChat(config, userMessage("warm"))), QStringLiteral("kept"));
        }
        // The queue is used before the standing answer. If the request were silently repeated, the
        // copy would take "second": the call would succeed, and the last call of the test would
        // get "third".
        server.queueResponses({LocalHttpServer::Response{.resetAtOnce = true}, {200, chatReply("second")}});
        server.setResponse({200, chatReply("third")});
        QString failure;
        if (call == u"chat") {
            failure = failureOf(service.completeChat(config, userMessage("q")));
        } else if (call == u"stream") {
            failure =
                failureOf(service.streamChat(config, userMessage("q"), [](const QString&) { return true; }));
        } else if (call == u"tools") {
            failure = failureOf(service.completeChatWithTools(config, userMessage("q"), Json::array()));
        } else {
            // The probe does not fail like the others, so its message is taken as the failure text
            // for the shared comparison below.
            const AIConnectionResult probe = waitForTask(service.testConnection(config));
            QVERIFY(!probe.success);
            failure = probe.message;
        }
        // The expected text goes through Qt's own translation context, so it matches whatever
        // language the application has loaded.
        QCOMPARE(failure,
                 QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection"));
        QCOMPARE(server.requests().size(), before + 1);
        // The next send is answered, by the answer a second copy would have taken.
        QCOMPARE(waitForTask(service.completeChat(config, userMessage("again"))), QStringLiteral("second"));
        QCOMPARE(server.requests().size(), before + 2);
    }

    // The server takes the request and never answers, so each call can end only by its time-out.
    // All four kinds must report it with the same text from the network layer.
    void silentServerTimesOut() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({.silent = true});
        // The limits are shortened for the test; the four calls run one after another, so their
        // waits add up.
        AIService service(shortTimeouts());
        const AIConfig config = localConfig(server, "k");
        const QString timeout = QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
        QCOMPARE(failureOf(service.completeChat(config, userMessage("q"))), timeout);
        QCOMPARE(failureOf(service.completeChatWithTools(config, userMessage("q"), Json::array())), timeout);
        QCOMPARE(failureOf(service.streamChat(config, userMessage("q"), [](const QString&) { return true; })),
                 timeout);
        const AIConnectionResult probe = waitForTask(service.testConnection(config));
        QCOMPARE(probe.message, timeout);
    }

    // A request with an image gets the image time-out, whatever the model.
    void imageTimeout() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({.silent = true});
        AIService::Timeouts imageShort = shortTimeouts(600000);
        // Set after shortTimeouts(), so that 100 ms applies to requests with an image while the
        // base value given above is far longer.
        imageShort.imageMs = 100;
        AIService service(imageShort);
        AIConfig config = localConfig(server, "k");
        // For this model the picture is replaced by text before sending, as imageRouting shows.
        // The time-out therefore has to be chosen from the messages as given, not from what is
        // left in the body.
        config.modelName = "llama3";
        const QString timeout = QCoreApplication::translate("QAbstractSocket", "Socket operation timed out");
        QCOMPARE(failureOf(service.completeChat(config, imageMessages())), timeout);
        QCOMPARE(failureOf(service.completeChatWithTools(config, imageMessages(), Json::array())), timeout);
        QCOMPARE(failureOf(service.streamChat(config, imageMessages(), [](const QString&) { return true; })),
                 timeout);
    }

    // `base` empty stands for an ordinary other host. `flattened` says whether the picture is
    // reduced to a text mark for the chosen model, `logged` whether a change of model is reported.
    void imageRouting_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("sentModel");
        QTest::addColumn<bool>("flattened");
        QTest::addColumn<bool>("logged");
        QTest::newRow("vision model") << ""
                                      << "gpt-4o"
                                      << "gpt-4o" << false << false;
        QTest::newRow("text model") << ""
                                    << "llama3"
                                    << "llama3" << true << false;
        // The domain is recognised regardless of case. With no model given, a message with an
        // image goes to the vision model instead of the default one.
        QTest::newRow("empty model, vision domain") << "https://API.DeepSeek.com"
                                                    << ""
                                                    << "deepseek-flash" << false << true;
        QTest::newRow("deepseek- model elsewhere") << ""
                                                   << "deepseek-chat"
                                                   << "deepseek-flash" << false << true;
        // A blank model on another host gets the default "deepseek-chat" and stays there, with the
        // picture flattened. The same name typed by the user, as in the row above, is switched to
        // the vision model.
        QTest::newRow("empty model elsewhere") << ""
                                               << " "
                                               << "deepseek-chat" << true << false;
    }
    void imageRouting() {
        QFETCH(QString, base);
        QFETCH(QString, model);
        QFETCH(QString, sentModel);
        QFETCH(bool, flattened);
        QFETCH(bool, logged);
        AIConfig config;
        if (!base.isEmpty())
            config.baseUrl = base;
        else
            config.baseUrl = "https://other.test";
        config.modelName = model;
        // Created before the model is resolved, since the routing message is logged during that
        // call.
        LogCapture log;
        const QString resolved = AIService::resolveEffectiveModel(config, imageMessages());
        QCOMPARE(resolved, sentModel);
        // The message quotes the model as typed, without blanks, so an empty model shows as empty
        // quotes. Rows with `logged` false require that the line is missing.
        QCOMPARE(
            log.contains(
                QString("[AIService] 发现图片附件，自动将模型 \"%1\" 路由至支持视觉的 \"deepseek-flash\"")
                    .arg(model.trimmed())),
            logged);
        // Works with the resolved model, not the typed one. For "deepseek-chat" the picture
        // survives only because the name has already been changed to a model with vision.
        const Json sent = AIService::sanitizeMessagesForModel(imageMessages(), resolved);
        // Flattening turns the list of parts into one string: the text, a line break and the mark.
        // Otherwise the messages must come back exactly as they were.
        if (flattened)
            QCOMPARE(QString::fromStdString(sent.dump()),
                     QString(R"([{"role":"user","content":"看图\n[图片附件]"}])"));
        else
            QVERIFY(sent == imageMessages());
        // Without an image the model is only defaulted.
        QCOMPARE(AIService::resolveEffectiveModel(config, userMessage("q")),
                 model.trimmed().isEmpty() ? QString("deepseek-chat") : model);
    }

    void bodiesWithPicturesAsSent_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("flattened");
        QTest::newRow("vision model: as they are") << "gpt-4o" << false;
        QTest::newRow("text model: the text and a mark") << "llama3" << true;
    }
    // Follows a message with a picture all the way to the server and compares the received body
    // with an ordinary dump of the same data. However the service builds the body, the bytes must
    // be the same.
    void bodiesWithPicturesAsSent() {
        QFETCH(QString, model);
        QFETCH(bool, flattened);
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({200, chatReply("a")});
        AIService service;
        AIConfig config = localConfig(server, "k");
        config.modelName = model;
        // Text the encoder has to escape, and a picture of some size.
        const std::string text = "引号\" 反斜杠\\ 换行\n 控制\x01 \U0001F600";
        // The URL alone has over 300,000 characters, so a body that is cut short or joined wrongly
        // would show in the comparison.
        const std::string picture = "data:image/png;base64," + std::string(300000, 'A');
        const Json parts = Json::array({Json{{"type", "text"}, {"text", text}},
                                        Json{{"type", "image_url"}, {"image_url", Json{{"url", picture}}}}});
        const Json messages = Json::array({Json{{"role", "user"}, {"content", parts}}});
        QCOMPARE(waitForTask(service.completeChat(config, messages)), QString("a"));
        const Json sentMessages = flattened
                                      ? Json::array({Json{{"role", "user"}, {"content", text + "\n[图片附件]"}}})
                                      : messages;
        // The keys stand in the order in which the service sends them; another order here would
        // give a different dump and fail.
        const Json expected{{"model", model.toStdString()},
                            {"messages", sentMessages},
                            {"temperature", config.temperature},
                            {"stream", false}};
        QCOMPARE(server.requests().at(0).body, QByteArray::fromStdString(expected.dump()));
    }

    // `arguments` is the expected dump of the parsed arguments. When it is empty and `fails` is
    // false, the reply must have no tool calls; when `fails` is true it is not looked at.
    void toolReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("no choices") << R"({"choices":[]})" << false << "";
        QTest::newRow("arguments not json")
            << R"({"function":{"name":"t","arguments":"not json"}})" << false << "{}";
        // The arguments text is {"title": and stops there, as when a model's answer breaks off.
        // The call is kept, with an empty object as its arguments.
        QTest::newRow("arguments cut off")
            << "{\"function\":{\"name\":\"t\",\"arguments\":\"{\\\"title\\\":\"}}" << false << "{}";
        QTest::newRow("arguments null") << R"({"function":{"name":"t","arguments":null}})" << false << "{}";
        // "[1]" is valid JSON but not an object, so it is replaced by an empty object just like
        // unreadable text.
        QTest::newRow("arguments a list")
            << R"({"function":{"name":"t","arguments":"[1]"}})" << false << "{}";
        QTest::newRow("arguments ok")
            << "{\"id\":\"c1\",\"function\":{\"name\":\"t\",\"arguments\":\"{\\\"a\\\":1}\"}}" << false
            << R"({"a":1})";
        // Arguments have to arrive as text that contains JSON. An object in that place makes the
        // whole reply fail, unlike null or bad text.
        QTest::newRow("arguments an object")
            << R"({"function":{"name":"t","arguments":{"a":1}}})" << true << "";
        QTest::newRow("no function") << R"({"id":"c1"})" << true << "";
    }
    void toolReplies() {
        QFETCH(QString, reply);
        QFETCH(bool, fails);
        QFETCH(QString, arguments);
        LocalHttpServer server;
        QVERIFY(server.start());
        QByteArray body = reply.toUtf8();
        // Most rows give one tool call only, which is placed here into a full reply with null
        // content. The row that contains "choices" is already a complete reply and is sent as it
        // is.
        if (!reply.contains("choices"))
            body = R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[)" + body +
                   "]}}]}";
        server.setResponse({200, body});
        AIService service;
        // The task is kept so that one of two helpers can wait for it. A task can be moved but not
        // copied, hence the std::move in both places.
        auto call = service.completeChatWithTools(localConfig(server), userMessage("q"), Json::array());
        if (fails) {
            QVERIFY(!failureOf(std::move(call)).isEmpty());
            return;
        }
        const AgentLlmResponse response = waitForTask(std::move(call));
        // Without choices there is no message to keep, so the service supplies an assistant
        // message with empty content; the history can still be continued with it.
        if (arguments.isEmpty()) {
            QVERIFY(!response.hasToolCalls && !response.content && !response.reasoningContent);
            QCOMPARE(QString::fromStdString(response.message.dump()),
                     QString(R"({"role":"assistant","content":""})"));
            return;
        }
        QVERIFY(response.hasToolCalls);
        QCOMPARE(response.toolCalls.size(), 1);
        QCOMPARE(response.toolCalls[0].name, QString("t"));
        QCOMPARE(QString::fromStdString(response.toolCalls[0].arguments.dump()), arguments);
        QVERIFY(!response.content);
        // The kept message is the reply's, null content and tool calls unchanged.
        QVERIFY(response.message == Json::parse(body.toStdString())["choices"][0]["message"]);
    }

    void toolReplyKeepsCallsInOrder() {
        const Json reply =
            Json::parse(R"({"choices":[{"message":{"role":"assistant","content":"c",)"
                        R"("reasoning_content":"r","tool_calls":[{"id":"1","function":{"name":"a",)"
                        R"("arguments":"{}"}},{"id":"2","function":{"name":"b"}}]}}]})");
        // Parses a reply directly, without a server. The second call has no arguments at all and
        // must still be kept, in its place after the first.
        const AgentLlmResponse r = AgentLlmResponse::fromOpenAIJson(reply);
        QCOMPARE(*r.content, QString("c"));
        QCOMPARE(*r.reasoningContent, QString("r"));
        QCOMPARE(r.toolCalls.size(), 2);
        QCOMPARE(r.toolCalls[0].id, QString("1"));
        QCOMPARE(r.toolCalls[1].name, QString("b"));
        // A choice without a message is an error, while an empty list of choices, as in
        // toolReplies, is accepted.
        QVERIFY_THROWS_EXCEPTION(JsonFormatError,
                                 AgentLlmResponse::fromOpenAIJson(Json::parse(R"({"choices":[{}]})")));
    }

    void completeAnswerShapes() {
        LocalHttpServer server;
        QVERIFY(server.start());
        AIService service;
        const AIConfig config = localConfig(server, "k");
        // One answer per call, in this order. Null content gives an empty text, while an empty
        // list of choices and a body that is not JSON both fail. Plain chat is stricter here than
        // the call with tools, which accepts a reply without choices.
        server.queueResponses({{200, R"({"choices":[{"message":{"content":null}}]})"},
                               {200, R"({"choices":[]})"},
                               {200, "not json"}});
        QCOMPARE(waitForTask(service.completeChat(config, userMessage("q"))), QString());
        QVERIFY(!failureOf(service.completeChat(config, userMessage("q"))).isEmpty());
        QVERIFY(!failureOf(service.completeChat(config, userMessage("q"))).isEmpty());
    }

    void localSentences_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("none") << QStringList{} << "暂无已完成任务。"
                              << "No completed tasks yet.";
        // If no title is left after trimming, the sentence falls back to the number of tasks, here
        // 2.
        QTest::newRow("blank titles") << QStringList{" ", ""} << "已完成 2 项任务。"
                                      << "Completed 2 tasks.";
        // Once there is a usable title, blank ones no longer count: two tasks go in and the
        // sentence speaks of one. Blanks around the title are removed.
        QTest::newRow("one") << QStringList{" 写周报 ", " "} << "已完成「写周报」这 1 项任务。"
                             << "Completed 1 task: \"写周报\".";
        QTest::newRow("two of three") << QStringList{" A ", "", "B"} << "已完成 「A」、「B」 共 2 项任务。"
                                      << "Completed 2 tasks: \"A\", \"B\".";
        // At most three titles are named; the number still covers all four.
        QTest::newRow("four") << QStringList{"a", "b", "c", "d"}
                              << "已完成 「a」、「b」、「c」 等共 4 项任务。"
                              << "Completed 4 tasks including \"a\", \"b\", \"c\".";
        // Titles are user text: a placeholder in one is never filled in.
        QTest::newRow("placeholder, one") << QStringList{"A%1"} << "已完成「A%1」这 1 项任务。"
                                          << "Completed 1 task: \"A%1\".";
        QTest::newRow("placeholders, two") << QStringList{"A%1", "B"} << "已完成 「A%1」、「B」 共 2 项任务。"
                                           << "Completed 2 tasks: \"A%1\", \"B\".";
        // Filling the sentence with one arg() call after another would read a title such as "%2"
        // as the next gap. These rows make sure the titles go in untouched.
        QTest::newRow("placeholders, three")
            << QStringList{"%2", "%L1", "%%"} << "已完成 「%2」、「%L1」、「%%」 共 3 项任务。"
            << "Completed 3 tasks: \"%2\", \"%L1\", \"%%\".";
        QTest::newRow("placeholders, four")
            << QStringList{"%1", "%2", "%L1", "%%"} << "已完成 「%1」、「%2」、「%L1」 等共 4 项任务。"
            << "Completed 4 tasks including \"%1\", \"%2\", \"%L1\".";
    }
    // Both languages are built from the same tasks, so the choice and the count of titles must not
    // depend on the language.
    void localSentences() {
        QFETCH(QStringList, titles);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(AIService::buildLocalCompletedOneLineSummary(tasks(titles), true), zh);
        QCOMPARE(AIService::buildLocalCompletedOneLineSummary(tasks(titles), false), en);
    }

    void answerCleanup_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("clean");
        // The list number is removed, the blank line is dropped and the remaining lines are joined
        // with a single space.
        QTest::newRow("numbered, blank lines") << "1. 完成了\n\n报告"
                                               << "完成了 报告";
        // Several markers in a row are all removed, along with the line ending, while the full
        // stop at the end of the sentence stays.
        QTest::newRow("bullet") << "• - * Done it.\r\n"
                                << "Done it.";
        QTest::newRow("plain") << "  全部完成  "
                               << "全部完成";
        // Nothing is left of such an answer. generateCompletedTasksOneLineSummary turns this empty
        // result into the local sentence, as modelSummary checks.
        QTest::newRow("only markers") << " 1. - \n * "
                                      << "";
    }
    void answerCleanup() {
        QFETCH(QString, answer);
        QFETCH(QString, clean);
        QCOMPARE(AIService::cleanOneLineAnswer(answer), clean);
    }

    void modelSummary() {
        LocalHttpServer server;
        QVERIFY(server.start());
        server.setResponse({200, chatReply("1. 完成了\n\n报告")});
        AIService service;
        AIConfig config = localConfig(server, "k");
        // Differs from the 0.7 in the other bodies, which shows that the summary request uses the
        // configured temperature.
        config.temperature = 0.2;
        // The prompt counts all three tasks but lists only the two titles that are not blank,
        // trimmed. The answer comes back in two lines and must be returned as one.
        QCOMPARE(waitForTask(
                     service.generateCompletedTasksOneLineSummary(tasks({" t1 ", "", "t2"}), config, true)),
                 QString("完成了 报告"));
        const Json zh = bodyOf(server.requests().at(0));
        QCOMPARE(
            QString::fromStdString(zh.dump()),
            QString(
                R"({"model":"m","messages":[{"role":"system","content":"你是一个极简高效的任务总结助手。)"
                R"(请严格用【一句话】总结用户已经完成了哪些任务。要求：只输出这一句话（不超过60个字），严禁换行、)"
                R"(严禁使用项目符号或Markdown标题，语气自然精炼。"},{"role":"user","content":)"
                R"("请用一句话总结我已完成的以下 3 项任务：t1；t2"}],"temperature":0.2,"stream":false})"));

        // A title that looks like a placeholder has to reach the prompt as it is, and must not be
        // replaced by the count or by another title.
        waitForTask(service.generateCompletedTasksOneLineSummary(tasks({"%1", "t2"}), config, false));
        const Json en = bodyOf(server.requests().at(1));
        QCOMPARE(
            QString::fromStdString(en["messages"][0]["content"].get<std::string>()),
            QString(
                "You are a concise task summary assistant. Summarize what tasks the user has completed in "
                "strictly ONE single sentence (under 35 words, no line breaks, no bullet points, no markdown "
                "headers)."));
        QCOMPARE(QString::fromStdString(en["messages"][1]["content"].get<std::string>()),
                 QString("Summarize in one sentence the following 2 completed tasks: %1; t2"));

        // An answer of markers only gives the local sentence; no tasks ask nothing.
        server.setResponse({200, chatReply(" - 1. \n")});
        // Cleaning leaves nothing of this answer, so the caller gets the sentence built from the
        // tasks instead of an empty text.
        QCOMPARE(waitForTask(service.generateCompletedTasksOneLineSummary(tasks({"a"}), config, true)),
                 QString("已完成「a」这 1 项任务。"));
        QCOMPARE(waitForTask(service.generateCompletedTasksOneLineSummary({}, config, false)),
                 QString("No completed tasks yet."));
        // Two summaries, then the one with the unusable answer. The call without tasks must not
        // have added a fourth.
        QCOMPARE(server.requests().size(), 3);

        // Failures reach the caller: an error status, and the no-key rule of the defaults.
        server.setResponse({500, "{}"});
        QVERIFY(
            !failureOf(service.generateCompletedTasksOneLineSummary(tasks({"a"}), config, true)).isEmpty());
        // A default configuration uses the official channel. Its variable is not set here because
        // cleanup() removes it after each test, so the call stops before sending and the local
        // sentence is not used as a substitute.
        QCOMPARE(failureOf(service.generateCompletedTasksOneLineSummary(tasks({"a"}), AIConfig{}, true)),
                 AIService::noOfficialChannelMessage());
    }
};

// These tests need an event loop for the network but no windows or fonts, so a core application is
// enough and no display is required.
QTEST_GUILESS_MAIN(TestAIService)
#include "tst_ai_service.moc"
