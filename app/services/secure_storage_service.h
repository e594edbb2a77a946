#pragma once

#include "platform/allocator_tuning.h"
#include "platform/provider_container.h"
#include "platform/set_aside.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace kv {

/// Keeps the application's private data (tasks, lists, AI configuration, deletion records) as
/// small AES-256-GCM encrypted one-line files in one workspace folder. Files are written
/// atomically; the cipher and the disk work run on the process's storage thread
/// (`storageThread()`, platform/worker.h).
///
/// One service belongs to one state container (`secureStorageProvider`): its folder is fixed when
/// it is made, so a write of a store that belongs to another container can never land here.
class SecureStorageService {
public:
    /// `workspacePath`: the base folder; none (or a path ending in "KalmoNotes", which is refused)
    /// for the documents folder, else the temporary folder. `password`: none to read it on first
    /// use from KALMO_VESSA_STORAGE_PASSWORD, else from the owner-only file "storage.key" in the
    /// application's config folder (created with 32 random bytes, base64, on first start).
    explicit SecureStorageService(std::optional<QString> workspacePath = std::nullopt,
                                  std::optional<QString> password = std::nullopt);
    virtual ~SecureStorageService();
    SecureStorageService(const SecureStorageService&) = delete;
    SecureStorageService& operator=(const SecureStorageService&) = delete;

    /// The base folder.
    QString workspacePath() const;
    /// The base folder a service made with `workspacePath` uses (logs a refused path).
    static QString folderFor(const std::optional<QString>& workspacePath);

    /// Writes `text` encrypted to the file `name`. Throws std::runtime_error on a failure.
    QCoro::Task<> writeSecureData(QString name, QString text);
    /// Writes UTF-8 bytes encrypted to the file `name`; they are sealed where they lie.
    QCoro::Task<> writeSecureBytes(QString name, std::string utf8);
    /// The stored text, or nothing on any failure (logged once as "Error reading secure data: ...").
    QCoro::Task<std::optional<QString>> readSecureData(QString name);

    /// `KeyUnusable`: the storage key cannot be had or opens none of the stored files; the file
    /// is left as it is (it is not damaged data).
    enum class ReadStatus { Ok, Missing, Unreadable, KeyUnusable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QString text;     ///< the decrypted text when Ok
        QString filePath; ///< the file that was read (or would be)
        QString error;    ///< why it is unreadable
    };
    /// Like readSecureData, but tells a missing file from one that exists and cannot be read (an
    /// empty file among them: this service never writes one), so that an owner can set the latter
    /// aside before it ever saves over it.
    QCoro::Task<ReadResult> readSecureDataDetailed(QString name);

    struct KeyCheck;
    /// A file prepared for the storage thread: everything a worker needs, without the service.
    struct FileAccess {
        QString path;   ///< the file to read or write
        QByteArray key; ///< the AES key (SHA-256 of the password)
        /// Whether the key opens the stored files, shared by every access of one service.
        std::shared_ptr<KeyCheck> keyCheck{};
    };
    /// Resolves the file of `name` (moving a copy from the older "KalmoNotes/" location first) and
    /// the key. Throws a `FileFailure` of kind `keyUnusable` when the storage key cannot be used
    /// (see `readFileSync`), else std::runtime_error when the password cannot be had.
    FileAccess access(const QString& name);
    /// The storage key's file name, as the person is told it.
    static QString keyFileName();
    /// The key check's file name; it lies beside the key file.
    static QString keyCheckFileName();
    /// The folder of the key file and its check (the application's configuration folder); empty
    /// when there is none.
    static QString keyFolder();
    /// The workspace identity's file name, in the base folder beside the stores.
    static QString workspaceIdFileName();

    /// A file's decrypted bytes, kept in the buffer the file was read into and opened in.
    class Content {
    public:
        Content(LargeBuffer buffer, qsizetype size) : m_buffer(std::move(buffer)), m_size(size) {}
        QByteArrayView bytes() const { return {m_buffer.data(), m_size}; }

    private:
        LargeBuffer m_buffer;
        qsizetype m_size;
    };
    /// The synchronous cores, safe on the storage thread: seal `utf8` and replace the file
    /// atomically; read and open a file (nothing when missing; throws with the reason when
    /// unreadable or empty).
    ///
    /// The key is checked against the stored files before it is trusted: when a file fails its tag
    /// check, or a file is to be written before any was opened, every stored file of the folder
    /// that has the stored form is tried; when the key opens none of them, the key is unusable
    /// (missing, another one, a wrong password) rather than the data damaged. Both then throw a
    /// `FileFailure` of kind `keyUnusable`, for every file, for the life of the service: nothing is
    /// set aside and no file is written with a key that cannot read the others. A file that fails
    /// while another opens is damaged data.
    static void writeFileSync(const FileAccess& file, std::string_view utf8);
    static std::optional<Content> readFileSync(const FileAccess& file);

    /// A file of the key's machinery that was set aside (a key check too large to be one, something
    /// in the place of the workspace's identity): its name and where it went.
    struct SetAsideNote {
        QString fileName;
        QString path;
    };
    /// What was set aside since the last call; the owner tells the person.
    QList<SetAsideNote> takeSetAsideFiles();

    /// Sets the file of `name` (the one a read would open) aside with `setAsideFile`.
    SetAsideResult setAsideUnreadable(const QString& name);

    /// The full path of the file of `name` (without migrating).
    QString filePathFor(const QString& name) const;

    /// The synchronous cipher of the file format, for workers and benchmarks: the stored line for
    /// `text`, and the text of a stored line (throws std::runtime_error with the reason).
    static QByteArray encryptLine(const QString& text, const QString& password);
    static QString decryptLine(const QByteArray& line, const QString& password);

protected:
    /// Renames a file; tests make it fail.
    virtual bool renameFile(const QString& from, const QString& to);

private:
    struct Impl;
    Impl* d = nullptr;
    /// The storage password; throws std::runtime_error (without the secret) when it cannot be had.
    QString password();
    QString resolveFile(const QString& name);
};

std::unique_ptr<SecureStorageService> makeSecureStorageService(Ref& ref);

/// The encrypted store of this container, on the folder of `workspaceProvider`; tests override it
/// with a service on a temporary folder.
inline const Provider<SecureStorageService> secureStorageProvider{"secureStorageProvider",
                                                                  makeSecureStorageService};

} // namespace kv
