/*
 * Moves the assets that notes refer to between this device and the sync server, encrypted with the
 * user's passcode and salt. Uploads seal the bytes, ask the server which ids it lacks and send
 * those; downloads look for a local copy, then fetch, decrypt and store. Transfers try a direct
 * storage address first and fall back to the server's proxy path. `m_knownAssetIds` spares
 * repeated uploads, `m_inFlightDownloads` merges simultaneous requests for one id, and `m_alive`
 * tells a resumed coroutine whether the service still exists. Without active credentials nothing
 * is transferred.
 */
#include "markdown_asset_sync_service.h"

#include "models/json_fields.h"
#include "platform/time_scale.h"
#include "services/markdown_media_service.h"
#include "utils/completion.h"
#include "utils/crypto_utils.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>
#include <stdexcept>

// GCC 12 destroys the temporaries of a co_await expression twice: every coroutine below is
// started in a statement of its own and its task awaited by name.

namespace kv {

namespace {

void logLine(const QString& text) {
    qDebug().noquote() << QStringLiteral("[AssetSync] ") + text;
}

// Qt's network error texts can quote the request address, whose query may carry the user's email,
// so they are shortened before being logged or returned.
QString redactedErrorText(const std::exception& e) {
    return MarkdownAssetSyncService::redactAddresses(QString::fromUtf8(e.what()));
}

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

bool isHttpAddress(const QString& value) {
    if (!value.startsWith(QLatin1String("http://")) && !value.startsWith(QLatin1String("https://")))
        return false;
    // The prefix alone is not enough: an address with nothing between the "//" and the path has no
    // host and is refused.
    const QUrl url(value);
    return url.isValid() && !url.host().isEmpty();
}

/// A value of the server: an absolute http(s) address unchanged, anything else below the origin.
QString resolveAgainst(const QString& base, const QString& value) {
    if (value.startsWith(QLatin1String("http://")) || value.startsWith(QLatin1String("https://")))
        return value;
    QString origin = base.trimmed();
    // Leaves exactly one slash at the joint: base "B//" with either "api/x" or "/api/x" gives
    // "B/api/x".
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return value.startsWith(QLatin1Char('/')) ? origin + value : origin + QLatin1Char('/') + value;
}

// A slash inside the value is encoded too, so "a/b" becomes "a%2Fb" and stays one path segment.
QString pathComponent(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

/// Percent-encoded for a query: a space as "+", a "+" as "%2B".
QString queryComponent(const QString& value) {
    // The order matters: a literal "+" is already "%2B" before spaces turn into "+", so the two
    // stay distinct. "a b+c" becomes "a%20b%2Bc", then "a+b%2Bc".
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(value));
    out.replace(QStringLiteral("%20"), QStringLiteral("+"));
    return out;
}

// Used when the server names no proxy path of its own. Uploads send a PUT to it and downloads a
// GET.
QString defaultTransferPath(const QString& id, const QString& email) {
    return QStringLiteral("/api/sync/assets/") + pathComponent(id) + QStringLiteral("?email=") +
           queryComponent(email);
}

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

/// Deletes a reply safely: cancelled when still running, deleted later.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        if (!reply) return;
        if (!reply->isFinished()) reply->abort();
        // The coroutine may be resumed from a signal of this very reply, where deleting it at once
        // would destroy the sender.
        reply->deleteLater();
    }
};

// A missing key and a value of another type both give none. Callers turn that into an empty
// string, meaning the server offered no such address.
std::optional<QString> textField(const Json& object, const char* key) {
    const Json* v = json::find(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return json::toQString(*v);
}

// Valid JSON of another kind, such as a list, throws here with `what` naming the answer; the
// calling transfer then reports a failure.
Json parseObject(const QByteArray& body, const char* what) {
    Json doc = json::parse(body.toStdString());
    if (!doc.is_object()) throw std::runtime_error(std::string(what) + ": expected a JSON object");
    return doc;
}

} // namespace

// One running download shared by everyone who asks for the same id. `result` has to be written
// before `done` completes, since waiters read it as soon as they wake.
struct MarkdownAssetSyncService::PendingDownload {
    std::shared_ptr<Completion> done = std::make_shared<Completion>();
    std::optional<QByteArray> result;
};

// Nested in the service so that these functions reach its private members. They take the service
// as a plain pointer, which does not keep it alive across a suspension; the shared `m_alive` flag
// exists for that.
struct MarkdownAssetSyncService::Impl {
    struct Asset {
        QString id;
        QString mimeType;
        QByteArray bytes; ///< plain, then sealed
    };

    static QString baseUrl(const MarkdownAssetSyncService& s) {
        return s.m_ref.read(syncBaseUrlProvider).state();
    }

    static int timeout(const MarkdownAssetSyncService& s, int ms) {
        // At least 1 ms, because Qt takes a transfer timeout of 0 as no timeout at all.
        return std::max(1, s.m_ref.read(timeScaleProvider).ms(ms));
    }

    /// Sends one request through the sync client and waits for its answer. Throws on a time-out,
    /// a failure of the connection and when the service went away meanwhile.
    static QCoro::Task<HttpAnswer> send(MarkdownAssetSyncService* s, QByteArray method, QString address,
                                        QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                                        int timeoutMs) {
        // Copied before the first suspension: the flag must stay readable after the service itself
        // is destroyed.
        const std::shared_ptr<bool> alive = s->m_alive;
        // The address arrives percent-encoded, so it is parsed as encoded text and sequences such
        // as "%2B" keep their meaning.
        QNetworkRequest request{QUrl::fromEncoded(address.toUtf8())};
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        request.setTransferTimeout(timeout(*s, timeoutMs));
        applySyncCredential(request, baseUrl(*s), s->m_ref.read(syncProvider));
        QNetworkAccessManager& client = s->m_ref.read(syncHttpClientProvider);
        QNetworkReply* raw = nullptr;
        // The body is used for POST and PUT; any method name other than GET or POST is sent as a
        // PUT.
        if (method == "GET")
            raw = client.get(request);
        else if (method == "POST")
            raw = client.post(request, body);
        else
            raw = client.put(request, body);
        // Owned before the wait begins, so the reply is aborted and released even if the coroutine
        // is destroyed while suspended.
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
        auto finished = qCoro(reply.get()).waitForFinished();
        co_await finished;
        // Has to come before the lines below, which read the time scale through `s` again.
        if (!*alive) fail(QStringLiteral("the asset sync stopped"));
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt reports an expired transfer timeout as a cancelled operation. This is tested before
        // the status, because headers may have arrived before the transfer was cut off.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            fail(QStringLiteral("timed out after %1 ms").arg(timeout(*s, timeoutMs)));
        // No status means no HTTP answer came at all. A 404 also sets the reply's error but does
        // have a status, so it is returned for the caller to judge.
        if (!status.isValid()) fail(reply->errorString());
        co_return HttpAnswer{status.toInt(), reply->readAll()};
    }

    static QCoro::Task<HttpAnswer> postJson(MarkdownAssetSyncService* s, QString path, Json body,
                                            int timeoutMs) {
        const QString address = resolveAgainst(baseUrl(*s), path);
        const QByteArray bytes = QByteArray::fromStdString(body.dump());
        auto step = send(s, "POST", address, {{"Content-Type", "application/json"}}, bytes, timeoutMs);
        co_return co_await step;
    }

    /// Direct upload with confirm, then the proxy; true when the asset reached the server.
    static QCoro::Task<bool> uploadOneWithFallback(MarkdownAssetSyncService* s, QString email, Asset asset,
                                                   QString uploadUrl, QString proxyUploadPath) {
        // Only absolute http(s) addresses are storage addresses: the client would read or write
        // local files for others.
        if (!uploadUrl.isEmpty() && isHttpAddress(uploadUrl)) {
            try {
                // The body is sealed, so it travels as plain octets; the real MIME type follows in
                // the confirm request.
                auto put = send(s, "PUT", uploadUrl, {{"Content-Type", "application/octet-stream"}},
                                asset.bytes, kDirectPutTimeoutMs);
                const HttpAnswer direct = co_await put;
                // Any 2xx counts as stored, so 204 passes while 403 moves on to the proxy.
                if (direct.status < 200 || direct.status > 299) {
                    logLine(QStringLiteral("R2 direct PUT failed (%1), falling back to proxy")
                                .arg(direct.status));
                } else {
                    Json confirm = Json::object();
                    confirm["email"] = json::toStd(email);
                    confirm["assetId"] = json::toStd(asset.id);
                    // The length of the sealed bytes, the same figure the asset check reported.
                    confirm["sizeBytes"] = asset.bytes.size();
                    confirm["mimeType"] = json::toStd(asset.mimeType);
                    auto post =
                        postJson(s, QStringLiteral("/api/sync/assets/confirm"), confirm, kConfirmTimeoutMs);
                    const HttpAnswer confirmed = co_await post;
                    // The direct upload counts only once the server has confirmed it with exactly
                    // 200. Otherwise control runs on to the proxy, which sends the same bytes
                    // again.
                    if (confirmed.status == 200) co_return true;
                    logLine(QStringLiteral("Confirm failed (%1) for %2").arg(confirmed.status).arg(asset.id));
                }
            } catch (const std::exception& e) {
                logLine(QStringLiteral("R2 direct PUT unreachable (%1), falling back to proxy")
                            .arg(redactedErrorText(e)));
            }
        }
        // Reached when no usable direct address was given, when the direct PUT was refused or
        // threw, and when the confirm failed.
        try {
            const QString path =
                proxyUploadPath.isEmpty() ? defaultTransferPath(asset.id, email) : proxyUploadPath;
            // There is no confirm step on this route, so the MIME type goes along as a header.
            auto put = send(s, "PUT", resolveAgainst(baseUrl(*s), path),
                            {{"Content-Type", "application/octet-stream"},
                             {"X-Asset-Mime-Type", asset.mimeType.toUtf8()}},
                            asset.bytes, kProxyPutTimeoutMs);
            const HttpAnswer proxy = co_await put;
            co_return proxy.status == 200;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Proxy PUT failed for %1: %2").arg(asset.id, redactedErrorText(e)));
            co_return false;
        }
    }

    // The summary counts failed assets. With three assets, a check answered by 500 gives 3; if the
    // server lacks two of them and one upload fails, it gives 1.
    static QCoro::Task<AssetSyncSummary> uploadBatch(MarkdownAssetSyncService* s, E2eeCredentials credentials,
                                                     QList<Asset> assets) {
        if (assets.isEmpty()) co_return AssetSyncSummary{};
        const int count = static_cast<int>(assets.size());
        // Sealing comes before the check because `sizeBytes` must give the length that is really
        // transferred.
        for (Asset& asset : assets) {
            auto seal = CryptoUtils::encryptBytes(asset.bytes, credentials.passcode, credentials.salt);
            // Awaited into a new variable: GCC 12 destroys a co_await temporary twice when it is
            // assigned, which frees the implicitly shared bytes under the copy.
            QByteArray sealedBytes = co_await seal;
            asset.bytes = sealedBytes;
        }
        const std::shared_ptr<bool> alive = s->m_alive;
        try {
            Json list = Json::array();
            for (const Asset& asset : assets) {
                Json entry = Json::object();
                entry["assetId"] = json::toStd(asset.id);
                entry["sizeBytes"] = asset.bytes.size();
                entry["mimeType"] = json::toStd(asset.mimeType);
                list.push_back(std::move(entry));
            }
            Json body = Json::object();
            body["email"] = json::toStd(credentials.email);
            body["assets"] = std::move(list);
            auto post = postJson(s, QStringLiteral("/api/sync/assets/check"), body, kCheckTimeoutMs);
            const HttpAnswer check = co_await post;
            if (check.status != 200)
                co_return AssetSyncSummary{count, QStringLiteral("Asset check failed (%1): %2")
                                                      .arg(check.status)
                                                      .arg(QString::fromUtf8(check.body))};
            const Json answer = parseObject(check.body, "asset check");
            // An absent or null list is accepted as empty, while any other type ends the batch
            // with every asset counted as failed.
            if (const Json* existing = json::find(answer, "existing"); existing && !existing->is_null()) {
                if (!existing->is_array()) fail(QStringLiteral("asset check: \"existing\" is not a list"));
                // An id that is not a string is kept as its JSON text, so the number 42 is
                // remembered as "42".
                for (const Json& id : *existing)
                    s->m_knownAssetIds.insert(id.is_string() ? json::toQString(id)
                                                             : QString::fromStdString(id.dump()));
            }
            // An asset the server puts in neither list is not uploaded, not counted as failed and
            // not marked as known, so the next sync asks about it again.
            int failed = 0;
            std::optional<QString> message;
            const Json* missing = json::find(answer, "missing");
            if (missing && !missing->is_null() && !missing->is_array())
                fail(QStringLiteral("asset check: \"missing\" is not a list"));
            if (missing && missing->is_array()) {
                for (const Json& entry : *missing) {
                    if (!entry.is_object()) continue;
                    const QString id = textField(entry, "assetId").value_or(QString());
                    const auto it = std::find_if(assets.cbegin(), assets.cend(),
                                                 [&](const Asset& a) { return a.id == id; });
                    // An id that is not part of this batch has no bytes here to send, so the entry
                    // is skipped.
                    if (it == assets.cend()) continue;
                    auto upload = uploadOneWithFallback(
                        s, credentials.email, *it, textField(entry, "uploadUrl").value_or(QString()),
                        textField(entry, "proxyUploadPath").value_or(QString()));
                    // Uploads run one after another; the next begins once this one has an outcome.
                    const bool ok = co_await upload;
                    // Checked before `m_knownAssetIds` is touched. The exception ends in the
                    // handler below, which does not use `s`.
                    if (!*alive) fail(QStringLiteral("the asset sync stopped"));
                    if (ok) {
                        s->m_knownAssetIds.insert(id);
                    } else {
                        ++failed;
                        // Each failure overwrites the text, so the summary names the last asset
                        // that failed while `failed` counts them all.
                        message = QStringLiteral("Failed to upload ") + id;
                    }
                }
            }
            co_return AssetSyncSummary{failed, message};
        } catch (const std::exception& e) {
            const QString error = redactedErrorText(e);
            logLine(QStringLiteral("_uploadBatch error: ") + error);
            co_return AssetSyncSummary{count, error};
        }
    }

    // Asks the server where the asset lies, fetches the sealed bytes, decrypts them and stores the
    // plain bytes locally. Missing credentials, a refused request, an empty body, a failed
    // decryption and a caught exception all give none.
    static QCoro::Task<std::optional<QByteArray>> downloadAndDecrypt(MarkdownAssetSyncService* s, QString id,
                                                                     std::optional<QString> vaultPath) {
        const std::optional<E2eeCredentials> credentials =
            s->m_ref.read(syncProvider).getActiveE2eeCredentials();
        if (!credentials) co_return std::nullopt;
        const std::shared_ptr<bool> alive = s->m_alive;
        try {
            const QString presignPath = QStringLiteral("/api/sync/assets/presign/") + pathComponent(id) +
                                        QStringLiteral("?email=") + queryComponent(credentials->email);
            auto get = send(s, "GET", resolveAgainst(baseUrl(*s), presignPath), {}, {}, kPresignTimeoutMs);
            const HttpAnswer presign = co_await get;
            if (presign.status != 200) co_return std::nullopt;
            const Json answer = parseObject(presign.body, "asset presign");
            const QString downloadUrl = textField(answer, "downloadUrl").value_or(QString());
            const QString proxyPath = textField(answer, "proxyDownloadPath").value_or(QString());

            // Empty means not fetched yet. A direct answer of 200 with no body leaves it empty too
            // and so leads to the proxy.
            QByteArray sealed;
            if (!downloadUrl.isEmpty() && isHttpAddress(downloadUrl)) {
                // Has its own handler so that a failed direct transfer does not end the download
                // before the proxy was tried.
                try {
                    auto direct = send(s, "GET", downloadUrl, {}, {}, kDirectGetTimeoutMs);
                    const HttpAnswer got = co_await direct;
                    if (got.status == 200 && !got.body.isEmpty()) sealed = got.body;
                } catch (const std::exception& e) {
                    logLine(QStringLiteral("R2 direct GET failed (%1), falling back to proxy")
                                .arg(redactedErrorText(e)));
                }
            }
            if (sealed.isEmpty()) {
                const QString path =
                    proxyPath.isEmpty() ? defaultTransferPath(id, credentials->email) : proxyPath;
                auto proxy = send(s, "GET", resolveAgainst(baseUrl(*s), path), {}, {}, kProxyGetTimeoutMs);
                const HttpAnswer got = co_await proxy;
                if (got.status == 200 && !got.body.isEmpty()) sealed = got.body;
            }
            if (sealed.isEmpty()) co_return std::nullopt;

            // Takes the same two secrets that `uploadBatch` sealed with; after a change of
            // passcode or salt, older assets would not open with the new pair.
            auto open = CryptoUtils::decryptBytes(sealed, credentials->passcode, credentials->salt);
            const std::optional<QByteArray> plain = co_await open;
            // An empty result is treated like a failed decryption, so a caller that receives bytes
            // has at least one.
            if (!plain || plain->isEmpty()) {
                logLine(QStringLiteral("Decryption failed for asset ") + id);
                co_return std::nullopt;
            }
            // The service (and with it the container's media service) may have gone meanwhile.
            if (!*alive) co_return plain;
            // Waited for before the id is marked as known. If writing throws, the handler below
            // returns none although the bytes were already decrypted.
            auto store = s->m_ref.read(markdownMediaServiceProvider).writeRawAssetBytes(id, *plain, vaultPath);
            co_await store;
            // The asset came from the server, so a later note sync need not offer it for upload.
            if (*alive) s->m_knownAssetIds.insert(id);
            co_return plain;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("_downloadAndDecrypt error for %1: %2").arg(id, redactedErrorText(e)));
            co_return std::nullopt;
        }
    }
};

MarkdownAssetSyncService::MarkdownAssetSyncService(Ref ref) : m_ref(ref) {
    // Made first, so that the client and the media service outlive this service in the container.
    m_ref.read(syncHttpClientProvider);
    m_ref.read(markdownMediaServiceProvider);
}

// Running coroutines hold their own pointer to the same flag, so clearing the value here is what
// they see when they resume. The destructor does not wait for them.
MarkdownAssetSyncService::~MarkdownAssetSyncService() {
    *m_alive = false;
}

QString MarkdownAssetSyncService::redactAddresses(const QString& text) {
    static const QRegularExpression address(QStringLiteral(
        "([A-Za-z][A-Za-z0-9+.-]*://)(?:[^\\s/?#@]*@)?([^\\s/?#]*)([^\\s?#]*)(?:[?#][^\\s]*)?"));
    QString out = text;
    out.replace(address, QStringLiteral("\\1\\2\\3"));
    return out;
}

// Collects the ids from the notes, reads the local bytes of those not yet known to be on the
// server, and hands them over as one batch.
QCoro::Task<AssetSyncSummary>
MarkdownAssetSyncService::syncReferencedAssetsForNotes(QList<MarkdownNote> notes,
                                                       std::optional<QString> vaultPath) {
    const std::optional<E2eeCredentials> credentials = m_ref.read(syncProvider).getActiveE2eeCredentials();
    if (!credentials) co_return AssetSyncSummary{};
    QStringList ids;
    QSet<QString> seen;
    for (const MarkdownNote& note : notes) {
        // A deleted note contributes no ids, but an asset that a remaining note also uses is still
        // collected through that note.
        if (note.isDeleted) continue;
        for (const QString& id : MarkdownMediaService::extractReferencedAssetIds(note.content))
            if (!seen.contains(id)) {
                // The set removes duplicates and the list keeps the order of first appearance, so
                // an image used in two notes is read and sent once.
                seen.insert(id);
                ids << id;
            }
    }
    const std::shared_ptr<bool> alive = m_alive;
    QList<Impl::Asset> assets;
    for (const QString& id : ids) {
        // Skipping here also saves reading the file and sealing its bytes again.
        if (m_knownAssetIds.contains(id)) continue;
        auto read = m_ref.read(markdownMediaServiceProvider).readAssetBytes(id, vaultPath);
        const std::optional<QByteArray> bytes = co_await read;
        // The next pass would use `m_ref` and `m_knownAssetIds`, which are gone together with the
        // service.
        if (!*alive) co_return AssetSyncSummary{};
        // Not on this device: another device uploads it.
        if (!bytes || bytes->isEmpty()) continue;
        assets.append(Impl::Asset{id, MarkdownMediaService::inferMimeType(id), *bytes});
    }
    if (assets.isEmpty()) co_return AssetSyncSummary{};
    auto batch = Impl::uploadBatch(this, *credentials, std::move(assets));
    co_return co_await batch;
}

// Does not consult `m_knownAssetIds`, so the server is asked about the asset on each call.
QCoro::Task<bool> MarkdownAssetSyncService::uploadSingleAsset(QString assetId, QString mimeType,
                                                              QByteArray bytes) {
    const std::optional<E2eeCredentials> credentials = m_ref.read(syncProvider).getActiveE2eeCredentials();
    if (!credentials) co_return false;
    QList<Impl::Asset> assets{Impl::Asset{assetId, mimeType, bytes}};
    auto batch = Impl::uploadBatch(this, *credentials, std::move(assets));
    const AssetSyncSummary summary = co_await batch;
    // Also true when the server already had the asset, since nothing failed then.
    co_return summary.failedCount == 0;
}

// Returns the local copy if there is one, else joins or starts a download. The local read comes
// before the credentials matter, so stored assets are available without them.
QCoro::Task<std::optional<QByteArray>>
MarkdownAssetSyncService::ensureAssetAvailable(QString assetId, std::optional<QString> vaultPath) {
    const std::shared_ptr<bool> alive = m_alive;
    auto read = m_ref.read(markdownMediaServiceProvider).readAssetBytes(assetId, vaultPath);
    std::optional<QByteArray> local = co_await read;
    if (local && !local->isEmpty()) co_return local;
    // The id is validated before it becomes part of a request path or a key in the map of running
    // downloads.
    if (!*alive || !MarkdownMediaService::isValidAssetId(assetId)) co_return std::nullopt;

    // Another caller is downloading this id: its result is the answer.
    const std::shared_ptr<PendingDownload> running = m_inFlightDownloads.value(assetId);
    if (running) {
        // `running` is this caller's own reference, so the entry stays valid after the downloading
        // caller has removed it from the map.
        auto wait = Completion::wait(running->done);
        co_await wait;
        std::optional<QByteArray> shared = running->result;
        co_return shared;
    }
    // No suspension lies between the lookup above and the insert below, so a second caller on the
    // same thread finds this entry instead of starting another download.
    auto pending = std::make_shared<PendingDownload>();
    m_inFlightDownloads.insert(assetId, pending);
    // Held back so that the map entry is removed and the waiters are released on failure as well,
    // before the exception travels on.
    std::exception_ptr error;
    try {
        auto download = Impl::downloadAndDecrypt(this, assetId, vaultPath);
        std::optional<QByteArray> got = co_await download;
        pending->result = got;
    } catch (...) {
        error = std::current_exception();
    }
    // Removed before the waiters are released, so a call made after that starts afresh instead of
    // joining a finished download. If the service is gone, its map went with it.
    if (*alive) m_inFlightDownloads.remove(assetId);
    if (error) {
        // Passes the error to the waiters; without this they would stay suspended on `done`.
        pending->done->fail(error);
        std::rethrow_exception(error);
    }
    pending->done->complete();
    // Returned from a local: QCoro moves from the expression of a co_return, and the waiters
    // read the shared result after this.
    std::optional<QByteArray> out = pending->result;
    co_return out;
}

} // namespace kv
