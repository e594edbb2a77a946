#include "models/json_fields.h"
#include "platform/async.h"
#include "providers/ai_config_provider.h"
#include "providers/locale_provider.h"
#include "providers/storage_alerts_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <unistd.h>

using namespace kv;
using namespace kv::test;

Q_DECLARE_METATYPE(kv::StorageAlert)

namespace {
const QString kFile = AIConfigNotifier::kFileName;

AIConfig ownKey(const QString& key) {
    return AIConfig{}.copyWith({.apiKey = key, .modelName = "own-model", .useOfficialKey = false});
}
} // namespace

class TestAIConfigProvider : public QObject {
    Q_OBJECT
private slots:
    void startsWithDefaultsThenLoads() {
        SecureStorageSandbox box;
        box.write(kFile, QString::fromStdString(ownKey("sk-own").toMap().dump()));
        TestContainer c;
        auto& notifier = c->read(aiConfigProvider);
        QCOMPARE(notifier.state(), AIConfig{});
        QVERIFY(!notifier.isLoaded());
        waitForTask(notifier.ensureLoaded());
        QCOMPARE(notifier.state(), ownKey("sk-own"));

        TestContainer empty;
        QFile::remove(box.path(kFile));
        waitForTask(empty->read(aiConfigProvider).ensureLoaded());
        QCOMPARE(empty->read(aiConfigProvider).state(), AIConfig{});
    }

    void updatePublishesThenWrites() {
        SecureStorageSandbox box;
        TestContainer c;
        auto& notifier = c->read(aiConfigProvider);
        int published = 0;
        connect(&notifier, &Listenable::changed, this, [&] { ++published; });
        auto update = notifier.updateConfig(ownKey("sk-own"));
        QCOMPARE(published, 1); // before any write
        QCOMPARE(notifier.state().apiKey, QString("sk-own"));
        const AIConfigSaveResult result = waitForTask(std::move(update));
        QVERIFY(result.written);
        QCOMPARE(box.read(kFile), QString::fromStdString(ownKey("sk-own").toMap().dump()));

        // In official mode the typed key stays in memory only.
        waitForTask(notifier.updateConfig(ownKey("sk-own").copyWith({.useOfficialKey = true})));
        QCOMPARE(notifier.state().apiKey, QString("sk-own"));
        QVERIFY(box.read(kFile).contains(R"("apiKey":"")"));
    }

    // The load finishes after the update: the update stays, in memory and on disk.
    void updateDuringTheLoadWins() {
        SecureStorageSandbox box;
        box.write(kFile, QString::fromStdString(ownKey("sk-old").toMap().dump()));
        TestContainer c;
        auto& notifier = c->read(aiConfigProvider);
        const AIConfigSaveResult result = waitForTask(notifier.updateConfig(ownKey("sk-new")));
        QVERIFY(result.written);
        QVERIFY(notifier.isLoaded());
        QCOMPARE(notifier.state().apiKey, QString("sk-new"));
        QVERIFY(box.read(kFile).contains("sk-new"));
    }

    void unreadableFileIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("decrypts to abc") << QByteArray("abc") << true;
        QTest::newRow("wrong type") << QByteArray(R"({"useOfficialKey":"yes","apiKey":"sk-kept"})") << true;
        QTest::newRow("not decryptable") << QByteArray("garbage\n") << false;
        QTest::newRow("nested 100000 deep")
            << QByteArray(R"({"apiKey":"sk-deep","more":)" + QByteArray(100000, '[') +
                          QByteArray(100000, ']') + "}")
            << true;
    }
    void unreadableFileIsKeptAside() {
        QFETCH(QByteArray, content);
        QFETCH(bool, encrypt);
        SecureStorageSandbox box;
        if (encrypt)
            box.write(kFile, QString::fromUtf8(content));
        else
            box.writeRaw(kFile, content);
        const QByteArray original = box.raw(kFile);
        TestContainer c;
        QSignalSpy alerts(&c->read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& notifier = c->read(aiConfigProvider);
        waitForTask(notifier.ensureLoaded());
        QCOMPARE(notifier.state(), AIConfig{});
        // The person is told where the file went, and the chat knows its defaults replaced it.
        const QStringList aside = box.setAside(kFile);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(alerts.size(), 1);
        const auto alert = alerts.front().at(0).value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::setAside);
        QCOMPARE(alert.fileName, kFile);
        QCOMPARE(QFileInfo(alert.detail).fileName(), aside.front());
        QCOMPARE(notifier.resetFrom(), aside.front());
        QVERIFY(waitForTask(notifier.updateConfig(ownKey("sk-new"))).written);
        QVERIFY(notifier.resetFrom().isEmpty()); // the person's new configuration is no reset one
        QCOMPARE(box.raw(aside.front()), original);
        QVERIFY(box.read(kFile).contains("sk-new"));
    }

    // When the unreadable file cannot be moved, nothing is written over it.
    void fileThatCannotBeSetAsideIsNotOverwritten() {
        if (::geteuid() == 0) QSKIP("folder permissions do not bind root");
        SecureStorageSandbox box;
        box.writeRaw(kFile, "garbage");
        QFile::setPermissions(box.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        TestContainer c;
        auto& notifier = c->read(aiConfigProvider);
        waitForTask(notifier.ensureLoaded());
        QFile::setPermissions(box.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const AIConfigSaveResult result = waitForTask(notifier.updateConfig(ownKey("sk-secret")));
        QVERIFY(!result.written);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!result.error.contains("sk-secret"));
        QCOMPARE(notifier.state(), AIConfig{});
        QCOMPARE(box.raw(kFile), QByteArray("garbage"));
    }

    // A configuration that cannot be written is not shown as the current one: the one the file
    // holds comes back, the store is among those that cannot be saved (until a save goes
    // through), and the reason is in the person's words, without a path or the key.
    void failedWriteIsNotKeptAndLasts_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("below a plain file")
            << "plain" << QString::fromUtf8("无法写入文件，请检查文件权限和磁盘空间");
        QTest::newRow("a folder without write permission")
            << "permission" << QString::fromUtf8("没有访问这个位置的权限");
    }
    void failedWriteIsNotKeptAndLasts() {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        SecureStorageSandbox box;
        const QString folder = how == "plain" ? box.path("plain") + "/below" : box.path("locked");
        if (how == "plain") {
            // A workspace below a plain file cannot be written, whoever runs the test.
            box.writeRaw("plain", "x");
        } else {
            QVERIFY(QDir().mkpath(folder));
        }
        setTestStorageFolder(folder, QStringLiteral("test-password"));
        // Root writes where the folder's permissions forbid it: the test runs as nobody, in a
        // folder of nobody's, meanwhile.
        const uid_t user = ::geteuid();
        const bool asNobody = how != "plain" && user == 0;
        if (asNobody) {
            QVERIFY(QFile::setPermissions(box.dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ExeGroup |
                                                              QFile::ExeOther));
            QVERIFY(::chown(folder.toLocal8Bit().constData(), 65534, 65534) == 0);
            QVERIFY(::seteuid(65534) == 0);
        }
        bool restored = false;
        const auto restore = [&] {
            if (restored) return;
            restored = true;
            if (asNobody) QVERIFY(::seteuid(0) == 0);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const auto back = qScopeGuard(restore);
        if (how != "plain") {
            // Written once while it could be: the file holds the own key.
            TestContainer first;
            QVERIFY(waitForTask(first->read(aiConfigProvider).updateConfig(ownKey("sk-saved"))).written);
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        const AIConfig saved = how == "plain" ? AIConfig{} : ownKey("sk-saved");
        TestContainer c;
        c->read(localeProvider).setLocale("zh");
        auto& notifier = c->read(aiConfigProvider);
        auto& alerts = c->read(storageAlertsProvider);
        waitForTask(notifier.ensureLoaded());
        QCOMPARE(notifier.state(), saved);
        LogCapture log;
        const AIConfig wanted = ownKey("sk-secret").copyWith({.modelName = "unsaved-model"});
        QStringList shown;
        connect(&notifier, &Listenable::changed, this, [&] { shown << notifier.state().modelName; });
        const AIConfigSaveResult result = waitForTask(notifier.updateConfig(wanted));
        // Shown at once, while it was written; then the one the file holds again.
        QCOMPARE(shown, (QStringList{"unsaved-model", saved.modelName}));
        QVERIFY(!result.written);
        QCOMPARE(result.error, reason);
        QCOMPARE(notifier.state(), saved);
        QCOMPARE(alerts.unsavedStores().size(), 1);
        QCOMPARE(alerts.unsavedStores().front().fileName, kFile);
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains("sk-secret"), qPrintable(line));

        // Writable again: the next save goes through and the store leaves the notice.
        restore();
        if (how == "plain") QVERIFY(QFile::remove(box.path("plain")));
        QVERIFY(waitForTask(notifier.updateConfig(wanted)).written);
        QCOMPARE(notifier.state(), wanted);
        QVERIFY(alerts.unsavedStores().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAIConfigProvider)
#include "tst_ai_config_provider.moc"
