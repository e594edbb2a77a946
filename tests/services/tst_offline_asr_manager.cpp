/*
 * Checks how the offline model's status is worked out from what lies in its folder, and how that
 * status reaches callers. Each test builds a manager on a temporary folder, arranges files below
 * the model path, runs the asynchronous check to its end, and compares the returned flag, the
 * stored status and what observers were told. The last test leaves out the folder and looks at the
 * platform's default place instead.
 */
#include "platform/async.h"
#include "services/offline_asr_manager.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

// Makes the enum storable in a QVariant, which the data table's status column and QFETCH need.
Q_DECLARE_METATYPE(kv::OfflineModelStatus)

namespace {
const QString kModelSubPath = QStringLiteral("/models/sensevoice_small_int8_zh");

// QVERIFY returns from the function it stands in when it fails, so this helper has to return void.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}
} // namespace

class TestOfflineAsrManager : public QObject {
    Q_OBJECT
private slots:
    // Test mode moves the QStandardPaths locations, so the manager built without a folder does not
    // work in the user's real data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void status_data() {
        QTest::addColumn<QStringList>("files");   // plain files in the model folder
        QTest::addColumn<QStringList>("folders"); // sub-folders in it
        QTest::addColumn<bool>("linkedTokens");   // "tokens.txt" as a link to a file elsewhere
        QTest::addColumn<OfflineModelStatus>("status");
        using S = OfflineModelStatus;
        QTest::newRow("empty folder") << QStringList{} << QStringList{} << false << S::notDownloaded;
        QTest::newRow("tokens and model") << QStringList{"tokens.txt", "model.int8.onnx"} << QStringList{} << false
                                          << S::ready;
        // The tokens file is found whatever its letter case, and ".model_ready" counts in place of
        // a model file.
        QTest::newRow("capitals and marker") << QStringList{"TOKENS.TXT", ".model_ready"} << QStringList{} << false
                                             << S::ready;
        QTest::newRow("model without tokens") << QStringList{"model.onnx", ".model_ready"} << QStringList{} << false
                                              << S::notDownloaded;
        QTest::newRow("tokens alone") << QStringList{"tokens.txt"} << QStringList{} << false << S::notDownloaded;
        // The marker is present here and in the link row, so the status hinges on "tokens.txt"
        // having to be a regular file in the folder itself.
        QTest::newRow("folder named like the tokens") << QStringList{".model_ready"} << QStringList{"tokens.txt"}
                                                      << false << S::notDownloaded;
        QTest::newRow("link to a file outside") << QStringList{".model_ready"} << QStringList{} << true
                                                << S::notDownloaded;
    }
    void status() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(bool, linkedTokens);
        QFETCH(OfflineModelStatus, status);

        QTemporaryDir base;
        OfflineAsrManager manager(base.path());
        QList<std::pair<OfflineModelStatus, double>> seen;
        manager.addStatusObserver([&](OfflineModelStatus s, double p) { seen.append({s, p}); });

        const QString folder = base.path() + kModelSubPath;
        // Asking for the path also creates the folder, which has to exist before touch() can put
        // files in it.
        QCOMPARE(waitForTask(manager.getModelDirectoryPath()), folder);
        QVERIFY(QFileInfo(folder).isDir());
        for (const QString& name : files) touch(folder + u'/' + name);
        for (const QString& name : folders) QVERIFY(QDir(folder).mkdir(name));
        QTemporaryDir outside;
        if (linkedTokens) {
            touch(outside.filePath("tokens.txt"));
            QVERIFY(QFile::link(outside.filePath("tokens.txt"), folder + "/tokens.txt"));
        }

        QCOMPARE(waitForTask(manager.checkModelReady()), status == OfflineModelStatus::ready);
        QCOMPARE(manager.status(), status);
        // One notification in total: adding the observer and asking for the path send none, and
        // the check sends one with progress 0.0, even when the model is ready.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().first, status);
        QCOMPARE(seen.first().second, 0.0);
    }

    // The path is not asked for first, so the folder found afterwards was made by the check
    // itself.
    void checkCreatesTheFolder() {
        QTemporaryDir base;
        OfflineAsrManager manager(base.path());
        QVERIFY(!waitForTask(manager.checkModelReady()));
        QVERIFY(QFileInfo(base.path() + kModelSubPath).isDir());
        QCOMPARE(manager.status(), OfflineModelStatus::notDownloaded);
    }

    void folderThatCannotBeMade() {
        QTemporaryDir base;
        touch(base.filePath("models")); // a file where the folder must go
        OfflineAsrManager manager(base.path());
        // Starts at a value the check must not report, so an observer that is never called fails
        // the comparison below.
        OfflineModelStatus seen = OfflineModelStatus::ready;
        manager.addStatusObserver([&](OfflineModelStatus s, double) { seen = s; });
        test::LogCapture log;
        QVERIFY(!waitForTask(manager.checkModelReady()));
        QCOMPARE(manager.status(), OfflineModelStatus::error);
        QCOMPARE(seen, OfflineModelStatus::error);
        QVERIFY(log.contains("[OfflineAsrManager] 检测模型状态异常: "));
    }

    void platformFolderByDefault() {
        OfflineAsrManager manager;
        const QString path = waitForTask(manager.getModelDirectoryPath());
        QVERIFY(path.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(path.endsWith(kModelSubPath));
    }
};

QTEST_GUILESS_MAIN(TestOfflineAsrManager)
#include "tst_offline_asr_manager.moc"
