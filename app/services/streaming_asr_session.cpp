#include "services/streaming_asr_session.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorowebsocket.h>

namespace kv {

namespace {

/// What the server said (or did not say) after the handshake.
struct ReadyOutcome {
    bool ready = false;
    bool failed = false;
    QString error;
};

/// The kind of one server message and, for an error, its text; an ignored message gives "".
std::pair<QString, QString> classify(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.trimmed().toUtf8());
    if (!doc.isObject()) return {};
    const QJsonObject object = doc.object();
    const QString kind = object.value(u"type").toVariant().toString().toLower().trimmed();
    if (kind == u"ready") return {QStringLiteral("ready"), {}};
    if (kind == u"error") {
        for (const char* key : {"message", "detail", "error"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (!value.isNull() && !value.isUndefined())
                return {QStringLiteral("error"), value.toVariant().toString()};
        }
        return {QStringLiteral("error"), QStringLiteral("流式语音服务认证或初始化失败")};
    }
    const bool known = kind == u"partial" || kind == u"interim" || kind == u"final" || kind == u"result";
    if (!known && !(object.contains(u"text") && object.contains(u"is_final"))) {
        const QJsonValue error = object.value(u"error");
        if (!error.isNull() && !error.isUndefined())
            return {QStringLiteral("error"), error.toVariant().toString()};
    }
    return {};
}

/// Watches the connection from before the handshake (a server may send its ready message at
/// once), and after `arm` waits for the ready message, a server error, a connection error or the
/// end of the connection, at most the grace period; `done` fires once, on the event loop, when
/// the outcome is known.
class ReadyWaiter : public QObject {
public:
    explicit ReadyWaiter(QWebSocket& socket) {
        connect(&socket, &QWebSocket::textMessageReceived, this, &ReadyWaiter::onText);
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& bytes) { onText(QString::fromUtf8(bytes)); });
        // Before `arm`, connection errors belong to the handshake, which reports them itself.
        connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this, &socket](QAbstractSocket::SocketError) {
                    if (m_armed) finish({false, true, socket.errorString()});
                });
        connect(&socket, &QWebSocket::disconnected, this, [this] {
            if (m_armed) finish({});
        });
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the grace period early
        connect(&m_timer, &QTimer::timeout, this, [this] { finish({}); });
        done.setSingleShot(true);
    }
    void arm(int graceMs) {
        m_armed = true;
        if (m_early)
            finish(*m_early);
        else
            m_timer.start(graceMs);
    }
    ReadyOutcome outcome;
    QTimer done;

private:
    void onText(const QString& text) {
        const auto [kind, error] = classify(text);
        ReadyOutcome value;
        if (kind == u"ready")
            value = {true, false, {}};
        else if (kind == u"error")
            value = {false, true, error};
        else
            return;
        if (!m_armed) {
            if (!m_early) m_early = value;
            return;
        }
        finish(value);
    }
    void finish(ReadyOutcome value) {
        if (m_finished) return;
        m_finished = true;
        m_timer.stop();
        outcome = std::move(value);
        done.start(0);
    }
    QTimer m_timer;
    bool m_armed = false;
    bool m_finished = false;
    std::optional<ReadyOutcome> m_early;
};

StreamingAsrTestResult failure(qint64 latencyMs, QString error) {
    error.remove(QStringLiteral("Exception: "));
    return {false, latencyMs, QStringLiteral("流式语音连接失败: ") + error, {}};
}

} // namespace

Json StreamingAsrTestResult::toMap() const {
    Json map = Json::object();
    map["success"] = success;
    map["latencyMs"] = latencyMs;
    map["message"] = message.toStdString();
    if (success) map["normalizedUrl"] = normalizedUrl.toStdString();
    return map;
}

QString StreamingAsrSession::buildEndpointUrl(const QString& normalizedUrl, const QString& apiKey) {
    const QString key = apiKey.trimmed();
    QUrl url(normalizedUrl);
    QUrlQuery query(url);
    if (key.isEmpty() || query.hasQueryItem(QStringLiteral("token"))) return normalizedUrl;
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(key)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<StreamingAsrTestResult> StreamingAsrSession::testConnection(QString url, QString apiKey) {
    const QString normalized = AIConfig::normalizeStreamingAsrUrl(url);
    if (normalized.isEmpty()) {
        co_return StreamingAsrTestResult{
            false, 0, QStringLiteral("请先填写有效的实时流式语音地址（如 wss://... 或 https://...）"), {}};
    }
    QElapsedTimer clock;
    clock.start();
    QWebSocket socket;
    const QUrl endpoint(buildEndpointUrl(normalized, apiKey), QUrl::StrictMode);
    ReadyWaiter waiter(socket);
    bool opened = false;
    {
        auto open = qCoro(socket).open(endpoint, std::chrono::milliseconds(kHandshakeTimeoutMs));
        opened = co_await open;
    }
    if (!opened || socket.state() != QAbstractSocket::ConnectedState) {
        QString error = socket.errorString();
        if (error.isEmpty() || socket.error() == QAbstractSocket::UnknownSocketError)
            error = opened ? QStringLiteral("connection closed during the handshake")
                           : QStringLiteral("WebSocket handshake timed out");
        socket.abort();
        co_return failure(clock.elapsed(), error);
    }
    waiter.arm(kReadyGraceMs);
    {
        auto finished = qCoro(&waiter.done, &QTimer::timeout);
        co_await finished;
    }
    const ReadyOutcome outcome = waiter.outcome;
    const qint64 elapsed = clock.elapsed();
    if (outcome.failed) {
        socket.abort();
        co_return failure(elapsed, outcome.error);
    }
    socket.close();
    const QString detail =
        outcome.ready ? QStringLiteral("已收到 ready 握手") : QStringLiteral("WebSocket 通道已就绪");
    co_return StreamingAsrTestResult{
        true, elapsed, QStringLiteral("连接成功！%1 (%2ms)").arg(detail, QString::number(elapsed)),
        normalized};
}

} // namespace kv
