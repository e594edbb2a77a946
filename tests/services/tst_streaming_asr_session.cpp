// The streaming speech client: how server frames become events, the endpoint address, the
// transcript accumulator, and whole runs against a recognition server on 127.0.0.1 (audio frames,
// end of stream, ready grace, errors, cancel, the connection probe, no key in the log).

#include "platform/async.h"
#include "platform/time_scale.h"
#include "services/streaming_asr_session.h"
#include "support/local_http_server.h"
#include "support/recognition_test_server.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

using namespace kv;
using kv::test::RecognitionTestServer;

namespace {

// The exact text frame that ends the audio. Tests compare it as a string, so even an added space
// in the adapter's output would fail them.
const QString kEof = QStringLiteral("{\"type\":\"eof\"}");

// Short names let a whole run be compared as one list of strings. The switch has no default, so a
// compiler can warn when a new event type is added without a name here.
QString typeName(StreamingAsrEventType type) {
    switch (type) {
    case StreamingAsrEventType::ready:
        return QStringLiteral("ready");
    case StreamingAsrEventType::partial:
        return QStringLiteral("partial");
    case StreamingAsrEventType::finalSegment:
        return QStringLiteral("final");
    case StreamingAsrEventType::error:
        return QStringLiteral("error");
    case StreamingAsrEventType::closed:
        return QStringLiteral("closed");
    }
    return {};
}

/// Every event a session emits, in order.
struct EventLog {
    // The session is the context object, so the connection ends with the session and not with the
    // log. The lambda points at this log, which therefore must not be copied or moved, nor be gone
    // while the session can still emit.
    explicit EventLog(StreamingAsrSession& session) {
        QObject::connect(&session, &StreamingAsrSession::events, &session,
                         [this](const StreamingAsrEvent& e) { events.append(e); });
    }
    QStringList kinds() const {
        QStringList out;
        for (const StreamingAsrEvent& e : events)
            out << typeName(e.type);
        return out;
    }
    QList<StreamingAsrEvent> events;
};

/// Collects every log line written while it lives.
class LogCollector {
public:
    // A Qt message handler is a plain function pointer, so the lambda can capture nothing and the
    // lines have to live in a static list. That list is shared by all instances and emptied here,
    // so use one collector at a time.
    LogCollector() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines.append(text); });
    }
    // Puts the earlier handler back; while the collector lives, messages go to its list and are
    // not passed on to that handler.
    ~LogCollector() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Listening without a port number lets the system choose a free one. The number is read while the
// probe is still open; the probe then closes on return, so a connection to the address is refused
// as long as nothing else takes the port.
QString closedPortAddress() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("ws://127.0.0.1:%1").arg(probe.serverPort());
}

// Runs the task to its end and turns the outcome into text that can be compared. The marker "<no
// failure>" is kept apart from an empty string, so an exception with an empty message is not
// mistaken for success. Exceptions of other types pass through to the caller.
QString failureText(QCoro::Task<> task) {
    try {
        waitForTask(std::move(task));
    } catch (const StreamingAsrException& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// Most tests here pair a session with a local server and share m_scale, which cuts the session's
// time limits to a quarter. Sessions are given a pointer to the scale, so a scale made inside a
// test must be declared before the session that uses it. Tests that need a wait to last, or to end
// quickly, bring their own scale.
class TestStreamingAsrSession : public QObject {
    Q_OBJECT

    TimeScale m_scale{0.25};

private slots:
    // ---- server frames ----

    void parseServerMessage_data() {
        // Optional members are written as plain values in the table: an empty string or -1 means
        // the event must have none. The test turns them back into empty optionals before
        // comparing.
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("kind"); // "" when ignored
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("segmentId"); // -1: none
        QTest::addColumn<double>("chunkMs");   // -1: none
        QTest::addColumn<QString>("error");

        // The type is matched without regard to case and "result" counts as a final. The text
        // keeps its spaces, because trimming is left to the accumulator, and the id "7" given as
        // text becomes the number 7.
        QTest::newRow("RESULT in capitals, untrimmed text, id as text")
            << "{\"type\":\"RESULT\",\"text\":\" hi \",\"segment_id\":\"7\"}"
            << "final"
            << " hi " << qint64(7) << -1.0 << "";
        QTest::newRow("final with integer id and chunk_ms")
            << "{\"type\":\"final\",\"text\":\"a\",\"segment_id\":3,\"chunk_ms\":40}"
            << "final"
            << "a" << qint64(3) << 40.0 << "";
        // An unusable id costs just the id. The final itself, with its text, must still come
        // through.
        QTest::newRow("segment id not a number")
            << "{\"type\":\"final\",\"text\":\"a\",\"segment_id\":\"abc\"}"
            << "final"
            << "a" << qint64(-1) << -1.0 << "";
        // A decimal id is dropped rather than cut to 2, which could collide with the real segment
        // 2.
        QTest::newRow("segment id a decimal") << "{\"type\":\"final\",\"text\":\"a\",\"segment_id\":2.5}"
                                              << "final"
                                              << "a" << qint64(-1) << -1.0 << "";
        QTest::newRow("partial keeps a real chunk_ms")
            << "{\"type\":\"partial\",\"text\":\"p\",\"chunk_ms\":120.5}"
            << "partial"
            << "p" << qint64(-1) << 120.5 << "";
        // Unlike segment_id, chunk_ms is not read from text: "120" gives no value, while the
        // number 120.5 in the row above is kept.
        QTest::newRow("chunk_ms as text is none")
            << "{\"type\":\"interim\",\"text\":\"p\",\"chunk_ms\":\"120\"}"
            << "partial"
            << "p" << qint64(-1) << -1.0 << "";
        QTest::newRow("interim without text") << "{\"type\":\"interim\"}"
                                              << "partial"
                                              << "" << qint64(-1) << -1.0 << "";
        // Spaces are trimmed both around the frame and inside the type, so " Ready " still counts
        // as the greeting.
        QTest::newRow("ready, blank and other case") << " {\"type\":\" Ready \"} "
                                                     << "ready"
                                                     << "" << qint64(-1) << -1.0 << "";
        // When there is no type, the is_final member decides, and just the JSON value true makes a
        // final. The string "true" and the number 1 both give a partial.
        QTest::newRow("is_final as text is a partial") << "{\"text\":\"x\",\"is_final\":\"true\"}"
                                                       << "partial"
                                                       << "x" << qint64(-1) << -1.0 << "";
        QTest::newRow("is_final 1 is a partial") << "{\"text\":\"x\",\"is_final\":1}"
                                                 << "partial"
                                                 << "x" << qint64(-1) << -1.0 << "";
        QTest::newRow("is_final true is a final") << "{\"text\":\"x\",\"is_final\":true,\"segment_id\":9}"
                                                  << "final"
                                                  << "x" << qint64(9) << -1.0 << "";
        // With neither a type nor is_final, text alone is not enough to make an event.
        QTest::newRow("text alone is ignored") << "{\"text\":\"x\"}"
                                               << ""
                                               << "" << qint64(-1) << -1.0 << "";
        QTest::newRow("error without text") << "{\"type\":\"error\"}"
                                            << "error"
                                            << "" << qint64(-1) << -1.0 << "流式语音服务返回错误";
        QTest::newRow("error with detail only") << "{\"type\":\"error\",\"detail\":\"d\"}"
                                                << "error"
                                                << "" << qint64(-1) << -1.0 << "d";
        // The members are tried in the order message, detail, error, and null is skipped, so "d"
        // is chosen although "e" is there as well.
        QTest::newRow("error: first non-null member")
            << "{\"type\":\"error\",\"message\":null,\"detail\":\"d\",\"error\":\"e\"}"
            << "error"
            << "" << qint64(-1) << -1.0 << "d";
        QTest::newRow("error member without type") << "{\"error\":\"e\"}"
                                                   << "error"
                                                   << "" << qint64(-1) << -1.0 << "e";
        // A null error counts as absent; otherwise a frame that merely lists an empty error field
        // would end up as a failure.
        QTest::newRow("null error without type") << "{\"error\":null}"
                                                 << ""
                                                 << "" << qint64(-1) << -1.0 << "";
        QTest::newRow("unknown type") << "{\"type\":\"hello\"}"
                                      << ""
                                      << "" << qint64(-1) << -1.0 << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "" << qint64(-1) << -1.0 << "";
        // Valid JSON that is not an object is ignored just like text that cannot be parsed.
        QTest::newRow("array") << "[]"
                               << ""
                               << "" << qint64(-1) << -1.0 << "";
        QTest::newRow("not JSON") << "nonsense"
                                  << ""
                                  << "" << qint64(-1) << -1.0 << "";
    }
    void parseServerMessage() {
        QFETCH(QString, frame);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(qint64, segmentId);
        QFETCH(double, chunkMs);
        QFETCH(QString, error);
        const std::optional<StreamingAsrEvent> e = PcmWsV1Adapter::instance().parseServerMessage(frame);
        if (kind.isEmpty()) {
            QVERIFY(!e);
            return;
        }
        // QVERIFY leaves the function when it fails, so the lines below dereference the event only
        // when there is one.
        QVERIFY(e);
        QCOMPARE(typeName(e->type), kind);
        QCOMPARE(e->text, text);
        QCOMPARE(e->segmentId, segmentId < 0 ? std::nullopt : std::optional<qint64>(segmentId));
        QCOMPARE(e->chunkMs, chunkMs < 0 ? std::nullopt : std::optional<double>(chunkMs));
        QCOMPARE(e->errorMessage, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QVERIFY(e->raw && e->raw->is_object());
        // Parses the frame again and compares the dumps, so spacing in the frame does not matter
        // but the members do: raw must hold what the server sent, for example the type still
        // written " Ready ".
        QCOMPARE(e->raw->dump(), Json::parse(frame.trimmed().toStdString()).dump());
    }

    void adapterBasics() {
        QCOMPARE(PcmWsV1Adapter::instance().encodeEndOfStream(), kEof);
        // Compares addresses, so resolve has to return the shared instance and not another adapter
        // of the same kind. The cast gives both sides the same pointer type, which QCOMPARE
        // requires. An unknown name such as "other" falls back to this adapter instead of failing.
        QCOMPARE(&StreamingAsrProtocolRegistry::resolve(QStringLiteral(" PCM_WS_V1 ")),
                 static_cast<const StreamingAsrAdapter*>(&PcmWsV1Adapter::instance()));
        QCOMPARE(&StreamingAsrProtocolRegistry::resolve(QStringLiteral("other")),
                 static_cast<const StreamingAsrAdapter*>(&PcmWsV1Adapter::instance()));
    }

    // ---- endpoint ----

    void endpoint_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // "" when the address is refused
        QTest::newRow("key trimmed") << "  k  "
                                     << "wss://h/ws/asr/stream"
                                     << "wss://h/ws/asr/stream?token=k";
        // Without a key the address is left as it is, with no empty token parameter added; a key
        // of blanks counts as no key.
        QTest::newRow("no key") << ""
                                << "wss://h/ws/asr/stream?a=1"
                                << "wss://h/ws/asr/stream?a=1";
        QTest::newRow("blank key") << "   "
                                   << "wss://h/ws/asr/stream"
                                   << "wss://h/ws/asr/stream";
        QTest::newRow("other query kept") << "abc"
                                          << "wss://h/ws/asr/stream?a=1"
                                          << "wss://h/ws/asr/stream?a=1&token=abc";
        // A token already in the address wins over the key passed in, so "abc" is not added and x
        // is not replaced.
        QTest::newRow("own token kept") << "abc"
                                        << "wss://h/s?token=x"
                                        << "wss://h/s?token=x";
        // The key is escaped so that its own & and = cannot start a new parameter: "a&b=c" becomes
        // a%26b%3Dc.
        QTest::newRow("key escaped") << "a&b=c"
                                     << "wss://h/s"
                                     << "wss://h/s?token=a%26b%3Dc";
        // An address without a scheme gets wss and the default path /ws/asr/stream, while port
        // 9000 is kept.
        QTest::newRow("host and port") << ""
                                       << "h:9000"
                                       << "wss://h:9000/ws/asr/stream";
        // The scheme maps http to ws and https to wss. A path that was given, here /p, stays; the
        // next row shows that a missing one is filled in.
        QTest::newRow("http with a path") << ""
                                          << "http://h/p"
                                          << "ws://h/p";
        QTest::newRow("https") << ""
                               << "https://h"
                               << "wss://h/ws/asr/stream";
        QTest::newRow("ftp") << "k"
                             << "ftp://h"
                             << "";
        QTest::newRow("empty") << "k"
                               << ""
                               << "";
    }
    void endpoint() {
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        if (!expected.isEmpty()) {
            QCOMPARE(PcmWsV1Adapter::instance().buildEndpointUri(key, url), expected);
            return;
        }
        // The adapter throws for a refused address. A session given the same input must report one
        // fixed text to the person and end up closed, although no connection was opened.
        QVERIFY_THROWS_EXCEPTION(StreamingAsrException,
                                 PcmWsV1Adapter::instance().buildEndpointUri(key, url));
        StreamingAsrSession session(&m_scale);
        QCOMPARE(failureText(session.connect(key, url)),
                 QStringLiteral("实时流式语音地址格式无效，请输入有效的 wss:// 或 https:// 地址"));
        QVERIFY(session.isClosed());
    }

    void redactToken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("only parameter") << "wss://h/s?token=abc"
                                        << "wss://h/s?token=***";
        // The value ends at the next &, so b=2 and the words around the address survive. The
        // function can thus be applied to a whole log line and not just to a bare address.
        QTest::newRow("among others") << "x ws://h/s?a=1&token=k%20y&b=2 y"
                                      << "x ws://h/s?a=1&token=***&b=2 y";
        // A parameter whose name merely starts with "token" is left alone.
        QTest::newRow("no token") << "wss://h/s?tokens=1"
                                  << "wss://h/s?tokens=1";
    }
    void redactToken() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StreamingAsrSession::redactToken(text), expected);
    }

    // ---- accumulator ----

    void accumulator_data() {
        // Events: "F:text" a final, "F7:text" a final with segment id 7, "P:text" a partial.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("combined");
        // Pieces are joined with a space between Latin words or digits. The following rows show
        // where none is added: next to Chinese text, and after a full stop.
        QTest::newRow("english words") << QStringList{"F:hello", "F:world"} << "hello world";
        QTest::newRow("chinese then english") << QStringList{"F:你好", "F:world"} << "你好world";
        QTest::newRow("digits") << QStringList{"F:3", "F:4"} << "3 4";
        QTest::newRow("full stop") << QStringList{"F:end.", "F:Next"} << "end.Next";
        QTest::newRow("finals trimmed") << QStringList{"F7: hi "} << "hi";
        // The second final with id 7 is dropped rather than replacing the first, so a segment the
        // server repeats does not appear twice.
        QTest::newRow("one id stored once") << QStringList{"F7:a", "F7:b"} << "a";
        // Without an id equal text is not taken for a repeat: someone may really have said it
        // twice.
        QTest::newRow("no id, equal text twice") << QStringList{"F:a", "F:a"} << "a a";
        // The current partial is shown after the finals and trimmed, so "one" and " two " give
        // "one two".
        QTest::newRow("partial after finals") << QStringList{"F:one", "P: two "} << "one two";
        QTest::newRow("later partial replaces") << QStringList{"P:a", "P:ab"} << "ab";
        // An empty final adds no text but still ends the segment, so the pending "y" disappears
        // and "x" is left.
        QTest::newRow("empty final clears the partial") << QStringList{"F:x", "P:y", "F:"} << "x";
        // The id of an empty final must not count as used, or the real text that follows under id
        // 7 would be dropped as a repeat.
        QTest::newRow("empty final records no id") << QStringList{"F7:", "F7:z"} << "z";
        QTest::newRow("nothing") << QStringList{} << "";
    }
    void accumulator() {
        QFETCH(QStringList, events);
        QFETCH(QString, combined);
        StreamingAsrTranscriptAccumulator acc;
        // Puts in a partial and resets before each row, so leftovers from before the reset would
        // show up as "stale", most plainly in the row with no events.
        acc.applyEvent(StreamingAsrEvent::partial(QStringLiteral("stale"), {}, nullptr));
        acc.reset();
        for (const QString& line : events) {
            // Splits at the first colon, so the text itself may contain more. For "F7: hi " the
            // head is "F7", the id is 7 and the text is " hi " with its spaces.
            const int colon = line.indexOf(u':');
            const QString head = line.left(colon);
            const QString text = line.mid(colon + 1);
            if (head.startsWith(u'P')) {
                acc.applyEvent(StreamingAsrEvent::partial(text, {}, nullptr));
            } else {
                const QString id = head.mid(1);
                acc.applyEvent(StreamingAsrEvent::finalSegment(
                    text, {}, nullptr, id.isEmpty() ? std::nullopt : std::optional<qint64>(id.toLongLong())));
            }
        }
        // Error and closed events must leave the transcript alone. In the row "later partial
        // replaces", for example, the unfinished "ab" has to survive both.
        acc.applyEvent(StreamingAsrEvent::error(QStringLiteral("ignored")));
        acc.applyEvent(StreamingAsrEvent::closed());
        QCOMPARE(acc.combinedText(), combined);
    }

    // ---- runs against the server ----

    void audioGoesOutUnchangedAndEofEndsTheStream() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setRequiredToken(QStringLiteral("k"));
        // The first chunk alone holds 4 bytes, so the threshold of 3 is passed while audio is
        // still being sent and the partial comes before the final.
        server.replyAfterBytes(3, QStringLiteral("{\"type\":\"partial\",\"text\":\"hel\"}"));
        server.replyOnEof(QStringLiteral("{\"type\":\"final\",\"text\":\"hello\",\"segment_id\":1}"));
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        waitForTask(session.connect(QStringLiteral("  k  "), server.address()));
        QVERIFY(session.readyReceived());
        QVERIFY(session.isConnected());
        // Lengths are given explicitly because two of the chunks contain zero bytes, at which a
        // plain C string would end. The bytes 0xff and 0x7f would also show up any treatment of
        // the audio as text.
        const QList<QByteArray> chunks{QByteArray("\x01\x00\xff\x7f", 4), QByteArray(3200, '\x02'),
                                       QByteArray("\0\0", 2)};
        session.sendAudioChunk(QByteArray()); // empty chunks are not sent
        for (const QByteArray& chunk : chunks)
            session.sendAudioChunk(chunk);
        // Sends the end-of-stream frame, waits for the server's final and then closes. Without
        // waiting, the last words, which the server sends after the end frame, would be lost.
        waitForTask(session.finish());
        QVERIFY(session.isClosed());
        // Compares frame by frame, so chunks may be neither merged nor split, and the empty chunk
        // sent first must have left no frame.
        QCOMPARE(server.binaryFrames(), chunks);
        QCOMPARE(server.textFrames(), QStringList{kEof});
        // A close that the session starts itself gives no closed event, so the list ends with the
        // final.
        QCOMPARE(log.kinds(), (QStringList{"ready", "partial", "final"}));
        StreamingAsrTranscriptAccumulator acc;
        for (const StreamingAsrEvent& e : log.events)
            acc.applyEvent(e);
        QCOMPARE(acc.combinedText(), QStringLiteral("hello"));
        QVERIFY(QTest::qWaitFor([&] { return server.clientGone(); }));
    }

    /// The grace is scaled by `scale`: far longer than the server's delay where the greeting must
    /// win, far shorter where the grace must.
    void readyWaits_data() {
        // The server mode travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("readyAfterMs");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("ready");
        QTest::newRow("ready at once") << int(RecognitionTestServer::Ready::Immediately) << 0 << 0.25 << true;
        QTest::newRow("ready after a delay") << int(RecognitionTestServer::Ready::Delayed) << 100 << 20.0 << true;
        QTest::newRow("never ready: grace") << int(RecognitionTestServer::Ready::Never) << 0 << 0.05 << false;
        // The greeting comes after 3000 ms of real time, since the scale applies to the session
        // and not to the server, while the grace is cut to a twentieth.
        QTest::newRow("ready after the grace")
            << int(RecognitionTestServer::Ready::Delayed) << 3000 << 0.05 << false;
    }
    void readyWaits() {
        QFETCH(int, mode);
        QFETCH(int, readyAfterMs);
        QFETCH(double, scale);
        QFETCH(bool, ready);
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready(mode), readyAfterMs);
        TimeScale time(scale);
        StreamingAsrSession session(&time);
        waitForTask(session.connect({}, server.address()));
        // Running out of grace is not a failure: connect returns normally with an open, usable
        // connection, and only readyReceived tells the two cases apart.
        QCOMPARE(session.readyReceived(), ready);
        QVERIFY(session.isConnected());
        QVERIFY(!session.isClosed());
        waitForTask(session.cancel());
    }

    /// Connected but not greeted, the connection keeps waiting (here on a long grace).
    void connectWaitsForTheGreeting() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready::Never);
        TimeScale slow(100.0);
        StreamingAsrSession session(&slow);
        // The task starts running at once and is kept in a variable, so the test can look at the
        // session while connect is still pending.
        QCoro::Task<> connecting = session.connect({}, server.address());
        QVERIFY(QTest::qWaitFor([&] { return session.isConnected(); }));
        QVERIFY(!connecting.isReady());
        // Cancelling must release the pending connect. It is then awaited to its end, which shows
        // that it returns without an exception and leaves no coroutine running when the session
        // goes away.
        waitForTask(session.cancel());
        waitForTask(std::move(connecting));
        QVERIFY(!session.readyReceived());
    }

    void errorBeforeReadyFailsConnect_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("message");
        QTest::newRow("server text") << "{\"type\":\"error\",\"message\":\"bad token\"}"
                                     << "bad token";
        // An empty message is not treated like a missing one: connect puts its own text about
        // authentication or start-up in its place, whereas a frame with no message at all gets the
        // parser's default, as in the probe's rows.
        QTest::newRow("no text") << "{\"type\":\"error\",\"message\":\"\"}"
                                 << "流式语音服务认证或初始化失败";
        QTest::newRow("error without type") << "{\"error\":\"quota\"}"
                                            << "quota";
    }
    void errorBeforeReadyFailsConnect() {
        QFETCH(QString, frame);
        QFETCH(QString, message);
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready::ErrorInstead);
        server.setErrorFrame(frame);
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        QCOMPARE(failureText(session.connect({}, server.address())), message);
        QVERIFY(session.isClosed());
        QVERIFY(!session.isConnected());
        // The error is both thrown by connect and emitted as an event, and no closed event follows
        // it.
        QCOMPARE(log.kinds(), QStringList{"error"});
        QVERIFY(QTest::qWaitFor([&] { return server.clientGone(); }));
    }

    /// The server refuses or hangs up in the same breath as the handshake: its greeting, its error
    /// and its close may all be read before `connect` runs again. Whatever that order, the server's
    /// own message is the failure, and a bare close ends the connection without one. Each case
    /// runs many times, since a wrong order shows only in some runs.
    void refusalBeforeReadyIsReportedEveryTime_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("message"); // "" when connect returns normally
        QTest::newRow("bad token, then close") << int(RecognitionTestServer::Ready::ErrorThenClose)
                                               << "{\"type\":\"error\",\"message\":\"bad token\"}"
                                               << "bad token";
        QTest::newRow("quota exceeded, then close")
            << int(RecognitionTestServer::Ready::ErrorThenClose) << "{\"error\":\"quota exceeded\"}"
            << "quota exceeded";
        QTest::newRow("close before ready") << int(RecognitionTestServer::Ready::CloseInstead) << ""
                                            << "";
    }
    void refusalBeforeReadyIsReportedEveryTime() {
        QFETCH(int, mode);
        QFETCH(QString, frame);
        QFETCH(QString, message);
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready(mode));
        if (!frame.isEmpty()) server.setErrorFrame(frame);
        // Each round uses a new session, since a closed one refuses to connect again, but the same
        // server.
        for (int run = 0; run < 20; ++run) {
            const QByteArray where = "run " + QByteArray::number(run);
            StreamingAsrSession session(&m_scale);
            EventLog log(session);
            QCOMPARE(failureText(session.connect({}, server.address())),
                     message.isEmpty() ? QStringLiteral("<no failure>") : message);
            if (!message.isEmpty()) {
                // Only the first event and the number of errors are checked: the error must lead
                // and appear once, however the server's close falls in with it.
                QVERIFY2(session.isClosed(), where);
                QVERIFY2(!log.events.isEmpty(), where);
                QCOMPARE(log.kinds().first(), QStringLiteral("error"));
                QCOMPARE(log.events.first().errorMessage, std::optional<QString>(message));
                QCOMPARE(log.kinds().count("error"), 1);
            } else {
                // After a bare close connect returns normally, and the session is not marked
                // closed, because neither finish nor cancel was called. The loss of the connection
                // may be noticed a little later, hence the two waits that follow.
                QVERIFY2(!session.isClosed(), where);
                QVERIFY2(!session.readyReceived(), where);
                QVERIFY2(QTest::qWaitFor([&] { return !session.isConnected(); }), where);
                QVERIFY2(QTest::qWaitFor([&] { return !log.events.isEmpty(); }), where);
                QCOMPARE(log.kinds(), QStringList{"closed"});
                // The server has gone, but the session still counts as open until it is cancelled.
                waitForTask(session.cancel());
            }

            // The settings dialog's probe reports the same.
            const StreamingAsrTestResult probe =
                waitForTask(StreamingAsrSession::testConnection(server.address(), {}, &m_scale));
            if (!message.isEmpty()) {
                QCOMPARE(probe.message, QStringLiteral("流式语音连接失败: ") + message);
                QVERIFY2(!probe.success, where);
            } else {
                // The handshake itself worked, so the probe reports success, but with the wording
                // for an open channel rather than the one for a received greeting.
                QVERIFY2(probe.success, qPrintable(probe.message));
                QVERIFY2(probe.message.startsWith(QStringLiteral("连接成功！WebSocket 通道已就绪 (")),
                         qPrintable(probe.message));
            }
        }
        // Twenty rounds with one session and one probe each make 40 connections; a higher number
        // would mean that something had retried by itself.
        QCOMPARE(server.connectionCount(), 40);
    }

    void connectionFailures() {
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        // The reason comes from the socket and may differ between systems, so the test asks only
        // that there is one.
        const QString error = failureText(session.connect(QStringLiteral("k"), closedPortAddress()));
        QVERIFY(!error.isEmpty() && error != u"<no failure>");
        QVERIFY(session.isClosed());
        QVERIFY(log.kinds().isEmpty()); // a failed handshake is no event of a run
    }

    void afterReadyTheSessionGoesOn() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        waitForTask(session.connect({}, server.address()));
        // Frames to ignore, then two that count, then an error after ready.
        server.sendText(QString());
        server.sendText(QStringLiteral("[]"));
        server.sendText(QStringLiteral("nonsense"));
        // These four bytes are not valid UTF-8, so the frame has to be dropped without an event.
        // The length is explicit because the bytes are not meant as text.
        server.sendBinary(QByteArray("\xff\xfe{\x80", 4));
        // A binary frame that holds readable JSON is handled like a text frame, including its
        // Chinese characters.
        server.sendBinary(QStringLiteral("{\"type\":\"partial\",\"text\":\"二进制\"}").toUtf8());
        server.sendText(QStringLiteral("{\"type\":\"error\",\"message\":\"slow down\"}"));
        // Frames are handled in order, so once the third event is there, the four frames to ignore
        // have been passed over as well.
        QVERIFY(QTest::qWaitFor([&] { return log.events.size() == 3; }));
        QCOMPARE(log.kinds(), (QStringList{"ready", "partial", "error"}));
        QCOMPARE(log.events[1].text, QStringLiteral("二进制"));
        QCOMPARE(log.events[2].errorMessage, std::optional<QString>(QStringLiteral("slow down")));
        // Before the greeting an error ends the session; after it the error is just an event and
        // the connection stays open.
        QVERIFY(session.isConnected());
        // The server ends the connection: a closed event, no audio accepted, not closed.
        server.closeClient();
        QVERIFY(QTest::qWaitFor([&] { return log.kinds().endsWith("closed"); }));
        QVERIFY(!session.isConnected());
        // isClosed reports what this side did, not the state of the connection, so it stays false
        // until finish or cancel runs.
        QVERIFY(!session.isClosed());
        session.sendAudioChunk(QByteArray("ab"));
        waitForTask(session.finish()); // nothing to send: closes at once
        QVERIFY(session.isClosed());
        // Leaves time for a stray frame to arrive before checking that the chunk "ab" was
        // discarded.
        QTest::qWait(20);
        QVERIFY(server.binaryFrames().isEmpty());
    }

    // How the connection ended decides whether speech may have been cut off: the server's close
    // frame with 1000 or 1001 is an orderly end; an error code, or a connection that breaks
    // without a close frame (whose close code still reads 1000), is a drop.
    void theEndOfTheConnectionTellsADrop_data() {
        QTest::addColumn<int>("code"); // 0: no close frame, the connection is cut
        QTest::addColumn<bool>("dropped");
        QTest::newRow("close 1000") << 1000 << false;
        QTest::newRow("close 1001") << 1001 << false;
        QTest::newRow("close 1011") << 1011 << true;
        QTest::newRow("no close frame") << 0 << true;
    }
    void theEndOfTheConnectionTellsADrop() {
        QFETCH(int, code);
        QFETCH(bool, dropped);
        RecognitionTestServer server;
        QVERIFY(server.start());
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        waitForTask(session.connect({}, server.address()));
        // A partial without its final is what a cut connection would lose, and waiting for it
        // makes sure that the close comes in the middle of speech.
        server.sendText(QStringLiteral("{\"type\":\"partial\",\"text\":\"明天下午\"}"));
        QVERIFY(QTest::qWaitFor([&] { return log.kinds().endsWith("partial"); }));
        // Zero stands for cutting the connection without a close frame; any other value is sent as
        // the close code.
        if (code)
            server.closeClient(QWebSocketProtocol::CloseCode(code));
        else
            server.abortClient();
        QVERIFY(QTest::qWaitFor([&] { return log.kinds().endsWith("closed"); }));
        QCOMPARE(log.events.last().dropped, dropped);
        // However the connection ends, one closed event is emitted and it comes last.
        QCOMPARE(log.kinds().count("closed"), 1);
    }

    void finishWithoutFinalWaitsItsLimit() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready::Immediately);
        // On a long limit: the end of the audio is out, and the session still waits for a final.
        TimeScale slow(100.0);
        StreamingAsrSession waiting(&slow);
        waitForTask(waiting.connect({}, server.address()));
        // finish is started but not awaited, so the test can see that the end frame has gone out
        // while the session still holds on for a final.
        QCoro::Task<> finishing = waiting.finish();
        QVERIFY(QTest::qWaitFor([&] { return server.textFrames() == QStringList{kEof}; }));
        QVERIFY(!finishing.isReady());
        QVERIFY(!waiting.isClosed());
        // Cancelling ends the long wait, and finish is then awaited so that it has returned before
        // the session is destroyed.
        waitForTask(waiting.cancel());
        waitForTask(std::move(finishing));
        // On the test's scale the limit ends the wait by itself and closes the session.
        StreamingAsrSession session(&m_scale);
        waitForTask(session.connect({}, server.address()));
        waitForTask(session.finish());
        QVERIFY(session.isClosed());
        // The server keeps its text frames across connections, so the count is 2: one end frame
        // from each session.
        QVERIFY(QTest::qWaitFor([&] { return server.textFrames().count(kEof) == 2; }));
    }

    void eofThenServerCloseEndsTheWait() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        // The server answers the end frame by closing, without a final. finish must accept that as
        // an end and return normally, leaving the session closed.
        server.setCloseAfterEof(true);
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        waitForTask(session.connect({}, server.address()));
        waitForTask(session.finish());
        QVERIFY(session.isClosed());
    }

    void cancelDuringTheHandshake() {
        // A server that accepts the connection but never answers the upgrade request.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> accepted;
        // Takes each connection and keeps it without replying, so the TCP connection stands while
        // the upgrade stays unanswered. The sockets belong to the server and are deleted with it.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection())
                accepted << s;
        });
        TimeScale fast(0.05); // handshake limit 400 ms
        // Held by pointer so that the session can be destroyed before the test ends and its
        // aftermath observed.
        auto session = std::make_unique<StreamingAsrSession>(&fast);
        EventLog log(*session);
        bool returned = false;
        QString failure;
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await session->connect({}, QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()));
            } catch (const StreamingAsrException& e) {
                failure = e.message();
            }
            returned = true;
        }();
        // Waits until the server has the connection, so that the cancel falls inside the handshake
        // and not before it.
        QVERIFY(QTest::qWaitFor([&] { return !accepted.isEmpty(); }));
        waitForTask(session->cancel());
        QVERIFY(session->isClosed());
        QVERIFY(QTest::qWaitFor([&] { return returned; }, 3000));
        QCOMPARE(failure, QString()); // cancelled meanwhile: returns normally
        // The session never got past the handshake, so it has no event to report, not even closed.
        QVERIFY(log.events.isEmpty());
        session.reset();
        // Runs the event loop once more after the session is gone, so that a timer or socket
        // callback still pending would act now and not unnoticed in a later test.
        QTest::qWait(20);
    }

    void cancelEndsEverything() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        // This reply would come if an end frame reached the server. After the cancel finish must
        // send none, so the "late" final stays away.
        server.replyOnEof(QStringLiteral("{\"type\":\"final\",\"text\":\"late\"}"));
        StreamingAsrSession session(&m_scale);
        EventLog log(session);
        waitForTask(session.connect({}, server.address()));
        waitForTask(session.cancel());
        waitForTask(session.cancel()); // again: nothing
        QVERIFY(session.isClosed());
        QVERIFY(!session.isConnected());
        // On a cancelled session sending and finishing do nothing and do not throw, so a caller
        // need not check the state first.
        session.sendAudioChunk(QByteArray("abc"));
        waitForTask(session.finish());
        // Offers a frame after the cancel; the event list below must not contain it, even if it is
        // already on its way.
        server.sendText(QStringLiteral("{\"type\":\"partial\",\"text\":\"late\"}"));
        QVERIFY(QTest::qWaitFor([&] { return server.clientGone(); }));
        QTest::qWait(20);
        QCOMPARE(log.kinds(), QStringList{"ready"}); // no closed event, nothing late
        QVERIFY(server.binaryFrames().isEmpty());
        QVERIFY(server.textFrames().isEmpty());
        QCOMPARE(failureText(session.connect({}, server.address())),
                 QStringLiteral("StreamingAsrSession 已经关闭，无法重复连接"));
        // The refused second connect must not reach the network, so the server still counts one
        // connection.
        QCOMPARE(server.connectionCount(), 1);
    }

    // ---- the probe ----

    void probe_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("errorFrame");
        QTest::addColumn<bool>("success");
        // The success text ends in a measured time, so the table holds it up to the opening
        // parenthesis. Failure texts carry no time and are compared whole.
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ready") << int(RecognitionTestServer::Ready::Immediately) << "" << true
                               << "连接成功！已收到 ready 握手 (";
        // The leading "Exception: " is removed from the server's text before it is shown.
        QTest::newRow("server error") << int(RecognitionTestServer::Ready::ErrorInstead)
                                      << "{\"type\":\"error\",\"message\":\"Exception: bad token\"}" << false
                                      << "流式语音连接失败: bad token";
        QTest::newRow("error without text")
            << int(RecognitionTestServer::Ready::ErrorInstead) << "{\"type\":\"error\"}" << false
            << "流式语音连接失败: 流式语音服务返回错误";
    }
    void probe() {
        QFETCH(int, mode);
        QFETCH(QString, errorFrame);
        QFETCH(bool, success);
        QFETCH(QString, prefix);
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready(mode));
        if (!errorFrame.isEmpty()) server.setErrorFrame(errorFrame);
        const auto result = waitForTask(StreamingAsrSession::testConnection(server.address()));
        QCOMPARE(result.success, success);
        QVERIFY2(result.message.startsWith(prefix), qPrintable(result.message));
        if (success) {
            // The time in the text and the latencyMs field must agree: with a latency of 12 the
            // message ends in "12ms)".
            QVERIFY(result.message.endsWith(QString::number(result.latencyMs) + "ms)"));
            QCOMPARE(QString::fromStdString(result.toMap()["normalizedUrl"].get<std::string>()),
                     server.address());
        } else {
            QCOMPARE(result.message, prefix);
            // The normalised address is offered just on success, so a caller has to check for it
            // before reading it.
            QVERIFY(!result.toMap().contains("normalizedUrl"));
        }
    }

    void probeOfASilentServerWaitsItsGrace() {
        RecognitionTestServer server;
        QVERIFY(server.start());
        server.setReady(RecognitionTestServer::Ready::Never);
        // No scale is passed, so the real grace runs and can be compared with the constant.
        const auto result =
            waitForTask(StreamingAsrSession::testConnection(server.address(), QStringLiteral(" k y ")));
        QVERIFY(result.success);
        QVERIFY2(result.message.startsWith(QStringLiteral("连接成功！WebSocket 通道已就绪 (")),
                 qPrintable(result.message));
        // Allows 10 ms, because a timer may fire slightly before the time that the clock measures.
        QVERIFY(result.latencyMs >= StreamingAsrSession::kReadyGraceMs - 10);
        // The key loses its outer spaces but keeps the inner one, which is escaped in the address
        // and so has to be decoded before comparing.
        QCOMPARE(QUrlQuery(server.lastRequestUrl()).queryItemValue("token", QUrl::FullyDecoded),
                 QStringLiteral("k y"));
    }

    void probeFailures() {
        const auto closed =
            waitForTask(StreamingAsrSession::testConnection(closedPortAddress(), {}, &m_scale));
        QVERIFY(!closed.success);
        QVERIFY2(closed.message.startsWith(QStringLiteral("流式语音连接失败: ")), qPrintable(closed.message));
        // The prefix alone would tell the person nothing, so some reason has to follow it.
        QVERIFY(closed.message.size() > QStringLiteral("流式语音连接失败: ").size());

        for (const QString& url : {QString(), QStringLiteral("   "), QStringLiteral("ftp://host/x")}) {
            const auto result = waitForTask(StreamingAsrSession::testConnection(url));
            // Compares the whole dump as text, so the members have to stay in the order success,
            // latencyMs, message. An unusable address gives a latency of 0.
            QCOMPARE(QString::fromStdString(result.toMap().dump()),
                     QStringLiteral("{\"success\":false,\"latencyMs\":0,\"message\":"
                                    "\"请先填写有效的实时流式语音地址（如 wss://... 或 https://...）\"}"));
        }
    }

    // A server that answers the upgrade with an HTTP status instead of the protocol switch: the
    // person is told what the status means in their language, never the socket's own text.
    void aRefusedUpgradeIsToldInThePersonsWords_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("reason");
        // Both 401 and 403 point to the key and differ in the number shown; 404 points to the
        // address instead.
        QTest::newRow("401 zh") << 401 << true << "语音识别服务没有接受 API 密钥（HTTP 401），请在设置中检查密钥";
        QTest::newRow("401 en") << 401 << false
                                << "the speech recognition service did not accept the API key (HTTP 401); "
                                   "check the key in Settings";
        QTest::newRow("403 en") << 403 << false
                                << "the speech recognition service did not accept the API key (HTTP 403); "
                                   "check the key in Settings";
        QTest::newRow("404 zh") << 404 << true << "这个地址上没有语音识别服务（HTTP 404），请检查地址";
        QTest::newRow("404 en") << 404 << false
                                << "there is no speech recognition service at this address (HTTP 404); "
                                   "check the address";
        // A status without advice of its own gets a general text that still names the number.
        QTest::newRow("502 zh") << 502 << true << "语音识别服务拒绝了连接（HTTP 502）";
    }
    void aRefusedUpgradeIsToldInThePersonsWords() {
        QFETCH(int, status);
        QFETCH(bool, zh);
        QFETCH(QString, reason);
        test::LocalHttpServer server;
        QVERIFY(server.start());
        test::LocalHttpServer::Response refusal;
        refusal.status = status;
        refusal.body = "{\"detail\":\"no\"}";
        server.setResponse(refusal);
        const QString url = "ws://127.0.0.1:" + QString::number(server.port()) + "/ws/asr/stream";

        StreamingAsrSession session(&m_scale, StreamingAsrProtocolRegistry::resolve("pcm_ws_v1"));
        // The starting values double as a check: if connect threw nothing, told would stay 0 and
        // the comparison with the status would fail.
        StreamingAsrFailure failure = StreamingAsrFailure::other;
        int told = 0;
        QString message;
        try {
            waitForTask(session.connect(QStringLiteral("k"), url));
        } catch (const StreamingAsrException& e) {
            failure = e.failure();
            told = e.httpStatus();
            message = e.message();
        }
        QCOMPARE(told, status);
        // The exception carries the kind of failure and the HTTP status, and the wording is chosen
        // afterwards from these and the language, so the session itself need not know which
        // language is in use.
        QCOMPARE(streamingAsrFailureText(AppStrings(zh), failure, told, message), reason);

        const auto probe = waitForTask(StreamingAsrSession::testConnection(url, {}, &m_scale, AppStrings(zh)));
        QVERIFY(!probe.success);
        // The probe must use the same reason as a real session, placed behind its own prefix, so
        // both places tell the person the same thing.
        QCOMPARE(probe.message, QStringLiteral("流式语音连接失败: ") + reason);
        QVERIFY(!probe.message.contains(QLatin1String("QWebSocket")));
    }

    void keyNeverLogged() {
        const QString key = QStringLiteral("sekrit-key-42");
        LogCollector logs;
        RecognitionTestServer server;
        QVERIFY(server.start());
        // The server expects another token, so each attempt that reaches it is rejected, and
        // failure paths are where an address or a server text is likely to be logged.
        server.setRequiredToken(QStringLiteral("other"));
        server.setErrorFrame(QStringLiteral("{\"type\":\"error\",\"message\":\"rejected\"}"));
        const auto rejected =
            waitForTask(StreamingAsrSession::testConnection(server.address(), key, &m_scale));
        QVERIFY(!rejected.success);
        const auto refused =
            waitForTask(StreamingAsrSession::testConnection(closedPortAddress(), key, &m_scale));
        QVERIFY(!refused.success);
        // Here the key arrives inside the address and the key argument is empty, so hiding the
        // argument alone would not be enough.
        const auto accepted = waitForTask(
            StreamingAsrSession::testConnection(server.address() + "?token=" + key, QString(), &m_scale));
        QVERIFY(!accepted.success);
        // Without this check the loop below would pass on an empty log and prove nothing.
        QVERIFY(!logs.lines().isEmpty()); // the refused connection was logged
        for (const QString& line : logs.lines())
            QVERIFY2(!line.contains(key), qPrintable(line));
        // The texts shown to the person must not contain the key either, whether the server
        // rejected it or the port was closed.
        for (const QString& message : {rejected.message, refused.message, accepted.message})
            QVERIFY2(!message.contains(key), qPrintable(message));
    }
};

// The application object made here provides the event loop on which sockets, timers and the
// awaited tasks run, with no display needed.
QTEST_GUILESS_MAIN(TestStreamingAsrSession)
#include "tst_streaming_asr_session.moc"
