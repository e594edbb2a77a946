#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

namespace kv {

/// Keeps one running copy of the program per workspace folder. The first start on a folder takes
/// a lock file (held for the life of the object) and listens on a local socket beside it; a later
/// start on the same folder hands its arguments over that socket and is told to end. A lock left
/// by a process that no longer runs is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    ///< this process holds the folder (or no lock could be made: it runs unguarded)
        handedOver, ///< another running copy holds it and got this start's arguments
    };

    /// `folder` holds the lock and socket files; empty for the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Claims `workspacePath` for this process, or hands `arguments` to the copy that holds it,
    /// waiting at most `waitMs` for that copy to listen (it may be starting itself).
    Role claim(const QString& workspacePath, const QStringList& arguments, int waitMs = 1500);

    bool holdsLock() const;
    QString lockFilePath() const { return m_base + QStringLiteral(".lock"); }
    QString serverName() const { return m_base + QStringLiteral(".sock"); }

    /// The user's runtime folder for the lock and socket files.
    static QString defaultFolder();

signals:
    /// A later start on the same folder handed over its arguments: the window should come forward.
    /// The arguments are kept for later use (files to open); the program ignores them today.
    void activationRequested(const QStringList& arguments);

private:
    bool listen();
    bool handOver(const QStringList& arguments, int timeoutMs);
    void accept();

    QString m_folder;
    QString m_base;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace kv
