#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// Keeps the application's private data (tasks, lists, AI configuration, deletion records) as
/// small AES-256-GCM encrypted one-line files in the workspace folder. The cipher runs on a
/// worker thread; files are written atomically.
class SecureStorageService {
public:
    static SecureStorageService& instance();

    /// Sets the base folder; refuses a path ending in "KalmoNotes" or "KalmoNotes/".
    void setWorkspacePath(const QString& path);
    /// The base folder, resolved on first use (documents folder, else the temporary folder).
    QString workspacePath();

    /// The storage password. Read on first use from the environment variable
    /// KALMO_VESSA_STORAGE_PASSWORD, else from the owner-only file "storage.key" in the
    /// application's config folder (created with 32 random bytes, base64, on first start).
    void setPassword(const QString& password);

    /// Writes `text` encrypted to the file `name`. Throws on a write failure.
    QCoro::Task<> writeSecureData(QString name, QString text);
    /// The stored text, or nothing on any failure (logged once as "Error reading secure data: ...").
    QCoro::Task<std::optional<QString>> readSecureData(QString name);

    enum class ReadStatus { Ok, Missing, Unreadable };
    struct ReadResult {
        ReadStatus status = ReadStatus::Missing;
        QString text;     ///< the decrypted text when Ok
        QString filePath; ///< the file that was read (or would be)
    };
    /// Like readSecureData, but tells a missing or empty file from one that exists and cannot be
    /// read, so that an owner can set the latter aside before it ever saves over it.
    QCoro::Task<ReadResult> readSecureDataDetailed(QString name);

    /// Renames the file of `name` (the one a read would open) to
    /// "<file>.unreadable-<yyyyMMdd-HHmmss>" beside it and logs it; answers the new path, or empty
    /// when there was nothing to move. Throws std::runtime_error when the file exists but cannot be
    /// moved, so that the caller never saves over it.
    QString setAsideUnreadable(const QString& name);

    /// The full path of the file of `name` (without migrating).
    QString filePathFor(const QString& name);

    /// For tests: forget the base folder and password so the next use resolves them again.
    void resetForTesting();

    /// The synchronous cipher of the file format, for workers and benchmarks: the stored line for
    /// `text`, and the text of a stored line (throws std::runtime_error with the reason).
    static QByteArray encryptLine(const QString& text, const QString& password);
    static QString decryptLine(const QByteArray& line, const QString& password);

private:
    SecureStorageService() = default;
    struct Impl;
    Impl* d = nullptr;
    Impl& impl();
    /// The storage password; throws std::runtime_error (without the secret) when it cannot be had.
    QString password();
    /// The file to use for `name`, moving a copy from the older "KalmoNotes/" location first.
    QString resolveFile(const QString& name);
};

} // namespace kv
