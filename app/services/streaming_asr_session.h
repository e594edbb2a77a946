#pragma once

#include "core/app_strings.h"
#include "models/ai_config.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QWebSocket;

namespace kv {

class TimeScale;

/// Why the connection to the recognition service could not be opened, when the network said so
/// (the screen says it in the person's language); `other` when the text is all there is (the
/// server's own message, an unusable address).
enum class StreamingAsrFailure {
    other,
    refused,
    hostNotFound,
    timedOut,
    closedDuringHandshake,
    secureChannel,
    /// The server answered the upgrade with an HTTP status instead: 401 or 403 (the key), 404 (no
    /// service at that path), or another (`StreamingAsrException::httpStatus`).
    keyNotAccepted,
    notFound,
    httpStatus,
};

/// A failure of the streaming speech client; `what()` is its text for logs (and for the person
/// when `failure()` is `other`).
class StreamingAsrException : public std::runtime_error {
public:
    explicit StreamingAsrException(const QString& message,
                                   StreamingAsrFailure failure = StreamingAsrFailure::other, int httpStatus = 0)
        : std::runtime_error(message.toStdString()), m_failure(failure), m_httpStatus(httpStatus) {}
    QString message() const { return QString::fromStdString(what()); }
    StreamingAsrFailure failure() const { return m_failure; }
    /// The HTTP status that refused the upgrade; 0 when none did.
    int httpStatus() const { return m_httpStatus; }

private:
    StreamingAsrFailure m_failure;
    int m_httpStatus;
};

/// Why the recognition service could not be reached, in the person's language: the reason the
/// network or the server's HTTP status gave, else `message` (the server's own words).
QString streamingAsrFailureText(const AppStrings& s, StreamingAsrFailure failure, int httpStatus,
                                const QString& message);

enum class StreamingAsrEventType { ready, partial, finalSegment, error, closed };

/// One thing the recognition service said (or the end of its connection). Immutable.
struct StreamingAsrEvent {
    StreamingAsrEventType type = StreamingAsrEventType::closed;
    /// The recognised text of partial and final events; "" for the others.
    QString text;
    /// Final events only, when the server sent a usable segment id.
    std::optional<qint64> segmentId;
    /// The server's "chunk_ms" on partial and final events, when it is a number.
    std::optional<double> chunkMs;
    /// Error events only.
    std::optional<QString> errorMessage;
    /// The decoded server message (an object); null for the closed event and connection errors.
    std::shared_ptr<const Json> raw;
    /// Closed events only: the connection ended otherwise than by an orderly close (the server
    /// closed with an error code such as 1011, or the connection broke without the server's close
    /// frame), so speech may have been cut off.
    bool dropped = false;

    static StreamingAsrEvent ready(std::shared_ptr<const Json> raw);
    static StreamingAsrEvent partial(QString text, std::optional<double> chunkMs,
                                     std::shared_ptr<const Json> raw);
    static StreamingAsrEvent finalSegment(QString text, std::optional<double> chunkMs,
                                          std::shared_ptr<const Json> raw, std::optional<qint64> segmentId);
    static StreamingAsrEvent error(QString message, std::shared_ptr<const Json> raw = nullptr);
    static StreamingAsrEvent closed(bool dropped = false);
};

/// The wire format of one recognition protocol.
class StreamingAsrAdapter {
public:
    virtual ~StreamingAsrAdapter() = default;
    /// The address to open for `url` (any form the settings accept) and the key. Throws
    /// `StreamingAsrException` with the format error when `url` is unusable.
    virtual QString buildEndpointUri(const QString& apiKey, const QString& url) const = 0;
    /// The event a server frame stands for; none for a frame to ignore.
    virtual std::optional<StreamingAsrEvent> parseServerMessage(const QString& message) const = 0;
    /// The text frame that ends the audio.
    virtual QString encodeEndOfStream() const = 0;
};

/// "pcm_ws_v1": raw 16 kHz mono 16-bit PCM in binary frames, JSON events back, the key as the
/// "token" query parameter. Stateless; `instance()` serves every session.
class PcmWsV1Adapter final : public StreamingAsrAdapter {
public:
    static const PcmWsV1Adapter& instance();
    QString buildEndpointUri(const QString& apiKey, const QString& url) const override;
    std::optional<StreamingAsrEvent> parseServerMessage(const QString& message) const override;
    QString encodeEndOfStream() const override;
};

/// Maps the protocol id of the AI configuration to its adapter (every id gives "pcm_ws_v1").
struct StreamingAsrProtocolRegistry {
    static const StreamingAsrAdapter& resolve(const QString& protocolId);
};

/// The outcome of the streaming speech connection probe.
struct StreamingAsrTestResult {
    bool success = false;
    qint64 latencyMs = 0;
    QString message;
    /// The address that was probed; set on success only.
    QString normalizedUrl;
    /// {"success", "latencyMs", "message"} and, on success, "normalizedUrl".
    Json toMap() const;
};

/// One live recognition run over a WebSocket: connect, send the recorder's PCM chunks, `finish`
/// (end of stream, wait briefly for the last final) or `cancel`. Single use: once closed it never
/// connects again. Events are broadcast through `events`, so subscribe before `connect`. Every
/// wait is scaled by the time scale given at construction.
class StreamingAsrSession : public QObject {
    Q_OBJECT
public:
    /// How long the WebSocket handshake may take.
    static constexpr int kHandshakeTimeoutMs = 8000;
    /// How long `connect` waits for the ready message.
    static constexpr int kDefaultReadyGraceMs = 1200;
    /// How long `finish` waits for the last final segment.
    static constexpr int kFinalWaitMs = 500;
    /// How long the connection probe waits for the ready message.
    static constexpr int kReadyGraceMs = 1500;

    explicit StreamingAsrSession(const TimeScale* timeScale = nullptr,
                                 const StreamingAsrAdapter& adapter = PcmWsV1Adapter::instance(),
                                 QObject* parent = nullptr);
    ~StreamingAsrSession() override;

    /// Opens the connection and waits for the ready message at most `readyGraceMs`. Throws
    /// `StreamingAsrException` (after cancelling the session) when the session is closed, the
    /// address is unusable, the handshake fails or times out, or the server or the connection
    /// reports an error before ready; the server's own message is the error's text. Returns
    /// normally on ready, at the end of the grace, and when the server ended the connection
    /// before ready (`isConnected` is then false and the closed event has been sent).
    QCoro::Task<> connect(QString apiKey, QString url, int readyGraceMs = kDefaultReadyGraceMs);
    /// Sends one audio chunk unchanged as a binary frame; nothing unless connected.
    void sendAudioChunk(const QByteArray& bytes);
    /// Ends the audio, waits at most `kFinalWaitMs` for a final segment, then cancels.
    QCoro::Task<> finish();
    /// Closes everything at once; no closed event follows. Safe to call any number of times.
    QCoro::Task<> cancel();

    bool isConnected() const { return m_connected; }
    bool isClosed() const { return m_closed; }
    bool readyReceived() const { return m_readyReceived; }

    /// Normalises `url`, connects with a ready grace of `kReadyGraceMs` and closes again. Never
    /// throws: every failure is in the result. The result's frame is Chinese; the reason of a
    /// failure the network or the server's status explains is in `reasonsIn`'s language.
    static QCoro::Task<StreamingAsrTestResult> testConnection(QString url, QString apiKey = {},
                                                              const TimeScale* timeScale = nullptr,
                                                              AppStrings reasonsIn = AppStrings::chinese());

    /// The address the session connects to: `normalizedUrl` with the trimmed key as "token"
    /// unless the key is blank or the address already carries a "token".
    static QString buildEndpointUrl(const QString& normalizedUrl, const QString& apiKey);
    /// `text` with the value of every "token" query parameter replaced by "***", for logs and
    /// messages.
    static QString redactToken(QString text);

signals:
    void events(const kv::StreamingAsrEvent& event);

private:
    struct Signal;
    QCoro::Task<> wait(std::shared_ptr<Signal> signal, int ms);
    void onConnected();
    void onMessage(const QString& text);
    void onSocketError();
    void onDisconnected();
    void emitEvent(const StreamingAsrEvent& event);
    int scaled(int ms) const;

    const StreamingAsrAdapter& m_adapter;
    const TimeScale* m_timeScale;
    std::shared_ptr<QWebSocket> m_socket;
    std::shared_ptr<Signal> m_handshakeSignal;
    std::shared_ptr<Signal> m_readySignal;
    std::shared_ptr<Signal> m_finalSignal;
    bool m_connected = false;
    bool m_closed = false;
    bool m_readyReceived = false;
    bool m_eventsClosed = false;
    /// The handshake completed (the connection's errors and end are events from then on).
    bool m_opened = false;
    /// The server's close frame arrived: the connection ends in order, with the code it gives.
    bool m_closeFrameReceived = false;
    /// What the network said while the handshake ran.
    StreamingAsrFailure m_handshakeFailure = StreamingAsrFailure::other;
    int m_handshakeHttpStatus = 0;
};

/// Turns the events of a run into one display text. Owned by the caller, `reset` per run.
class StreamingAsrTranscriptAccumulator {
public:
    void reset();
    void applyEvent(const StreamingAsrEvent& event);
    /// The finals and the partial joined; a blank only between two ASCII letters or digits.
    QString combinedText() const;

    const QStringList& finals() const { return m_finals; }
    const QString& partial() const { return m_partial; }

private:
    QStringList m_finals;
    QSet<qint64> m_seenIds;
    QString m_partial;
};

} // namespace kv

Q_DECLARE_METATYPE(kv::StreamingAsrEvent)
