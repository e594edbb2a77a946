#include "single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

namespace kv {

namespace {

const QString kTag = QStringLiteral("[SingleInstance] ");

/// One socket name per folder: the same folder written differently ("a/../a", a link) gives the
/// same key.
QString keyFor(const QString& workspacePath) {
    QFileInfo info(workspacePath);
    QString path = info.canonicalFilePath();
    if (path.isEmpty()) path = QDir::cleanPath(info.absoluteFilePath());
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    // The address goes before the lock (a member, released after this body).
    if (holdsLock()) QFile::remove(addressFilePath());
}

QString SingleInstance::defaultFolder() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return dir;
}

bool SingleInstance::holdsLock() const {
    return m_lock && m_lock->isLocked();
}

SingleInstance::Role SingleInstance::claim(const QString& dataFolder, const QStringList& arguments,
                                           int waitMs) {
    m_dataFolder = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    m_base = m_folder + QStringLiteral("/kalmo_vessa-") + keyFor(dataFolder);
    QDir().mkpath(m_folder);
    // The lock lives with the data it guards, so every start on this workspace meets it, whatever
    // its runtime folder.
    QDir().mkpath(m_dataFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process is gone is stale: a copy running for days keeps its folder, and a
    // lock taken on another machine is never judged from here.
    m_lock->setStaleLockTime(0);

    QDeadlineTimer deadline(waitMs);
    while (true) {
        if (m_lock->tryLock(0)) {
            if (!listen())
                qWarning().noquote() << kTag + QStringLiteral("Later starts cannot reach this copy: ") +
                                            m_server->errorString();
            else
                publishAddress();
            return Role::primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // No lock can be made here (a read-only folder, where nothing is written either): run
            // rather than refuse to start.
            qWarning().noquote() << kTag + QStringLiteral("Cannot create the lock file ") + lockFilePath() +
                                        QStringLiteral("; running without one");
            m_lock.reset();
            return Role::primary;
        }
        // Held by a running copy: hand over. It may still be starting, or it may end meanwhile
        // (then the lock is free at the next turn).
        if (handOver(runningServer(), arguments, 200)) return Role::handedOver;
        if (deadline.hasExpired()) break;
        QThread::msleep(50);
    }
    qWarning().noquote() << kTag + QStringLiteral("The workspace is open in a copy that cannot be reached "
                                                  "from here; not starting a second one");
    return Role::openElsewhere;
}

void SingleInstance::publishAddress() {
    QSaveFile file(addressFilePath());
    const QByteArray address = m_server->fullServerName().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(address) != address.size() || !file.commit())
        qWarning().noquote() << kTag +
                                    QStringLiteral("Later starts from another session cannot reach this "
                                                   "copy: cannot write ") +
                                    addressFilePath();
}

QString SingleInstance::runningServer() const {
    QFile file(addressFilePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QString address = QString::fromUtf8(file.read(4096)).trimmed();
        if (!address.isEmpty()) return address;
    }
    return serverName();
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a killed copy is ours to replace: we hold the lock now.
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName())) return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

bool SingleInstance::handOver(const QString& server, const QStringList& arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(server);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << arguments;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto read = [this, socket = QPointer<QLocalSocket>(socket)] {
            if (!socket || socket->property("kvHandled").toBool()) return;
            QDataStream in(socket.data());
            in.startTransaction();
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction()) return; // more bytes to come
            socket->setProperty("kvHandled", true);
            emit activationRequested(arguments);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The sender may be gone before its bytes were read here: read what it left, then drop it.
        connect(socket, &QLocalSocket::disconnected, this, [read, socket] {
            read();
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0) read();
    }
}

} // namespace kv
