#pragma once

#include "platform/provider_container.h"
#include "providers/sync_provider.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// The outcome of one upload run.
struct AssetSyncSummary {
    int failedCount = 0;            ///< assets not uploaded
    std::optional<QString> message; ///< the reason of the last failure
    bool operator==(const AssetSyncSummary&) const = default;
};

/// Note images and recordings travel to the sync server end-to-end encrypted with the account's
/// passcode (the byte form of `CryptoUtils`; the server only sees sealed bytes and their sizes).
/// Uploads go to the storage address the server hands out and fall back to the server itself as
/// a proxy; downloads do the same. Nothing happens without the account's end-to-end credentials.
///
/// Every request goes through the sync HTTP client with a transfer time-out. Requests to the sync
/// origin carry the account credential; storage addresses never do. Log lines start with
/// "[AssetSync] " and never show the query of an address (a signed address is a secret).
class MarkdownAssetSyncService : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckTimeoutMs = 20000;
    static constexpr int kDirectPutTimeoutMs = 20000;
    static constexpr int kConfirmTimeoutMs = 15000;
    static constexpr int kProxyPutTimeoutMs = 30000;
    static constexpr int kPresignTimeoutMs = 15000;
    static constexpr int kDirectGetTimeoutMs = 20000;
    static constexpr int kProxyGetTimeoutMs = 30000;

    explicit MarkdownAssetSyncService(Ref ref);
    ~MarkdownAssetSyncService() override;

    /// Uploads the assets that the live notes refer to and that this run has not seen on the
    /// server yet; assets missing on this device are left out uncounted.
    QCoro::Task<AssetSyncSummary> syncReferencedAssetsForNotes(QList<MarkdownNote> notes,
                                                               std::optional<QString> vaultPath);
    /// Uploads one asset (a freshly inserted image); true when uploaded or already present.
    virtual QCoro::Task<bool> uploadSingleAsset(QString assetId, QString mimeType, QByteArray bytes);
    /// The asset's plain bytes, read locally or downloaded, decrypted and stored once; nothing
    /// when it cannot be had. Concurrent calls for one missing id share one download.
    QCoro::Task<std::optional<QByteArray>> ensureAssetAvailable(QString assetId,
                                                                std::optional<QString> vaultPath);

    /// Ids known to exist on the server during this run.
    const QSet<QString>& knownAssetIds() const { return m_knownAssetIds; }
    /// Ids whose download is running.
    QStringList inFlightDownloads() const { return m_inFlightDownloads.keys(); }

    /// `text` with every address in it cut to scheme, host and path.
    static QString redactAddresses(const QString& text);

private:
    struct Impl;
    struct PendingDownload;
    friend struct Impl;

    Ref m_ref;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QSet<QString> m_knownAssetIds;
    QHash<QString, std::shared_ptr<PendingDownload>> m_inFlightDownloads;
};

inline const Provider<MarkdownAssetSyncService> markdownAssetSyncServiceProvider{
    "markdownAssetSyncServiceProvider",
    [](Ref& ref) { return std::make_unique<MarkdownAssetSyncService>(ref); }};

} // namespace kv
