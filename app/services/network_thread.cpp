#include "services/network_thread.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <cstring>

namespace kv {

namespace network_thread_detail {

class Forwarder;

/// What a mirror and its forwarder share: the forwarder while it exists. Whoever reaches the
/// forwarder from the calling thread holds the lock, so it cannot be destroyed meanwhile.
struct Link {
    QMutex mutex;
    Forwarder* forwarder = nullptr;
};

/// Lives on the network thread: owns the manager and, as their parent, every forwarder.
class Hub : public QObject {
public:
    QNetworkAccessManager* manager() {
        if (!m_manager) m_manager = new QNetworkAccessManager(this);
        return m_manager;
    }

private:
    QNetworkAccessManager* m_manager = nullptr;
};

/// Lives on the network thread: owns one reply and passes what it reports to the mirror.
class Forwarder : public QObject {
    Q_OBJECT
public:
    explicit Forwarder(std::shared_ptr<Link> link) : m_link(std::move(link)) {
        QMutexLocker lock(&m_link->mutex);
        m_link->forwarder = this;
    }
    ~Forwarder() override {
        {
            QMutexLocker lock(&m_link->mutex);
            m_link->forwarder = nullptr;
        }
        if (!m_reply) return;
        QObject::disconnect(m_reply, nullptr, this, nullptr);
        if (!m_reply->isFinished()) m_reply->abort();
        m_reply->deleteLater();
    }

    void attach(QNetworkReply* reply) {
        m_reply = reply;
        if (!reply) {
            emit done(QNetworkReply::UnknownNetworkError, QStringLiteral("The request could not be started"), 0,
                      QVariant());
            return;
        }
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            emit metaData(status(), m_reply->header(QNetworkRequest::ContentLengthHeader));
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            QByteArray chunk = m_reply->readAll();
            if (!chunk.isEmpty()) emit data(chunk);
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            // An aborted reply is closed: there is nothing left to read.
            QByteArray rest = m_reply->isOpen() ? m_reply->readAll() : QByteArray();
            if (!rest.isEmpty()) emit data(rest);
            QNetworkReply::NetworkError error = m_reply->error();
            QString errorString = m_reply->errorString();
            if (error == QNetworkReply::ContentReSendError) {
                // A send-once body refused to go out again: the connection it went out on ended
                // before the answer, and that is what the caller hears.
                error = QNetworkReply::RemoteHostClosedError;
                errorString =
                    QCoreApplication::translate("QAbstractSocket", "The remote host closed the connection");
            }
            emit done(error, errorString, status(), m_reply->header(QNetworkRequest::ContentLengthHeader));
        });
        if (reply->isFinished()) emit reply->finished();
    }

    void abort() {
        if (m_reply && !m_reply->isFinished()) m_reply->abort();
    }

signals:
    void metaData(int status, const QVariant& length);
    void data(const QByteArray& chunk);
    void done(int error, const QString& errorString, int status, const QVariant& length);

private:
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    std::shared_ptr<Link> m_link;
    QPointer<QNetworkReply> m_reply;
};

/// Bytes read from memory, at most once: rewinding succeeds only while nothing has been read.
class SendOnceBody final : public QIODevice {
public:
    SendOnceBody(QByteArray bytes, QObject* parent) : QIODevice(parent), m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 pos) override {
        if (m_read && pos != this->pos()) return false;
        return QIODevice::seek(pos);
    }
    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, m_bytes.size() - pos());
        if (n <= 0) return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(n));
        m_read = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_read = false;
};

} // namespace network_thread_detail

using namespace network_thread_detail;

ThreadedReply::ThreadedReply(std::shared_ptr<Link> link) : m_link(std::move(link)) {}

ThreadedReply::~ThreadedReply() {
    QMutexLocker lock(&m_link->mutex);
    if (m_link->forwarder) m_link->forwarder->deleteLater(); // cancels the request on its thread
}

void ThreadedReply::abort() {
    if (m_finished) return;
    {
        QMutexLocker lock(&m_link->mutex);
        if (Forwarder* forwarder = m_link->forwarder)
            QMetaObject::invokeMethod(forwarder, [forwarder] { forwarder->abort(); }, Qt::QueuedConnection);
    }
    m_finished = true;
    m_error = QNetworkReply::OperationCanceledError;
    m_errorString = QCoreApplication::translate("QNetworkReply", "Operation canceled");
    emit finished();
}

QByteArray ThreadedReply::readAll() {
    return std::exchange(m_buffer, QByteArray());
}

void ThreadedReply::onMetaData(int status, const QVariant& length) {
    if (m_finished) return;
    m_status = status;
    m_contentLength = length;
    emit metaDataChanged();
}

void ThreadedReply::onData(const QByteArray& chunk) {
    if (m_finished) return;
    if (!m_received && m_contentLength.isValid()) {
        // A body read whole at its end (a reply of a megabyte comes in many pieces) gets its
        // declared length at once instead of growing piece by piece; an unlikely length is not
        // taken on trust.
        constexpr qint64 kMostReserved = 64 << 20;
        const qint64 declared = m_contentLength.toLongLong();
        if (declared > chunk.size() && declared <= kMostReserved) m_buffer.reserve(declared);
    }
    m_received += chunk.size();
    m_buffer += chunk;
    emit readyRead();
}

void ThreadedReply::onDone(int error, const QString& errorString, int status, const QVariant& length) {
    if (m_finished) return;
    m_finished = true;
    m_error = static_cast<QNetworkReply::NetworkError>(error);
    m_errorString = errorString;
    m_status = status;
    m_contentLength = length;
    emit finished();
}

NetworkThread::NetworkThread() = default;

NetworkThread::~NetworkThread() {
    if (!m_thread) return;
    // The hub, the manager and any forwarder left are deleted on their own thread as it ends.
    m_thread->quit();
    m_thread->wait();
}

void NetworkThread::ensureStarted() {
    if (m_thread) return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("network"));
    m_hub = new Hub;
    m_hub->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_hub, &QObject::deleteLater);
    m_thread->start();
}

ThreadedReply* NetworkThread::start(Starter start) {
    ensureStarted();
    auto link = std::make_shared<Link>();
    auto* mirror = new ThreadedReply(link);
    auto* forwarder = new Forwarder(link);
    // Connected here, emitted on the network thread: queued to the mirror, and dropped with it.
    QObject::connect(forwarder, &Forwarder::metaData, mirror, &ThreadedReply::onMetaData);
    QObject::connect(forwarder, &Forwarder::data, mirror, &ThreadedReply::onData);
    QObject::connect(forwarder, &Forwarder::done, mirror, &ThreadedReply::onDone);
    forwarder->moveToThread(m_thread.get());
    Hub* hub = m_hub;
    // The mirror may be dropped before this runs; its forwarder is then already deleted.
    QPointer<Forwarder> alive(forwarder);
    QMetaObject::invokeMethod(
        hub,
        [hub, forwarder, alive, start = std::move(start)] {
            if (!alive) return;
            forwarder->setParent(hub);
            forwarder->attach(start(*hub->manager()));
        },
        Qt::QueuedConnection);
    return mirror;
}

QIODevice* NetworkThread::sendOnceBody(QByteArray bytes, QObject* parent) {
    return new SendOnceBody(std::move(bytes), parent);
}

ThreadedReply* NetworkThread::post(const QNetworkRequest& request, const QByteArray& body) {
    return start([request, body](QNetworkAccessManager& manager) {
        QNetworkRequest sized = request;
        sized.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto device = std::make_unique<SendOnceBody>(body, nullptr);
        QNetworkReply* reply = manager.post(sized, device.get());
        device.release()->setParent(reply);
        return reply;
    });
}

ThreadedReply* NetworkThread::get(const QNetworkRequest& request) {
    return start([request](QNetworkAccessManager& manager) { return manager.get(request); });
}

} // namespace kv

#include "network_thread.moc"
