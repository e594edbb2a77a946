/*
 * Runs the streaming chat calls of AIService against a local HTTP server and checks which deltas
 * reach the listener, how the stream ends and when the client hangs up. A test builds event lines
 * with deltaLine, splits them with cut and gives them to the server together with an Ending.
 * collect then runs the call and brings back the deltas and the error text, which is empty on
 * success. The payloads test skips the network and feeds SseDeltaDecoder directly. Tests share no
 * state: one that needs a server starts its own and sets the response before the call.
 */
#include "support/ai_test_env.h"

#include <QPointer>
#include <QTest>

using namespace kv;
using namespace kv::test;

namespace {
using Chunk = LocalHttpServer::Chunk;
using Ending = LocalHttpServer::Ending;

// dump() without an indent keeps the JSON on one line, so a call gives exactly one event line. The
// line feed at the end matters: bodyEnds shows that a last line without it is not delivered.
QByteArray deltaLine(const char* content) {
    const Json payload{{"choices", Json::array({Json{{"delta", Json{{"content", content}}}}})}};
    return "data: " + QByteArray::fromStdString(payload.dump()) + "\n";
}

/// `bytes` cut at the given offsets into chunks sent 15 ms apart.
QList<Chunk> cut(const QByteArray& bytes, const QList<qsizetype>& offsets) {
    // Offsets are absolute byte positions and must ascend, since a piece runs from the previous
    // offset to the next. For 10 bytes and offsets {3, 7} the pieces hold 3, 4 and 3 bytes, with
    // delays 0, 15 and 15.
    QList<Chunk> chunks;
    qsizetype from = 0;
    for (qsizetype at : offsets) {
        chunks.push_back({bytes.mid(from, at - from), chunks.isEmpty() ? 0 : 15});
        from = at;
    }
    // The rest is added even when the last offset equals the size; the final chunk is then empty,
    // as for the one-line bodies in bodyEnds.
    chunks.push_back({bytes.mid(from), 15});
    return chunks;
}

struct Collected {
    QList<AIStreamDelta> deltas;
    QString error;
};

// Despite its name, stopAfter returns true to go on and false to stop; without it the stream runs
// to its own end. Destroying guard cancels the call.
Collected collect(AIService& service, const AIConfig& config,
                  std::function<bool(const AIStreamDelta&)> stopAfter = {}, QObject* guard = nullptr) {
    Collected out;
    // out is captured by reference, so the call must be over before collect returns. The delta is
    // stored before stopAfter is asked, so the one that stops the stream is in the result too.
    AIService::DeltaHandler onDelta = [&out, stopAfter](const AIStreamDelta& d) {
        out.deltas << d;
        return !stopAfter || stopAfter(d);
    };
    out.error = failureOf(service.streamChatWithReasoning(config, userMessage("q"), onDelta, guard));
    return out;
}
} // namespace

class TestAIStream : public QObject {
    Q_OBJECT
private slots:
    void eventLinesAcrossChunks() {
        // One of these four lines counts. The comment and the event line are skipped, and so is
        // the data line with no space after its colon, although its JSON is fine: its x is missing
        // from the expected deltas. The last line ends in CR LF and still decodes.
        const QByteArray head = ": ping\n"
                                "event: x\n"
                                "data:{\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"
                                "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"想\"}}]}\r\n";
        const QByteArray hello = "data: {\"choices\":[{\"delta\":{\"content\":\"你好\"}}]}\n";
        // Unusable payloads are passed over without an error. The padded [DONE] line ends the
        // stream, so the valid line behind it must not show up.
        const QByteArray tail = "data: {\"choices\":[]}\n"
                                "\n"
                                "data: not json\n"
                                "data: {\"choices\":[{\"delta\":{\"content\":5}}]}\n"
                                "   data: [DONE]   \n" +
                                deltaLine("after the end");
        const QByteArray all = head + hello + tail;
        const qsizetype helloAt = head.size();
        const qsizetype insideNi = helloAt + hello.indexOf("你") + 1; // after the first byte of 你
        LocalHttpServer server;
        QVERIFY(server.start());
        // Four chunks: the first ends three bytes into the hello line, the second inside a
        // three-byte character, and the last holds the five closing bytes of the body. Decoding
        // each chunk on its own would lose 你好. KeepOpen leaves it to the client to hang up after
        // [DONE].
        server.setResponse(
            LocalHttpServer::stream(cut(all, {helloAt + 3, insideNi, all.size() - 5}), Ending::KeepOpen));
        AIService service;
        const Collected got = collect(service, localConfig(server, "k"));
        QCOMPARE(got.error, QString());
        QCOMPARE(got.deltas, (QList<AIStreamDelta>{{"", "想"}, {"你好", ""}}));
        QVERIFY(QTest::qWaitFor([&] { return server.clientClosures() == 1; }, 3000)); // the rest is not read

        const auto& request = server.requests().front();
        QCOMPARE(request.headers.value("accept"), QByteArray("text/event-stream"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(
            request.body,
            QByteArray(
                R"({"model":"m","messages":[{"role":"user","content":"q"}],"temperature":0.7,"stream":true})"));

        // The content-only stream drops the reasoning.
        server.setResponse(LocalHttpServer::stream(cut(all, {insideNi}), Ending::KeepOpen));
        QStringList texts;
        waitForTask(service.streamChat(localConfig(server, "k"), userMessage("q"), [&](const QString& t) {
            texts << t;
            return true;
        }));
        // The listener is not called for the reasoning delta at all; a call with its empty content
        // would add a second entry here.
        QCOMPARE(texts, QStringList{"你好"});
    }

    // Qt Test calls this first, then runs payloads once per row. Where usable is false, the last
    // two columns are not compared.
    void payloads_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("reasoning");
        QTest::newRow("content") << QByteArray(R"({"choices":[{"delta":{"content":"x"}}]})") << true << "x"
                                 << "";
        QTest::newRow("escapes") << QByteArray("{\"choices\":[{\"delta\":{\"content\":\"a\\\"b\\u4f60\"}}]}")
                                 << true << "a\"b你"
                                 << "";
        QTest::newRow("reasoning, null content")
            << QByteArray(R"({"choices":[{"delta":{"content":null,"reasoning_content":"r"}}]})") << true << ""
            << "r";
        QTest::newRow("first choice only")
            << QByteArray(R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})") << true
            << "a"
            << "";
        QTest::newRow("choices elsewhere ignored")
            << QByteArray(
                   R"({"x":{"choices":[{"delta":{"content":"no"}}]},"choices":[{"delta":{"content":"yes"}}]})")
            << true << "yes"
            << "";
        QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << false << ""
                                       << "";
        QTest::newRow("null choices") << QByteArray(R"({"choices":null})") << false << ""
                                      << "";
        QTest::newRow("choices object")
            << QByteArray(R"({"choices":{"delta":{"content":"x"}}})") << false << ""
            << "";
        QTest::newRow("choice not an object") << QByteArray(R"({"choices":[5]})") << false << ""
                                              << "";
        QTest::newRow("null delta") << QByteArray(R"({"choices":[{"delta":null}]})") << false << ""
                                    << "";
        QTest::newRow("delta text") << QByteArray(R"({"choices":[{"delta":"x"}]})") << false << ""
                                    << "";
        QTest::newRow("content number")
            << QByteArray(R"({"choices":[{"delta":{"content":5}}]})") << false << ""
            << "";
        // A wrongly typed reasoning_content spoils the whole payload, even though the content x is
        // good. A null content, as in the row further up, merely counts as empty.
        QTest::newRow("reasoning object")
            << QByteArray(R"({"choices":[{"delta":{"content":"x","reasoning_content":{"a":1}}}]})") << false
            << ""
            << "";
        QTest::newRow("message, not delta")
            << QByteArray(R"({"choices":[{"message":{"content":"x"}}]})") << false << ""
            << "";
        QTest::newRow("list") << QByteArray("[1]") << false << ""
                              << "";
        QTest::newRow("not json") << QByteArray("not json") << false << ""
                                  << "";
        QTest::newRow("cut off") << QByteArray(R"({"choices":[{"delta":{"content":"x"}})") << false << ""
                                 << "";
    }
    void payloads() {
        QFETCH(QByteArray, payload);
        QFETCH(bool, usable);
        QFETCH(QString, content);
        QFETCH(QString, reasoning);
        const auto delta = SseDeltaDecoder::deltaOfPayload(payload);
        QCOMPARE(delta.has_value(), usable);
        if (delta) QCOMPARE(*delta, (AIStreamDelta{content, reasoning}));
    }

    // contents lists the texts that must arrive even if the call fails: deltas delivered before an
    // error stay delivered. ending travels as int and is cast back in bodyEnds.
    void bodyEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("ending");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<bool>("fails");
        QTest::newRow("no [DONE]: a normal end")
            << deltaLine("a") + deltaLine("b") << int(Ending::Finish) << QStringList{"a", "b"} << false;
        // chopped(1) removes the final line feed. b is then dropped without an error, because the
        // body ended before its line was complete.
        QTest::newRow("last line without a line feed")
            << deltaLine("a") + deltaLine("b").chopped(1) << int(Ending::Finish) << QStringList{"a"} << false;
        // Megabytes in one piece, then the end: decoded bit by bit, all of it before the stream ends.
        QByteArray big;
        QStringList bigContents;
        const QByteArray word(500, 'w');
        // The number in front makes each text different, so a lost, repeated or swapped line
        // changes the list. 2500 lines of roughly 549 bytes come to about 1.37 million bytes.
        for (int i = 0; i < 2500; ++i) {
            const QByteArray content = QByteArray::number(i) + word;
            big += deltaLine(content.constData());
            bigContents << QString::fromLatin1(content);
        }
        QTest::newRow("megabytes at once, no [DONE]") << big << int(Ending::Finish) << bigContents << false;
        QTest::newRow("megabytes at once, then [DONE]")
            << big + "data: [DONE]\n" + deltaLine("after") << int(Ending::KeepOpen) << bigContents << false;
        QTest::newRow("reset mid-body") << deltaLine("a") << int(Ending::Reset) << QStringList{"a"} << true;
        QTest::newRow("closed mid-body") << deltaLine("a") << int(Ending::Close) << QStringList{"a"} << true;
        // The bytes FF and FE cannot occur in UTF-8. They fail the call, whereas a readable line
        // that is not JSON is just skipped.
        QTest::newRow("invalid UTF-8") << deltaLine("a") + QByteArray("data: \xff\xfe\n")
                                       << int(Ending::KeepOpen) << QStringList{"a"} << true;
    }
    void bodyEnds() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, ending);
        QFETCH(QStringList, contents);
        QFETCH(bool, fails);
        LocalHttpServer server;
        QVERIFY(server.start());
        // The first line goes out alone and the rest 15 ms later, so a can be delivered before the
        // body breaks off or turns bad. This needs a line feed in each row: without one, indexOf
        // gives -1 and the first piece is empty.
        const qsizetype firstLine = bytes.indexOf('\n') + 1;
        LocalHttpServer::Response response = LocalHttpServer::stream(cut(bytes, {firstLine}), Ending(ending));
        // A chunked body cut short is not always reported by Qt 6.4; a declared length is.
        response.declaredLength = fails;
        server.setResponse(response);
        AIService service(shortTimeouts(5000));
        const Collected got = collect(service, localConfig(server, "k"));
        QStringList seen;
        for (const auto& d : got.deltas)
            seen << d.content;
        QCOMPARE(seen, contents);
        QCOMPARE(!got.error.isEmpty(), fails);
    }

    void listenerStops() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // b is due 200 ms after a, which leaves time to stop the stream in between. Both calls
        // below get this response.
        const QList<Chunk> chunks{{deltaLine("a")}, {deltaLine("b"), 200}};
        server.setResponse(LocalHttpServer::stream(chunks, Ending::KeepOpen));
        AIService service;
        const Collected got =
            collect(service, localConfig(server, "k"), [](const AIStreamDelta&) { return false; });
        QCOMPARE(got.error, QString());
        QCOMPARE(got.deltas.size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return server.clientClosures() == 1; }, 3000));

        // A guard that goes away cancels at once, even while nothing arrives.
        auto* guard = new QObject;
        // The timer fires after 50 ms, well before b is due, so the cancel has to come from the
        // guard and not from new data. deleteLater needs a running event loop, which the wait
        // inside collect must provide.
        QTimer::singleShot(50, guard, [guard] { guard->deleteLater(); });
        const Collected guarded = collect(service, localConfig(server, "k"), {}, guard);
        QCOMPARE(guarded.error, QString());
        QCOMPARE(guarded.deltas.size(), 1);
        // The count runs over the server's whole life: one closure from the stopped listener, one
        // from the guard.
        QVERIFY(QTest::qWaitFor([&] { return server.clientClosures() == 2; }, 3000));
    }

    // The time-out covers the wait for the headers only; a slow body is never cut.
    void slowBodyIsNotTimed() {
        LocalHttpServer server;
        QVERIFY(server.start());
        // The pause of 400 before b is four times the 100 given to shortTimeouts, and b must still
        // arrive.
        server.setResponse(
            LocalHttpServer::stream({{deltaLine("a")}, {deltaLine("b"), 400}, {"data: [DONE]\n", 10}}));
        AIService service(shortTimeouts(100));
        const Collected got = collect(service, localConfig(server, "k"));
        QCOMPARE(got.error, QString());
        QCOMPARE(got.deltas.size(), 2);
    }
};

// The test class with Q_OBJECT is defined in a source file, so the moc output has to be included
// below it; without that include the class has no meta-object code and does not link.
QTEST_GUILESS_MAIN(TestAIStream)
#include "tst_ai_stream.moc"
