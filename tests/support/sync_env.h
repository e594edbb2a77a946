#pragma once

// The sync engine against the local sync server: a container whose preferences, workspace and
// encrypted store outlive it (so a test can restart the program), with time running fast.

#include "platform/async.h"
#include "platform/time_scale.h"
#include "providers/sync_provider.h"
#include "providers/workspace_provider.h"
#include "support/sync_test_server.h"
#include "support/task_store_env.h"
#include "support/test_env.h"
#include "utils/crypto_utils.h"

#include <QTemporaryDir>
class QWebSocket;
#include <QTest>
#include <memory>

namespace kv::test {

struct SyncEnv {
    SecureStorageSandbox secure;
    QTemporaryDir home;
    SyncTestServer ownServer;
    /// Its own server, or the one of the device it was made beside.
    SyncTestServer& server;
    std::unique_ptr<TestContainer> env;
    double timeScale = 0.01;

    explicit SyncEnv(double scale = 0.01) : server(ownServer), timeScale(scale) {
        if (!server.start()) qFatal("the sync test server did not start");
        boot();
    }
    /// A second device on `other`'s server, with its own files.
    SyncEnv(SyncEnv& other, double scale) : server(other.server), timeScale(scale) { boot(); }
    ~SyncEnv() { shutDown(); }

    QString prefsPath() const { return home.filePath(QStringLiteral("prefs.json")); }
    QString notesRoot() const { return home.filePath(QStringLiteral("notes")); }

    /// A new container on the same files (the program starting); the sync origin is the server's
    /// unless `withOrigin` is false.
    void boot(bool withOrigin = true) {
        // The encrypted store of this device's container, whichever device was made last.
        setTestStorageFolder(secure.dir.path(), QStringLiteral("test-password"));
        env = std::make_unique<TestContainer>(prefsPath());
        QDir().mkpath(notesRoot());
        (*env)->overrideWithValue(workspaceProvider, std::make_unique<WorkspaceNotifier>(notesRoot()));
        (*env)->read(timeScaleProvider).setFactor(timeScale);
        if (withOrigin)
            env->prefs->setString(SyncBaseUrlNotifier::kPreferenceKey, server.baseUrl());
        else
            env->prefs->remove(SyncBaseUrlNotifier::kPreferenceKey);
    }
    /// Ends the container after the running sync job and the pending writes.
    void shutDown() {
        if (!env) return;
        if (c().exists(syncProvider)) waitForTask(sync().syncPlugin(QStringLiteral("drain")));
        flushSaves();
        env->prefs->flush();
        env.reset();
    }
    /// No socket and so no poll of its own (a poll comes every 25 s of real time at factor 1,
    /// which a slow machine reaches within one test): only the syncs the test and the stores'
    /// triggers start run. Before the sync engine is first read.
    void withoutPoll() {
        (*env)->overrideWithValue(syncWebSocketEnabledProvider, std::make_unique<bool>(false));
    }
    void restart() {
        shutDown();
        boot();
    }
    /// Runs the container's queued writes to their end.
    void flushSaves();
    /// Waits until nothing is left that would send more: no full sync running, no store's sync
    /// trigger or notes folder rescan pending, the queued writes done and the sync engine through
    /// its jobs; false when that does not come within `kQuietBoundMs` (long enough for a machine
    /// whose every core is busy). What the server received is then final.
    bool waitUntilQuiet();
    static constexpr qint64 kQuietBoundMs = 60000;
    /// The sync socket while it is connected, else null.
    QWebSocket* connectedSocket();

    ProviderContainer& c() { return **env; }
    SyncNotifier& sync() { return c().read(syncProvider); }

    /// Makes the account on the server and signs in; true when signed in.
    bool signIn(const QString& email, const QString& password = QStringLiteral("pw-123456")) {
        if (!server.hasAccount(email)) server.addAccount(email, password);
        return waitForTask(sync().login(email, password));
    }
    /// Signs in and sets `passcode`; true when both worked.
    bool signInWithPasscode(const QString& email, const QString& passcode = QStringLiteral("e2e-pass")) {
        return signIn(email) && waitForTask(sync().setPasscode(passcode));
    }

    /// A snapshot sealed the way devices seal them, for the account's salt.
    QString seal(const QString& email, const QString& plain,
                 const QString& passcode = QStringLiteral("e2e-pass")) {
        const auto v = server.verifier(email);
        return CryptoUtils::encryptDataSync(
            plain, CryptoUtils::deriveKey(passcode, v ? std::optional(v->salt) : std::nullopt));
    }
    QString open(const QString& email, const QString& cipher,
                 const QString& passcode = QStringLiteral("e2e-pass")) {
        const auto v = server.verifier(email);
        return CryptoUtils::decryptDataSync(
            cipher, CryptoUtils::deriveKey(passcode, v ? std::optional(v->salt) : std::nullopt));
    }
    /// The plaintext of the server's record of `kind`, or empty.
    QString stored(const QString& email, const QString& kind) {
        const auto r = server.record(email, kind);
        return r && r->payload ? open(email, *r->payload) : QString();
    }
    void putRecord(const QString& email, const QString& kind, const QString& plain, qint64 updatedAt = 1000) {
        server.setRecord(email, kind, {seal(email, plain), updatedAt});
    }
};

} // namespace kv::test
