/*
 * Seals and opens text and bytes with a key hashed from a passcode and an optional salt. Each
 * asynchronous method calls a start helper, which derives the key and runs the matching Sync
 * function on a pool thread, then awaits the one result. A failed encryption becomes an exception
 * in the awaiting coroutine, a failed decryption an empty value. The start of the data selects the
 * form: prefixed text and bytes with the magic have one way to be opened, while text without the
 * prefix goes through the older forms in turn. No key is kept between calls.
 */
#include "crypto_utils.h"

#include "utils/aes_gcm.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace kv {

namespace {

const QByteArray kTextPrefix = QByteArrayLiteral("gcm:");
constexpr int kMagicSize = 4;
constexpr int kBlockSize = 16;

// Removes PKCS#7 padding: the last byte n (1..16) repeated n times, over whole blocks.
std::optional<QByteArray> unpadPkcs7(QByteArray data) {
    // The size check guarantees at least 16 bytes, so with n at most 16 the loop below cannot
    // start before the first byte. A 16-byte block that ends in 3, 3, 3 gives 13 bytes; a block of
    // sixteen 16s gives empty data, which is a valid result and not a failure.
    if (data.isEmpty() || data.size() % kBlockSize != 0) return std::nullopt;
    const int n = static_cast<unsigned char>(data.back());
    if (n < 1 || n > kBlockSize) return std::nullopt;
    for (qsizetype i = data.size() - n; i < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) != n) return std::nullopt;
    data.chop(n);
    return data;
}

// The older counter-mode line: base64(iv) ":" base64(ciphertext) over PKCS#7-padded data.
std::optional<QByteArray> openCtrLine(QByteArrayView key, QByteArrayView line) {
    // Splitting, decrypting and unpadding can each fail, and each failure gives nothing.
    const auto parts = AesGcm::splitLine(line);
    if (!parts) return std::nullopt;
    auto padded = AesGcm::ctrCrypt(key, parts->iv, parts->data);
    if (!padded) return std::nullopt;
    return unpadPkcs7(std::move(*padded));
}

} // namespace

const QByteArray& CryptoUtils::bytesMagic() {
    // The size is passed because the literal holds a zero byte: measured as a C string it would
    // have 3 bytes instead of 4.
    static const QByteArray magic("QZ1\0", kMagicSize);
    return magic;
}

// Either way the result is 32 bytes, the key size of AES-256. The hashed string decides the key,
// so a change to the separator, the order or the encoding makes everything sealed so far
// unreadable.
QByteArray CryptoUtils::deriveKey(const QString& passcode, const std::optional<QString>& salt) {
    if (salt && !salt->isEmpty()) return AesGcm::sha256((*salt + QLatin1Char(':') + passcode).toUtf8());
    return AesGcm::sha256(passcode.toUtf8());
}

QString CryptoUtils::encryptDataSync(const QString& plainText, const QByteArray& key) {
    return AesGcm::sealTextToString(key, plainText, kTextPrefix);
}

// The empty text also stands for failure, so a caller cannot tell it from a sealed empty text;
// decryptUtf8Sync keeps the two apart by returning nothing.
QString CryptoUtils::decryptDataSync(const QString& cipherText, const QByteArray& key) {
    const QByteArray text = cipherText.toUtf8();
    // Prefixed text is opened as GCM only; when that fails, the older forms are not tried.
    if (text.startsWith(kTextPrefix))
        return AesGcm::openLineToText(key, QByteArrayView(text).sliced(kTextPrefix.size()))
            .value_or(QString());
    // The older form without a prefix: GCM first; only when its tag does not match, counter mode
    // with PKCS#7 padding.
    AesGcm::OpenError error = AesGcm::OpenError::None;
    if (auto opened = AesGcm::openLineToText(key, text, &error)) return *opened;
    if (error != AesGcm::OpenError::Authentication) return {};
    const auto plain = openCtrLine(key, text);
    if (!plain) return {};
    return AesGcm::decodeUtf8(*plain).value_or(QString());
}

QByteArray CryptoUtils::encryptUtf8Sync(QByteArrayView utf8, const QByteArray& key) {
    return AesGcm::sealUtf8ToLine(key, utf8, kTextPrefix);
}

std::optional<QByteArray> CryptoUtils::decryptUtf8Sync(QByteArrayView cipherText, const QByteArray& key) {
    if (cipherText.startsWith(kTextPrefix))
        return AesGcm::openLineToUtf8(key, cipherText.sliced(kTextPrefix.size()));
    // The older form, as in decryptDataSync.
    AesGcm::OpenError error = AesGcm::OpenError::None;
    if (auto opened = AesGcm::openLineToUtf8(key, cipherText, &error)) return opened;
    if (error != AesGcm::OpenError::Authentication) return std::nullopt;
    auto plain = openCtrLine(key, cipherText);
    // The decoded text is dropped: it serves only to check the bytes, which are returned as they
    // are.
    if (!plain || !AesGcm::decodeUtf8(*plain)) return std::nullopt;
    return plain;
}

QByteArray CryptoUtils::encryptBytesSync(const QByteArray& plainBytes, const QByteArray& key) {
    // The IV is drawn anew for each call and stored in the clear after the magic, because opening
    // needs the same one. Reusing an IV with the same key would break GCM.
    const QByteArray iv = AesGcm::randomBytes(AesGcm::kIvSize);
    const QByteArray sealed = AesGcm::seal(key, iv, plainBytes);
    QByteArray out;
    out.reserve(kMagicSize + iv.size() + sealed.size());
    out.append(bytesMagic()).append(iv).append(sealed);
    return out;
}

std::optional<QByteArray> CryptoUtils::decryptBytesSync(const QByteArray& cipherBytes,
                                                        const QByteArray& key) {
    constexpr int header = kMagicSize + AesGcm::kIvSize;
    // At least one byte must follow the header, here 4 bytes of magic plus the IV. This check also
    // keeps both slices below within the data, which sliced() requires of its caller.
    if (cipherBytes.size() <= header) return std::nullopt;
    if (!cipherBytes.startsWith(bytesMagic())) return std::nullopt;
    const QByteArrayView view(cipherBytes);
    return AesGcm::open(key, view.sliced(kMagicSize, AesGcm::kIvSize), view.sliced(header));
}

// Each operation hands copies of its inputs to a pool thread and awaits the one result there.
// Failures travel back as values: exceptions never cross the thread boundary. The futures are
// made outside the coroutines: GCC 12 destroys the captures of a lambda written inside a co_await
// expression twice.

namespace {

QFuture<std::optional<QString>> startEncryptData(QString plainText, QString passcode,
                                                 std::optional<QString> salt) {
    // The lambda holds its own copies, so the work does not depend on how long the caller's
    // strings live.
    return QtConcurrent::run([plainText, passcode, salt]() -> std::optional<QString> {
        try {
            return CryptoUtils::encryptDataSync(plainText, CryptoUtils::deriveKey(passcode, salt));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

// No optional is needed here: decryptDataSync already reports failure as the empty text, and a
// caught exception is given the same value.
QFuture<QString> startDecryptData(QString cipherText, QString passcode, std::optional<QString> salt) {
    return QtConcurrent::run([cipherText, passcode, salt]() -> QString {
        try {
            return CryptoUtils::decryptDataSync(cipherText, CryptoUtils::deriveKey(passcode, salt));
        } catch (const std::exception&) {
            return {};
        }
    });
}

QFuture<std::optional<QByteArray>> startEncryptBytes(QByteArray plainBytes, QString passcode,
                                                     std::optional<QString> salt) {
    return QtConcurrent::run([plainBytes, passcode, salt]() -> std::optional<QByteArray> {
        try {
            return CryptoUtils::encryptBytesSync(plainBytes, CryptoUtils::deriveKey(passcode, salt));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

// A caught exception and data that cannot be opened both arrive as nothing, so the caller sees one
// kind of failure.
QFuture<std::optional<QByteArray>> startDecryptBytes(QByteArray cipherBytes, QString passcode,
                                                     std::optional<QString> salt) {
    return QtConcurrent::run([cipherBytes, passcode, salt]() -> std::optional<QByteArray> {
        try {
            return CryptoUtils::decryptBytesSync(cipherBytes, CryptoUtils::deriveKey(passcode, salt));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
}

} // namespace

QCoro::Task<QString> CryptoUtils::encryptData(QString plainText, QString passcode,
                                              std::optional<QString> salt) {
    QFuture<std::optional<QString>> future = startEncryptData(plainText, passcode, salt);
    std::optional<QString> result = co_await future;
    // Thrown after the await, so the exception reaches whoever awaits this task and not the pool
    // thread.
    if (!result) throw std::runtime_error("Encryption failed");
    co_return *result;
}

QCoro::Task<QString> CryptoUtils::decryptData(QString cipherText, QString passcode,
                                              std::optional<QString> salt) {
    QFuture<QString> future = startDecryptData(cipherText, passcode, salt);
    QString result = co_await future;
    co_return result;
}

QCoro::Task<QByteArray> CryptoUtils::encryptBytes(QByteArray plainBytes, QString passcode,
                                                  std::optional<QString> salt) {
    QFuture<std::optional<QByteArray>> future = startEncryptBytes(plainBytes, passcode, salt);
    std::optional<QByteArray> result = co_await future;
    if (!result) throw std::runtime_error("Encryption failed");
    co_return *result;
}

QCoro::Task<std::optional<QByteArray>> CryptoUtils::decryptBytes(QByteArray cipherBytes, QString passcode,
                                                                 std::optional<QString> salt) {
    QFuture<std::optional<QByteArray>> future = startDecryptBytes(cipherBytes, passcode, salt);
    std::optional<QByteArray> result = co_await future;
    co_return result;
}

} // namespace kv
