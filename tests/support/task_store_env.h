#pragma once

// Shared pieces of the task and list store tests: an encrypted store in a temporary folder, a
// sync stand-in that records its requests, and a blocking wait for tasks.

#include "platform/async.h"
#include "providers/sync_provider.h"
#include "services/secure_storage_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <functional>

namespace kv::test {

/// A fresh temporary folder for the encrypted store of every `TestContainer` made while the
/// object lives.
struct SecureStorageSandbox {
    QTemporaryDir dir;
    SecureStorageService service{dir.path(), QStringLiteral("test-password")};
    SecureStorageSandbox() { setTestStorageFolder(dir.path(), QStringLiteral("test-password")); }
    ~SecureStorageSandbox() { setTestStorageFolder({}, {}); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray raw(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeRaw(const QString& name, const QByteArray& content) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    /// Files beside `name` whose names start with "<name>.unreadable".
    QStringList setAside(const QString& name) const {
        return QDir(dir.path()).entryList({name + QStringLiteral(".unreadable*")}, QDir::Files);
    }
    /// Decrypted content, or empty when unreadable or missing.
    QString read(const QString& name) const {
        auto r = kv::waitForTask(const_cast<SecureStorageService&>(service).readSecureDataDetailed(name));
        return r.status == SecureStorageService::ReadStatus::Ok ? r.text : QString();
    }
    void write(const QString& name, const QString& text) const {
        kv::waitForTask(const_cast<SecureStorageService&>(service).writeSecureData(name, text));
    }
};

/// A sync stand-in that records each `syncPlugin` request and, when `probe` is set, what it
/// answered at that moment (what the store had written when the sync came).
class RecordingSync : public SyncNotifier {
public:
    QStringList kinds;
    std::function<QString()> probe;
    QStringList probed;

    void signIn(bool withPasscode) {
        SyncState s = state();
        s.isLoggedIn = true;
        s.hasPasscode = withPasscode;
        setState(s);
    }
    /// Signs in as `email` with the passcode (empty: none set), salt and server credential.
    void signInAs(const QString& email, const QString& passcode, std::optional<QString> salt = std::nullopt,
                  std::optional<QString> credential = std::nullopt) {
        SyncState s = state();
        s.isLoggedIn = true;
        s.hasPasscode = !passcode.isEmpty();
        s.email = email;
        setAccountSecrets(passcode, std::move(salt), std::move(credential));
        setState(s);
    }
    void signOut() {
        setAccountSecrets(QString(), std::nullopt, std::nullopt);
        setState(SyncState{});
    }
    void setSyncing(bool on) {
        SyncState s = state();
        s.isSyncing = on;
        setState(s);
    }
    QCoro::Task<SyncResult> syncPlugin(QString kind, bool) override {
        kinds << kind;
        if (probe) probed << probe();
        co_return SyncResult{true, QString()};
    }
};

/// Waits for `task` and answers the error it ended with, or none.
template <class T> std::exception_ptr waitCatching(QCoro::Task<T> task) {
    try {
        waitForTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

/// Runs the event loop until `cond` holds or `ms` pass.
template <class F> bool waitUntil(F cond, int ms = 3000) {
    return QTest::qWaitFor(cond, ms);
}

} // namespace kv::test
