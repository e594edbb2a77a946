#include "models/json_fields.h"
#include "platform/async.h"
#include "providers/ai_config_provider.h"
#include "providers/storage_alerts_provider.h"
#include "support/task_store_env.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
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
        QCOMPARE(notifier.state().apiKey, QString("sk-secret"));
        QCOMPARE(box.raw(kFile), QByteArray("garbage"));
    }

    void failedWriteIsReported() {
        SecureStorageSandbox box;
        // A workspace below a plain file cannot be written, whoever runs the test.
        box.writeRaw("plain", "x");
        setTestStorageFolder(box.path("plain") + "/below", QStringLiteral("test-password"));
        TestContainer c;
        auto& notifier = c->read(aiConfigProvider);
        waitForTask(notifier.ensureLoaded());
        LogCapture log;
        const AIConfigSaveResult result = waitForTask(notifier.updateConfig(ownKey("sk-secret")));
        QVERIFY(!result.written);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(notifier.state().apiKey, QString("sk-secret"));
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains("sk-secret"), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestAIConfigProvider)
#include "tst_ai_config_provider.moc"
