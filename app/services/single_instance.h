#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

namespace kv {

/// Keeps one running copy of the program per workspace. The first start on a workspace takes a
/// lock file in the workspace's data folder (held for the life of the object), so that starts with
/// different runtime folders (another session, another login of the same person) still meet there;
/// it listens on a local socket in its runtime folder and writes the socket's address beside the
/// lock. A later start hands its arguments over that socket and is told to end; when it cannot
/// reach the running copy it is told that the workspace is open elsewhere. A lock left by a
/// process that no longer runs is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,       ///< this process holds the workspace (or no lock could be made: it runs unguarded)
        handedOver,    ///< another running copy holds it and got this start's arguments
        openElsewhere, ///< another running copy holds it and cannot be reached from here
    };

    /// `folder` holds the socket; empty for the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Claims the workspace whose data lives in `dataFolder` for this process, or hands
    /// `arguments` to the copy that holds it, waiting at most `waitMs` for that copy to listen (it
    /// may be starting itself).
    Role claim(const QString& dataFolder, const QStringList& arguments, int waitMs = 1500);

    bool holdsLock() const;
    /// The lock file and the file naming the running copy's socket, in the data folder.
    QString lockFilePath() const { return m_dataFolder + QStringLiteral("/.kalmo_vessa.lock"); }
    QString addressFilePath() const { return m_dataFolder + QStringLiteral("/.kalmo_vessa.address"); }
    QString serverName() const { return m_base + QStringLiteral(".sock"); }

    /// The user's runtime folder for the socket.
    static QString defaultFolder();

signals:
    /// A later start on the same folder handed over its arguments: the window should come forward.
    /// The arguments are kept for later use (files to open); the program ignores them today.
    void activationRequested(const QStringList& arguments);

private:
    bool listen();
    void publishAddress();
    bool handOver(const QString& server, const QStringList& arguments, int timeoutMs);
    /// The socket of the copy that holds the lock, as it wrote it; our own default otherwise.
    QString runningServer() const;
    void accept();

    QString m_folder;
    QString m_dataFolder;
    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kv
