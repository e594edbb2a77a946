#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace kv {

/// The cipher primitives shared by the encrypted file store and the passcode cipher: AES-256-GCM
/// with 16-byte IVs and 128-bit tags (no associated data), AES-256-CTR for reading older data,
/// SHA-256, secure random bytes, and the strict base64 and UTF-8 codecs of their text forms.
///
/// Stateless and safe to call from any thread; meant to run on worker threads.
class AesGcm {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;
    static constexpr int kTagSize = 16;

    /// The SHA-256 digest (32 bytes), used as an AES-256 key.
    static QByteArray sha256(QByteArrayView data);
    /// `count` bytes from the cryptographically secure generator. Throws std::runtime_error when
    /// the generator fails.
    static QByteArray randomBytes(int count);

    /// AES-256-GCM: ciphertext followed by the 16-byte tag. With an IV that is not 12 bytes long
    /// the initial counter block comes from GHASH over the IV. Throws std::runtime_error when the
    /// cipher cannot run (a key that is not 32 bytes, an empty IV).
    static QByteArray seal(QByteArrayView key, QByteArrayView iv, QByteArrayView plain);
    /// Opens `sealed` (ciphertext ‖ tag); nothing when it is shorter than a tag or the tag does not
    /// match.
    static std::optional<QByteArray> open(QByteArrayView key, QByteArrayView iv, QByteArrayView sealed);
    /// AES-256 in counter mode with `iv` (16 bytes) as the first counter block, incremented as one
    /// 128-bit big-endian number per block. Nothing for a wrong key or IV size.
    static std::optional<QByteArray> ctrCrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView data);

    /// The one-line text form of UTF-8(`text`) after `prefix`: base64(iv) ":" base64(ciphertext ‖
    /// tag), with a fresh random IV. Streams the text through the cipher and the
    /// encoder in small slices, so that only the resulting line is allocated in full.
    static QByteArray sealTextToLine(QByteArrayView key, QStringView text, QByteArrayView prefix = {});
    /// The same line as a QString, built in place (no Latin-1 line converted afterwards).
    static QString sealTextToString(QByteArrayView key, QStringView text, QByteArrayView prefix = {});

    /// The same line for bytes that already are UTF-8 (or any bytes): the input is read in place
    /// and only the line is allocated, so cost and memory are linear in its size.
    static QByteArray sealUtf8ToLine(QByteArrayView key, QByteArrayView utf8, QByteArrayView prefix = {});

    enum class OpenError { None, Format, Base64, Authentication, Utf8 };
    /// Opens a one-line text form (base64(iv) ":" base64(ciphertext ‖ tag)) into its UTF-8 text,
    /// in slices, so that only the text is allocated in full. Nothing on any failure; `error`
    /// (optional) says which: not two parts, bad base64, a tag that does not match (wrong key or
    /// damaged data), or a text that is not UTF-8.
    static std::optional<QString> openLineToText(QByteArrayView key, QByteArrayView line,
                                                 OpenError* error = nullptr);
    /// Opens a one-line text form into its bytes, decrypted in place into the one result buffer;
    /// with `requireUtf8` the bytes must be valid UTF-8 (else `OpenError::Utf8`).
    static std::optional<QByteArray> openLineToUtf8(QByteArrayView key, QByteArrayView line,
                                                    OpenError* error = nullptr, bool requireUtf8 = true);
    /// The same, in place: the line's `size` bytes at `line` are replaced by its decrypted bytes.
    /// Answers their length, or -1 on any failure (then the buffer's content is undefined).
    static qsizetype openLineInPlace(QByteArrayView key, char* line, qsizetype size,
                                     OpenError* error = nullptr, bool requireUtf8 = true);
    /// A readable reason for `error`, without any secret.
    static QString describe(OpenError error);

    struct LineParts {
        QByteArray iv;
        QByteArray data;
    };
    /// Splits a one-line text form at every ":"; nothing unless there are exactly two parts and
    /// both are valid base64. `error` (optional) receives the reason.
    static std::optional<LineParts> splitLine(QByteArrayView line, QString* error = nullptr);

    /// Standard base64 with "=" padding.
    static QByteArray toBase64(QByteArrayView data);
    /// Strict standard base64; nothing on any character outside the alphabet.
    static std::optional<QByteArray> fromBase64(QByteArrayView text);
    /// Strict UTF-8: nothing on an invalid sequence. A leading byte-order mark is kept as U+FEFF.
    static std::optional<QString> decodeUtf8(QByteArrayView bytes);

private:
    /// Standard base64 of `n` bytes at `in` into (n + 2) / 3 * 4 characters at `out`.
    static void encodeBase64(const unsigned char* in, qsizetype n, char* out);
    /// Decodes `quads` groups of 4 characters without padding into 3 bytes each; false on a
    /// character outside the alphabet.
    static bool decodeQuads(const unsigned char* in, qsizetype quads, unsigned char* out);
    /// Opens `line` into `out`, which has room for the decoded line and may be the line's own
    /// first byte (each group of four characters is read before its three bytes are written, and
    /// they land before it). Answers the plaintext's length, or -1 with `error` set.
    static qsizetype openLineInto(QByteArrayView key, QByteArrayView line, unsigned char* out,
                                  OpenError& error, bool requireUtf8);
};

} // namespace kv
