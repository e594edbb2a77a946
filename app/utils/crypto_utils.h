#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// The end-to-end cipher of cloud sync. The key is SHA-256 of UTF-8("<salt>:<passcode>"), or of the
/// passcode alone when the salt is absent or empty; the cipher is AES-256-GCM with a fresh 16-byte
/// IV per encryption.
///
/// Text form: "gcm:" base64(iv) ":" base64(ciphertext ‖ tag). Older text form, read only: the same
/// without the prefix, sealed either with AES-256-GCM or with AES-256-CTR over PKCS#7-padded data.
/// Byte form: "QZ1\0" ‖ iv ‖ ciphertext ‖ tag.
///
/// Every operation runs its cipher work on a worker thread and never blocks the caller's thread.
class CryptoUtils {
public:
    CryptoUtils() = delete;

    /// Seals `plainText` in the text form. Throws std::runtime_error only when the system's random
    /// generator fails.
    static QCoro::Task<QString> encryptData(QString plainText, QString passcode,
                                            std::optional<QString> salt = std::nullopt);
    /// Opens either text form; the empty text on any failure. Never throws.
    static QCoro::Task<QString> decryptData(QString cipherText, QString passcode,
                                            std::optional<QString> salt = std::nullopt);
    /// Seals `plainBytes` in the byte form. Throws std::runtime_error only when the system's random
    /// generator fails.
    static QCoro::Task<QByteArray> encryptBytes(QByteArray plainBytes, QString passcode,
                                                std::optional<QString> salt = std::nullopt);
    /// Opens the byte form; nothing on any failure. Never throws.
    static QCoro::Task<std::optional<QByteArray>> decryptBytes(QByteArray cipherBytes, QString passcode,
                                                               std::optional<QString> salt = std::nullopt);

    /// The magic at the start of the byte form: "QZ1" and a zero byte.
    static const QByteArray& bytesMagic();

    /// The synchronous cores of the operations above, for workers and benchmarks.
    static QByteArray deriveKey(const QString& passcode, const std::optional<QString>& salt);
    static QString encryptDataSync(const QString& plainText, const QByteArray& key);
    static QString decryptDataSync(const QString& cipherText, const QByteArray& key);
    /// The text form over bytes: seals UTF-8 bytes into the Latin-1 line, and opens a line (either
    /// text form) into its UTF-8 bytes, nothing on any failure. For large snapshots: no UTF-16
    /// copy of the text or of the line is made.
    static QByteArray encryptUtf8Sync(QByteArrayView utf8, const QByteArray& key);
    static std::optional<QByteArray> decryptUtf8Sync(QByteArrayView cipherText, const QByteArray& key);
    static QByteArray encryptBytesSync(const QByteArray& plainBytes, const QByteArray& key);
    static std::optional<QByteArray> decryptBytesSync(const QByteArray& cipherBytes, const QByteArray& key);
};

} // namespace kv
