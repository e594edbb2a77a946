/*
 * Runs the markdown asset sync service against a local HTTP server that plays two parts: the API
 * origin and a separate storage port. AssetEnv signs an account in, points the service at the
 * origin and supplies a temporary vault. A test lays out files and routes, waits for a service
 * call, then compares the result with the recorded requests, the log, the vault files and the
 * known ids. Routes must be set before the call, because a request without one gets a 404. The
 * sealing helpers use the same passcode and salt as the signed-in account.
 */
#include "platform/async.h"
#include "platform/time_scale.h"
#include "services/markdown_asset_sync_service.h"
#include "support/gcm_reference.h"
#include "support/local_http_server.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "utils/crypto_utils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using test::LocalHttpServer;
using Response = LocalHttpServer::Response;

namespace {

// The plus and the at sign need escaping in a query: an unescaped plus is commonly read back as a
// space, which would name another account. kEncodedEmail holds the exact form expected on the
// wire.
const QString kEmail = "a+b@c.com";
const QString kEncodedEmail = "a%2Bb%40c.com";
const QString kPasscode = "2468";
const QString kSalt = "acct-salt";
const QString kId = "img_0123456789ab.jpg";
const QString kId2 = "img_ba9876543210.png";

// The content contains the id, so bytes stored or sent under the wrong id do not compare equal.
QByteArray plainOf(const QString& id) {
    return ("picture bytes of " + id).toUtf8();
}

// Encrypts with the account's own key by default. Passing another passcode derives a different key
// from the same salt, which gives a body that the signed-in account cannot open.
QByteArray sealed(const QByteArray& plain, const QString& passcode = kPasscode) {
    return CryptoUtils::encryptBytesSync(plain, CryptoUtils::deriveKey(passcode, kSalt));
}

std::optional<QByteArray> opened(const QByteArray& bytes) {
    return CryptoUtils::decryptBytesSync(bytes, CryptoUtils::deriveKey(kPasscode, kSalt));
}

Response json(const QJsonObject& object, int status = 200) {
    return Response{.status = status, .body = QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

Response text(int status, const QByteArray& body = {}) {
    return Response{.status = status, .body = body, .contentType = "text/plain"};
}

QJsonObject bodyOf(const LocalHttpServer::Request& r) {
    return QJsonDocument::fromJson(r.body).object();
}

MarkdownNote noteWith(const QString& content, bool deleted = false) {
    MarkdownNote n;
    n.id = n.title = "n";
    n.content = content;
    n.isDeleted = deleted;
    return n;
}

QString link(const QString& id) {
    return "![](.assets/" + id + ")";
}

/// A port on which nothing listens.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The number is read before the socket closes at the
    // end of the function, so a later connection to it is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct AssetEnv {
    test::TestContainer env;
    test::RecordingSync* sync = nullptr;
    LocalHttpServer server;
    QTemporaryDir vault;
    test::LogCapture log;

    AssetEnv() {
        QVERIFY(server.start());
        QVERIFY(server.startStorage());
        auto s = std::make_unique<test::RecordingSync>();
        // The raw pointer is taken before ownership moves to the container, so tests can still
        // change the sign-in state. It is valid only as long as env lives.
        sync = s.get();
        env->overrideWithValue(syncProvider, std::unique_ptr<SyncNotifier>(std::move(s)));
        env->overrideWithValue(syncBaseUrlProvider, std::make_unique<SyncBaseUrlNotifier>(server.baseUrl()));
        // Shrinks the service's waiting times to a fiftieth, which lets the row with the silent
        // server reach its time-out quickly.
        env->read(timeScaleProvider).setFactor(0.02);
        sync->signInAs(kEmail, kPasscode, kSalt, QString("TOKEN"));
        server.setResponse(text(404, "no route"));
    }
    MarkdownAssetSyncService& svc() { return env->read(markdownAssetSyncServiceProvider); }
    QString path() const { return vault.path(); }
    void putAsset(const QString& id, const QByteArray& bytes) {
        QDir().mkpath(vault.filePath(".assets"));
        QFile f(vault.filePath(".assets/" + id));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray assetFile(const QString& id) const {
        QFile f(vault.filePath(".assets/" + id));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// Every request to the origin carries the credential; none to the storage port does.
    void checkCredentials() const {
        // Without a single request the loop would pass unnoticed, so that case fails first.
        QVERIFY(!server.requests().isEmpty());
        for (const auto& r : server.requests()) {
            if (r.storage)
                QVERIFY2(!r.headers.contains("authorization"), r.path.constData());
            else
                QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer TOKEN"));
        }
    }
};

} // namespace

class TestMarkdownAssetSync : public QObject {
    Q_OBJECT

private slots:
    void checkFailureFailsTheWholeBatch() {
        AssetEnv e;
        e.putAsset(kId, plainOf(kId));
        e.putAsset(kId2, plainOf(kId2));
        e.putAsset("img_000000000000.jpg", "only in a deleted note");
        e.server.setRoute("POST", "/api/sync/assets/check", text(500, "boom"));
        // Four links in the live note name three assets: kId appears twice but counts once, and
        // the id without a local file is dropped. The deleted note adds nothing. Two assets
        // remain, and both count as failed when the check does.
        const QList<MarkdownNote> notes{
            noteWith(link(kId) + "\n" + link("img_missing00000.jpg") + "\n" + link(kId2) + link(kId)),
            noteWith(link("img_000000000000.jpg"), true)};
        const auto summary = waitForTask(e.svc().syncReferencedAssetsForNotes(notes, e.path()));
        QCOMPARE(summary.failedCount, 2);
        QCOMPARE(summary.message, std::optional<QString>("Asset check failed (500): boom"));
        QCOMPARE(e.server.requests().size(), 1);
        const QJsonObject body = bodyOf(e.server.requests().first());
        QCOMPARE(body.value("email").toString(), kEmail);
        const QJsonArray assets = body.value("assets").toArray();
        QCOMPARE(assets.size(), 2);
        QCOMPARE(assets[0].toObject().value("assetId").toString(), kId);
        QCOMPARE(assets[0].toObject().value("mimeType").toString(), QString("image/jpeg"));
        QCOMPARE(assets[1].toObject().value("mimeType").toString(), QString("image/png"));
        // Sizes are those of the sealed bytes: magic, IV and tag around the cipher text.
        QCOMPARE(assets[0].toObject().value("sizeBytes").toInt(), plainOf(kId).size() + 4 + 16 + 16);
        QCOMPARE(e.server.requests().first().headers.value("content-type"), QByteArray("application/json"));
        e.checkCredentials();
        QVERIFY(e.svc().knownAssetIds().isEmpty());
    }

    void uploadFallsBackToTheProxy_data() {
        QTest::addColumn<QString>("uploadUrl"); // "storage", "closed", "file" or ""
        QTest::addColumn<int>("directStatus");
        QTest::addColumn<int>("confirmStatus");
        QTest::addColumn<int>("proxyStatus");
        QTest::addColumn<QString>("proxyPath"); // "" for the default
        QTest::addColumn<int>("directPuts");
        QTest::addColumn<int>("confirms");
        QTest::addColumn<int>("proxyPuts");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<QString>("logLine");
        // The proxy would answer 500 here, so a true result can come only from the direct upload
        // followed by its confirmation.
        QTest::newRow("direct and confirm")
            << "storage" << 200 << 200 << 500 << "" << 1 << 1 << 0 << true << "";
        // 204 counts as a successful PUT as well. Without its confirmation the direct upload is
        // not enough, so the same asset also goes through the proxy, giving one request of each
        // kind.
        QTest::newRow("confirm fails") << "storage" << 204 << 500 << 200 << "" << 1 << 1 << 1 << true
                                       << "[AssetSync] Confirm failed (500) for " + kId;
        // After a refusal there is nothing to confirm, so confirms stays 0. The proxy path given
        // in the answer replaces the default one.
        QTest::newRow("direct refused")
            << "storage" << 403 << 200 << 200 << "/custom/put" << 1 << 0 << 1 << true
            << "[AssetSync] R2 direct PUT failed (403), falling back to proxy";
        // Nothing listens on the port, so the server records no direct PUT. The expected log text
        // stops at the bracket, leaving the reason for the failure open.
        QTest::newRow("direct unreachable") << "closed" << 0 << 200 << 200 << "" << 0 << 0 << 1 << true
                                            << "[AssetSync] R2 direct PUT unreachable (";
        QTest::newRow("no upload address") << "" << 0 << 200 << 200 << "" << 0 << 0 << 1 << true << "";
        QTest::newRow("file address is no storage address")
            << "file" << 0 << 200 << 200 << "" << 0 << 0 << 1 << true << "";
        // The proxy is the last resort: when it fails too, the asset is reported as not uploaded
        // and stays unknown.
        QTest::newRow("proxy fails") << "" << 0 << 200 << 503 << "" << 0 << 0 << 1 << false << "";
    }
    void uploadFallsBackToTheProxy() {
        QFETCH(QString, uploadUrl);
        QFETCH(int, directStatus);
        QFETCH(int, confirmStatus);
        QFETCH(int, proxyStatus);
        QFETCH(QString, proxyPath);
        QFETCH(int, directPuts);
        QFETCH(int, confirms);
        QFETCH(int, proxyPuts);
        QFETCH(bool, uploaded);
        QFETCH(QString, logLine);
        AssetEnv e;
        QTemporaryDir elsewhere;
        const QString localFile = elsewhere.filePath("target.bin");
        {
            QFile f(localFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("untouched");
        }
        QJsonObject missing{{"assetId", kId}};
        // The query plays the part of a signature; its value must not turn up in any log line,
        // which is checked below.
        if (uploadUrl == "storage")
            missing["uploadUrl"] = e.server.storageBaseUrl() + "/put/" + kId + "?sig=SECRET";
        if (uploadUrl == "closed")
            missing["uploadUrl"] = QString("http://127.0.0.1:%1/put?sig=SECRET").arg(closedPort());
        if (uploadUrl == "file") missing["uploadUrl"] = QUrl::fromLocalFile(localFile).toString();
        if (!proxyPath.isEmpty()) missing["proxyUploadPath"] = proxyPath;
        // A string comes before the real entry, so the upload succeeds only if the service skips
        // entries that are not objects and carries on.
        e.server.setRoute(
            "POST", "/api/sync/assets/check",
            json({{"existing", QJsonArray{}}, {"missing", QJsonArray{"not an object", missing}}}));
        e.server.setRoute("PUT", "/put/" + kId, text(directStatus), true);
        e.server.setRoute("POST", "/api/sync/assets/confirm", text(confirmStatus));
        const QString proxyRoute = proxyPath.isEmpty() ? "/api/sync/assets/" + kId : proxyPath;
        e.server.setRoute("PUT", proxyRoute, text(proxyStatus));

        QCOMPARE(waitForTask(e.svc().uploadSingleAsset(kId, "image/jpeg", plainOf(kId))), uploaded);
        QCOMPARE(e.server.requestsTo("PUT", "/put/" + kId, true).size(), directPuts);
        QCOMPARE(e.server.requestsTo("POST", "/api/sync/assets/confirm").size(), confirms);
        // The lookup goes by path without the query, while put.path further down still contains
        // it.
        const auto proxied = e.server.requestsTo("PUT", proxyRoute);
        QCOMPARE(proxied.size(), proxyPuts);
        QCOMPARE(e.svc().knownAssetIds().contains(kId), uploaded);
        if (!logLine.isEmpty()) QVERIFY2(e.log.contains(logLine), qPrintable(e.log.lines().join('\n')));
        for (const QString& line : e.log.lines())
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
        QFile f(localFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("untouched"));

        // Storage uploads come first in the list. In the rows that send a confirmation there was a
        // direct PUT, so puts.first() is the body it describes.
        QList<LocalHttpServer::Request> puts = e.server.requestsTo("PUT", "/put/" + kId, true) + proxied;
        for (const auto& put : puts) {
            // The length is given because the fourth byte is zero; without it the literal would
            // end after three bytes.
            QVERIFY(put.body.startsWith(QByteArray("QZ1\0", 4)));
            QCOMPARE(opened(put.body), std::optional<QByteArray>(plainOf(kId)));
            QCOMPARE(put.headers.value("content-type"), QByteArray("application/octet-stream"));
        }
        for (const auto& put : proxied) {
            QCOMPARE(put.headers.value("x-asset-mime-type"), QByteArray("image/jpeg"));
            if (proxyPath.isEmpty())
                QCOMPARE(QString::fromLatin1(put.path),
                         "/api/sync/assets/" + kId + "?email=" + kEncodedEmail);
        }
        for (const auto& confirm : e.server.requestsTo("POST", "/api/sync/assets/confirm")) {
            const QJsonObject body = bodyOf(confirm);
            QCOMPARE(body.value("assetId").toString(), kId);
            QCOMPARE(body.value("email").toString(), kEmail);
            QCOMPARE(body.value("mimeType").toString(), QString("image/jpeg"));
            // For kId the plain text has 37 bytes, and 4 of magic, 16 of IV and 16 of tag bring
            // the body to 73. The confirmation must state this sealed size, not the plain one.
            QCOMPARE(body.value("sizeBytes").toInt(), puts.first().body.size());
        }
        e.checkCredentials();
        if (!uploaded)
            QVERIFY(waitForTask(e.svc().syncReferencedAssetsForNotes({}, e.path())) == AssetSyncSummary{});
    }

    void uploadedBytesOpenElsewhere() {
        // The reference opens the body with a separate implementation. Sealing and opening with
        // the same code could agree on a wrong format without anyone noticing.
        if (!test::GcmReference::available()) QSKIP("python3 with the cryptography package is not installed");
        AssetEnv e;
        // The answer leaves out the existing list, which must not stop the upload. Without an
        // upload address the bytes go straight to the proxy.
        e.server.setRoute("POST", "/api/sync/assets/check",
                          json({{"missing", QJsonArray{QJsonObject{{"assetId", kId}}}}}));
        e.server.setRoute("PUT", "/api/sync/assets/" + kId, text(200));
        QVERIFY(waitForTask(e.svc().uploadSingleAsset(kId, "image/jpeg", plainOf(kId))));
        const auto put = e.server.requestsTo("PUT", "/api/sync/assets/" + kId);
        QCOMPARE(put.size(), 1);
        QCOMPARE(test::GcmReference::run({"open-bytes", kPasscode, kSalt}, put.first().body),
                 std::optional<QByteArray>(plainOf(kId)));
    }

    void existingAssetsAreNotCheckedAgain() {
        AssetEnv e;
        e.putAsset(kId, plainOf(kId));
        e.putAsset(kId2, plainOf(kId2));
        // The answer covers three cases: kId is already stored, kId2 needs an upload, and the id
        // outside the batch must be ignored, as there are no bytes for it.
        e.server.setRoute("POST", "/api/sync/assets/check",
                          json({{"existing", QJsonArray{kId}},
                                {"missing", QJsonArray{QJsonObject{{"assetId", "img_notinbatch0.jpg"}},
                                                       QJsonObject{{"assetId", kId2}}}}}));
        e.server.setRoute("PUT", "/api/sync/assets/" + kId2, text(200));
        const QList<MarkdownNote> notes{noteWith(link(kId) + link(kId2))};
        QCOMPARE(waitForTask(e.svc().syncReferencedAssetsForNotes(notes, e.path())), AssetSyncSummary{});
        QCOMPARE(e.server.requests().size(), 2); // the check and one proxy upload
        QCOMPARE(e.svc().knownAssetIds(), QSet<QString>({kId, kId2}));
        // With both ids known, the second run must not even ask, so the request count stays at 2.
        QCOMPARE(waitForTask(e.svc().syncReferencedAssetsForNotes(notes, e.path())), AssetSyncSummary{});
        QCOMPARE(e.server.requests().size(), 2);
    }

    void badAnswersEndTheBatch_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("silent");
        QTest::newRow("not JSON") << QByteArray("<html>") << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false;
        // An object in place of the list makes the whole answer invalid; it must not be read as a
        // sign that nothing is missing.
        QTest::newRow("missing is no list") << QByteArray("{\"missing\":{}}") << false;
        QTest::newRow("time-out") << QByteArray() << true;
    }
    void badAnswersEndTheBatch() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, silent);
        AssetEnv e;
        Response r{.status = 200, .body = answer, .silent = silent};
        e.server.setRoute("POST", "/api/sync/assets/check", r);
        QVERIFY(!waitForTask(e.svc().uploadSingleAsset(kId, "image/jpeg", plainOf(kId))));
        // All four causes end in a false result and the same kind of log line. The single request
        // shows that neither a retry nor an upload follows.
        QVERIFY(e.log.contains("[AssetSync] _uploadBatch error: "));
        QCOMPARE(e.server.requests().size(), 1);
    }

    void signedOutOrWithoutPasscodeSendsNothing() {
        // Each state gets a fresh environment. An account with an empty passcode has nothing to
        // derive a key from, so it is handled as if signed out.
        for (const bool withEmptyPasscode : {false, true}) {
            AssetEnv e;
            if (withEmptyPasscode)
                e.sync->signInAs(kEmail, QString());
            else
                e.sync->signOut();
            e.putAsset(kId, plainOf(kId));
            QCOMPARE(waitForTask(e.svc().syncReferencedAssetsForNotes({noteWith(link(kId))}, e.path())),
                     AssetSyncSummary{});
            QVERIFY(!waitForTask(e.svc().uploadSingleAsset(kId, "image/jpeg", plainOf(kId))));
            QVERIFY(!waitForTask(e.svc().ensureAssetAvailable(kId2, e.path())));
            QVERIFY(e.server.requests().isEmpty());
        }
    }

    void redirectAwayFromTheOriginIsNotFollowed() {
        AssetEnv e;
        // 307 tells a client to repeat the same method and body at the new address, which would
        // carry the request to another origin.
        Response redirect = text(307);
        redirect.location = (e.server.storageBaseUrl() + "/api/sync/assets/check").toUtf8();
        e.server.setRoute("POST", "/api/sync/assets/check", redirect);
        // The redirect target really exists on the storage port, so a followed redirect would be
        // recorded there and the empty list below has a meaning.
        e.server.setRoute("POST", "/api/sync/assets/check", json({{"existing", QJsonArray{kId}}}), true);
        QVERIFY(!waitForTask(e.svc().uploadSingleAsset(kId, "image/jpeg", plainOf(kId))));
        QVERIFY(e.server.requestsTo("POST", "/api/sync/assets/check", true).isEmpty());
        e.checkCredentials();
    }

    void concurrentRequestsShareOneDownload() {
        AssetEnv e;
        e.server.setRoute("GET", "/api/sync/assets/presign/" + kId,
                          json({{"downloadUrl", e.server.storageBaseUrl() + "/get/" + kId + "?sig=SECRET"}}));
        Response slow = text(200, sealed(plainOf(kId)));
        slow.delayMs = 100;
        e.server.setRoute("GET", "/get/" + kId, slow, true);
        // Both tasks are started before either is waited for, so the second meets the first one
        // still running and joins it.
        auto first = e.svc().ensureAssetAvailable(kId, e.path());
        auto second = e.svc().ensureAssetAvailable(kId, e.path());
        QCOMPARE(e.svc().inFlightDownloads(), QStringList({kId}));
        QCOMPARE(waitForTask(std::move(first)), std::optional<QByteArray>(plainOf(kId)));
        QCOMPARE(waitForTask(std::move(second)), std::optional<QByteArray>(plainOf(kId)));
        QCOMPARE(e.server.requests().size(), 2);
        const auto presign = e.server.requestsTo("GET", "/api/sync/assets/presign/" + kId);
        QCOMPARE(presign.size(), 1);
        QCOMPARE(presign.first().queryValue("email"), kEmail);
        // queryValue compares the decoded address; this check looks at the raw query, where the
        // plus has to appear as %2B.
        QCOMPARE(QString::fromLatin1(presign.first().path).section('?', 1), "email=" + kEncodedEmail);
        QCOMPARE(e.assetFile(kId), plainOf(kId));
        QVERIFY(e.svc().inFlightDownloads().isEmpty());
        QVERIFY(e.svc().knownAssetIds().contains(kId));
        e.checkCredentials();
        // Now it is local: no more requests.
        QCOMPARE(waitForTask(e.svc().ensureAssetAvailable(kId, e.path())),
                 std::optional<QByteArray>(plainOf(kId)));
        QCOMPARE(e.server.requests().size(), 2);
    }

    void downloadFallsBackAndChecksTheCipher_data() {
        QTest::addColumn<QString>("downloadUrl"); // "storage", "file", "closed" or ""
        QTest::addColumn<int>("directStatus");
        QTest::addColumn<int>("presignStatus");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("expected"); // empty: nothing
        QTest::addColumn<QString>("logLine");
        const QByteArray plain = plainOf(kId);
        // Made by an implementation that shares no code with this one: bytes 0..49.
        const QByteArray fixture =
            QByteArray::fromBase64("UVoxAPDh0sO0pZaHeGlaSzwtHg84DUev8ytzC2a06pIH1OJCFuj3fA6cw0Qr203rs9+"
                                   "b92UXXr6nPHSGjt1vveyOcl6TmcAU9fHFfQ7j4902zy2hrTg=");
        // Bytes 0 to 49 include zero and line breaks, so content treated as text or cut at a zero
        // byte would not match.
        QByteArray zeroTo49;
        for (int i = 0; i < 50; ++i)
            zeroTo49.append(char(i));
        // Rows built with sealed() would still pass if both directions of the encryption changed
        // together. This fixed body would not, so it pins down the format itself.
        QTest::newRow("proxy without download address") << "" << 0 << 200 << fixture << zeroTo49 << "";
        QTest::newRow("direct fails quietly") << "storage" << 500 << 200 << sealed(plain) << plain << "";
        QTest::newRow("direct unreachable")
            << "closed" << 0 << 200 << sealed(plain) << plain << "[AssetSync] R2 direct GET failed (";
        QTest::newRow("file address ignored") << "file" << 0 << 200 << sealed(plain) << plain << "";
        // Only the passcode differs. The proxy answers 200, but the body does not open, so nothing
        // is returned, stored or marked as known.
        QTest::newRow("another passcode") << "" << 0 << 200 << sealed(plain, "9999") << QByteArray()
                                          << "[AssetSync] Decryption failed for asset " + kId;
        // The proxy would serve a body that opens, so the empty result shows that a 404 from the
        // presign request ends the attempt.
        QTest::newRow("presign 404") << "" << 0 << 404 << sealed(plain) << QByteArray() << "";
        QTest::newRow("empty body") << "" << 0 << 200 << QByteArray() << QByteArray() << "";
    }
    void downloadFallsBackAndChecksTheCipher() {
        QFETCH(QString, downloadUrl);
        QFETCH(int, directStatus);
        QFETCH(int, presignStatus);
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, expected);
        QFETCH(QString, logLine);
        AssetEnv e;
        QTemporaryDir elsewhere;
        QJsonObject presign;
        if (downloadUrl == "storage") presign["downloadUrl"] = e.server.storageBaseUrl() + "/get/" + kId;
        if (downloadUrl == "closed")
            presign["downloadUrl"] = QString("http://127.0.0.1:%1/get").arg(closedPort());
        if (downloadUrl == "file") {
            // The file is sealed with a different passcode, so its bytes could not give the
            // expected result. It is flushed and closed at the end of this block, before the
            // service runs.
            QFile f(elsewhere.filePath("x"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(sealed(plainOf(kId), "other"));
            presign["downloadUrl"] = QUrl::fromLocalFile(f.fileName()).toString();
        }
        e.server.setRoute("GET", "/api/sync/assets/presign/" + kId, json(presign, presignStatus));
        e.server.setRoute("GET", "/get/" + kId, text(directStatus, sealed(plainOf(kId))), true);
        e.server.setRoute("GET", "/api/sync/assets/" + kId, text(200, served));
        const auto got = waitForTask(e.svc().ensureAssetAvailable(kId, e.path()));
        if (expected.isEmpty()) {
            QVERIFY(!got);
            QVERIFY(!QFileInfo::exists(e.vault.filePath(".assets/" + kId)));
            QVERIFY(!e.svc().knownAssetIds().contains(kId));
        } else {
            QCOMPARE(got, std::optional<QByteArray>(expected));
            QCOMPARE(e.assetFile(kId), expected);
        }
        if (!logLine.isEmpty()) QVERIFY2(e.log.contains(logLine), qPrintable(e.log.lines().join('\n')));
        const auto proxied = e.server.requestsTo("GET", "/api/sync/assets/" + kId);
        // Exactly one proxy request is expected even where its body is empty or cannot be opened:
        // a bad body is not fetched again.
        if (presignStatus == 200 && downloadUrl != "storage") {
            QCOMPARE(proxied.size(), 1);
            QCOMPARE(proxied.first().queryValue("email"), kEmail);
        }
        e.checkCredentials();
    }

    void redactAddresses_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The address ends at the first blank, so only the query is cut and the words after it
        // stay.
        QTest::newRow("signed query")
            << "Error transferring https://bucket.example/a/b.jpg?X-Sig=SECRET&e=1 - failed"
            << "Error transferring https://bucket.example/a/b.jpg - failed";
        QTest::newRow("user and fragment") << "http://u:p@h:81/x#frag"
                                           << "http://h:81/x";
        QTest::newRow("no address") << "Connection refused"
                                    << "Connection refused";
    }
    void redactAddresses() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(MarkdownAssetSyncService::redactAddresses(in), out);
    }
};

QTEST_MAIN(TestMarkdownAssetSync)
#include "tst_markdown_asset_sync_service.moc"
