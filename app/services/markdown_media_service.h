#pragma once

#include "platform/provider_container.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace kv {

/// What storing an image gave: the id, the link target to write into the note, and the stored
/// bytes with their length and MIME type.
struct SavedMediaAsset {
    QString assetId;
    QString relativePath; ///< "../" per folder level of the note + ".assets/" + id
    qint64 sizeBytes = 0;
    QString mimeType;
    QByteArray bytes;
};

/// Note images and recordings: files in ".assets" directly below the notes root, named by their
/// asset id, linked from notes as ".assets/<id>" behind one "../" per folder level of the note.
/// The container's instance (`markdownMediaServiceProvider`) holds a 64-entry memory cache of
/// asset bytes; the link and id helpers are static. Image compression runs on a worker thread.
class MarkdownMediaService {
public:
    MarkdownMediaService() = default;
    ~MarkdownMediaService() { *m_alive = false; }
    MarkdownMediaService(const MarkdownMediaService&) = delete;
    MarkdownMediaService& operator=(const MarkdownMediaService&) = delete;

    static constexpr int kMaxSide = 1600;
    static constexpr int kJpegQuality = 82;
    static constexpr qint64 kSmallPngBytes = 358400;
    static constexpr int kCacheEntries = 64;

    /// Compresses the picture on a worker (at most 1600 pixels a side, JPEG 82, PNG transparency
    /// kept where it pays), stores it under "img_" + 12 hex digits of its SHA-256 + extension and
    /// answers the link for the note at `notePath` (relative to the notes root). Bytes that are no
    /// picture are stored unchanged. Throws when the file cannot be written.
    QCoro::Task<SavedMediaAsset> saveImageBytes(std::optional<QString> notePath, QString fileName,
                                                QByteArray bytes, std::optional<QString> vaultPath);
    /// The asset's bytes from the cache or the vault's ".assets" folder; nothing when missing or
    /// when the id is not a valid asset id.
    QCoro::Task<std::optional<QByteArray>> readAssetBytes(QString assetId, std::optional<QString> vaultPath);
    /// Stores bytes under `assetId` without compression and answers the file's path; nothing when
    /// the vault path is unusable (the bytes are then only cached). No write when a file of that id
    /// and length exists. Throws on an invalid id (nothing touched) and on a write failure.
    QCoro::Task<std::optional<QString>> writeRawAssetBytes(QString assetId, QByteArray bytes,
                                                           std::optional<QString> vaultPath);

    /// Asset ids of every "(" + prefix + ".assets/" + id + ")" in the text, in order of first
    /// appearance.
    static QStringList extractReferencedAssetIds(const QString& text);
    /// The asset id of one link target (query and fragment ignored, percent-escapes decoded);
    /// nothing for web addresses, data addresses and malformed escapes.
    static std::optional<QString> extractAssetIdFromUri(const QString& target);
    /// Folders between the notes root and the note ("KalmoNotes/" in front is not counted).
    static int folderDepthForNoteRelativePath(const std::optional<QString>& notePath);
    static QString computeRelativeAssetPath(const QString& assetId, const std::optional<QString>& notePath);
    /// Sets the prefix of every "](prefix.assets/id)" link for a note now at `newDepth`.
    static QString rewriteRelativeAssetPathsForDepthChange(const QString& text, int newDepth, int oldDepth);
    static QString inferMimeType(const QString& name);
    static bool isAudioAsset(const QString& assetId);
    /// 6 to 128 ASCII letters, digits, ".", "_", "-"; no ".." and not starting with ".".
    static bool isValidAssetId(const QString& assetId);
    /// The folder below the notes root that holds the assets (".assets").
    static QString assetsFolderName();
    /// Absent, blank or the bare name "KalmoNotes": nothing is read from or written to disk.
    static bool isUsableVaultPath(const std::optional<QString>& vaultPath);

    struct CompressionRequest {
        QByteArray bytes;
        QString fileName;
        int maxSide = kMaxSide;
        int jpegQuality = kJpegQuality;
    };
    struct CompressionResult {
        QByteArray bytes;
        QString extension;
        QString mimeType;
    };
    /// The worker's job: runs on any thread, touches only its request.
    static CompressionResult compressImage(const CompressionRequest& request);

private:
    void putMemoryCache(const QString& assetId, const QByteArray& bytes);

    std::vector<std::pair<QString, QByteArray>> m_cache; ///< insertion order, oldest first
    /// False once this service is gone: a compression that ends later stores nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// The media service of the notes, with its memory cache: one per container.
inline const Provider<MarkdownMediaService> markdownMediaServiceProvider{
    "markdownMediaServiceProvider", [](Ref&) { return std::make_unique<MarkdownMediaService>(); }};

/// The HTTP client that fetches the web pictures of notes and answers (not the sync client: these
/// requests go to any server a note names).
extern const Provider<QNetworkAccessManager> markdownWebImageClientProvider;

} // namespace kv
