/*
 * Unpacks hand-made ZIP packages through the plugin service and checks what lands on disk, what is
 * returned and what is logged. The cases share a temporary home folder that is emptied before each
 * one, so a test can compare the whole tree before and after an install. Refused packages, whether
 * climbing out of the folder, damaged or over a limit, must give no result and leave earlier files
 * alone. The program can also start itself again as a child, selected by an environment variable
 * in main, to try an unpack without the module folder.
 */
#include "platform/async.h"
#include "services/zip_plugin_service.h"
#include "support/test_env.h"
#include "support/test_zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace kv;
using test::ZipEntry;

namespace {

// The stand-out text for a file that can't be opened keeps it apart from an empty file, which
// gives an empty array.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// Every file below `root`, relative, sorted.
QStringList filesBelow(const QString& root) {
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    // Folders are not listed, so tests that care about an empty folder check it separately.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    // QDirIterator promises no order, and the lists are compared with each other.
    out.sort();
    return out;
}

/// `zip` with the entry `name` declaring `crc` and `size` (uncompressed) in its local header and
/// in the central directory, its data left as it is.
QByteArray withDeclared(QByteArray zip, const QByteArray& name, std::optional<quint32> crc,
                        std::optional<quint32> size) {
    // The package is taken by value and data() detaches it, so the patches never reach the
    // caller's array and one good package can serve several rows.
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(zip.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(zip.constData() + at); };
    const auto put = [&](qsizetype at, quint32 value) { qToLittleEndian(value, zip.data() + at); };
    // The end record lies at the back of the archive, hence the search from the end; it gives the
    // offset of the central directory and the number of entries to walk.
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0) qFatal("no end record");
    qsizetype at = u32(end + 16);
    for (int i = 0, n = u16(end + 10); i < n; ++i) {
        if (zip.mid(at, 4) != QByteArray("PK\x01\x02", 4)) qFatal("no central record at %lld", qlonglong(at));
        const quint16 nameLength = u16(at + 28);
        if (zip.mid(at + 46, nameLength) == name) {
            // The central record points to the entry's local header. Both copies get the same
            // value, so a reader sees a wrong declaration and not two headers that disagree.
            const qsizetype local = u32(at + 42);
            if (crc) put(at + 16, *crc), put(local + 14, *crc);
            if (size) put(at + 24, *size), put(local + 22, *size);
            return zip;
        }
        // The fixed part of a record is followed by name, extra field and comment. For "first.txt"
        // with neither extra nor comment, the next record starts 46 + 9 = 55 bytes on.
        at += 46 + nameLength + u16(at + 30) + u16(at + 32);
    }
    qFatal("no entry %s", name.constData());
}

/// The folder the tests' modules load from (the build's data folder, set by the test run).
constexpr char kModuleDirVariable[] = "KALMO_VESSA_MODULE_DIR";

/// The marker of this program started again by `zipModuleComesOnlyFromTheModuleFolder`.
constexpr char kChildVariable[] = "KV_TEST_ZIP_WITHOUT_MODULE_FOLDER";

/// In the program started again without the module variable: unpacks a good package and prints
/// what came of it, the log included.
int extractWithoutModuleFolder() {
    // The child gets a home of its own, set before the unpack, so it can't write into the parent's
    // folder while the parent is waiting.
    QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", home.path().toUtf8());
    test::LogCapture log;
    const auto folder = ZipPluginService::extractNow("p", test::makeZip({{"a.txt", "a"}}));
    // The first line is the outcome and the rest is the log, which is the layout the parent test
    // looks for. The exit code is 0 either way, so it only tells that the child got to its end.
    std::printf("%s\n%s\n", folder ? "extracted" : "no result", qPrintable(log.lines().join(u'\n')));
    return 0;
}

} // namespace

class TestZipPluginService : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    ZipPluginService service;

    // Waits for the service's task to finish, so a test can look at the disk right after the call;
    // an empty optional means that the package was refused.
    std::optional<QString> extract(const QString& id, const QByteArray& bytes) {
        return waitForTask(service.extractZipToLocalSandbox(id, bytes));
    }
    QString plugins() const { return ZipPluginService::pluginsRoot(); }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        // The home folder must be redirected before any case runs. If the plugins root still lies
        // elsewhere, the check below fails and Qt Test skips the cases, so nothing is written into
        // the real documents folder.
        qputenv("HOME", home.path().toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        QVERIFY(plugins().startsWith(home.path()));
    }
    void init() {
        // Each case starts with no documents folder at all.
        QDir(home.path()).removeRecursively();
        // Removing the contents also removes the home folder itself, so it has to be made again.
        QDir().mkpath(home.path());
    }

    void writesFilesAndMissingFolders() {
        test::LogCapture log;
        // The package has no entries for "sub" or "sub/deep", so the unpack has to make both
        // folders from the file's path.
        const auto folder = extract("p.one", test::makeZip({{"top.txt", "top"}, {"sub/deep/inner.txt", "inner"}}));
        QCOMPARE(folder, std::optional<QString>(plugins() + "/p.one"));
        QCOMPARE(readFile(*folder + "/top.txt"), QByteArray("top"));
        QCOMPARE(readFile(*folder + "/sub/deep/inner.txt"), QByteArray("inner"));
        QVERIFY(log.contains("[ZipPluginService] Successfully extracted p.one to " + *folder));
    }

    void aSecondPackageReplacesSameNamesAndKeepsOthers() {
        // The second package names neither b.txt nor dir, and both must survive: an update merges
        // into the folder instead of replacing it.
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
        // An end record without a comment is 22 bytes, so cutting 30 takes it away whole, along
        // with the last 8 bytes of the central directory.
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
        // "a/.." leads back to the plugin folder and the second ".." leaves it, so looking only at
        // the start of the path would miss this one.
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
        // These are the places an escape would reach: "../x" in plugin "p" lands in the plugins
        // folder, and id ".." with entry "x" lands in Documents.
        QVERIFY(!QFileInfo::exists(home.path() + "/x"));
        QVERIFY(!QFileInfo::exists(home.path() + "/Documents/x"));
        QVERIFY(!QFileInfo::exists(plugins() + "/x"));
    }

    // A refused package installs nothing: a first install leaves no folder behind, an update
    // leaves the installed version's files as they were.
    void aRefusedPackageChangesNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("update");
        const QByteArray good =
            test::makeZip({{"first.txt", "new 1"}, {"bad.bin", "content"}, {"last.txt", "3"}});
        // The bad entry comes after a good one, so an unpack that writes as it goes would leave
        // "new 1" behind. "./first.txt" is the same file as "first.txt" once the path is cleaned,
        // which makes it a duplicate.
        const QList<std::pair<QString, QByteArray>> packages{
            {"climbing entry",
             test::makeZip({{"first.txt", "new 1"}, {"../escape.txt", "2"}, {"last.txt", "3"}})},
            {"absolute entry", test::makeZip({{"first.txt", "new 1"}, {"/abs.txt", "2"}})},
            {"duplicate entry", test::makeZip({{"first.txt", "new 1"}, {"./first.txt", "new 2"}})},
            {"damaged entry", withDeclared(good, "bad.bin", 0x12345678u, std::nullopt)},
        };
        for (const auto& [name, bytes] : packages) {
            QTest::newRow(qPrintable(name + ", first install")) << bytes << false;
            QTest::newRow(qPrintable(name + ", update")) << bytes << true;
        }
    }
    void aRefusedPackageChangesNothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, update);
        if (update) QVERIFY(extract("p", test::makeZip({{"first.txt", "old 1"}, {"old.txt", "old"}})));
        // This list holds names only, enough to catch added, lost or left-over files; the reads
        // further down catch changed contents.
        const QStringList before = filesBelow(home.path());
        QVERIFY(!extract("p", bytes));
        QCOMPARE(filesBelow(home.path()), before);
        if (update) {
            QCOMPARE(readFile(plugins() + "/p/first.txt"), QByteArray("old 1"));
            QCOMPARE(readFile(plugins() + "/p/old.txt"), QByteArray("old"));
        } else {
            // Not even the plugins folder this install made.
            QVERIFY(!QFileInfo::exists(plugins()));
        }
    }

    void aSymbolicLinkBecomesAPlainFile() {
        // The last flag marks the entry as a link, whose data is its target. Written as a plain
        // file it holds that path as text and leads nowhere outside the plugin folder.
        const auto folder = extract("p", test::makeZip({{"link", "/etc/passwd", false, true}}));
        QVERIFY(folder);
        const QFileInfo info(*folder + "/link");
        QVERIFY(!info.isSymLink());
        QCOMPARE(readFile(info.filePath()), QByteArray("/etc/passwd"));
    }

    void anEmptyArchiveGivesTheNewFolder() {
        // No entries is a success and not an error, so the folder must exist although no file was
        // there to cause it.
        const auto folder = extract("empty", test::makeZip({}));
        QVERIFY(folder);
        QVERIFY(QFileInfo(*folder).isDir());
        QVERIFY(filesBelow(*folder).isEmpty());
    }

    void aDamagedEntryInstallsNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = test::makeZip({{"first.txt", "1"}, {"bad.bin", "content"}, {"last.txt", "3"}});
        QTest::newRow("checksum") << withDeclared(good, "bad.bin", 0x12345678u, std::nullopt);
        // The checksum of no data is 0, so the declared value is wrong here as well; the row fails
        // if empty entries skip the check.
        QTest::newRow("checksum of an empty entry")
            << withDeclared(test::makeZip({{"first.txt", "1"}, {"bad.bin", {}}, {"last.txt", "3"}}), "bad.bin",
                            0x12345678u, std::nullopt);
        // A few megabytes that deflate to a few kilobytes, declared as 1,024 bytes.
        const QByteArray inflating =
            test::makeZip({{"first.txt", "1"}, {"bad.bin", QByteArray(4 * 1024 * 1024, 'a')}, {"last.txt", "3"}});
        // The data unpacks to 4,194,304 bytes against 1,024 declared. The row after it goes the
        // other way, with 7 bytes of "content" against the same 1,024.
        QTest::newRow("more than declared") << withDeclared(inflating, "bad.bin", std::nullopt, 1024u);
        QTest::newRow("fewer than declared") << withDeclared(good, "bad.bin", std::nullopt, 1024u);
    }
    void aDamagedEntryInstallsNothing() {
        QFETCH(QByteArray, bytes);
        test::LogCapture log;
        QVERIFY(!extract("p", bytes));
        QVERIFY(!QFileInfo::exists(plugins() + "/p"));
        // The entry's name in the message shows that the damage check refused the package, and not
        // some other check.
        QVERIFY(log.contains("[ZipPluginService] Error extracting zip: Damaged entry bad.bin: "));
        QVERIFY(!log.contains("Successfully extracted"));
    }

    void zipModuleComesOnlyFromTheModuleFolder() {
        // This program lies in the build's tests folder, with no data folder of modules beside it.
        const QString besideProgram = QCoreApplication::applicationDirPath() + "/data/zip_archive.so";
        // Both checks are preconditions: a module beside the program could be loaded by the child,
        // and without the variable set here its removal would prove nothing.
        QVERIFY(!QFileInfo::exists(besideProgram));
        QVERIFY(!qEnvironmentVariableIsEmpty(kModuleDirVariable));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The environment is changed for the child alone, and a new process has no module loaded
        // by an earlier case.
        env.remove(kModuleDirVariable);
        env.insert(kChildVariable, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath());
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.startsWith("no result\n"), qPrintable(out));
        QVERIFY2(out.contains("[ZipPluginService] Error extracting zip: ZIP support unavailable: " + besideProgram +
                              " not found"),
                 qPrintable(out));
    }

    // Each row breaks one limit. For the unpacked size two files share the load: with a limit of
    // 100 they would be 51 bytes each, fine alone but 102 together, so the sum has to be counted.
    void packagesOverALimitGiveNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QList<ZipEntry> many;
        // Counting up to and including the limit gives exactly one entry too many; folder entries
        // keep the package free of data.
        for (int i = 0; i <= ZipPluginService::kMaxEntries; ++i) many.append({QString("f%1").arg(i), {}, true});
        QTest::newRow("too many entries") << test::makeZip(many);
        // Zeros deflate to almost nothing: a small package that unpacks past the limit.
        QTest::newRow("too large unpacked")
            << test::makeZip({{"zeros.bin", QByteArray(ZipPluginService::kMaxUnpackedBytes / 2 + 1, '\0')},
                              {"zeros2.bin", QByteArray(ZipPluginService::kMaxUnpackedBytes / 2 + 1, '\0')}});
        QByteArray large = test::makeZip({{"a", "a"}});
        // The padding alone is as long as the limit, so with the small archive before it the
        // package is over, whatever the limit is set to.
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // This must come before the tests run, or the child would run the whole suite and start a
    // further child. The application object is made first because the program's folder is looked
    // up through it.
    if (qEnvironmentVariableIsSet(kChildVariable)) return extractWithoutModuleFolder();
    TestZipPluginService test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_zip_plugin_service.moc"
