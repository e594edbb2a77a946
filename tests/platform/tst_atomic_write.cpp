/*
 * Checks on real files that an atomic write either replaces a file whole or leaves its old bytes
 * alone, and that the writer's own temporary names can be told from a person's. The writing tests
 * each work in a fresh QTemporaryDir: they prepare files with put(), call writeFileAtomically,
 * then read back content, mode bits and the folder listing. Failures are provoked through the
 * system, by a file-size limit, a folder in the way, permission bits or a child process killed by
 * a signal. Slots ending in _data supply the rows for the slot of the same name, which runs once
 * per row.
 */
#include "platform/atomic_write.h"
#include "support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kv;

namespace {

// A file that cannot be opened reads as "<missing>", so a comparison can tell it from an empty
// one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Truncates an existing file. The QFile closes, and so flushes, when the helper returns, so the
// bytes are in place before the test goes on.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// stat follows links, so a link reports the mode of its target. The mask drops the file-type bits:
// a regular file with st_mode 0100640 gives 0640. A failed stat gives 0, which matches none of the
// modes expected here.
unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace

class TestAtomicWrite : public QObject {
    Q_OBJECT
private slots:
    void replacesTheFileAndKeepsItsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("note.md");
        put(path, "old");
        // These flags make 0400 + 0200 + 0040 = 0640. A new file under the common umask 022 would
        // get 0644, so the mode check below would notice a replacement that did not take over the
        // old permissions.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
        const AtomicWriteResult result = writeFileAtomically(path, "new text");
        QVERIFY2(result.ok(), qPrintable(result.reason));
        QCOMPARE(contentOf(path), QByteArray("new text"));
        QCOMPARE(modeOf(path), 0640u);
        // Hidden entries are listed too, so a temporary file left behind under any name would show
        // up here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"note.md"});

        // A new file gets the permissions asked for.
        const QString key = dir.filePath("storage.key");
        QVERIFY(writeFileAtomically(key, "secret", 0600).ok());
        QCOMPARE(modeOf(key), 0600u);
        QCOMPARE(contentOf(key), QByteArray("secret"));
    }

    void aLinkIsFollowedToItsFile() {
        QTemporaryDir dir;
        const QString target = dir.filePath("real.md");
        const QString link = dir.filePath("link.md");
        put(target, "old");
        QVERIFY(QFile::link(target, link));
        // A rename onto the link's own path would swap the link for a regular file and leave the
        // target old. The two checks below rule out both halves of that: the link is still a link,
        // and the target holds the new text.
        QVERIFY(writeFileAtomically(link, "new").ok());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(contentOf(target), QByteArray("new"));
    }

    // The new text is 16 bytes long, so every row is too small for it; 15 is the largest limit
    // that still fails.
    void aWriteThatFailsLeavesTheOldFileByteForByte_data() {
        QTest::addColumn<int>("room"); // bytes a file may still take
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("a part fits") << 5;
        QTest::newRow("all but the last byte fits") << 15;
    }
    void aWriteThatFailsLeavesTheOldFileByteForByte() {
        QFETCH(int, room);
        QTemporaryDir dir;
        const QString path = dir.filePath("todos.enc");
        const QByteArray old = "the old content";
        put(path, old);
        AtomicWriteResult result;
        {
            // The limit lasts for this block only. The result is declared outside it so that the
            // checks run with normal file access again.
            test::FileSizeLimit full(room);
            result = writeFileAtomically(path, "the new content!");
        }
        QVERIFY(!result.ok());
        // EFBIG is what write() returns beyond the limit when SIGXFSZ does not end the process.
        // The killed-midway test below restores the signal's default action to get the other
        // outcome.
        QCOMPARE(result.error, EFBIG);
        QVERIFY2(result.reason.contains(path), qPrintable(result.reason));
        QCOMPARE(contentOf(path), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"todos.enc"});
    }

    void aFileThatCannotBeWrittenIsNotReplaced() {
        QTemporaryDir dir;
        // A folder where the file should be, and a file inside a missing folder.
        QVERIFY(QDir(dir.path()).mkdir("folder.md"));
        QCOMPARE(writeFileAtomically(dir.filePath("folder.md"), "x").error, EISDIR);
        QCOMPARE(writeFileAtomically(dir.filePath("missing/a.md"), "x").error, ENOENT);
        if (geteuid() == 0) return; // root writes read-only files
        const QString path = dir.filePath("read-only.md");
        put(path, "kept");
        // The folder stays writable, and a rename asks permission of the folder, not of the file
        // it replaces. The EACCES expected below therefore depends on the writer respecting the
        // mode of the file itself.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        QCOMPARE(writeFileAtomically(path, "x").error, EACCES);
        QCOMPARE(contentOf(path), QByteArray("kept"));
    }

    // EFBIG counts as a different failure although it concerns size too: it is a limit on one
    // file, which freeing space on the disk would not lift.
    void aFullDiskIsToldApart_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("no space") << ENOSPC << true;
        QTest::newRow("quota") << EDQUOT << true;
        QTest::newRow("file too large") << EFBIG << false;
        QTest::newRow("permission") << EACCES << false;
        QTest::newRow("read-only file system") << EROFS << false;
    }
    void aFullDiskIsToldApart() {
        QFETCH(int, error);
        QFETCH(bool, diskFull);
        QCOMPARE(AtomicWriteResult::isDiskFullError(error), diskFull);
    }

    // The limit meant here is 255 bytes for the encoded name, not 255 characters. U+7B14 takes
    // three bytes in UTF-8, so the second row is 77 * 3 + 3 = 234 bytes; the others are 243, 251 +
    // 4 = 255 and 255. Adding the writer's 24-byte mark would push each of them past 255.
    void aNameAsLongAsTheFolderTakesIsWritten_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("240 letters") << QString(240, u'n') + ".md";
        QTest::newRow("77 characters") << QString(77, QChar(0x7B14)) + ".md";
        QTest::newRow("255 bytes") << QString(251, u'n') + ".enc";
        QTest::newRow("a long name without an extension") << QString(255, u'n');
    }
    void aNameAsLongAsTheFolderTakesIsWritten() {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The first round creates the file and the second replaces it, so both cases meet the long
        // name.
        for (const QByteArray& text : {QByteArray("first"), QByteArray("second")}) {
            const AtomicWriteResult result = writeFileAtomically(path, text);
            QVERIFY2(result.ok(), qPrintable(result.reason));
            QCOMPARE(contentOf(path), text);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // With the 24-byte mark the rows need 7 + 24 = 31, 243 + 24 = 267 and 234 + 24 = 258 bytes, so
    // the first name fits whole and the other two must be shortened.
    void aWriteKilledMidwayLeavesAFileNamedAsItsOwn_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("short name") << QStringLiteral("n093.md");
        QTest::newRow("240 letters") << QString(240, u'n') + ".md";
        QTest::newRow("77 characters") << QString(77, QChar(0x7B14)) + ".md";
    }
    void aWriteKilledMidwayLeavesAFileNamedAsItsOwn() {
        // A child process is stopped by the system in the middle of its write (its file-size limit
        // with the default action of SIGXFSZ), as kill -9 would stop it: the new file stays beside
        // the real one, and the name tells it apart as the writer's own. A name too long to take
        // the writer's mark is shortened before it, keeping its extension, which tells the sweep
        // at start what kind of file it was.
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        put(path, "old");
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child may leave only by the signal or by _exit. Returning from the slot would run
        // the destructor of its copy of the QTemporaryDir and delete the folder the parent is
        // about to inspect.
        if (child == 0) {
            // The default action of SIGXFSZ also dumps core; a zero limit keeps a core file from
            // being written.
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            // Eight bytes leave room for a beginning of the 4096-byte content, and writing on from
            // there raises the signal.
            rlimit small{8, 8};
            ::setrlimit(RLIMIT_FSIZE, &small);
            // Signal handling is inherited across fork. Were SIGXFSZ ignored, the write would
            // merely fail with EFBIG and the child would exit normally.
            std::signal(SIGXFSZ, SIG_DFL);
            writeFileAtomically(path, QByteArray(4096, 'x'));
            ::_exit(0); // not reached: the write is stopped
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A normal exit fails here, so a write that returned with an error cannot pass for a
        // killed one.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(contentOf(path), QByteArray("old"));
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // With the real file taken out of the listing, exactly one name has to remain: the
        // unfinished new file.
        left.removeOne(name);
        QCOMPARE(left.size(), 1);
        QString realName;
        QVERIFY2(isAtomicWriteTempName(left.front(), &realName), qPrintable(left.front()));
        QVERIFY(QFile::encodeName(left.front()).size() <= 255);
        // 24 is the length of the mark: ".~kv", 16 hexadecimal digits and ".tmp" make 4 + 16 + 4.
        // If name and mark fit in 255 bytes, the real name must come back unchanged.
        if (QFile::encodeName(name).size() + 24 <= 255) {
            QCOMPARE(realName, name);
        } else {
            // At most 255 - 24 = 231 bytes are left for a shortened name. Chopping ".md" off it
            // must leave a beginning of the original name.
            QVERIFY2(realName.endsWith(".md") && name.startsWith(realName.chopped(3)), qPrintable(realName));
        }
    }

    // An accepted name is a non-empty real name followed by ".~kv", exactly 16 lowercase
    // hexadecimal digits and ".tmp". The rows from "fifteen digits" on each break one part of that
    // form.
    void namesOfTheWritersNewFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("realName"); // empty: not the writer's
        QTest::newRow("leftover of a pull") << "n093.md.~kv3f9a0c1d2e4b5a69.tmp"
                                            << "n093.md";
        QTest::newRow("the store's file") << "todos.enc.~kv0000000000000000.tmp"
                                          << "todos.enc";
        QTest::newRow("a name with its own dots") << "a.b.md.~kvffffffffffffffff.tmp"
                                                  << "a.b.md";
        // A person's files, whatever their last extension: the writer's names of older versions
        // (a dot and 11 to 13 base-36 digits) are among them and are never taken.
        QTest::newRow("older naming") << "n093.md.je4xy53zvkr3"
                                      << "";
        QTest::newRow("a translation") << "README.md.translation"
                                       << "";
        QTest::newRow("a backup copy") << "data.csv.backupcopy1"
                                       << "";
        QTest::newRow("a supervisor's copy") << "thesis.md.supervisors"
                                             << "";
        QTest::newRow("a final version") << "shop.md.finalversion"
                                         << "";
        QTest::newRow("a person's backup") << "notes.md.bak"
                                           << "";
        QTest::newRow("an archive") << "backup.tar.gz"
                                    << "";
        QTest::newRow("a person's temporary file") << "draft.md.tmp"
                                                   << "";
        QTest::newRow("fifteen digits") << "a.md.~kv3f9a0c1d2e4b5a6.tmp"
                                        << "";
        QTest::newRow("seventeen digits") << "a.md.~kv3f9a0c1d2e4b5a690.tmp"
                                          << "";
        QTest::newRow("capitals") << "a.md.~kv3F9A0C1D2E4B5A69.tmp"
                                  << "";
        QTest::newRow("not hexadecimal") << "a.md.~kv3g9a0c1d2e4b5a69.tmp"
                                         << "";
        QTest::newRow("without its end") << "a.md.~kv3f9a0c1d2e4b5a69"
                                         << "";
        QTest::newRow("no real name") << ".~kv3f9a0c1d2e4b5a69.tmp"
                                      << "";
    }
    void namesOfTheWritersNewFiles() {
        QFETCH(QString, name);
        QFETCH(QString, realName);
        QString found;
        // An empty expected name doubles as "must be refused". The comparison after it also
        // requires that a refusal leaves the output string empty.
        QCOMPARE(isAtomicWriteTempName(name, &found), !realName.isEmpty());
        QCOMPARE(found, realName);
    }
};

QTEST_GUILESS_MAIN(TestAtomicWrite)
#include "tst_atomic_write.moc"
