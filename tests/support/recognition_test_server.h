#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

class QWebSocket;

namespace kv::test {

/// A streaming recognition service on 127.0.0.1 for tests, speaking the client's wire format: it
/// checks the "token" query parameter, greets with ready at once, after a delay, never, or with an
/// error instead, answers by script when the audio received reaches a byte count and when the
/// end-of-stream frame arrives, can close after that frame, and records every frame it receives.
/// A test can also push any text or binary frame (malformed ones included) to the open client.
class RecognitionTestServer : public QObject {
public:
    /// `ErrorThenClose` sends the error frame and closes at once; `CloseInstead` closes at once.
    enum class Ready { Immediately, Delayed, Never, ErrorInstead, ErrorThenClose, CloseInstead };

    RecognitionTestServer();
    ~RecognitionTestServer() override;

    /// Listens on a free port of 127.0.0.1.
    bool start();
    quint16 port() const;
    /// "ws://127.0.0.1:<port>/ws/asr/stream".
    QString address() const;

    /// When set, a connection whose "token" differs gets an error frame instead of ready and is
    /// closed.
    void setRequiredToken(const QString& token) { m_requiredToken = token; }
    /// How the server greets. `delayMs` for `Delayed`; `errorFrame` for `ErrorInstead` (and for a
    /// wrong token).
    void setReady(Ready mode, int delayMs = 0) {
        m_ready = mode;
        m_readyDelayMs = delayMs;
    }
    void setErrorFrame(const QString& frame) { m_errorFrame = frame; }
    /// Sends `frame` once the audio received in total reaches `bytes`.
    void replyAfterBytes(qint64 bytes, const QString& frame);
    /// Sends `frame` when the end-of-stream text frame arrives (in the order added).
    void replyOnEof(const QString& frame);
    /// Closes the connection after the end-of-stream frame and its replies.
    void setCloseAfterEof(bool close) { m_closeAfterEof = close; }
    /// Whether binary frames are kept (`binaryFrames`); off, only counted (long runs).
    void setRecordFrames(bool record) { m_record = record; }

    /// Pushes a frame to the client connected last.
    void sendText(const QString& frame);
    void sendBinary(const QByteArray& frame);
    /// Closes the client connected last with `code` (an orderly close unless told otherwise).
    void closeClient(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    /// Drops the connection of the client connected last without a close frame.
    void abortClient();

    QList<QByteArray> binaryFrames() const { return m_binary; }
    QStringList textFrames() const { return m_text; }
    qint64 bytesReceived() const { return m_bytes; }
    qint64 binaryFrameCount() const { return m_binaryCount; }
    int connectionCount() const { return m_connections; }
    /// The address the client connected last asked for (query included).
    QUrl lastRequestUrl() const { return m_lastUrl; }
    /// Whether the client connected last has gone.
    bool clientGone() const { return m_client == nullptr; }

private:
    void onConnection();
    void greet(QWebSocket* socket);

    struct Reply {
        qint64 bytes;
        QString frame;
        bool sent = false;
    };
    QWebSocketServer m_server{QStringLiteral("recognition"), QWebSocketServer::NonSecureMode};
    QWebSocket* m_client = nullptr;
    QString m_requiredToken;
    Ready m_ready = Ready::Immediately;
    int m_readyDelayMs = 0;
    QString m_errorFrame = QStringLiteral("{\"type\":\"error\",\"message\":\"unauthorized\"}");
    QList<Reply> m_byteReplies;
    QStringList m_eofReplies;
    bool m_closeAfterEof = false;
    bool m_record = true;
    QList<QByteArray> m_binary;
    QStringList m_text;
    qint64 m_bytes = 0;
    qint64 m_binaryCount = 0;
    int m_connections = 0;
    QUrl m_lastUrl;
};

} // namespace kv::test
