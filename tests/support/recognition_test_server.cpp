/*
 * Plays the server side of a streaming session over WebSocket, driven by the Qt event loop. Each
 * new connection becomes the current client, gets its handlers and is then greeted according to
 * the token and the chosen mode. Incoming audio and text are logged and set off the scripted
 * replies, while the push and close calls act on the current client alone. Logs, byte total and
 * scripts belong to the server and carry over from one connection to the next.
 */
#include "recognition_test_server.h"

#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

namespace kv::test {

RecognitionTestServer::RecognitionTestServer() {
    connect(&m_server, &QWebSocketServer::newConnection, this, &RecognitionTestServer::onConnection);
}

RecognitionTestServer::~RecognitionTestServer() {
    m_server.close();
}

bool RecognitionTestServer::start() {
    // No port is given, so the system picks a free one; `port` and `address` are meaningful only
    // after this succeeds.
    return m_server.listen(QHostAddress::LocalHost);
}

quint16 RecognitionTestServer::port() const {
    return m_server.serverPort();
}

QString RecognitionTestServer::address() const {
    return QStringLiteral("ws://127.0.0.1:%1/ws/asr/stream").arg(port());
}

void RecognitionTestServer::replyAfterBytes(qint64 bytes, const QString& frame) {
    // A threshold already passed when the reply is added takes effect with the next binary frame,
    // not at once.
    m_byteReplies.append({bytes, frame});
}

void RecognitionTestServer::replyOnEof(const QString& frame) {
    m_eofReplies.append(frame);
}

void RecognitionTestServer::sendText(const QString& frame) {
    // Does nothing when no client is connected, as do the three calls below.
    if (m_client) m_client->sendTextMessage(frame);
}

void RecognitionTestServer::sendBinary(const QByteArray& frame) {
    if (m_client) m_client->sendBinaryMessage(frame);
}

void RecognitionTestServer::closeClient(QWebSocketProtocol::CloseCode code) {
    if (m_client) m_client->close(code);
}

void RecognitionTestServer::abortClient() {
    if (m_client) m_client->abort();
}

void RecognitionTestServer::onConnection() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_connections;
        m_client = socket;
        m_lastUrl = socket->requestUrl();
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // An older connection that ends after a newer one arrived must not clear the newer
            // client.
            if (m_client == socket) m_client = nullptr;
            socket->deleteLater();
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& bytes) {
            if (m_record) m_binary.append(bytes);
            ++m_binaryCount;
            m_bytes += bytes.size();
            for (Reply& reply : m_byteReplies) {
                // Each reply goes out once, at the first frame that brings the total to its
                // threshold. With thresholds 3200 and 6400 and frames of 2000 bytes, the replies
                // follow the second frame (4000) and the fourth (8000).
                if (!reply.sent && m_bytes >= reply.bytes) {
                    reply.sent = true;
                    socket->sendTextMessage(reply.frame);
                }
            }
        });
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
            m_text.append(text);
            // Compared character for character: the same JSON with a space in it is logged but
            // triggers nothing. The replies are not used up, so another such frame sends them
            // again.
            if (text != QLatin1String("{\"type\":\"eof\"}")) return;
            for (const QString& frame : std::as_const(m_eofReplies))
                socket->sendTextMessage(frame);
            if (m_closeAfterEof) socket->close();
        });
        // Comes after the handlers are connected, because greeting may close the socket straight
        // away.
        greet(socket);
    }
}

void RecognitionTestServer::greet(QWebSocket* socket) {
    // Decoded in full, so a percent-encoded token matches its plain form. A missing parameter
    // reads as empty and is refused when a token is required, whatever the greeting mode.
    const QString token =
        QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (!m_requiredToken.isEmpty() && token != m_requiredToken) {
        socket->sendTextMessage(m_errorFrame);
        socket->close();
        return;
    }
    const QString ready = QStringLiteral("{\"type\":\"ready\"}");
    switch (m_ready) {
    case Ready::Immediately:
        socket->sendTextMessage(ready);
        break;
    case Ready::Delayed:
        // The socket is the timer's context, so a client that is deleted before the delay ends
        // cancels the greeting.
        QTimer::singleShot(m_readyDelayMs, socket, [socket, ready] { socket->sendTextMessage(ready); });
        break;
    case Ready::Never:
        break;
    case Ready::ErrorInstead:
        socket->sendTextMessage(m_errorFrame);
        break;
    case Ready::ErrorThenClose:
        socket->sendTextMessage(m_errorFrame);
        socket->close();
        break;
    case Ready::CloseInstead:
        socket->close();
        break;
    }
}

} // namespace kv::test
