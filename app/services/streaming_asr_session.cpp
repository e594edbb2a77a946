/*
 * Runs one streaming speech recognition session over a WebSocket and turns the server's messages
 * into typed events. connect opens the socket and waits first for the handshake, then for a short
 * grace period; audio goes out through sendAudioChunk; finish signals the end of the audio, waits
 * for a last result and closes. The socket's handlers and these coroutines meet in shared Signal
 * objects and in the flags m_opened, m_connected and m_closed. cancel closes a session for good,
 * so a new connection needs a new session. The probe runs the connect path once and reports the
 * outcome, and the accumulator joins final and partial texts into one transcript.
 */
#include "services/streaming_asr_session.h"

#include "core/app_strings.h"
#include "models/json_parse.h"
#include "platform/time_scale.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

namespace kv {

namespace {

const QString kFormatError = QStringLiteral("实时流式语音地址格式无效，请输入有效的 wss:// 或 https:// 地址");

/// A JSON value as text: strings as they are, null as "", everything else in its JSON form.
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

// Accepts a JSON number only; a missing member or a number written as a string gives no value.
std::optional<double> chunkMsOf(const Json& message) {
    auto it = message.find("chunk_ms");
    if (it == message.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Accepts an integer or its text form: 7 and "7" both give 7. The number 7.5 becomes the text
// "7.5", which does not parse, so the segment has no id, just as when the member is missing.
std::optional<qint64> segmentIdOf(const Json& message) {
    auto it = message.find("segment_id");
    if (it != message.end() && it->is_number_integer()) return it->get<qint64>();
    const QString text = it == message.end() ? QString() : textOf(*it);
    bool ok = false;
    const qint64 id = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString memberText(const Json& message, const char* key) {
    auto it = message.find(key);
    return it == message.end() ? QString() : textOf(*it);
}

/// The failure a socket error stands for while a connection opens.
StreamingAsrFailure failureOf(QAbstractSocket::SocketError code) {
    switch (code) {
    case QAbstractSocket::ConnectionRefusedError:
        return StreamingAsrFailure::refused;
    case QAbstractSocket::HostNotFoundError:
        return StreamingAsrFailure::hostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return StreamingAsrFailure::timedOut;
    case QAbstractSocket::RemoteHostClosedError:
        return StreamingAsrFailure::closedDuringHandshake;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return StreamingAsrFailure::secureChannel;
    // "other" means that the code names no known reason; the handshake handlers let a more precise
    // failure replace it.
    default:
        return StreamingAsrFailure::other;
    }
}

/// The HTTP status a server answered the upgrade request with instead of switching protocols. The
/// socket tells it only in its error text ("… status code: 401 (Unauthorized)."); 0 when the text
/// names none.
int upgradeRefusalStatus(const QString& error) {
    const qsizetype at = error.indexOf(QLatin1String("status code:"), 0, Qt::CaseInsensitive);
    if (at < 0) return 0;
    // 12 is the length of "status code:". For "status code: 401 (Unauthorized)" the loop skips the
    // blank, reads three digits and gives 401.
    qsizetype i = at + 12;
    while (i < error.size() && error.at(i) == u' ')
        ++i;
    int status = 0;
    int digits = 0;
    for (; i < error.size() && error.at(i).isDigit() && digits < 4; ++i, ++digits)
        status = status * 10 + error.at(i).digitValue();
    // The loop reads up to four digits so that a longer number is recognised and refused: "4010"
    // ends with digits at 4 and gives 0, not 401.
    return digits == 3 && status >= 100 ? status : 0;
}

StreamingAsrFailure failureOfStatus(int status) {
    if (status == 401 || status == 403) return StreamingAsrFailure::keyNotAccepted;
    if (status == 404) return StreamingAsrFailure::notFound;
    return StreamingAsrFailure::httpStatus;
}

bool hasNonNull(const Json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && !it->is_null();
}

} // namespace

// ---- events ----------------------------------------------------------------------------------

StreamingAsrEvent StreamingAsrEvent::ready(std::shared_ptr<const Json> raw) {
    StreamingAsrEvent e;
    e.type = StreamingAsrEventType::ready;
    e.raw = std::move(raw);
    return e;
}

StreamingAsrEvent StreamingAsrEvent::partial(QString text, std::optional<double> chunkMs,
                                             std::shared_ptr<const Json> raw) {
    StreamingAsrEvent e;
    e.type = StreamingAsrEventType::partial;
    e.text = std::move(text);
    e.chunkMs = chunkMs;
    e.raw = std::move(raw);
    return e;
}

StreamingAsrEvent StreamingAsrEvent::finalSegment(QString text, std::optional<double> chunkMs,
                                                  std::shared_ptr<const Json> raw,
                                                  std::optional<qint64> segmentId) {
    // Builds on partial, because a final segment carries the same fields plus the id; only the
    // type has to be changed afterwards.
    StreamingAsrEvent e = partial(std::move(text), chunkMs, std::move(raw));
    e.type = StreamingAsrEventType::finalSegment;
    e.segmentId = segmentId;
    return e;
}

StreamingAsrEvent StreamingAsrEvent::error(QString message, std::shared_ptr<const Json> raw) {
    StreamingAsrEvent e;
    e.type = StreamingAsrEventType::error;
    e.errorMessage = std::move(message);
    e.raw = std::move(raw);
    return e;
}

StreamingAsrEvent StreamingAsrEvent::closed(bool dropped) {
    StreamingAsrEvent e;
    e.dropped = dropped;
    return e;
}

// ---- pcm_ws_v1 --------------------------------------------------------------------------------

const PcmWsV1Adapter& PcmWsV1Adapter::instance() {
    // One shared adapter that lives until the program ends, so a reference handed to a session
    // stays valid for as long as the session does.
    static const PcmWsV1Adapter adapter;
    return adapter;
}

QString PcmWsV1Adapter::buildEndpointUri(const QString& apiKey, const QString& url) const {
    const QString normalized = AIConfig::normalizeStreamingAsrUrl(url);
    // An empty result is how the normaliser reports an unusable address; it becomes an exception
    // here, which connect turns into its own failure after closing the session.
    if (normalized.isEmpty()) throw StreamingAsrException(kFormatError);
    return StreamingAsrSession::buildEndpointUrl(normalized, apiKey);
}

std::optional<StreamingAsrEvent> PcmWsV1Adapter::parseServerMessage(const QString& message) const {
    const QByteArray text = message.trimmed().toUtf8();
    // Blank text, broken JSON and JSON that is not an object give no event, and onMessage then
    // ignores the message.
    if (text.isEmpty()) return std::nullopt;
    auto parsed = std::make_shared<Json>(json::tryParse(std::string_view(text.data(), size_t(text.size()))));
    if (parsed->is_discarded() || !parsed->is_object()) return std::nullopt;
    // The event shares ownership of the parsed document, so raw stays readable after this function
    // returns.
    std::shared_ptr<const Json> raw = parsed;
    const Json& m = *parsed;
    const QString kind = memberText(m, "type").toLower().trimmed();
    const std::optional<double> chunkMs = chunkMsOf(m);
    if (kind == u"ready") return StreamingAsrEvent::ready(raw);
    if (kind == u"partial" || kind == u"interim")
        return StreamingAsrEvent::partial(memberText(m, "text"), chunkMs, raw);
    if (kind == u"final" || kind == u"result")
        return StreamingAsrEvent::finalSegment(memberText(m, "text"), chunkMs, raw, segmentIdOf(m));
    if (kind == u"error") {
        // The first member that is present and not null wins:
        // {"type":"error","message":null,"detail":"bad key"} gives "bad key". With none of the
        // three, a fixed text is used.
        for (const char* key : {"message", "detail", "error"}) {
            if (hasNonNull(m, key)) return StreamingAsrEvent::error(memberText(m, key), raw);
        }
        return StreamingAsrEvent::error(QStringLiteral("流式语音服务返回错误"), raw);
    }
    // Reached by messages with no type or an unknown one. Only a real boolean true makes the text
    // final; 1 or "true" counts as partial, so a later result can still replace it.
    if (m.contains("text") && m.contains("is_final")) {
        const Json& isFinal = m["is_final"];
        if (isFinal.is_boolean() && isFinal.get<bool>())
            return StreamingAsrEvent::finalSegment(memberText(m, "text"), chunkMs, raw, segmentIdOf(m));
        return StreamingAsrEvent::partial(memberText(m, "text"), chunkMs, raw);
    }
    if (hasNonNull(m, "error")) return StreamingAsrEvent::error(memberText(m, "error"), raw);
    return std::nullopt;
}

QString PcmWsV1Adapter::encodeEndOfStream() const {
    return QStringLiteral("{\"type\":\"eof\"}");
}

// Takes any id and returns a reference to the shared adapter, so callers own nothing.
const StreamingAsrAdapter& StreamingAsrProtocolRegistry::resolve(const QString& protocolId) {
    // "pcm_ws_v1" is the one protocol spoken: every id, known or not, resolves to it. A further
    // protocol gets its branch here, compared trimmed and in lower case.
    Q_UNUSED(protocolId);
    return PcmWsV1Adapter::instance();
}

// ---- the session ------------------------------------------------------------------------------

/// A one-shot completion that a wait can time out on: `fire` goes off on the event loop once the
/// signal is completed, failed or its limit ran out.
struct StreamingAsrSession::Signal {
    // A zero-delay timer instead of a direct call: the waiting coroutine resumes from the event
    // loop and not in the middle of the socket handler that completed the signal.
    QTimer fire;
    QTimer limit;
    // False from the moment the signal is settled, which is a little before fire goes off; wait
    // tells the two moments apart.
    bool pending = true;
    // Set by a failure and left empty when the limit ran out, which is how connect tells a timeout
    // from an error.
    std::optional<QString> error;

    Signal() {
        fire.setSingleShot(true);
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer); // a coarse timer may end a wait early
        QObject::connect(&limit, &QTimer::timeout, &fire, [this] { complete(); });
    }
    void complete() {
        // The first outcome counts. A later complete or fail changes nothing, so the handlers may
        // report the same end more than once.
        if (!pending) return;
        pending = false;
        limit.stop();
        fire.start(0);
    }
    void fail(const QString& message) {
        if (!pending) return;
        error = message;
        complete();
    }
};

StreamingAsrSession::StreamingAsrSession(const TimeScale* timeScale, const StreamingAsrAdapter& adapter,
                                         QObject* parent)
    : QObject(parent), m_adapter(adapter), m_timeScale(timeScale) {
    // Registers the event with Qt's type system, which queued connections need to carry it as a
    // signal argument.
    qRegisterMetaType<kv::StreamingAsrEvent>();
}

StreamingAsrSession::~StreamingAsrSession() {
    m_eventsClosed = true;
    if (m_socket) {
        // Disconnected before the abort, because abort can emit signals that would otherwise reach
        // a session being destroyed.
        QObject::disconnect(m_socket.get(), nullptr, this, nullptr);
        m_socket->abort();
    }
    if (m_handshakeSignal) m_handshakeSignal->complete();
    if (m_readySignal) m_readySignal->complete();
    if (m_finalSignal) m_finalSignal->complete();
}

int StreamingAsrSession::scaled(int ms) const {
    // Without a time scale the limits are used as they stand.
    return m_timeScale ? m_timeScale->ms(ms) : ms;
}

// Holds its own share of the signal, so the timers outlive a session that drops the signal while
// this coroutine is suspended.
QCoro::Task<> StreamingAsrSession::wait(std::shared_ptr<Signal> signal, int ms) {
    if (signal->pending) signal->limit.start(ms);
    // There are three cases. A pending signal and one settled but not yet fired are both awaited.
    // One that has already fired would never fire again, so the wait returns at once: this happens
    // when the ready message arrives while connect has not yet reached its second wait.
    if (signal->fire.isActive() || signal->pending) {
        auto fired = qCoro(&signal->fire, &QTimer::timeout);
        co_await fired;
    }
}

QString StreamingAsrSession::buildEndpointUrl(const QString& normalizedUrl, const QString& apiKey) {
    const QString key = apiKey.trimmed();
    QUrl url(normalizedUrl);
    QUrlQuery query(url);
    // A token already in the address takes precedence over the key, and an empty key adds none;
    // both cases return the address unchanged.
    if (key.isEmpty() || query.hasQueryItem(QStringLiteral("token"))) return normalizedUrl;
    // The key is percent-encoded first so that its special characters do not act as query syntax:
    // "a+b" is sent as "a%2Bb", where a bare plus could be read as a blank.
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

// Hides the token's value in text meant for logs or messages: "?token=abc&x=1" becomes
// "?token=***&x=1". The match ends at "&", "#" or white space, so the rest of the text stays
// readable.
QString StreamingAsrSession::redactToken(QString text) {
    static const QRegularExpression token(QStringLiteral("([?&]token=)[^&#\\s]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    return text.replace(token, QStringLiteral("\\1***"));
}

void StreamingAsrSession::emitEvent(const StreamingAsrEvent& e) {
    // The gate for all events. cancel shuts it, so nothing is emitted once a session has been
    // cancelled.
    if (!m_eventsClosed) emit events(e);
}

QCoro::Task<> StreamingAsrSession::connect(QString apiKey, QString url, int readyGraceMs) {
    if (m_closed) throw StreamingAsrException(QStringLiteral("StreamingAsrSession 已经关闭，无法重复连接"));
    QString endpoint;
    // The text is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the session has to be cancelled before the exception leaves.
    std::optional<QString> failure;
    try {
        endpoint = m_adapter.buildEndpointUri(apiKey, url);
    } catch (const StreamingAsrException& e) {
        failure = e.message();
    }
    if (failure) {
        co_await cancel();
        throw StreamingAsrException(*failure);
    }

    // The session and this coroutine share the socket: a `cancel` during the handshake drops the
    // session's share, and this coroutine still has a live socket to finish on.
    std::shared_ptr<QWebSocket> socket(new QWebSocket, [](QWebSocket* s) { s->deleteLater(); });
    m_socket = socket;
    // Both waits exist before the socket opens. The read that completes the handshake may also
    // carry the server's greeting, its error and its close; those are handled as they arrive, in
    // order, while this coroutine waits for its turn on the event loop, and each settles the wait
    // it belongs to, so nothing is judged later from the socket's state.
    auto handshake = std::make_shared<Signal>();
    auto ready = std::make_shared<Signal>();
    m_handshakeSignal = handshake;
    m_readySignal = ready;
    // The handlers are connected before open, so nothing the socket reports from its start is
    // missed.
    QObject::connect(socket.get(), &QWebSocket::connected, this, &StreamingAsrSession::onConnected);
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, this, &StreamingAsrSession::onMessage);
    QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& bytes) { onMessage(QString::fromUtf8(bytes)); });
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &StreamingAsrSession::onSocketError);
    QObject::connect(socket.get(), &QWebSocket::disconnected, this, &StreamingAsrSession::onDisconnected);
    // The socket answers a close frame by closing too, and tells it first; a connection that just
    // breaks tells nothing of the kind, though its close code reads as an orderly one.
    QObject::connect(socket.get(), &QWebSocket::aboutToClose, this, [this] { m_closeFrameReceived = true; });
    socket->open(QUrl(endpoint, QUrl::StrictMode));

    co_await wait(handshake, scaled(kHandshakeTimeoutMs));
    // Cleared only if the member still holds this call's signal. From here on a late handshake
    // event finds no signal to settle.
    if (m_handshakeSignal == handshake) m_handshakeSignal.reset();
    // The session was cancelled during the wait. That is the caller's own wish and no failure, so
    // connect returns without throwing; readers of its result have to check the session's state
    // themselves.
    if (m_closed) {
        if (m_readySignal == ready) m_readySignal.reset();
        socket->abort();
        co_return;
    }
    if (!m_opened) {
        // Without an error text the limit ran out, and the failure is then reported as timedOut
        // with status 0.
        const QString error =
            redactToken(handshake->error.value_or(QStringLiteral("WebSocket handshake timed out")));
        const StreamingAsrFailure failure =
            handshake->error ? m_handshakeFailure : StreamingAsrFailure::timedOut;
        const int status = handshake->error ? m_handshakeHttpStatus : 0;
        co_await cancel();
        throw StreamingAsrException(error, failure, status);
    }

    // Silence is no failure: a server that sends neither a ready message nor an error in the grace
    // period counts as connected. readyReceived tells the two kinds of success apart.
    co_await wait(ready, scaled(readyGraceMs));
    if (m_readySignal == ready) m_readySignal.reset();
    // An error message inside the grace period makes connect fail. After it m_readySignal is gone,
    // and an error is only an event.
    if (ready->error && !m_closed) {
        const QString error = *ready->error;
        co_await cancel();
        throw StreamingAsrException(error);
    }
}

void StreamingAsrSession::onConnected() {
    // m_opened stays true for the rest of the session and separates handshake failures from later
    // ones; m_connected drops again when the connection ends.
    m_opened = true;
    m_connected = true;
    if (m_handshakeSignal) m_handshakeSignal->complete();
}

void StreamingAsrSession::onMessage(const QString& text) {
    if (m_closed) return;
    const std::optional<StreamingAsrEvent> parsed = m_adapter.parseServerMessage(text);
    if (!parsed) return;
    switch (parsed->type) {
    case StreamingAsrEventType::ready:
        m_readyReceived = true;
        if (m_readySignal) m_readySignal->complete();
        break;
    case StreamingAsrEventType::error: {
        // The substitute text is for connect's exception only; the event emitted below keeps the
        // message as it was parsed.
        QString message = parsed->errorMessage.value_or(QString());
        if (message.isEmpty()) message = QStringLiteral("流式语音服务认证或初始化失败");
        if (m_readySignal) m_readySignal->fail(message);
        break;
    }
    case StreamingAsrEventType::finalSegment:
        // The first final segment that arrives while finish waits ends that wait. The signal only
        // starts a timer, so the event is still emitted below before finish resumes and cancel
        // shuts the events off.
        if (m_finalSignal) m_finalSignal->complete();
        break;
    default:
        break;
    }
    emitEvent(*parsed);
}

void StreamingAsrSession::onSocketError() {
    if (!m_socket) return;
    const QAbstractSocket::SocketError code = m_socket->error();
    const QString error = redactToken(m_socket->errorString());
    // Once open, the server hanging up is the end of the connection, not an error of it: the end
    // handler reports it (the socket reports both).
    if (m_opened && code == QAbstractSocket::RemoteHostClosedError) return;
    qDebug().noquote() << "[StreamingAsrSession] WebSocket 错误: " + error;
    // A failed handshake is `connect`'s failure, not an event of the run. The socket may tell
    // its end before its error: the error's reason is the truer one and replaces it.
    if (!m_opened) {
        // A refused upgrade says why by its HTTP status, whatever socket error came with it.
        const int status = upgradeRefusalStatus(m_socket->errorString());
        if (status) m_handshakeHttpStatus = status;
        const StreamingAsrFailure failure = status ? failureOfStatus(status) : failureOf(code);
        // A known reason replaces whatever was stored, while "other" never overwrites a known one.
        // If the end came first and stored closedDuringHandshake, a 401 told afterwards still
        // turns it into keyNotAccepted.
        if (failure != StreamingAsrFailure::other || m_handshakeFailure == StreamingAsrFailure::other) {
            m_handshakeFailure = failure;
            // Written directly because fail does nothing on a signal that is already settled;
            // connect reads the text later, when its wait resumes.
            if (m_handshakeSignal) m_handshakeSignal->error = error;
        }
        if (m_handshakeSignal) m_handshakeSignal->fail(error);
        return;
    }
    // Matters only during the grace period, when connect is still waiting; at other times the
    // error is told by the event alone.
    if (m_readySignal) m_readySignal->fail(error);
    if (!m_closed) emitEvent(StreamingAsrEvent::error(error));
}

void StreamingAsrSession::onDisconnected() {
    m_connected = false;
    if (!m_opened) {
        // The socket's own error, when it has one, says why (a refusal, a name not found).
        const QAbstractSocket::SocketError code =
            m_socket ? m_socket->error() : QAbstractSocket::UnknownSocketError;
        const StreamingAsrFailure failure = failureOf(code);
        // Fills in a reason only where none is known yet, so a status found by onSocketError is
        // kept.
        if (m_handshakeFailure == StreamingAsrFailure::other)
            m_handshakeFailure =
                failure == StreamingAsrFailure::other ? StreamingAsrFailure::closedDuringHandshake : failure;
        if (m_handshakeSignal)
            m_handshakeSignal->fail(failure == StreamingAsrFailure::other || !m_socket
                                        ? QStringLiteral("connection closed during the handshake")
                                        : redactToken(m_socket->errorString()));
        return;
    }
    // Ends the grace period without an error, so connect does not throw for a server that opens
    // and then hangs up; the closed event tells of it.
    if (m_readySignal) m_readySignal->complete();
    if (m_finalSignal) m_finalSignal->complete();
    if (m_closed) return;
    // Anything but an orderly close (the server's close frame with 1000, or the service going
    // away, 1001) cut the run short: an error code, or a connection that broke without a close
    // frame.
    const QWebSocketProtocol::CloseCode code =
        m_socket ? m_socket->closeCode() : QWebSocketProtocol::CloseCodeNormal;
    // Close code 1000 with a close frame is not dropped, 1011 with a close frame is, and so is
    // 1000 without one.
    const bool dropped = !m_closeFrameReceived || (code != QWebSocketProtocol::CloseCodeNormal &&
                                                   code != QWebSocketProtocol::CloseCodeGoingAway);
    emitEvent(StreamingAsrEvent::closed(dropped));
}

void StreamingAsrSession::sendAudioChunk(const QByteArray& bytes) {
    // Audio sent before the handshake, after the end or with no bytes is discarded without an
    // error; nothing is queued for later.
    if (!m_connected || m_closed || bytes.isEmpty() || !m_socket) return;
    const qint64 sent = m_socket->sendBinaryMessage(bytes);
    // A short count means that the frame was not sent whole. It is only logged, because the end of
    // the connection is reported by the socket's own signals.
    if (sent != bytes.size())
        qDebug().noquote() << "[StreamingAsrSession] 发送音频帧失败: " + redactToken(m_socket->errorString());
}

QCoro::Task<> StreamingAsrSession::finish() {
    if (m_closed) co_return;
    if (m_connected && m_socket) {
        // In place before the end marker is sent, so a quick answer finds it.
        auto final = std::make_shared<Signal>();
        m_finalSignal = final;
        const QString eof = m_adapter.encodeEndOfStream();
        // The socket counts UTF-8 bytes, so the comparison does too: {"type":"eof"} has to report
        // 14. When sending fails there is nothing to wait for, and the session is closed at once.
        if (m_socket->sendTextMessage(eof) != eof.toUtf8().size())
            qDebug().noquote() << "[StreamingAsrSession] 发送 EOF 异常: " +
                                      redactToken(m_socket->errorString());
        else
            co_await wait(final, scaled(kFinalWaitMs));
        if (m_finalSignal == final) m_finalSignal.reset();
    }
    // Every path ends here, also when no final segment came within the limit, so finish does not
    // throw for a silent server.
    co_await cancel();
}

QCoro::Task<> StreamingAsrSession::cancel() {
    if (m_closed) co_return;
    // The flags are set before the socket is touched, so whatever runs as a result already finds
    // the session closed. A second call returns at the check above.
    m_closed = true;
    m_connected = false;
    m_eventsClosed = true;
    // Moving the share out empties m_socket first. The last share may be dropped inside one of the
    // socket's own handlers, which is why its deleter uses deleteLater.
    if (std::shared_ptr<QWebSocket> socket = std::move(m_socket)) {
        // With the handlers gone, closing from this side produces no closed event; that one is for
        // an end the session did not ask for.
        QObject::disconnect(socket.get(), nullptr, this, nullptr);
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->close();
            // Pushes the close frame out now, as the socket may be given up right after this.
            socket->flush();
        } else {
            socket->abort();
        }
    }
    // Waits still pending end now; their continuations see the session closed.
    if (m_handshakeSignal) m_handshakeSignal->complete();
    if (m_readySignal) m_readySignal->complete();
    if (m_finalSignal) m_finalSignal->complete();
    co_return;
}

// ---- the probe --------------------------------------------------------------------------------

Json StreamingAsrTestResult::toMap() const {
    Json map = Json::object();
    map["success"] = success;
    map["latencyMs"] = latencyMs;
    map["message"] = message.toStdString();
    // The address is present only on success, so a reader must not expect the key in a failed
    // result.
    if (success) map["normalizedUrl"] = normalizedUrl.toStdString();
    return map;
}

QString streamingAsrFailureText(const AppStrings& s, StreamingAsrFailure failure, int httpStatus,
                                const QString& message) {
    const bool zh = s.isZh();
    const QString status = QString::number(httpStatus);
    // Only keyNotAccepted and httpStatus put the number into their text; notFound can name 404
    // outright because failureOfStatus gives it for that status alone.
    switch (failure) {
    case StreamingAsrFailure::refused:
        return zh ? QStringLiteral("语音识别服务拒绝了连接（服务未运行，或地址、端口有误）")
                  : QStringLiteral("the speech recognition service refused the connection (it is not "
                                   "running, or the address or port is wrong)");
    case StreamingAsrFailure::hostNotFound:
        return zh ? QStringLiteral("找不到语音识别服务的主机，请检查地址")
                  : QStringLiteral("the speech recognition server was not found; check the address");
    case StreamingAsrFailure::timedOut:
        return zh ? QStringLiteral("语音识别服务没有及时响应")
                  : QStringLiteral("the speech recognition service did not answer in time");
    case StreamingAsrFailure::closedDuringHandshake:
        return zh ? QStringLiteral("语音识别服务在建立连接时断开了连接")
                  : QStringLiteral("the speech recognition service hung up while the connection was "
                                   "being set up");
    case StreamingAsrFailure::secureChannel:
        return zh ? QStringLiteral("无法与语音识别服务建立安全连接（证书或加密设置有误）")
                  : QStringLiteral("no secure connection to the speech recognition service could be "
                                   "made (certificate or encryption settings)");
    case StreamingAsrFailure::keyNotAccepted:
        return zh ? QStringLiteral("语音识别服务没有接受 API 密钥（HTTP %1），请在设置中检查密钥").arg(status)
                  : QStringLiteral("the speech recognition service did not accept the API key (HTTP %1); "
                                   "check the key in Settings")
                        .arg(status);
    case StreamingAsrFailure::notFound:
        return zh ? QStringLiteral("这个地址上没有语音识别服务（HTTP 404），请检查地址")
                  : QStringLiteral("there is no speech recognition service at this address (HTTP 404); "
                                   "check the address");
    case StreamingAsrFailure::httpStatus:
        return zh ? QStringLiteral("语音识别服务拒绝了连接（HTTP %1）").arg(status)
                  : QStringLiteral("the speech recognition service turned the connection down (HTTP %1)")
                        .arg(status);
    case StreamingAsrFailure::other:
        break;
    }
    // Without a known reason the original message is all there is to show.
    return message;
}

QCoro::Task<StreamingAsrTestResult> StreamingAsrSession::testConnection(QString url, QString apiKey,
                                                                        const TimeScale* timeScale,
                                                                        AppStrings reasonsIn) {
    QElapsedTimer clock;
    clock.start();
    StreamingAsrSession session(timeScale,
                                StreamingAsrProtocolRegistry::resolve(QStringLiteral("pcm_ws_v1")));
    const QString normalized = AIConfig::normalizeStreamingAsrUrl(url);
    // An unusable address is answered without opening a socket, with a latency of 0.
    if (normalized.isEmpty()) {
        co_return StreamingAsrTestResult{
            false, 0, QStringLiteral("请先填写有效的实时流式语音地址（如 wss://... 或 https://...）"), {}};
    }
    std::optional<QString> failure;
    try {
        co_await session.connect(apiKey, normalized, kReadyGraceMs);
    } catch (const StreamingAsrException& e) {
        // The typed failure is caught first, since it carries the reason and the HTTP status; the
        // general handler below has only a text.
        failure = streamingAsrFailureText(reasonsIn, e.failure(), e.httpStatus(), e.message());
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    // Taken before the session is closed, so closing is not counted. With a server that sends no
    // ready message it includes the whole grace period.
    const qint64 elapsed = clock.elapsed();
    const bool ready = session.readyReceived();
    co_await session.cancel();
    if (failure) {
        // Redacted once more, because a text from the general handler has not passed through
        // redactToken.
        QString error = redactToken(*failure);
        error.remove(QStringLiteral("Exception: "));
        co_return StreamingAsrTestResult{false, elapsed, QStringLiteral("流式语音连接失败: ") + error, {}};
    }
    const QString detail =
        ready ? QStringLiteral("已收到 ready 握手") : QStringLiteral("WebSocket 通道已就绪");
    co_return StreamingAsrTestResult{
        true, elapsed, QStringLiteral("连接成功！%1 (%2ms)").arg(detail, QString::number(elapsed)),
        normalized};
}

// ---- the accumulator --------------------------------------------------------------------------

void StreamingAsrTranscriptAccumulator::reset() {
    m_finals.clear();
    m_seenIds.clear();
    m_partial.clear();
}

void StreamingAsrTranscriptAccumulator::applyEvent(const StreamingAsrEvent& event) {
    if (event.type == StreamingAsrEventType::partial) {
        // Each partial result replaces the last one, because it restates the segment still being
        // spoken.
        m_partial = event.text.trimmed();
        return;
    }
    if (event.type != StreamingAsrEventType::finalSegment) return;
    const QString text = event.text.trimmed();
    if (!text.isEmpty()) {
        // A segment sent twice under one id is kept once. Without an id there is nothing to
        // compare, so the text is appended each time.
        const bool seen = event.segmentId && m_seenIds.contains(*event.segmentId);
        if (!seen) {
            m_finals.append(text);
            if (event.segmentId) m_seenIds.insert(*event.segmentId);
        }
    }
    // Also done for an empty or repeated final, since the segment that the partial text belonged
    // to is over. Partial "hel", then final "hello", leaves one final text and no partial.
    m_partial.clear();
}

QString StreamingAsrTranscriptAccumulator::combinedText() const {
    QStringList items = m_finals;
    if (!m_partial.isEmpty()) items.append(m_partial);
    // Letters and digits outside ASCII do not count here, so Chinese text is joined without
    // blanks.
    const auto asciiWord = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
    };
    QString out;
    for (const QString& item : items) {
        // A blank goes in only between two ASCII word characters: "hello" and "world" give "hello
        // world", while "你好" and "world" give "你好world".
        if (!out.isEmpty() && !item.isEmpty() && asciiWord(out.back()) && asciiWord(item.front()))
            out += QLatin1Char(' ');
        out += item;
    }
    return out;
}

} // namespace kv
