// The notification socket of SyncNotifier: announcements of changes made on other devices.

#include "models/json_parse.h"
#include "platform/async.h"
#include "providers/sync_notifier_impl.h"

#include <QDebug>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace kv {

namespace {
constexpr int kPingMs = 15000;
constexpr int kReconnectMs = 3000;
} // namespace

// Trailing slashes go first so that the path joins with a single one. In the scheme swap `mid(5)`
// and `mid(4)` keep everything from "://" on, port included; any other scheme passes through
// unchanged. Percent-encoding turns "@" into "%40" and "+" into "%2B", so the query holds the
// address unambiguously.
QString syncSocketAddress(const QString& base, const QString& email) {
    QString origin = base.trimmed();
    while (origin.endsWith(u'/'))
        origin.chop(1);
    if (origin.startsWith(QLatin1String("https"), Qt::CaseInsensitive))
        origin = QStringLiteral("wss") + origin.mid(5);
    else if (origin.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        origin = QStringLiteral("ws") + origin.mid(4);
    return origin + QStringLiteral("/ws/sync?email=") + QString::fromLatin1(QUrl::toPercentEncoding(email));
}

// A timer counts for as long as its object exists, even when it is not running; `closeSocket` is
// what brings all four pointers back to null.
bool SyncNotifier::isSocketActive() const {
    return d && (d->socket || d->pingTimer || d->pollTimer || d->reconnectTimer);
}

// A pull that finds a sync running is dropped, not queued; the next poll tries again.
void SyncNotifier::Impl::queuePullIfIdle() {
    const SyncState& s = q->state();
    // The comparison after a new passcode comes first; it ends with a full sync.
    if (!s.isLoggedIn || !s.hasPasscode || s.isSyncing || checking || s.credentialRefused) return;
    // The notifier is passed as a parameter because a coroutine copies its parameters into its
    // frame, while captures would die with the temporary lambda at the end of this statement.
    fireAndForget([](SyncNotifier* n) -> QCoro::Task<> { co_await n->syncNow(true); }(q));
}

// Can be called again at any time, since it closes the previous socket and timers first. A refused
// credential or an unusable origin therefore leaves everything closed, with no reconnect
// scheduled.
void SyncNotifier::Impl::openSocket(const QString& email) {
    if (!ref.read(syncWebSocketEnabledProvider)) return;
    closeSocket();
    // The server would refuse it as it refused the credential's requests.
    if (q->state().credentialRefused) return;
    const QString base = baseUrl();
    if (const auto problem = syncOriginProblem(base)) {
        qWarning().noquote() << "WebSocket connection failed: " + *problem;
        return;
    }

    // Polling does not depend on the connection: it goes on while the socket is down, until
    // `closeSocket`.
    pollTimer = new QTimer(q);
    pollTimer->setInterval(scaled(kSyncPollMs));
    QObject::connect(pollTimer, &QTimer::timeout, q, [this] { queuePullIfIdle(); });
    pollTimer->start();

    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, q);
    socket = ws;
    // Shared by the handlers below, which outlive this call; it only selects the log text.
    auto connectedOnce = std::make_shared<bool>(false);
    QObject::connect(ws, &QWebSocket::connected, q, [connectedOnce] { *connectedOnce = true; });
    QObject::connect(ws, &QWebSocket::textMessageReceived, q,
                     [this](const QString& text) { onSocketMessage(text); });
    QObject::connect(ws, &QWebSocket::disconnected, q, [this, ws, connectedOnce] {
        // A late signal from a socket that has been replaced must not touch the current one's
        // timers.
        if (socket != ws) return;
        if (*connectedOnce) qInfo().noquote() << "WebSocket closed. Reconnecting in 3s...";
        if (pingTimer) {
            pingTimer->deleteLater();
            pingTimer = nullptr;
        }
        scheduleReconnect();
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), q,
                     [this, ws, connectedOnce](QAbstractSocket::SocketError) {
                         if (socket != ws) return;
                         qWarning().noquote()
                             << (*connectedOnce ? QStringLiteral("WebSocket error: ")
                                                : QStringLiteral("WebSocket connection failed: ")) +
                                    ws->errorString();
                         // One lost connection may report both an error and a disconnect; both
                         // restart the same timer, so a single reconnect follows.
                         scheduleReconnect();
                     });

    // The credential travels in the handshake's header, never in the address.
    QNetworkRequest request{QUrl::fromEncoded(syncSocketAddress(base, email).toUtf8())};
    if (const std::optional<QString> credential = q->syncCredential(); credential && !credential->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + credential->toUtf8());
    ws->open(request);
    // Reopening restarts the poll interval, so without this pull repeated reconnects at 3 s would
    // keep putting off the 25 s poll.
    queuePullIfIdle();

    pingTimer = new QTimer(q);
    pingTimer->setInterval(scaled(kPingMs));
    QObject::connect(pingTimer, &QTimer::timeout, q, [this] {
        QWebSocket* current = socket;
        // With no connection left the ping timer retires itself, by `deleteLater` because its own
        // signal is being delivered; the next `openSocket` makes a new one. While still
        // connecting, it merely skips the ping.
        if (!current || current->state() == QAbstractSocket::UnconnectedState) {
            if (pingTimer) {
                pingTimer->deleteLater();
                pingTimer = nullptr;
            }
            return;
        }
        if (current->state() == QAbstractSocket::ConnectedState)
            current->sendTextMessage(QStringLiteral("{\"type\":\"ping\"}"));
    });
    pingTimer->start();
}

void SyncNotifier::Impl::scheduleReconnect() {
    if (!reconnectTimer) {
        reconnectTimer = new QTimer(q);
        reconnectTimer->setObjectName(QStringLiteral("sync_reconnect_timer"));
        reconnectTimer->setSingleShot(true);
        QObject::connect(reconnectTimer, &QTimer::timeout, q, [this] {
            const SyncState& s = q->state();
            // Checked when the timer fires, as the account may have signed out during the wait;
            // returning here arms no further attempt.
            if (stopping || !s.email || !ref.read(syncWebSocketEnabledProvider)) return;
            // This deletes the very timer whose slot is running, which works because `closeSocket`
            // defers the deletion to the event loop.
            openSocket(*s.email);
        });
    }
    // Starting a running timer begins its countdown anew.
    reconnectTimer->start(scaled(kReconnectMs));
}

void SyncNotifier::Impl::closeSocket() {
    for (QTimer** timer : {&pingTimer, &pollTimer, &reconnectTimer}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
    }
    if (QWebSocket* ws = socket) {
        // Clearing the pointer and disconnecting the handlers come before `close()`, whose
        // `disconnected` signal would otherwise schedule a reconnect.
        socket = nullptr;
        QObject::disconnect(ws, nullptr, q, nullptr);
        ws->close();
        ws->deleteLater();
    }
}

// A message only says what to pull and carries no note or task data into the stores; unknown types
// are ignored.
void SyncNotifier::Impl::onSocketMessage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // The view points into `utf8`, which must stay alive during the parse.
    const Json message = json::tryParse(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (message.is_discarded()) {
        qWarning().noquote() << "WebSocket message error: not a JSON text";
        return;
    }
    if (!message.is_object()) return;
    const Json* type = json::find(message, "type");
    if (!type || !type->is_string()) return;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "plugin_update") {
        const Json* id = json::find(message, "pluginId");
        if (!id || !id->is_string()) return;
        // The id is handed over as a `QString` of its own because `message` is gone once this
        // function returns, possibly before the pull ends.
        fireAndForget([](SyncNotifier* n, QString plugin) -> QCoro::Task<> {
            co_await n->syncPlugin(plugin, true);
        }(q, json::toQString(*id)));
    } else if (kind == "update_available") {
        fireAndForget([](SyncNotifier* n) -> QCoro::Task<> { co_await n->syncNow(true); }(q));
    }
}

} // namespace kv
