/*
 * Runs renameWithoutReplacing on real files inside a temporary folder that is removed when each
 * test ends. A test builds a small tree with write, renames one entry, then checks both the
 * returned result and what is on disk, reading contents back through read. The cases cover renames
 * that succeed, targets that are already taken in some form, and a path holding a NUL character.
 */
#include "utils/rename_without_replacing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Creates the missing parent folders first, so a test can write "Work/w.md" straight away. The
// file closes when f goes out of scope, so the bytes are on disk before a rename runs.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives "<missing>", which keeps a lost file distinct from an empty
// one in a failed comparison.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestRenameWithoutReplacing : public QObject {
    Q_OBJECT

private slots:
    void renamesFilesAndFolders() {
        QTemporaryDir dir;
        const QDir d(dir.path());
        write(d.filePath("a.md"), "A");
        write(d.filePath("Work/w.md"), "W");
        QVERIFY(renameWithoutReplacing(d.filePath("a.md"), d.filePath("Work/b.md")).ok());
        QCOMPARE(read(d.filePath("Work/b.md")), QByteArray("A"));
        QVERIFY(!QFile::exists(d.filePath("a.md")));
        // The folder takes its contents along, so w.md must now be found under Home.
        QVERIFY(renameWithoutReplacing(d.filePath("Work"), d.filePath("Home")).ok());
        QCOMPARE(read(d.filePath("Home/w.md")), QByteArray("W"));
    }

    void neverReplacesWhatIsThere_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("file onto a file") << "a.md"
                                          << "b.md";
        // POSIX rename accepts an empty folder as the target of a folder, so a plain rename would
        // succeed here.
        QTest::newRow("folder onto an empty folder") << "Work"
                                                     << "Empty";
        // An existence check that follows links reports a dangling link as absent, yet the link
        // itself occupies the name.
        QTest::newRow("file onto a link to nowhere") << "a.md"
                                                     << "dangling.md";
        QTest::newRow("folder onto a file") << "Work"
                                            << "b.md";
    }
    void neverReplacesWhatIsThere() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QTemporaryDir dir;
        const QDir d(dir.path());
        write(d.filePath("a.md"), "A");
        write(d.filePath("b.md"), "B");
        write(d.filePath("Work/w.md"), "W");
        QVERIFY(d.mkpath("Empty"));
        QVERIFY(QFile::link(d.filePath("nowhere"), d.filePath("dangling.md")));
        const RenameResult r = renameWithoutReplacing(d.filePath(from), d.filePath(to));
        // Refusal alone is not enough: the result must say that the target was taken. The checks
        // after it confirm that source and target both survived.
        QVERIFY(r.targetExists());
        QCOMPARE(read(d.filePath("a.md")), QByteArray("A"));
        QCOMPARE(read(d.filePath("b.md")), QByteArray("B"));
        QCOMPARE(read(d.filePath("Work/w.md")), QByteArray("W"));
        QVERIFY(QFileInfo(d.filePath("Empty")).isDir());
        QVERIFY(QFileInfo(d.filePath("dangling.md")).isSymLink());
    }

    void aPathWithNulIsRefused() {
        QTemporaryDir dir;
        const QDir d(dir.path());
        write(d.filePath("a.md"), "A");
        write(d.filePath("b.md"), "B");
        // A C string ends at its first NUL, so a system call would see this target as plain b.md.
        // The refusal must come from the path itself, which is why targetExists has to be false
        // although b.md is there.
        const RenameResult r = renameWithoutReplacing(d.filePath("a.md"), d.filePath("b.md") + QChar(0));
        QVERIFY(!r.ok());
        QVERIFY(!r.targetExists());
        QCOMPARE(read(d.filePath("a.md")), QByteArray("A"));
        QCOMPARE(read(d.filePath("b.md")), QByteArray("B"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRenameWithoutReplacing)
#include "tst_rename_without_replacing.moc"
