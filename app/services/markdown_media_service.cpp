/*
 * Stores note pictures and recordings as files named by asset id, reads them back, and finds or
 * rewrites the links that point to them. Saving an image compresses it on a worker, derives the id
 * from the result and hands both to the raw write, which fills the memory cache before it touches
 * the disk. Reading asks the cache first, then the disk, and caches what it finds there. The cache
 * has no lock, so saving, reading and writing belong on one thread; only the compression leaves
 * it. The link helpers are static and work on text alone.
 */
#include "markdown_media_service.h"

#include "platform/atomic_write.h"
#include "platform/worker.h"
#include "utils/file_failure.h"
#include "utils/js_regex.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kv {

namespace {

const QString kAssetsFolder = QStringLiteral(".assets");

// Group 1 is the id. The prefix is nothing, one "./" or a run of "../". The closing parenthesis
// must follow the id directly, so a link with a title after the address does not match.
const js::Regex& markdownAssetRefPattern() {
    static const js::Regex re(QStringLiteral(R"(\((?:\./|(?:\.\./)+)?\.assets/([a-zA-Z0-9._-]{6,128})\))"));
    return re;
}
// Groups: 1 is "](", 2 the present prefix, 3 the id, 4 the closing parenthesis. The depth rewrite
// puts 1, 3 and 4 back and replaces 2.
const js::Regex& markdownAssetLinkWithPrefixPattern() {
    static const js::Regex re(
        QStringLiteral(R"((\]\()((?:\./|(?:\.\./)+)?)\.assets/([a-zA-Z0-9._-]{6,128})(\)))"));
    return re;
}
const js::Regex& assetUriPattern() {
    static const js::Regex re(QStringLiteral(R"(^(?:\./|(?:\.\./)+)?\.assets/([a-zA-Z0-9._-]{6,128})$)"));
    return re;
}

// The patterns' character class admits dots anywhere, so they let "a..b.png" and ".hidden"
// through; this check turns both away.
bool idIsUsable(const QString& id) {
    return !id.contains(QStringLiteral("..")) && !id.startsWith(QLatin1Char('.'));
}

/// The lower-case extension of a file name without its dot ("" when there is none).
QString extensionOf(const QString& fileName) {
    // Folders are cut off first, so a dot in a folder name is not taken for an extension. A dot at
    // the very start does not count either: "x/.png" gives "", "x/a.PNG" gives "png".
    const QString base = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {};
    return base.mid(dot + 1).toLower();
}

// Hands back the input bytes untouched, with a type told from the extension alone; whatever is not
// png, webp or gif is labelled as JPEG.
MarkdownMediaService::CompressionResult fallback(const QByteArray& bytes, const QString& ext) {
    if (ext == QLatin1String("png")) return {bytes, QStringLiteral("png"), QStringLiteral("image/png")};
    if (ext == QLatin1String("webp")) return {bytes, QStringLiteral("webp"), QStringLiteral("image/webp")};
    if (ext == QLatin1String("gif")) return {bytes, QStringLiteral("gif"), QStringLiteral("image/gif")};
    return {bytes, QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
}

// A negative quality leaves the writer's default in place. A failed write throws, which
// `compressImage` catches to fall back to the input bytes.
QByteArray encode(const QImage& image, const char* format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) throw std::runtime_error(writer.errorString().toStdString());
    return out;
}

// Joins the parts without checking them: callers must have passed `isValidAssetId` and
// `isUsableVaultPath` first.
QString assetFilePath(const QString& vaultPath, const QString& assetId) {
    return vaultPath + QLatin1Char('/') + kAssetsFolder + QLatin1Char('/') + assetId;
}

} // namespace

const Provider<QNetworkAccessManager> markdownWebImageClientProvider{
    "markdownWebImageClientProvider", [](Ref&) { return std::make_unique<QNetworkAccessManager>(); }};

QString MarkdownMediaService::assetsFolderName() {
    return kAssetsFolder;
}

bool MarkdownMediaService::isValidAssetId(const QString& assetId) {
    if (assetId.size() < 6 || assetId.size() > 128 || !idIsUsable(assetId)) return false;
    for (QChar c : assetId) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '.' || u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

// Only the exact bare name is refused; a longer path that ends in that folder, such as
// "/home/KalmoNotes", is usable.
bool MarkdownMediaService::isUsableVaultPath(const std::optional<QString>& vaultPath) {
    return vaultPath && !vaultPath->trimmed().isEmpty() && *vaultPath != QLatin1String("KalmoNotes");
}

MarkdownMediaService::CompressionResult
MarkdownMediaService::compressImage(const CompressionRequest& request) {
    const QString ext = extensionOf(request.fileName);
    // Returned before decoding: the reader below takes a single frame, so encoding again would
    // lose an animation.
    if (ext == QLatin1String("gif"))
        return {request.bytes, QStringLiteral("gif"), QStringLiteral("image/gif")};
    try {
        QBuffer input;
        input.setData(request.bytes);
        input.open(QIODevice::ReadOnly);
        QImageReader reader(&input);
        // Applies the orientation stored in the file to the pixels, before the sides are measured.
        // The output is written from the pixels, so without this a turned photo could end up
        // sideways.
        reader.setAutoTransform(true);
        QImage image = reader.read();
        if (image.isNull()) return fallback(request.bytes, ext);

        const bool oversized = image.width() > request.maxSide || image.height() > request.maxSide;
        if (oversized) {
            // The longer side becomes `maxSide` and the other follows in proportion: with 1600,
            // 4000 x 3000 becomes 1600 x 1200 and 3000 x 4000 becomes 1200 x 1600.
            if (image.height() > image.width())
                image = image.scaledToHeight(request.maxSide, Qt::SmoothTransformation);
            else
                image = image.scaledToWidth(request.maxSide, Qt::SmoothTransformation);
        }
        const qint64 inputSize = request.bytes.size();

        // A transparent PNG stays as it is when small and within the side limit. Otherwise it is
        // encoded again, and that result is taken if it is no larger than the input or if the
        // picture was scaled, since the input then breaks the limit. An unscaled one of 400000
        // bytes that grows to 450000 goes on to the JPEG path.
        if (image.hasAlphaChannel() && ext == QLatin1String("png")) {
            if (!oversized && inputSize <= kSmallPngBytes)
                return {request.bytes, QStringLiteral("png"), QStringLiteral("image/png")};
            QByteArray png = encode(image, "png", -1);
            if (inputSize >= png.size() || oversized)
                return {std::move(png), QStringLiteral("png"), QStringLiteral("image/png")};
        }

        // JPEG has no transparency: what was transparent shows white.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            painter.end();
            image = std::move(flat);
        }
        QByteArray jpeg = encode(image, "jpeg", request.jpegQuality);
        // An unscaled JPEG that saves nothing gives way to the input: 90000 bytes that become
        // 95000 stay as they were. Without an extension the input's type would be a guess, so the
        // JPEG is kept whatever its size.
        if (!oversized && jpeg.size() >= inputSize && !ext.isEmpty()) return fallback(request.bytes, ext);
        return {std::move(jpeg), QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    } catch (const std::exception&) {
        return fallback(request.bytes, ext);
    }
}

// The parameters are values because the coroutine uses them after its suspension, when the
// caller's own variables may be gone.
QCoro::Task<SavedMediaAsset> MarkdownMediaService::saveImageBytes(std::optional<QString> notePath,
                                                                  QString fileName, QByteArray bytes,
                                                                  std::optional<QString> vaultPath) {
    // Decoding, scaling and encoding run on a worker that gets only its copy of the request.
    auto job = runOnWorker([request = CompressionRequest{bytes, fileName, kMaxSide, kJpegQuality}] {
        return compressImage(request);
    });
    // The flag is copied before the suspension because the service may be destroyed during it.
    // After `co_await`, no member may be touched until this copy has been read.
    const std::shared_ptr<bool> alive = m_alive;
    CompressionResult result = co_await job;
    if (!*alive) throw std::runtime_error("The notes' media service closed while the image was compressed");
    // The hash covers the compressed bytes, so pictures that compress to the same result share one
    // id and one file. "img_", 12 digits and ".jpg" make 20 characters, within the length
    // `isValidAssetId` allows.
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(result.bytes, QCryptographicHash::Sha256).toHex().left(12));
    const QString id = QStringLiteral("img_") + hex + QLatin1Char('.') + result.extension;
    // The returned path is not needed. With an unusable vault path the bytes are only in the
    // cache, and the caller still gets a link.
    co_await writeRawAssetBytes(id, result.bytes, vaultPath);
    SavedMediaAsset saved;
    saved.assetId = id;
    saved.relativePath = computeRelativeAssetPath(id, notePath);
    saved.sizeBytes = result.bytes.size();
    saved.mimeType = result.mimeType;
    // Moved last, since the hash, the write and the size above all need the bytes.
    saved.bytes = std::move(result.bytes);
    co_return saved;
}

QCoro::Task<std::optional<QByteArray>>
MarkdownMediaService::readAssetBytes(QString assetId, std::optional<QString> vaultPath) {
    // The id becomes part of a file path below, so it is checked before anything else.
    if (!isValidAssetId(assetId)) co_return std::nullopt;
    // Comes before the vault check, so cached bytes are found even without a usable vault path. A
    // hit does not change the entry's place in the eviction order.
    for (const auto& [id, bytes] : m_cache)
        if (id == assetId) co_return bytes;
    if (!isUsableVaultPath(vaultPath)) co_return std::nullopt;
    QFile file(assetFilePath(*vaultPath, assetId));
    if (!file.exists()) co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            ("Cannot read " + file.fileName() + ": " + file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    putMemoryCache(assetId, bytes);
    co_return bytes;
}

QCoro::Task<std::optional<QString>>
MarkdownMediaService::writeRawAssetBytes(QString assetId, QByteArray bytes,
                                         std::optional<QString> vaultPath) {
    if (!isValidAssetId(assetId)) throw std::invalid_argument(("Invalid asset id: " + assetId).toStdString());
    // Cached ahead of the disk steps, so the bytes can be read back even if there is no usable
    // vault or the write below throws.
    putMemoryCache(assetId, bytes);
    if (!isUsableVaultPath(vaultPath)) co_return std::nullopt;
    const QString folder = *vaultPath + QLatin1Char('/') + kAssetsFolder;
    if (!QDir().mkpath(folder)) throw std::runtime_error(("Cannot create " + folder).toStdString());
    const QString path = assetFilePath(*vaultPath, assetId);
    const QFileInfo existing(path);
    // Image ids carry a hash of their content, so a file of the same id and length counts as
    // already stored; one of another length is written anew.
    if (existing.isFile() && existing.size() == bytes.size()) co_return path;
    const AtomicWriteResult written = writeFileAtomically(path, bytes);
    if (!written.ok()) throw FileFailure::ofWrite(path, written);
    co_return path;
}

// Removing an older entry first keeps ids unique and moves an id stored again to the newest place.
// With 64 entries held, a new id makes 65 and the front one, the oldest, goes.
void MarkdownMediaService::putMemoryCache(const QString& assetId, const QByteArray& bytes) {
    std::erase_if(m_cache, [&](const auto& entry) { return entry.first == assetId; });
    m_cache.emplace_back(assetId, bytes);
    while (m_cache.size() > static_cast<std::size_t>(kCacheEntries))
        m_cache.erase(m_cache.begin());
}

QStringList MarkdownMediaService::extractReferencedAssetIds(const QString& text) {
    QStringList ids;
    auto it = markdownAssetRefPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString id = it.next().captured(1);
        // A picture linked twice is listed once, at its first place.
        if (idIsUsable(id) && !ids.contains(id)) ids << id;
    }
    return ids;
}

// Cuts, decodes and then matches: "../.assets/img_ab%2Epng?w=3" loses its query, "%2E" becomes
// ".", and the id is "img_ab.png".
std::optional<QString> MarkdownMediaService::extractAssetIdFromUri(const QString& target) {
    QString t = target.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")) ||
        t.startsWith(QLatin1String("data:")))
        return std::nullopt;
    // Query and fragment go before decoding, so that an escaped "%3F" or "%23" is not mistaken for
    // their start.
    if (const int q = t.indexOf(QLatin1Char('?')); q >= 0) t.truncate(q);
    if (const int h = t.indexOf(QLatin1Char('#')); h >= 0) t.truncate(h);
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));

    // Strict percent-decoding: a "%" not followed by two hex digits, or escapes that do not form
    // UTF-8, make the target unreadable.
    QByteArray raw = t.toUtf8();
    // Gathered as bytes, because one character may take several escapes: "%C3%A9" is two bytes but
    // a single letter.
    QByteArray decoded;
    decoded.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            decoded.append(raw[i]);
            continue;
        }
        // Both digits must lie inside the text: in "ab%4" the sign is at 2 and the size is 4, so 2
        // + 2 >= 4 ends the attempt.
        if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        decoded.append(static_cast<char>(QByteArray(raw.constData() + i + 1, 2).toInt(nullptr, 16)));
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(decoded);
    if (utf8.hasError()) return std::nullopt;

    // Matched only after decoding, so escaped dots and slashes are held to the same rules as plain
    // ones.
    const auto m = assetUriPattern().match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QString id = m.captured(1);
    if (!idIsUsable(id)) return std::nullopt;
    return id;
}

// Counts the folders in the note's own path: "KalmoNotes/Work/Plans/a.md" loses its root, leaves
// "Work/Plans" as the folder part and gives 2. A note directly at the root gives 0.
int MarkdownMediaService::folderDepthForNoteRelativePath(const std::optional<QString>& notePath) {
    if (!notePath || notePath->trimmed().isEmpty()) return 0;
    QString p = *notePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const js::Regex leadingRoot(QStringLiteral("^KalmoNotes/"));
    static const js::Regex outerSlashes(QStringLiteral("^/+|/+$"));
    p = outerSlashes.remove(leadingRoot.remove(p));
    // POSIX dirname of what is left.
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return 0;
    QString dir = p.left(slash);
    // A doubled slash before the file name leaves one at the end: "a//b.md" gives "a/", then "a".
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    if (dir.isEmpty() || dir == QLatin1String(".")) return 0;
    return static_cast<int>(dir.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}

QString MarkdownMediaService::computeRelativeAssetPath(const QString& assetId,
                                                       const std::optional<QString>& notePath) {
    return QStringLiteral("../").repeated(folderDepthForNoteRelativePath(notePath)) + kAssetsFolder +
           QLatin1Char('/') + assetId;
}

// The present prefix is replaced whatever it is; `oldDepth` serves only to skip the work when
// nothing changes. For depth 2, "](../.assets/abc.png)" becomes "](../../.assets/abc.png)".
QString MarkdownMediaService::rewriteRelativeAssetPathsForDepthChange(const QString& text, int newDepth,
                                                                      int oldDepth) {
    if (newDepth == oldDepth || !text.contains(QLatin1String(".assets/"))) return text;
    const QString prefix = QStringLiteral("../").repeated(std::max(0, newDepth));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    auto it = markdownAssetLinkWithPrefixPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the text between the previous link and this one unchanged; `last` marks how far
        // the input has been taken over.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += m.captured(1) + prefix + kAssetsFolder + QLatin1Char('/') + m.captured(3) + m.captured(4);
        last = m.capturedEnd();
    }
    // The rest after the last link, or the whole text when no link matched.
    out += QStringView(text).mid(last);
    return out;
}

// Goes by the extension alone, without looking at content. "webm" counts as audio here, and
// `isAudioAsset` relies on that: "rec_01.webm" is a recording.
QString MarkdownMediaService::inferMimeType(const QString& name) {
    const QString ext = extensionOf(name);
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("png")) return QStringLiteral("image/png");
    if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp")) return QStringLiteral("image/webp");
    if (ext == QLatin1String("m4a")) return QStringLiteral("audio/mp4");
    if (ext == QLatin1String("mp3")) return QStringLiteral("audio/mpeg");
    if (ext == QLatin1String("opus") || ext == QLatin1String("webm")) return QStringLiteral("audio/webm");
    if (ext == QLatin1String("wav")) return QStringLiteral("audio/wav");
    return QStringLiteral("application/octet-stream");
}

bool MarkdownMediaService::isAudioAsset(const QString& assetId) {
    return inferMimeType(assetId).startsWith(QLatin1String("audio/"));
}

} // namespace kv
