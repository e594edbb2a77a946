#include "platform/async.h"
#include "services/zip_plugin_service.h"
#include "support/test_env.h"
#include "support/test_zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using test::ZipEntry;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// Every file below `root`, relative, sorted.
QStringList filesBelow(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestZipPluginService : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    ZipPluginService service;

    std::optional<QString> extract(const QString& id, const QByteArray& bytes) {
        return waitForTask(service.extractZipToLocalSandbox(id, bytes));
    }
    QString plugins() const { return ZipPluginService::pluginsRoot(); }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(plugins().startsWith(home.path()));
    }
    void init() {
        // Each case starts with no documents folder at all.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
    }

    void writesFilesAndMissingFolders() {
        test::LogCapture log;
        const auto folder = extract("p.one", test::makeZip({{"top.txt", "top"}, {"sub/deep/inner.txt", "inner"}}));
        QCOMPARE(folder, std::optional<QString>(plugins() + "/p.one"));
        QCOMPARE(readFile(*folder + "/top.txt"), QByteArray("top"));
        QCOMPARE(readFile(*folder + "/sub/deep/inner.txt"), QByteArray("inner"));
        QVERIFY(log.contains("[ZipPluginService] Successfully extracted p.one to " + *folder));
    }

    void aSecondPackageReplacesSameNamesAndKeepsOthers() {
        QVERIFY(extract("p", test::makeZip({{"a.txt", "old a"}, {"b.txt", "old b"}, {"dir", {}, true}})));
        const auto folder = extract("p", test::makeZip({{"a.txt", "new a"}, {"c.txt", "c"}}));
        QVERIFY(folder);
        QCOMPARE(readFile(*folder + "/a.txt"), QByteArray("new a"));
        QCOMPARE(readFile(*folder + "/b.txt"), QByteArray("old b"));
        QCOMPARE(readFile(*folder + "/c.txt"), QByteArray("c"));
        QVERIFY(QFileInfo(*folder + "/dir").isDir());
    }

    void notAZipGivesNothingAndNoFolder_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("this is not an archive at all, just some words");
        QTest::newRow("empty") << QByteArray();
        QByteArray cut = test::makeZip({{"a.txt", QByteArray(5000, 'a')}});
        cut.chop(30);
        QTest::newRow("cut short") << cut;
    }
    void notAZipGivesNothingAndNoFolder() {
        QFETCH(QByteArray, bytes);
        test::LogCapture log;
        QVERIFY(!extract("p", bytes));
        QVERIFY(!QFileInfo::exists(plugins() + "/p"));
        QVERIFY(log.contains("[ZipPluginService] Error extracting zip: "));
    }

    void nothingIsWrittenOutsideThePluginFolder_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entry");
        QTest::newRow("dot-dot entry") << "p" << "../x";
        QTest::newRow("nested climb") << "p" << "a/../../x";
        QTest::newRow("backslash climb") << "p" << "..\\x";
        QTest::newRow("absolute") << "p" << "/abs";
        QTest::newRow("drive") << "p" << "C:x";
        QTest::newRow("empty id") << "" << "x";
        QTest::newRow("dot id") << "." << "x";
        QTest::newRow("dot-dot id") << ".." << "x";
        QTest::newRow("slash id") << "a/b" << "x";
        QTest::newRow("backslash id") << "a\\b" << "x";
    }
    void nothingIsWrittenOutsideThePluginFolder() {
        QFETCH(QString, id);
        QFETCH(QString, entry);
        QVERIFY(!extract(id, test::makeZip({{entry, "bad"}})));
        // Whatever was created, no file holds the content anywhere below the home folder, except
        // inside a plugin folder of a well-formed id.
        for (const QString& f : filesBelow(home.path()))
            QVERIFY2(f.startsWith("Documents/plugins/p/") || readFile(home.filePath(f)) != "bad", qPrintable(f));
        QVERIFY(!QFileInfo::exists(home.path() + "/x"));
        QVERIFY(!QFileInfo::exists(home.path() + "/Documents/x"));
        QVERIFY(!QFileInfo::exists(plugins() + "/x"));
    }

    void aRefusedEntryStopsAfterTheEarlierOnes() {
        QVERIFY(!extract("p", test::makeZip({{"first.txt", "1"}, {"../escape.txt", "2"}, {"last.txt", "3"}})));
        QCOMPARE(filesBelow(plugins()), QStringList{"p/first.txt"});
    }

    void aSymbolicLinkBecomesAPlainFile() {
        const auto folder = extract("p", test::makeZip({{"link", "/etc/passwd", false, true}}));
        QVERIFY(folder);
        const QFileInfo info(*folder + "/link");
        QVERIFY(!info.isSymLink());
        QCOMPARE(readFile(info.filePath()), QByteArray("/etc/passwd"));
    }

    void anEmptyArchiveGivesTheNewFolder() {
        const auto folder = extract("empty", test::makeZip({}));
        QVERIFY(folder);
        QVERIFY(QFileInfo(*folder).isDir());
        QVERIFY(filesBelow(*folder).isEmpty());
    }

    void packagesOverALimitGiveNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QList<ZipEntry> many;
        for (int i = 0; i <= ZipPluginService::kMaxEntries; ++i) many.append({QString("f%1").arg(i), {}, true});
        QTest::newRow("too many entries") << test::makeZip(many);
        // Zeros deflate to almost nothing: a small package that unpacks past the limit.
        QTest::newRow("too large unpacked")
            << test::makeZip({{"zeros.bin", QByteArray(ZipPluginService::kMaxUnpackedBytes / 2 + 1, '\0')},
                              {"zeros2.bin", QByteArray(ZipPluginService::kMaxUnpackedBytes / 2 + 1, '\0')}});
        QByteArray large = test::makeZip({{"a", "a"}});
        large.append(QByteArray(ZipPluginService::kMaxPackageBytes, ' '));
        QTest::newRow("too large package") << large;
    }
    void packagesOverALimitGiveNothing() {
        QFETCH(QByteArray, bytes);
        test::LogCapture log;
        QVERIFY(!extract("big", bytes));
        QVERIFY(filesBelow(home.path()).isEmpty());
        QVERIFY(log.contains("[ZipPluginService] Error extracting zip: "));
    }
};

QTEST_GUILESS_MAIN(TestZipPluginService)
#include "tst_zip_plugin_service.moc"
