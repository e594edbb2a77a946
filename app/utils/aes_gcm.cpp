/*
 * Encrypts and decrypts byte arrays and one-line texts with AES-256-GCM through the EVP interface
 * of the table libCrypto() returns, and holds the base64 and UTF-8 helpers those texts need. Each
 * cipher call makes its own context, so calls share nothing but constant tables and that library
 * table. Sealing a line runs plaintext through the cipher and then base64, slice by slice; opening
 * runs the reverse and checks the tag last. Plaintext produced along the way is unverified until
 * that check passes, so results are handed back only afterwards. Sealing reports failure by
 * throwing, opening by an empty optional or -1.
 */
#include "aes_gcm.h"

#include "libcrypto.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kv {

namespace {

// Lets unique_ptr release the context on every way out, including the early returns and throws
// between initialisation and the final call.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { libCrypto().EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Never returns null, so callers use the context unchecked. The throw also passes through the
// opening methods, which otherwise report failure by their return value.
CipherCtx newCtx() {
    CipherCtx ctx(libCrypto().EVP_CIPHER_CTX_new());
    if (!ctx) throw std::runtime_error("Cipher context unavailable");
    return ctx;
}

const auto* u8(QByteArrayView v) {
    return reinterpret_cast<const unsigned char*>(v.data());
}
auto* u8(QByteArray& v) {
    return reinterpret_cast<unsigned char*>(v.data());
}

// EVP takes int lengths: feed large inputs in slices well below INT_MAX.
constexpr qsizetype kSlice = qsizetype(1) << 30;

// Runs `update` over all of `in`, writing contiguously to `out`, which needs room for in.size()
// bytes because GCM and CTR produce as many bytes as they take. Empty input makes no cipher call
// and succeeds with `written` at 0. After a failure `written` counts only the slices that went
// through.
template <class Update>
bool updateInSlices(EVP_CIPHER_CTX* ctx, Update update, QByteArrayView in, unsigned char* out,
                    qsizetype& written) {
    written = 0;
    for (qsizetype pos = 0; pos < in.size(); pos += kSlice) {
        // The cast cannot overflow, as n is at most 2^30. An input of 2.5 GiB goes through as
        // slices of 1, 1 and 0.5 GiB.
        const int n = int(std::min(kSlice, in.size() - pos));
        int outLen = 0;
        if (update(ctx, out + written, &outLen, u8(in) + pos, n) != 1) return false;
        written += outLen;
    }
    return true;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a character to its 6-bit value ('A' to 0, '/' to 63) and everything else to -1. '=' is also
// -1, so padding anywhere but in a final group handled separately is rejected like any foreign
// character.
constexpr std::array<signed char, 256> makeDecodeTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    // Stops at 64 because the array's 65th element is the string's terminator, which must stay -1.
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

} // namespace

QByteArray AesGcm::sha256(QByteArrayView data) {
    // Qt's own digest: the key of the encrypted files is derived on the screen thread at start, and
    // the cipher library's first call there would load and configure the whole library first.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray AesGcm::randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // A count of 0 returns an empty array without touching the cipher library. The buffer starts
    // uninitialised, so a failed fill has to throw rather than return it.
    if (count > 0 && libCrypto().RAND_bytes(u8(out), count) != 1)
        throw std::runtime_error("Secure random generator unavailable");
    return out;
}

QByteArray AesGcm::seal(QByteArrayView key, QByteArrayView iv, QByteArrayView plain) {
    // EVP takes bare pointers and reads 32 key bytes whatever the view holds, so the size must be
    // checked before the call.
    if (key.size() != kKeySize || iv.isEmpty()) throw std::runtime_error("Invalid cipher parameters");
    auto ctx = newCtx();
    const LibCrypto& crypto = libCrypto();
    // The order matters: choose the cipher, set the IV length, then give key and IV. GCM assumes
    // 12 IV bytes unless told otherwise, so with the length set late or not at all a 16-byte IV
    // would be read only in part and yield different ciphertext.
    if (crypto.EVP_EncryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        crypto.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        throw std::runtime_error("Cipher initialisation failed");
    // Ciphertext and tag share one buffer: 100 plaintext bytes give 116 bytes, with the tag in the
    // last 16.
    QByteArray out(plain.size() + kTagSize, Qt::Uninitialized);
    qsizetype written = 0;
    if (!updateInSlices(ctx.get(), crypto.EVP_EncryptUpdate, plain, u8(out), written))
        throw std::runtime_error("Encryption failed");
    int finalLen = 0;
    // The tag exists only once the final call has run, so the short-circuit order is required.
    // GCM's final call writes no bytes, which leaves the tag directly behind the ciphertext.
    if (crypto.EVP_EncryptFinal_ex(ctx.get(), u8(out) + written, &finalLen) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, u8(out) + written + finalLen) !=
            1)
        throw std::runtime_error("Encryption failed");
    return out;
}

std::optional<QByteArray> AesGcm::open(QByteArrayView key, QByteArrayView iv, QByteArrayView sealed) {
    // Exactly 16 bytes is valid input: an empty plaintext with its tag.
    if (key.size() != kKeySize || iv.isEmpty() || sealed.size() < kTagSize) return std::nullopt;
    const QByteArrayView cipherText = sealed.first(sealed.size() - kTagSize);
    // Copied because the control call below takes a non-const pointer.
    QByteArray tag = sealed.last(kTagSize).toByteArray();
    auto ctx = newCtx();
    const LibCrypto& crypto = libCrypto();
    if (crypto.EVP_DecryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr) != 1 ||
        crypto.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        return std::nullopt;
    QByteArray out(cipherText.size(), Qt::Uninitialized);
    qsizetype written = 0;
    if (!updateInSlices(ctx.get(), crypto.EVP_DecryptUpdate, cipherText, u8(out), written))
        return std::nullopt;
    // The expected tag must be set before the final call, which does the comparison. Until that
    // succeeds `out` holds unverified plaintext, and each failure return drops it.
    if (crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, u8(tag)) != 1)
        return std::nullopt;
    int finalLen = 0;
    if (crypto.EVP_DecryptFinal_ex(ctx.get(), u8(out) + written, &finalLen) != 1) return std::nullopt;
    out.truncate(written + finalLen);
    return out;
}

// Counter mode XORs a key stream onto the data, so the same call encrypts and decrypts. There is
// no tag: a wrong key of the right size yields meaningless bytes, not an empty result.
std::optional<QByteArray> AesGcm::ctrCrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView data) {
    if (key.size() != kKeySize || iv.size() != kIvSize) return std::nullopt;
    auto ctx = newCtx();
    const LibCrypto& crypto = libCrypto();
    // Key and IV can go in with the cipher in one call, since the CTR IV length is fixed at 16
    // bytes and needs no separate setting.
    if (crypto.EVP_DecryptInit_ex(ctx.get(), crypto.EVP_aes_256_ctr(), nullptr, u8(key), u8(iv)) != 1)
        return std::nullopt;
    QByteArray out(data.size(), Qt::Uninitialized);
    qsizetype written = 0;
    if (!updateInSlices(ctx.get(), crypto.EVP_DecryptUpdate, data, u8(out), written)) return std::nullopt;
    int finalLen = 0;
    if (crypto.EVP_DecryptFinal_ex(ctx.get(), u8(out) + written, &finalLen) != 1) return std::nullopt;
    out.truncate(written + finalLen);
    return out;
}

// Checks only the form, not the sizes: an empty part is valid base64, so ":" alone gives two empty
// arrays. `error` is written on failure only and keeps its earlier value on success.
std::optional<AesGcm::LineParts> AesGcm::splitLine(QByteArrayView line, QString* error) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.indexOf(':', colon + 1) >= 0) {
        if (error) *error = QStringLiteral("Invalid encrypted data format");
        return std::nullopt;
    }
    auto iv = fromBase64(line.first(colon));
    auto data = fromBase64(line.sliced(colon + 1));
    if (!iv || !data) {
        if (error) *error = QStringLiteral("Invalid base64 in encrypted data");
        return std::nullopt;
    }
    return LineParts{std::move(*iv), std::move(*data)};
}

namespace {

/// Standard base64 of `n` bytes at `in` into (n + 2) / 3 * 4 characters at `o`.
template <class Char> void encodeBase64To(const unsigned char* in, qsizetype n, Char* o) {
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. Bytes 1, 2, 3 give
        // 0x010203, indexes 0, 16, 8, 3 and the text "AQID".
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *o++ = Char(kAlphabet[v >> 18]);
        *o++ = Char(kAlphabet[(v >> 12) & 63]);
        *o++ = Char(kAlphabet[(v >> 6) & 63]);
        *o++ = Char(kAlphabet[v & 63]);
    }
    // One byte left over fills two characters and two '='. 0xFF gives indexes 63 and 48, so
    // "/w==".
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        *o++ = Char(kAlphabet[v >> 18]);
        *o++ = Char(kAlphabet[(v >> 12) & 63]);
        *o++ = Char('=');
        *o++ = Char('=');
    } else if (n - i == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        *o++ = Char(kAlphabet[v >> 18]);
        *o++ = Char(kAlphabet[(v >> 12) & 63]);
        *o++ = Char(kAlphabet[(v >> 6) & 63]);
        *o++ = Char('=');
    }
}

// The overloads of charsOf and appendLatin1 let sealTextInto be written once for both line types.
// The returned pointer is valid only until the line next grows, so it is fetched again after each
// resize.
char* charsOf(QByteArray& line) {
    return line.data();
}
char16_t* charsOf(QString& line) {
    return reinterpret_cast<char16_t*>(line.data());
}
void appendLatin1(QByteArray& line, QByteArrayView text) {
    line.append(text);
}
// Each byte becomes one UTF-16 unit, so both line types have the same length and the same offsets.
void appendLatin1(QString& line, QByteArrayView text) {
    line.append(QLatin1StringView(text));
}

/// The one-line text form of `text`, built straight into `Line` (bytes for files, a QString for
/// the passcode cipher's text results), so no whole-line copy is made afterwards.
template <class Line> Line sealTextInto(QByteArrayView key, QStringView text, QByteArrayView prefix) {
    if (key.size() != AesGcm::kKeySize) throw std::runtime_error("Invalid cipher parameters");
    constexpr int kTag = AesGcm::kTagSize;
    const QByteArray iv = AesGcm::randomBytes(AesGcm::kIvSize);
    auto ctx = newCtx();
    const LibCrypto& crypto = libCrypto();
    if (crypto.EVP_EncryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, AesGcm::kIvSize, nullptr) != 1 ||
        crypto.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        throw std::runtime_error("Cipher initialisation failed");

    Line line;
    // The prefix is neither encrypted nor covered by the tag. The opening methods take everything
    // before the colon as the IV's base64, so a caller has to strip a prefix before opening.
    appendLatin1(line, prefix);
    appendLatin1(line, AesGcm::toBase64(iv));
    appendLatin1(line, ":");

    constexpr qsizetype kSliceChars = 16 * 1024;
    // Room for one slice's UTF-8 (a slice may grow by one unit to keep a surrogate pair whole),
    // the carried bytes and the tag.
    QByteArray sealed((kSliceChars + 2) * 3 + kTag, Qt::Uninitialized);
    QByteArray utf8((kSliceChars + 1) * 3, Qt::Uninitialized);
    // Stateless means each slice is converted on its own, so half a surrogate pair at a slice's
    // end would become a replacement character instead of joining the next slice.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    qsizetype carry = 0; // sealed bytes not yet encoded: fewer than 3
    // Encodes the sealed bytes in groups of three and moves the remainder to the front, where the
    // next cipher output is appended. With ASCII slices of 16,384 bytes the first encodes 16,383
    // and carries 1, the second has 16,385 and carries 2, the third has 16,386 and carries none.
    auto encodeWhole = [&](qsizetype available, bool last) {
        // Only the last call may encode an incomplete group, because that writes '=' and padding
        // in the middle of the line would make it undecodable.
        const qsizetype n = last ? available : available - available % 3;
        const qsizetype at = line.size();
        line.resize(at + (n + 2) / 3 * 4);
        encodeBase64To(u8(sealed), n, charsOf(line) + at);
        carry = available - n;
        std::memmove(sealed.data(), sealed.constData() + n, size_t(carry));
    };
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype n = std::min(kSliceChars, text.size() - pos);
        // The first test also keeps a high surrogate that ends the whole text from pulling in a
        // unit past its end.
        if (pos + n < text.size() && text[pos + n - 1].isHighSurrogate()) ++n;
        // The slice's UTF-8 into the one reused buffer.
        char* end = encoder.appendToBuffer(utf8.data(), text.sliced(pos, n));
        const int bytes = int(end - utf8.data());
        if (pos == 0) {
            // The line's room, from the UTF-8 size of the first slice scaled to the whole text
            // (exact for a text of one slice). A text that turns out longer grows the line
            // geometrically. Reserving the worst case (three bytes per character) would allocate
            // three times the memory and, for large texts, fresh pages on every call.
            const double perChar = double(bytes) / double(n);
            // For 100,000 ASCII characters perChar is 1, expected is 102,080 and 136,108
            // characters are reserved.
            const qsizetype expected = qsizetype(perChar * double(text.size()) * 1.02) + 64 + kTag;
            line.reserve(line.size() + (expected + 2) / 3 * 4);
        }
        pos += n;
        int outLen = 0;
        if (bytes > 0 &&
            crypto.EVP_EncryptUpdate(ctx.get(), u8(sealed) + carry, &outLen, u8(utf8), bytes) != 1)
            throw std::runtime_error("Encryption failed");
        encodeWhole(carry + outLen, false);
    }
    int finalLen = 0;
    if (crypto.EVP_EncryptFinal_ex(ctx.get(), u8(sealed) + carry, &finalLen) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, u8(sealed) + carry + finalLen) != 1)
        throw std::runtime_error("Encryption failed");
    // The tag follows the carried ciphertext, so both form one base64 stream. Empty text skips the
    // loop and still gets a tag: the line is then prefix, 24 IV characters, ":" and 24 tag
    // characters.
    encodeWhole(carry + finalLen + kTag, true);
    return line;
}

} // namespace

QByteArray AesGcm::sealTextToLine(QByteArrayView key, QStringView text, QByteArrayView prefix) {
    return sealTextInto<QByteArray>(key, text, prefix);
}

QString AesGcm::sealTextToString(QByteArrayView key, QStringView text, QByteArrayView prefix) {
    return sealTextInto<QString>(key, text, prefix);
}

void AesGcm::encodeBase64(const unsigned char* in, qsizetype n, char* o) {
    encodeBase64To(in, n, o);
}

QByteArray AesGcm::toBase64(QByteArrayView data) {
    // Rounds up to whole groups: a 16-byte IV takes 24 characters, and empty data gives an empty
    // text.
    QByteArray out((data.size() + 2) / 3 * 4, Qt::Uninitialized);
    encodeBase64(u8(data), data.size(), out.data());
    return out;
}

bool AesGcm::decodeQuads(const unsigned char* in, qsizetype quads, unsigned char* o) {
    for (qsizetype q = 0; q < quads; ++q, in += 4) {
        const int a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        // Valid values are 0 to 63, so the OR is negative only if at least one of the four is -1.
        // On failure the groups before this one have already been written to `o`.
        if ((a | b | c | d) < 0) return false;
        const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    return true;
}

namespace {
// The final group of a padded base64 text ("xx==" or "xxx="): its 1 or 2 bytes, or -1.
int decodePaddedQuad(const unsigned char* in, qsizetype pad, unsigned char* o) {
    const int a = kDecode[in[0]], b = kDecode[in[1]];
    // With two '=' the third character is padding, which the table maps to -1, so it is replaced
    // by 0 rather than looked up.
    const int c = pad == 1 ? kDecode[in[2]] : 0;
    if ((a | b | c) < 0) return -1;
    // For "/w==" the values 63 and 48 give 0xFF0000, whose top byte is the single result 0xFF.
    const unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6);
    o[0] = static_cast<unsigned char>(v >> 16);
    if (pad == 1) o[1] = static_cast<unsigned char>(v >> 8);
    return pad == 1 ? 2 : 1;
}

// Looks at the last two characters only and expects callers to have checked that the length is a
// multiple of 4. A stray '=' elsewhere, as in "====", fails later in the table lookup.
qsizetype paddingOf(QByteArrayView text) {
    const qsizetype n = text.size();
    if (n < 4 || text[n - 1] != '=') return 0;
    return text[n - 2] == '=' ? 2 : 1;
}

// The length of the longest prefix of `data` that does not end inside a UTF-8 sequence.
qsizetype completeUtf8Prefix(const unsigned char* data, qsizetype n) {
    // Four bytes back is enough, as no UTF-8 sequence is longer. For 'a', 0xE2, 0x82 the lead byte
    // is found at back = 2 but needs 3 bytes, so the result is 1 and two bytes wait for the next
    // slice.
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const unsigned char b = data[n - back];
        if ((b & 0xC0) == 0x80) continue; // a continuation byte: look further back
        // The last case, a byte that cannot start a sequence, counts as complete so that it
        // reaches the decoder and is reported instead of being held back.
        const int need = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 1;
        return back < need ? n - back : n;
    }
    return n; // no lead byte near the end: invalid, which the decoder reports
}
} // namespace

std::optional<QByteArray> AesGcm::fromBase64(QByteArrayView text) {
    const qsizetype n = text.size();
    if (n % 4 != 0) return std::nullopt;
    const qsizetype pad = paddingOf(text);
    // Cannot go negative, since padding is reported only for 4 or more characters. A 24-character
    // text ending in "==" gives 18 - 2 = 16 bytes.
    QByteArray out(n / 4 * 3 - pad, Qt::Uninitialized);
    const qsizetype fullQuads = pad ? n / 4 - 1 : n / 4;
    if (!decodeQuads(u8(text), fullQuads, u8(out))) return std::nullopt;
    if (pad && decodePaddedQuad(u8(text) + fullQuads * 4, pad, u8(out) + fullQuads * 3) < 0)
        return std::nullopt;
    return out;
}

std::optional<QString> AesGcm::openLineToText(QByteArrayView key, QByteArrayView line, OpenError* error) {
    auto failWith = [error](OpenError e) -> std::optional<QString> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = OpenError::None;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.indexOf(':', colon + 1) >= 0) return failWith(OpenError::Format);
    const auto iv = fromBase64(line.first(colon));
    const QByteArrayView data = line.sliced(colon + 1);
    if (!iv || data.size() % 4 != 0) return failWith(OpenError::Base64);
    const qsizetype pad = paddingOf(data);
    // A 4-byte text is sealed to 20 bytes and 28 characters with one '='; here 28 / 4 * 3 - 1
    // gives 20 again, and cipherLen is 4.
    const qsizetype total = data.size() / 4 * 3 - pad;
    // A key of the wrong size and data too short for a tag are reported as Authentication, the
    // same as a tag mismatch.
    if (key.size() != kKeySize || iv->isEmpty() || total < kTagSize)
        return failWith(OpenError::Authentication);
    const qsizetype cipherLen = total - kTagSize;

    auto ctx = newCtx();

    const LibCrypto& crypto = libCrypto();
    if (crypto.EVP_DecryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv->size()), nullptr) != 1 ||
        crypto.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(*iv)) != 1)
        return failWith(OpenError::Authentication);

    constexpr qsizetype kSliceQuads = 16 * 1024;
    QByteArray decoded(kSliceQuads * 3, Qt::Uninitialized);
    // The extra room is for the bytes of a split character, at most 3, kept in front of the next
    // slice's output.
    QByteArray plain(kSliceQuads * 3 + 4, Qt::Uninitialized);
    unsigned char tag[kTagSize];
    qsizetype consumed = 0; // decoded bytes so far
    qsizetype pending = 0;  // plaintext bytes at the start of `plain` that end inside a character
    QString text;
    // Enough for any content, because UTF-8 never has fewer bytes than the same text has UTF-16
    // units.
    text.reserve(cipherLen);
    // A decoding error is only remembered, so that the tag is still checked. A wrong key usually
    // gives invalid UTF-8 too, and returning at once would report Utf8 instead of Authentication.
    bool utf8Ok = true;

    // Takes the next decoded bytes, which may be ciphertext, tag or both, decrypts the first kind
    // and collects the second in `tag`.
    auto feed = [&](const unsigned char* bytes, qsizetype len) {
        // With cipherLen 49,150 a first slice of 49,152 bytes has 49,150 to decrypt and 2 for
        // tag[0] and tag[1]. For the next slice the difference is -2, clamped to 0, and its bytes
        // go on from tag[2].
        const qsizetype cipherPart = std::clamp(cipherLen - consumed, qsizetype(0), len);
        if (cipherPart > 0) {
            int outLen = 0;
            if (crypto.EVP_DecryptUpdate(ctx.get(), u8(plain) + pending, &outLen, bytes, int(cipherPart)) !=
                1)
                return false;
            const qsizetype available = pending + outLen;
            const qsizetype complete = completeUtf8Prefix(u8(plain), available);
            // A new decoder serves each slice, and by default each would swallow a U+FEFF at its
            // start. ConvertInitialBom keeps that character wherever a slice boundary falls.
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            text.append(decoder.decode(QByteArrayView(plain.constData(), complete)));
            // Asked only after the append, because the conversion runs when decode's result is
            // turned into a string.
            if (decoder.hasError()) utf8Ok = false;
            pending = available - complete;
            std::memmove(plain.data(), plain.constData() + complete, size_t(pending));
        }
        for (qsizetype i = cipherPart; i < len; ++i)
            tag[consumed + i - cipherLen] = bytes[i];
        consumed += len;
        return true;
    };

    const qsizetype fullQuads = pad ? data.size() / 4 - 1 : data.size() / 4;
    for (qsizetype q = 0; q < fullQuads; q += kSliceQuads) {
        const qsizetype quads = std::min(kSliceQuads, fullQuads - q);
        if (!decodeQuads(u8(data) + q * 4, quads, u8(decoded))) return failWith(OpenError::Base64);
        if (!feed(u8(decoded), quads * 3)) return failWith(OpenError::Authentication);
    }
    if (pad) {
        unsigned char last[2];
        const int n = decodePaddedQuad(u8(data) + fullQuads * 4, pad, last);
        if (n < 0) return failWith(OpenError::Base64);
        if (!feed(last, n)) return failWith(OpenError::Authentication);
    }
    int finalLen = 0;
    if (crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        crypto.EVP_DecryptFinal_ex(ctx.get(), u8(plain), &finalLen) != 1)
        return failWith(OpenError::Authentication);
    // Bytes still pending mean that the text stops inside a character. They were held back from
    // the decoder, so it could not report them.
    if (!utf8Ok || pending != 0) return failWith(OpenError::Utf8);
    return text;
}

QByteArray AesGcm::sealUtf8ToLine(QByteArrayView key, QByteArrayView utf8, QByteArrayView prefix) {
    if (key.size() != kKeySize) throw std::runtime_error("Invalid cipher parameters");
    const QByteArray iv = randomBytes(kIvSize);
    auto ctx = newCtx();
    const LibCrypto& crypto = libCrypto();
    if (crypto.EVP_EncryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1 ||
        crypto.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(iv)) != 1)
        throw std::runtime_error("Cipher initialisation failed");

    const qsizetype sealedSize = utf8.size() + kTagSize;
    QByteArray line;
    // The 25 are the IV's 24 base64 characters and the colon, which makes the reservation exact.
    // For 100 input bytes it is the prefix + 25 + 156.
    line.reserve(prefix.size() + 25 + (sealedSize + 2) / 3 * 4);
    line.append(prefix).append(toBase64(iv)).append(':');

    // Slices of a multiple of 3 bytes encode to whole base64 groups straight into the line.
    constexpr qsizetype kSliceBytes = 3 * 16 * 1024;
    QByteArray sealed(kSliceBytes + 2 + kTagSize, Qt::Uninitialized);
    qsizetype carry = 0;
    // As full slices are multiples of 3, the carry stays 0 until the last slice, which may leave 1
    // or 2 bytes to be encoded together with the tag.
    auto encode = [&](qsizetype available, bool last) {
        const qsizetype n = last ? available : available - available % 3;
        const qsizetype at = line.size();
        line.resize(at + (n + 2) / 3 * 4);
        encodeBase64(u8(sealed), n, line.data() + at);
        carry = available - n;
        std::memmove(sealed.data(), sealed.constData() + n, size_t(carry));
    };
    for (qsizetype pos = 0; pos < utf8.size();) {
        const qsizetype n = std::min(kSliceBytes, utf8.size() - pos);
        int outLen = 0;
        if (crypto.EVP_EncryptUpdate(ctx.get(), u8(sealed) + carry, &outLen, u8(utf8) + pos, int(n)) != 1)
            throw std::runtime_error("Encryption failed");
        pos += n;
        encode(carry + outLen, false);
    }
    int finalLen = 0;
    if (crypto.EVP_EncryptFinal_ex(ctx.get(), u8(sealed) + carry, &finalLen) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                                   u8(sealed) + carry + finalLen) != 1)
        throw std::runtime_error("Encryption failed");
    encode(carry + finalLen + kTagSize, true);
    return line;
}

std::optional<QByteArray> AesGcm::openLineToUtf8(QByteArrayView key, QByteArrayView line, OpenError* error,
                                                 bool requireUtf8) {
    OpenError e = OpenError::None;
    // The decoded line's size, less a tag when the line is well formed; checked again below.
    const qsizetype colon = line.indexOf(':');
    // Never less than openLineInto writes, since padding is not subtracted. Without a colon the
    // room is 0, which is enough because that call fails before writing anything.
    const qsizetype room = colon < 0 ? 0 : (line.size() - colon - 1) / 4 * 3;
    QByteArray plain(room, Qt::Uninitialized);
    const qsizetype n = openLineInto(key, line, u8(plain), e, requireUtf8);
    if (error) *error = e;
    if (n < 0) return std::nullopt;
    plain.truncate(n);
    return plain;
}

// On success only the first returned bytes are plaintext. What follows them in the buffer is left
// over from decoding, and no terminator is added.
qsizetype AesGcm::openLineInPlace(QByteArrayView key, char* line, qsizetype size, OpenError* error,
                                  bool requireUtf8) {
    OpenError e = OpenError::None;
    const qsizetype n =
        openLineInto(key, QByteArrayView(line, size), reinterpret_cast<unsigned char*>(line), e, requireUtf8);
    if (error) *error = e;
    return n;
}

qsizetype AesGcm::openLineInto(QByteArrayView key, QByteArrayView line, unsigned char* out, OpenError& error,
                               bool requireUtf8) {
    auto failWith = [&error](OpenError e) -> qsizetype {
        error = e;
        return -1;
    };
    error = OpenError::None;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.indexOf(':', colon + 1) >= 0) return failWith(OpenError::Format);
    // The IV is decoded into its own array before anything is written to `out`, which may start at
    // the line's first byte and would overwrite it.
    const auto iv = fromBase64(line.first(colon));
    const QByteArrayView data = line.sliced(colon + 1);
    if (!iv || data.size() % 4 != 0) return failWith(OpenError::Base64);
    const qsizetype pad = paddingOf(data);
    const qsizetype total = data.size() / 4 * 3 - pad;
    if (key.size() != kKeySize || iv->isEmpty() || total < kTagSize)
        return failWith(OpenError::Authentication);
    const qsizetype cipherLen = total - kTagSize;

    auto ctx = newCtx();

    const LibCrypto& crypto = libCrypto();
    if (crypto.EVP_DecryptInit_ex(ctx.get(), crypto.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv->size()), nullptr) != 1 ||
        crypto.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(*iv)) != 1)
        return failWith(OpenError::Authentication);

    // The base64 is decoded slice by slice into `out`, and each slice is decrypted in place there;
    // the tag's bytes are kept apart.
    unsigned char tag[kTagSize];
    qsizetype decoded = 0; // bytes of `out` decoded so far (ciphertext, then the tag)
    qsizetype decrypted = 0;
    // Decrypts what has been decoded but not yet decrypted, stopping at cipherLen so that tag
    // bytes stay as they are. With cipherLen 49,150 and 49,152 bytes decoded it handles 49,150,
    // and later calls find nothing to do. Setting `decrypted` to `end` relies on GCM returning as
    // many bytes as it takes.
    auto decryptUpTo = [&](qsizetype end) {
        end = std::min(end, cipherLen);
        if (end <= decrypted) return true;
        int outLen = 0;
        if (crypto.EVP_DecryptUpdate(ctx.get(), out + decrypted, &outLen, out + decrypted,
                                     int(end - decrypted)) != 1)
            return false;
        decrypted = end;
        return true;
    };
    constexpr qsizetype kSliceQuads = 16 * 1024;
    const qsizetype fullQuads = pad ? data.size() / 4 - 1 : data.size() / 4;
    for (qsizetype q = 0; q < fullQuads; q += kSliceQuads) {
        const qsizetype quads = std::min(kSliceQuads, fullQuads - q);
        if (!decodeQuads(u8(data) + q * 4, quads, out + decoded)) return failWith(OpenError::Base64);
        decoded += quads * 3;
        if (!decryptUpTo(decoded)) return failWith(OpenError::Authentication);
    }
    if (pad) {
        unsigned char last[2];
        const int n = decodePaddedQuad(u8(data) + fullQuads * 4, pad, last);
        if (n < 0) return failWith(OpenError::Base64);
        std::memcpy(out + decoded, last, size_t(n));
        decoded += n;
        if (!decryptUpTo(decoded)) return failWith(OpenError::Authentication);
    }
    // Valid only after the last group is decoded, when `out` holds the ciphertext's length in
    // plaintext followed by the 16 tag bytes.
    std::memcpy(tag, out + cipherLen, kTagSize);
    int finalLen = 0;
    // Gives the final call an output of its own, so that it is never pointed at the plaintext in
    // `out`.
    unsigned char tail[kTagSize];
    if (crypto.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
        crypto.EVP_DecryptFinal_ex(ctx.get(), tail, &finalLen) != 1)
        return failWith(OpenError::Authentication);
    // Checked after the tag, so Utf8 means the key was right and the sealed bytes themselves are
    // not UTF-8.
    if (requireUtf8 && !QByteArrayView(out, cipherLen).isValidUtf8()) return failWith(OpenError::Utf8);
    return cipherLen;
}

QString AesGcm::describe(OpenError error) {
    switch (error) {
    case OpenError::None:
        return {};
    case OpenError::Format:
        return QStringLiteral("Invalid encrypted data format");
    case OpenError::Base64:
        return QStringLiteral("Invalid base64 in encrypted data");
    case OpenError::Authentication:
        // One message for both causes, because a tag mismatch cannot tell a wrong key from damaged
        // data.
        return QStringLiteral("Decryption failed: the data is damaged or was written with another password");
    case OpenError::Utf8:
        return QStringLiteral("Decrypted data is not valid UTF-8");
    }
    return {};
}

std::optional<QString> AesGcm::decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Declared as QString rather than auto so that the conversion happens here, before hasError is
    // asked.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace kv
