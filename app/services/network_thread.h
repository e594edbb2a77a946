#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;
class QThread;

namespace kv {

namespace network_thread_detail {
struct Link;
class Hub;
} // namespace network_thread_detail

/// A request running on a NetworkThread, seen from the thread that started it. It keeps what has
/// arrived and signals like a QNetworkReply: metaDataChanged when the status and headers are in,
/// readyRead for each piece of the body, finished at the end. The starter owns it; deleting it
/// cancels the request.
class ThreadedReply : public QObject {
    Q_OBJECT
public:
    ~ThreadedReply() override;

    bool isFinished() const { return m_finished; }
    /// Cancels the request: finished() is emitted at once with OperationCanceledError, and nothing
    /// more arrives.
    void abort();
    /// The body received and not yet read.
    QByteArray readAll();
    /// The HTTP status, 0 while none has arrived.
    int httpStatus() const { return m_status; }
    /// The declared body length (invalid when none was sent).
    QVariant contentLength() const { return m_contentLength; }
    QNetworkReply::NetworkError error() const { return m_error; }
    QString errorString() const { return m_errorString; }

signals:
    void metaDataChanged();
    void readyRead();
    void finished();

private:
    friend class NetworkThread;
    explicit ThreadedReply(std::shared_ptr<network_thread_detail::Link> link);
    void onMetaData(int status, const QVariant& length);
    void onData(const QByteArray& chunk);
    void onDone(int error, const QString& errorString, int status, const QVariant& length);

    std::shared_ptr<network_thread_detail::Link> m_link;
    QByteArray m_buffer;
    qint64 m_received = 0; ///< body bytes so far
    QVariant m_contentLength;
    QString m_errorString;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    int m_status = 0;
    bool m_finished = false;
};

/// One network access manager on a thread of its own. Large request bodies (pictures sent as data
/// addresses run to tens of megabytes) are fed to the socket piece by piece by the thread that owns
/// the manager; on the window's thread that would be thousands of wake-ups per request.
class NetworkThread {
public:
    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    /// Creates the request on the network thread with `start` (which may build a multipart body
    /// there; what it captures must be safe to copy to that thread) and returns its mirror on the
    /// calling thread.
    using Starter = std::function<QNetworkReply*(QNetworkAccessManager&)>;
    ThreadedReply* start(Starter start);
    /// Posts `body` once: when the connection fails after the request began to go out, the reply
    /// fails with RemoteHostClosedError; it is never sent a second time (see `sendOnceBody`).
    ThreadedReply* post(const QNetworkRequest& request, const QByteArray& body);
    ThreadedReply* get(const QNetworkRequest& request);

    /// A request body, or a part of one, that the manager can send only once. Qt's HTTP layer
    /// sends a request again by itself when its connection closes or resets before the answer
    /// (a connection kept from an earlier request often does); that needs the body rewound, and
    /// this body refuses to rewind once any of it was read, which fails the request instead. Made
    /// on the network thread (in a `Starter`); `parent` owns it.
    static QIODevice* sendOnceBody(QByteArray bytes, QObject* parent);

private:
    void ensureStarted();

    std::unique_ptr<QThread> m_thread;
    network_thread_detail::Hub* m_hub = nullptr;
};

} // namespace kv
