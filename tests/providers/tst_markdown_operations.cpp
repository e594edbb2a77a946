/*
 * Runs the note and folder operations of a MarkdownNotifier (create, rename, move, delete, write,
 * sync import) against real files in a notes folder and checks the outcome. A test puts its files
 * on disk, then calls ready() for the notifier, drives an operation through waitForTask, and
 * compares three things: the disk, the state the notifier publishes, and the deletion records it
 * keeps. Refusals matter as much as successes, so false results are followed by checks that
 * nothing moved or vanished. Two tests hold the storage thread with a semaphore to catch an
 * operation halfway, and others drop Linux capabilities so that folder permissions count even for
 * root.
 */
#include "platform/worker.h"
#include "providers/storage_alerts_provider.h"
#include "support/notes_store_env.h"
#include "utils/file_failure.h"

#include <QDirIterator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// QSignalSpy stores signal arguments as QVariant, and the alert is read back with
// value<StorageAlert>(), which needs the type known to the meta-type system.
Q_DECLARE_METATYPE(kv::StorageAlert)

using namespace kv;
using test::NotesStoreEnv;
using test::waitUntil;

namespace {

// Looks at one folder only, not below it, and sorts by name so the result can be compared with a
// literal list. A space sorts before a dot, so "x (1).md" comes ahead of "x.md" in the expected
// lists.
QStringList mdFiles(const QString& dir) {
    return QDir(dir).entryList({"*.md"}, QDir::Files, QDir::Name);
}

const FileSystemItemType kFile = FileSystemItemType::file;
const FileSystemItemType kFolder = FileSystemItemType::folder;

/// While it lives, folder permissions bind this thread and the storage thread even when the tests
/// run as root: the capabilities that pass over them are taken from both and given back at the end.
class FolderPermissionsBind {
public:
    // Linux keeps capabilities per thread, so one call here would leave the storage thread with
    // its own. The wait makes sure that thread has dropped them before the test touches a closed
    // folder.
    FolderPermissionsBind() {
        set(false);
        waitForTask(runOnWorker([] { set(false); }, storageThread()));
    }
    // Both threads must get the capabilities back, because the storage thread is used again by the
    // tests that follow.
    ~FolderPermissionsBind() {
        set(true);
        waitForTask(runOnWorker([] { set(true); }, storageThread()));
    }

private:
    // Changes only the effective set and leaves the permitted set alone, which is what allows the
    // bits to be raised again later. Raising is masked with the permitted set, so for an ordinary
    // user, who has neither bit there, both directions change nothing. If the current sets cannot
    // be read, the thread is left as it is.
    static void set(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the capability interface spreads 64 bits over two 32-bit words, so the
        // kernel reads and writes two elements.
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            // The index cap / 32 picks the word and cap % 32 the bit in it. CAP_DAC_OVERRIDE is 1
            // and CAP_DAC_READ_SEARCH is 2, so both fall in word 0, with masks 2 and 4.
            const quint32 bit = 1u << (cap % 32);
            if (on)
                data[cap / 32].effective |= data[cap / 32].permitted & bit;
            else
                data[cap / 32].effective &= ~bit;
        }
        ::syscall(SYS_capset, &header, data);
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot it is named after. QVERIFY and QCOMPARE return from the function when they fail, so
// cleanup that must happen hangs on destructors and scope guards, not on the last lines of a test.
class TestMarkdownOperations : public QObject {
    Q_OBJECT

private slots:
    void createNewNoteSanitisesAndFindsFreeNames_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("files");
        // Both the slash and the colon become underscores; the slash must not be taken as a folder
        // separator.
        QTest::newRow("forbidden characters") << QStringList{"a/b:c"} << QStringList{"a_b_c.md"};
        // A name of spaces only falls back to "Untitled", and the second one gets a number instead
        // of replacing the first.
        QTest::newRow("blank twice") << QStringList{"   ", "   "}
                                     << QStringList{"Untitled (1).md", "Untitled.md"};
        // A typed ".md" is not doubled, and the number goes before the extension: "x (1).md", not
        // "x.md (1).md".
        QTest::newRow("with extension") << QStringList{"x.md", "x.md"} << QStringList{"x (1).md", "x.md"};
    }
    void createNewNoteSanitisesAndFindsFreeNames() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, files);
        NotesStoreEnv e;
        auto& md = e.ready();
        for (const QString& n : names)
            waitForTask(md.createNewNote(n, {.focusTitle = true}));
        QCOMPARE(mdFiles(e.root()), files);
        QVERIFY(e.state().activeFile);
        // Each creation asked for the title to be focused, so the request id has gone up once per
        // name: two names give 2.
        QCOMPARE(e.state().titleFocusRequestId, names.size());
        QCOMPARE(e.state().files.size(), files.size());
    }

    // A deletion record for an id must not survive once a note with that id exists again, or the
    // record and the living note would contradict each other. The note is deleted first so there
    // is a record to drop.
    void createNewNoteInAFolderExpandsItAndDropsTheOldRecord() {
        NotesStoreEnv e;
        e.put("日记/d.md", "old");
        auto& md = e.ready();
        QVERIFY(waitForTask(md.deleteFile(e.note("日记/d.md"))));
        QVERIFY(e.recordIds().contains("日记/d"));
        waitForTask(md.createNewNote(
            "d", {.initialContent = QString("# d\n\n"), .parentFolderPath = QString("日记")}));
        QCOMPARE(e.get("日记/d.md"), QByteArray("# d\n\n"));
        QVERIFY(!e.recordIds().contains("日记/d"));
        // The expanded set holds the folder under both its relative and its absolute path, and
        // callers may look it up by either.
        QVERIFY(e.state().expandedFolders.contains("日记"));
        QVERIFY(e.state().expandedFolders.contains(e.abs("日记")));
        QCOMPARE(e.state().activeFile->relativePath, QString("日记/d.md"));

        // A parent outside the root creates nothing.
        QTemporaryDir outside;
        waitForTask(md.createNewNote("z", {.parentFolderPath = outside.path()}));
        QVERIFY(mdFiles(outside.path()).isEmpty());
    }

    void renameFile() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        e.put("b.md", "B");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.updateContent("typed");
        // The name "b" is taken, so the rename answers false and both files stay.
        QVERIFY(!waitForTask(md.renameFile(e.note("a.md"), "b")));
        QCOMPARE(mdFiles(e.root()), QStringList({"a.md", "b.md"}));
        QCOMPARE(e.get("a.md"), QByteArray("typed")); // the pending save ran first
        // Renaming a note to the name it already has counts as success, not as a clash with
        // itself.
        QVERIFY(waitForTask(md.renameFile(e.note("a.md"), "a")));
        // The new name may carry the extension; the file becomes "report.md" and not
        // "report.md.md".
        QVERIFY(waitForTask(md.renameFile(e.note("a.md"), "report.md")));
        QCOMPARE(mdFiles(e.root()), QStringList({"b.md", "report.md"}));
        QCOMPARE(e.state().activeFile->path, e.abs("report.md"));
        QCOMPARE(e.md().activeContent(), QString("typed"));
        // The old id "a" is recorded as gone, since the id follows the path and "report" is now a
        // different one.
        QCOMPARE(e.recordIds(), QStringList({"a"}));
        // A source that is not on disk makes the rename answer false.
        QVERIFY(!waitForTask(md.renameFile(e.note("gone.md"), "x")));
    }

    // Image links are relative to the note's own folder, so their text has to change with its
    // depth. One level down, ".assets/x" becomes "../.assets/x", and moving back must give the
    // first bytes again.
    void movingANoteRewritesItsLinksAndRecordsTheOldId() {
        NotesStoreEnv e;
        const QByteArray atRoot = "![p](.assets/img_0123456789ab.png)";
        e.put("n.md", atRoot);
        QDir().mkpath(e.abs("sub"));
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("n.md")));
        QVERIFY(waitForTask(md.moveItem(e.item("n.md", kFile), "sub")));
        QCOMPARE(e.get("sub/n.md"), QByteArray("![p](../.assets/img_0123456789ab.png)"));
        QVERIFY(!e.exists("n.md"));
        QCOMPARE(e.recordIds(), QStringList({"n"}));
        QCOMPARE(e.state().activeFile->path, e.abs("sub/n.md"));
        // The open editor text has to follow the rewritten file; if it kept the old link, the next
        // save would put it back on disk.
        QCOMPARE(e.md().activeContent(), QString("![p](../.assets/img_0123456789ab.png)"));
        QVERIFY(e.state().expandedFolders.contains(e.abs("sub")));

        // An empty target means the notes root.
        QVERIFY(waitForTask(md.moveFile(e.item("sub/n.md", kFile), "")));
        QCOMPARE(e.get("n.md"), atRoot);
        // The id "n" is alive again, so its record is gone and only the place just left, "sub/n",
        // is recorded.
        QCOMPARE(e.recordIds(), QStringList({"sub/n"}));

        // Into the folder it is in: nothing to do.
        QVERIFY(waitForTask(md.moveFile(e.item("n.md", kFile), e.root())));
        // Had this been treated as a real move, the living note "n" would have been recorded as
        // removed.
        QCOMPARE(e.recordIds(), QStringList({"sub/n"}));
        // A target that climbs out of the notes folder is refused and the note stays.
        QVERIFY(!waitForTask(md.moveFile(e.item("n.md", kFile), "../elsewhere")));
        QVERIFY(e.exists("n.md"));
    }

    // A note moved out of "sub" here, while its links are rewritten, meets a pull of the server's
    // older word that it moved into "sub": the note stays where it was put and its link is right.
    void aPullDuringAMoveLeavesTheNoteWhereItWasPut() {
        NotesStoreEnv e;
        e.put("sub/n.md", "![p](../.assets/img_0123456789ab.png)\n\ntext");
        auto& md = e.ready();
        // A minute in the past makes the server's word older than the local move, and that age is
        // what should decide between the two.
        const QDateTime then = QDateTime::currentDateTime().addSecs(-60);
        // The server's side comes in two parts: this one says "n" is gone because it moved to
        // "sub/n", and the next is the living note at "sub/n" with the same time.
        MarkdownNote moved;
        moved.id = moved.title = "n";
        moved.updatedAt = then;
        moved.isDeleted = true;
        moved.removal = MarkdownNote::Removal::move;
        moved.movedTo = "sub/n";
        MarkdownNote there;
        there.id = "sub/n";
        there.title = "n";
        there.folder = "sub";
        there.content = "![p](../.assets/img_0123456789ab.png)\n\ntext";
        there.updatedAt = then;

        // The storage thread is held, so the move waits in the rewrite of its links.
        QSemaphore hold;
        // Takes the storage thread with a job that blocks on the semaphore, so work queued there
        // afterwards waits until release() is called.
        auto held = QtConcurrent::run(storageThread(), [&hold] { hold.acquire(); });
        // A failed check returns early, and the blocked job would then keep the storage thread and
        // use a semaphore that no longer exists. The guard is declared after both and so runs
        // before they are destroyed. If release() was already called, one more permit does no
        // harm.
        const auto unhold = qScopeGuard([&] {
            if (!held.isFinished()) hold.release();
            held.waitForFinished();
        });
        bool movedHere = false;
        bool pulled = false;
        // The lambda captures nothing and gets all it needs as parameters: those are copied into
        // the coroutine frame, while captures would die with the temporary lambda at the end of
        // this statement, long before the coroutine resumes.
        fireAndForget([](MarkdownNotifier& md, FileSystemItem item, bool* done) -> QCoro::Task<> {
            auto step = md.moveItem(item, "");
            co_await step;
            *done = true;
        }(md, e.item("sub/n.md", kFile), &movedHere));
        // The file appears in its new place while the storage thread is still held, so the rename
        // comes first and the link rewrite follows. This is the gap in which the pull has to
        // arrive.
        QVERIFY(waitUntil([&] { return e.exists("n.md"); }, 5000));
        QVERIFY(!movedHere);
        fireAndForget([](MarkdownNotifier& md, QList<MarkdownNote> remote, bool* done) -> QCoro::Task<> {
            auto step = md.importSyncNotes(std::move(remote));
            co_await step;
            *done = true;
        }(md, {moved, there}, &pulled));
        // The pull has done what it does without the storage thread (a note it moves shows at once).
        waitUntil([&] { return pulled || e.exists("sub/n.md"); }, 5000);
        // Only now can the link rewrite run, and both coroutines finish from here.
        hold.release();
        QVERIFY(waitUntil([&] { return movedHere && pulled; }, 5000));

        // The local move wins: one copy at the root, its link adjusted to that depth, and "sub/n"
        // recorded as the id that was left.
        QVERIFY(!e.exists("sub/n.md"));
        QCOMPARE(e.get("n.md"), QByteArray("![p](.assets/img_0123456789ab.png)\n\ntext"));
        QCOMPARE(e.recordIds(), QStringList({"sub/n"}));
    }

    // A move never replaces a note of the same name in the target folder. The arriving note is
    // numbered, so both "n.md" and "n (1).md" are there afterwards.
    void movingANoteIntoATakenNameNumbersIt() {
        NotesStoreEnv e;
        e.put("n.md", "root");
        e.put("sub/n.md", "sub");
        auto& md = e.ready();
        QVERIFY(waitForTask(md.moveFile(e.item("n.md", kFile), "sub")));
        QCOMPARE(mdFiles(e.abs("sub")), QStringList({"n (1).md", "n.md"}));
    }

    void movingAFolder() {
        NotesStoreEnv e;
        e.put("A/x.md", "![i](../.assets/img_abcdef.png)");
        e.put("A/inner/y.md", "y");
        // "AB" starts with the same letter as the moved folder "A". Paths must be matched by whole
        // folder names, since a bare prefix test would carry the open note "AB/open.md" along.
        e.put("AB/open.md", "open");
        QDir().mkpath(e.abs("T"));
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("AB/open.md")));
        md.toggleFolder(e.abs("A/inner"));
        // A folder cannot go into its own subfolder, nor into itself, as the next line checks.
        QVERIFY(!waitForTask(md.moveFolder(e.item("A", kFolder), "A/inner")));
        QVERIFY(!waitForTask(md.moveFolder(e.item("A", kFolder), "A")));
        QVERIFY(waitForTask(md.moveItem(e.item("A", kFolder), "T")));
        // The folder went one level deeper, so each note's link gains one "../".
        QCOMPARE(e.get("T/A/x.md"), QByteArray("![i](../../.assets/img_abcdef.png)"));
        QVERIFY(e.exists("T/A/inner/y.md"));
        QCOMPARE(e.state().activeFile->path, e.abs("AB/open.md"));
        QCOMPARE(e.md().activeContent(), QString("open"));
        // Notes have path-based ids, so moving a folder records the old id of the notes at every
        // depth, not just those directly inside.
        QVERIFY(e.recordIds().contains("A/x"));
        QVERIFY(e.recordIds().contains("A/inner/y"));
        // The expanded state moves with the folder: the entry for "A/inner" is replaced by
        // "T/A/inner", and the moved folder itself is opened too.
        QVERIFY(e.state().expandedFolders.contains(e.abs("T/A/inner")));
        QVERIFY(e.state().expandedFolders.contains(e.abs("T/A")));
        QVERIFY(!e.state().expandedFolders.contains(e.abs("A/inner")));
    }

    // Notes whose image links cannot be adjusted to their new depth (their text does not read) are
    // still moved, and the person is told which ones keep pointing at the old place.
    void linksLeftBehindByAMoveAreReported_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("note") << false << QStringList{"bad.md"};
        QTest::newRow("folder") << true << QStringList{"T/A/bad.md", "T/A/inner/worse.md"};
    }
    void linksLeftBehindByAMoveAreReported() {
        QFETCH(bool, folder);
        QFETCH(QStringList, named);
        NotesStoreEnv e;
        // The bytes 0xff and 0xfe never occur in UTF-8, so the text cannot be decoded. The link is
        // 31 bytes long and these two make 33.
        const QByteArray unreadable("![i](../.assets/img_abcdef.png)\xff\xfe", 33);
        e.put("A/bad.md", unreadable);
        e.put("A/inner/worse.md", unreadable);
        e.put("A/good.md", "![i](../.assets/img_abcdef.png)");
        QDir().mkpath(e.abs("T"));
        auto& md = e.ready();
        // The spy has to be connected before the move, because it records only signals sent after
        // that.
        QSignalSpy alerts(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        if (folder) {
            QVERIFY(waitForTask(md.moveFolder(e.item("A", kFolder), "T")));
            QCOMPARE(e.get("T/A/good.md"), QByteArray("![i](../../.assets/img_abcdef.png)"));
            // The bytes are carried over untouched; a lossy decode and rewrite would have damaged
            // them.
            QCOMPARE(e.get("T/A/bad.md"), unreadable);
        } else {
            QVERIFY(waitForTask(md.moveFile(e.item("A/bad.md", kFile), "")));
            QCOMPARE(e.get("bad.md"), unreadable);
        }
        // One alert covers the whole move, even in the folder row where two notes are affected.
        QCOMPARE(alerts.size(), 1);
        const StorageAlert alert = alerts.front().front().value<StorageAlert>();
        QCOMPARE(alert.kind, StorageAlert::Kind::linksNotRewritten);
        // The names are sorted before comparing so that the test does not depend on the order in
        // which they are listed. "T/A/good.md" must not be among them, since its link was
        // rewritten.
        QStringList shown = alert.detail.split(QStringLiteral(", "));
        shown.sort();
        QCOMPARE(shown, named);
    }

    // The open note's path is rebuilt when a folder above it moves or is renamed: "A/n.md" becomes
    // "T/A/n.md" and then "T/B/n.md". Otherwise later saves would go to a path that no longer
    // exists.
    void movingTheFolderOfTheOpenNoteCarriesIt() {
        NotesStoreEnv e;
        e.put("A/n.md", "n");
        QDir().mkpath(e.abs("T"));
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("A/n.md")));
        QVERIFY(waitForTask(md.moveFolder(e.item("A", kFolder), "T")));
        QCOMPARE(e.state().activeFile->path, e.abs("T/A/n.md"));
        QCOMPARE(e.state().activeFile->relativePath, QString("T/A/n.md"));
        QVERIFY(waitForTask(md.renameFolder("T/A", "B")));
        QCOMPARE(e.state().activeFile->path, e.abs("T/B/n.md"));
        QVERIFY(e.recordIds().contains("T/A/n"));
        // The notes root itself cannot be renamed.
        QVERIFY(!waitForTask(md.renameFolder(e.root(), "x")));
    }

    // A taken name is refused even though "B" is empty, so folders are not merged. Renaming to the
    // same name succeeds without doing anything, and neither case leaves a record.
    void renamingAFolderToATakenNameFails() {
        NotesStoreEnv e;
        e.put("A/n.md", "n");
        QDir().mkpath(e.abs("B"));
        auto& md = e.ready();
        QVERIFY(!waitForTask(md.renameFolder("A", "B")));
        QVERIFY(waitForTask(md.renameFolder("A", "A")));
        QVERIFY(e.exists("A/n.md"));
        QVERIFY(e.recordIds().isEmpty());
    }

    // The temporary paths are known only at run time, so the rows use the markers <root> and
    // <outside>, which the test replaces.
    void deleteFolderRefusesTheRootAndOutside_data() {
        QTest::addColumn<QString>("arg");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("slash") << "/";
        QTest::newRow("backslash") << "\\";
        QTest::newRow("root") << "<root>";
        QTest::newRow("root with slash") << "<root>/";
        QTest::newRow("outside") << "<outside>";
        // "sub/.." is the root and one more ".." is its parent, so this path begins inside and
        // ends outside.
        QTest::newRow("escape") << "sub/../..";
        // Shares every character of the root's path and adds one, which catches a check that
        // compares text without a separator.
        QTest::newRow("prefix sibling") << "<root>2";
    }
    void deleteFolderRefusesTheRootAndOutside() {
        QFETCH(QString, arg);
        NotesStoreEnv e;
        QTemporaryDir outside;
        QFile f(outside.filePath("keep.md"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        e.put("sub/n.md", "n");
        auto& md = e.ready();
        arg.replace("<root>", e.root()).replace("<outside>", outside.path());
        QVERIFY(!waitForTask(md.deleteFolder(arg)));
        QVERIFY(e.exists("sub/n.md"));
        QVERIFY(f.exists());
        QVERIFY(e.recordIds().isEmpty());
    }

    void deleteFolderRecordsEveryNoteAndClosesTheOpenOne() {
        NotesStoreEnv e;
        e.put("sub/a.md", "A");
        e.put("sub/deep/b.md", "B");
        e.put("sub/pic.png", "png");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("sub/deep/b.md")));
        md.updateContent("B2");
        md.toggleFolder("sub");
        // The spaces around the name are trimmed before the folder is looked up.
        QVERIFY(waitForTask(md.deleteFolder(" sub ")));
        QVERIFY(!e.exists("sub"));
        QVERIFY(!e.state().activeFile);
        QVERIFY(e.state().expandedFolders.isEmpty());
        const auto records = md.deletionRecords();
        // There are three files but two records: the picture is deleted with the folder, and only
        // notes are recorded.
        QCOMPARE(records.size(), 2);
        // Tree order: folders first. The text typed last is in the record.
        QCOMPARE(records[0].id, QString("sub/deep/b"));
        QCOMPARE(records[0].content, QString("B2"));
        QCOMPARE(records[0].folder, std::optional<QString>("sub/deep"));
        QCOMPARE(records[1].id, QString("sub/a"));
        QCOMPARE(e.state().deletedNotesCount, 2);
    }

    // A folder outside the notes folder reached through a link "outlink", and a real folder "real"
    // holding a second link to it: no operation may change a byte outside.
    void nothingOutsideIsChangedThroughALink_data() {
        // The expected result follows one rule. An operation on the link itself succeeds, since
        // the link belongs to the notes folder, and any path that leads through the link is
        // refused, whether as source or as target.
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("result");
        QTest::newRow("delete the linked folder") << "deleteFolder outlink" << true;
        QTest::newRow("delete a folder holding a link") << "deleteFolder real" << true;
        QTest::newRow("delete a folder inside the link") << "deleteFolder outlink/sub" << false;
        QTest::newRow("delete a note inside the link") << "deleteFile outlink/a.md" << false;
        QTest::newRow("rename a note inside the link") << "renameFile outlink/a.md" << false;
        QTest::newRow("rename a folder inside the link") << "renameFolder outlink/sub" << false;
        QTest::newRow("rename the link") << "renameFolder outlink" << true;
        QTest::newRow("move a note out of the link") << "moveFile outlink/a.md" << false;
        QTest::newRow("move a note into the link") << "moveFile n.md>outlink" << false;
        QTest::newRow("move a folder out of the link") << "moveFolder outlink/sub" << false;
        QTest::newRow("move a folder into the link") << "moveFolder f>outlink" << false;
        QTest::newRow("move the link") << "moveFolder outlink>dest" << true;
    }
    void nothingOutsideIsChangedThroughALink() {
        QFETCH(QString, op);
        QFETCH(bool, result);
        NotesStoreEnv e;
        QTemporaryDir outside;
        const QMap<QString, QByteArray> files{
            {"a.md", "![p](.assets/img_0123456789ab.png)"},
            {"photo.jpg", QByteArray("\xff\xd8\xff\xe0 jpeg", 9)},
            {"sub/b.md", "b"},
            {"sub/deep/c.md", "c"},
        };
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = QDir(outside.path()).filePath(it.key());
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }
        // Takes a snapshot of path and content, hidden files included, so a changed, missing or
        // added file makes the comparison fail. A file that cannot be opened is left out and shows
        // up as a difference as well.
        const auto outsideNow = [&] {
            QMap<QString, QByteArray> now;
            QDirIterator it(outside.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (f.open(QIODevice::ReadOnly))
                    now.insert(QDir(outside.path()).relativeFilePath(f.fileName()), f.readAll());
            }
            return now;
        };
        // Confirms the snapshot before any operation, so a later mismatch can only come from the
        // operation.
        QCOMPARE(outsideNow(), files);
        QVERIFY(QFile::link(outside.path(), e.abs("outlink")));
        e.put("real/own.md", "own");
        QVERIFY(QFile::link(outside.path(), e.abs("real/inner")));
        e.put("n.md", "n");
        e.put("f/m.md", "m");
        QDir().mkpath(e.abs("dest"));
        auto& md = e.ready();
        // The notes folder has only three notes of its own (real/own.md, n.md, f/m.md), so more
        // than five proves that notes behind the links are listed. Without that the refusals below
        // would prove little.
        QVERIFY(e.state().files.size() > 5);

        // A row reads "verb what>to". "moveFile n.md>outlink" gives the verb moveFile, what "n.md"
        // and to "outlink"; with no ">" the target is empty, which is the root.
        const QString verb = op.section(' ', 0, 0);
        const QString arg = op.section(' ', 1);
        const QString what = arg.section('>', 0, 0);
        const QString to = arg.section('>', 1);
        bool done = false;
        if (verb == "deleteFolder")
            done = waitForTask(md.deleteFolder(what));
        else if (verb == "deleteFile")
            done = waitForTask(md.deleteFile(e.note(what)));
        else if (verb == "renameFile")
            done = waitForTask(md.renameFile(e.note(what), "renamed"));
        else if (verb == "renameFolder")
            done = waitForTask(md.renameFolder(what, "renamed"));
        else if (verb == "moveFile")
            done = waitForTask(md.moveFile(e.item(what, kFile), to));
        else if (verb == "moveFolder")
            done = waitForTask(md.moveFolder(e.item(what, kFolder), to));
        QCOMPARE(done, result);
        QCOMPARE(outsideNow(), files);
        QVERIFY(e.exists("n.md") && e.exists("f/m.md"));

        if (op == "deleteFolder outlink") {
            // Asks for the link itself, because an existence check would follow it to the folder
            // outside, which must still be there.
            QVERIFY(!QFileInfo(e.abs("outlink")).isSymLink());
            QVERIFY(e.exists("real/own.md"));
            // The notes seen through the link leave the tree, but nothing went to the bin.
            QVERIFY(e.recordIds().contains("outlink/a"));
            QCOMPARE(e.state().deletedNotesCount, 0);
        } else if (op == "deleteFolder real") {
            QVERIFY(!e.exists("real") && !QFileInfo(e.abs("real/inner")).isSymLink());
            // Only the note that really was in the folder is in the bin.
            QCOMPARE(e.state().deletedNotesCount, 1);
            // The note seen through the inner link is recorded as gone from the tree although its
            // file outside remains.
            QVERIFY(e.recordIds().contains("real/inner/a"));
        } else if (op == "renameFolder outlink") {
            QVERIFY(QFileInfo(e.abs("renamed")).isSymLink());
        } else if (op == "moveFolder outlink>dest") {
            QVERIFY(QFileInfo(e.abs("dest/outlink")).isSymLink());
        }
    }

    // A folder whose content cannot be listed may hold notes nobody would know were lost, so it is
    // refused, and so is any folder above it. Here "open" can be read but holds the closed "shut".
    void aFolderThatCannotBeListedIsNeverDeleted() {
        NotesStoreEnv e;
        e.put("shut/inner/a.md", "a");
        e.put("open/b.md", "b");
        e.put("open/shut/c.md", "c");
        const FolderPermissionsBind bind;
        const auto close = [&](const QString& rel) {
            // No permission bits at all: the folder can be neither listed nor entered.
            QFile::setPermissions(e.abs(rel), QFileDevice::Permissions());
        };
        const auto reopen = [&](const QString& rel) {
            QFile::setPermissions(e.abs(rel),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        };
        close("shut");
        close("open/shut");
        // The folders must be open again even when a check fails, or the temporary folder could
        // not be emptied. Being the last of the three, the guard runs before the capabilities
        // return and before the environment goes.
        auto guard = qScopeGuard([&] {
            reopen("shut");
            reopen("open/shut");
        });
        auto& md = e.ready();
        // The order is by name, "open" at 0 and "shut" at 1. Only the closed folder carries the
        // mark; its parent does not, so the refusal for "open" has to come from looking below it.
        const QList<FileSystemItem>& items = e.state().rootItems;
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1].name, QString("shut"));
        QVERIFY(items[1].unreadable);
        QVERIFY(!items[0].unreadable);
        QVERIFY(items[0].children[0].unreadable);

        QVERIFY(!waitForTask(md.deleteFolder("shut")));
        QVERIFY(!waitForTask(md.deleteFolder("open")));
        // The files behind these folders can be read for the comparison only once the permissions
        // are back.
        reopen("shut");
        reopen("open/shut");
        QCOMPARE(e.get("shut/inner/a.md"), QByteArray("a"));
        QCOMPARE(e.get("open/b.md"), QByteArray("b"));
        QCOMPARE(e.get("open/shut/c.md"), QByteArray("c"));
        QVERIFY(e.recordIds().isEmpty());
    }

    // What reaches the person names the file only and says the reason in their words (the root
    // window turns the failure's kind into a sentence); the path and the system's words stay in the log.
    void failuresNameTheFileNotItsPath_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("open a note that is not text")
            << "open binary.md" << int(FileFailure::Kind::notText) << "binary.md";
        QTest::newRow("open a note that cannot be read")
            << "open shop.md" << int(FileFailure::Kind::read) << "shop.md";
        // "plain.md" is a file, so nothing can be made below it. The failure names the folder that
        // was asked for, "sub".
        QTest::newRow("a folder where a file is")
            << "createFolder plain.md/sub" << int(FileFailure::Kind::write) << "sub";
        // Here the failure names the parent that could not be made, "plain.md", and not the new
        // note "n".
        QTest::newRow("a note in a folder that cannot be made")
            << "createNewNote plain.md" << int(FileFailure::Kind::write) << "plain.md";
    }
    void failuresNameTheFileNotItsPath() {
        QFETCH(QString, op);
        QFETCH(int, kind);
        QFETCH(QString, fileName);
        NotesStoreEnv e;
        // 0xc3 opens a two-byte UTF-8 sequence and 0x28 cannot continue one, so the text is not
        // valid.
        e.put("binary.md", QByteArray("\xc3\x28 not utf-8", 13));
        e.put("shop.md", "shop");
        e.put("plain.md", "a file, not a folder");
        const FolderPermissionsBind bind;
        // Write permission alone lets the file be seen but not read. This works as root only
        // because the capabilities were dropped just before.
        QFile::setPermissions(e.abs("shop.md"), QFileDevice::WriteOwner);
        auto& md = e.ready();
        const QString verb = op.section(' ', 0, 0);
        const QString arg = op.section(' ', 1);
        // Stays empty if the operation returns normally, so a failure that is swallowed on the way
        // makes the test fail as well.
        std::optional<FileFailure> failure;
        try {
            if (verb == "open")
                waitForTask(md.setActiveFile(e.note(arg)));
            else if (verb == "createFolder")
                waitForTask(md.createFolder(QFileInfo(arg).fileName(), QFileInfo(arg).path()));
            else
                waitForTask(md.createNewNote("n", {.parentFolderPath = arg}));
        } catch (const FileFailure& f) {
            failure = f;
        }
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        QCOMPARE(failure->fileName(), fileName);
        QVERIFY(QString::fromUtf8(failure->what()).contains(e.root())); // for the log
    }

    // A deletion record keeps the note's text, and text that cannot be decoded cannot be kept, so
    // the note stays. One such note is enough to keep its whole folder, including the readable
    // "ok.md".
    void unreadableNotesAreNeverDeleted() {
        NotesStoreEnv e;
        const QByteArray bad("\xc3\x28 not utf-8", 13);
        e.put("bad.md", bad);
        e.put("dir/ok.md", "ok");
        e.put("dir/bad.md", bad);
        auto& md = e.ready();
        test::LogCapture log;
        QVERIFY(!waitForTask(md.deleteFile(e.note("bad.md"))));
        QCOMPARE(e.get("bad.md"), bad);
        QVERIFY(log.contains("Error deleting native file: "));
        QVERIFY(!waitForTask(md.deleteFolder("dir")));
        QVERIFY(e.exists("dir/ok.md"));
        QVERIFY(log.contains("Error deleting native folder: "));
        QVERIFY(e.recordIds().isEmpty());
    }

    void deletingAVanishedNoteStillRecordsIt() {
        NotesStoreEnv e;
        e.put("x/v.md", "v");
        auto& md = e.ready();
        // The note is taken while the file is still there; deleting it then meets a path that has
        // vanished.
        const NoteFile v = e.note("x/v.md");
        QFile::remove(e.abs("x/v.md"));
        // A file that is already gone counts as deleted, and the record is still written so that
        // the removal is known, with empty text because there is nothing left to read.
        QVERIFY(waitForTask(md.deleteFile(v)));
        const auto records = md.deletionRecords();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].id, QString("x/v"));
        QCOMPARE(records[0].content, QString());
        QTemporaryDir outside;
        // Absence alone is not enough for success: a path outside the notes folder is refused even
        // though no file is there.
        QVERIFY(!waitForTask(md.deleteFile(NoteFile{outside.filePath("o.md"), {}, {}})));
    }

    void writeOrAppendNote_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("after");
        // The blank line between old and new text is added only when there is old text: "" and "y"
        // give "y", while "x" and "y" give "x", an empty line, "y".
        QTest::newRow("append to empty") << QByteArray("") << "append" << QByteArray("y");
        QTest::newRow("append") << QByteArray("x") << "append" << QByteArray("x\n\ny");
        QTest::newRow("overwrite") << QByteArray("x") << "overwrite" << QByteArray("y");
    }
    void writeOrAppendNote() {
        QFETCH(QByteArray, before);
        QFETCH(QString, mode);
        QFETCH(QByteArray, after);
        NotesStoreEnv e;
        e.put("f/a.md", before);
        auto& md = e.ready();
        const auto result =
            waitForTask(md.writeOrAppendNote({.fileName = "a", .content = "y", .mode = mode}));
        QVERIFY(result);
        QCOMPARE(result->path, e.abs("f/a.md"));
        QCOMPARE(e.get("f/a.md"), after);
        QCOMPARE(mdFiles(e.abs("f")).size(), 1);
    }

    void writeOrAppendNoteCreatesAndAnswersTheNoteItWrote() {
        NotesStoreEnv e;
        e.put("Plan.md", "old");
        e.put("Plan B.md", "b");
        auto& md = e.ready();
        // With no mode given a new note is made, so the taken name "Plan" is numbered and the old
        // text stays. The answer must name the file really written, not the one asked for.
        const auto created = waitForTask(md.writeOrAppendNote({.fileName = "Plan", .content = "new"}));
        QVERIFY(created);
        QCOMPARE(created->path, e.abs("Plan (1).md"));
        QCOMPARE(e.get("Plan (1).md"), QByteArray("new"));
        QCOMPARE(e.state().activeFile->path, e.abs("Plan (1).md"));
        // The given folder limits the search: no "Plan" is in "f", so append creates one there and
        // does not touch the "Plan.md" at the root.
        const auto inFolder = waitForTask(md.writeOrAppendNote(
            {.fileName = "Plan", .content = "f", .folder = QString("f"), .mode = "append"}));
        QCOMPARE(inFolder->path, e.abs("f/Plan.md"));
        QTemporaryDir outside;
        QCOMPARE(
            waitForTask(md.writeOrAppendNote({.fileName = "o", .content = "o", .folder = outside.path()})),
            std::nullopt);
        QVERIFY(mdFiles(outside.path()).isEmpty());
    }

    void appendingToTheOpenNoteKeepsWhatWasTyped() {
        NotesStoreEnv e;
        e.put("a.md", "");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.updateContent("hello");
        // Makes sure the typed text is not on disk yet; otherwise the append would have nothing to
        // lose.
        QVERIFY(md.hasPendingSave());
        waitForTask(md.writeOrAppendNote({.fileName = "a", .content = "x", .mode = "append"}));
        // The append builds on the typed "hello", not on the empty file, and the editor gets the
        // joined text too.
        QCOMPARE(e.get("a.md"), QByteArray("hello\n\nx"));
        QCOMPARE(e.md().activeContent(), QString("hello\n\nx"));
        // A save still pending from the typing does not write the older text later.
        QTRY_VERIFY(!md.hasPendingSave());
        QCOMPARE(e.get("a.md"), QByteArray("hello\n\nx"));
    }

    void createFolder() {
        NotesStoreEnv e;
        auto& md = e.ready();
        waitForTask(md.createFolder("p"));
        // The folder name is cleaned like a note name, so "q:r" becomes "q_r", and it is made
        // inside the given parent.
        waitForTask(md.createFolder("q:r", QString("p")));
        QVERIFY(QFileInfo(e.abs("p/q_r")).isDir());
        QVERIFY(e.state().expandedFolders.contains(e.abs("p/q_r")));
        QVERIFY(e.state().expandedFolders.contains("p"));
        QCOMPARE(e.state().rootItems.size(), 1);
        // Unlike a note, a folder with a blank name gets no substitute name; nothing is created.
        waitForTask(md.createFolder("  "));
        QCOMPARE(e.state().rootItems.size(), 1);
    }

    void endingTheContainerWaitsForRunningOperations_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("after");
        // The second column is the file that must exist at the end. It is empty for the delete,
        // where no file is left to look for.
        QTest::newRow("move") << "move"
                              << "Work/a.md";
        QTest::newRow("rename") << "rename"
                                << "b.md";
        QTest::newRow("delete") << "delete"
                                << "";
    }
    void endingTheContainerWaitsForRunningOperations() {
        QFETCH(QString, way);
        QFETCH(QString, after);
        // The notes root outlives the container, so the outcome can be read afterwards.
        QTemporaryDir rootDir;
        const QDir root(rootDir.path());
        QVERIFY(root.mkpath("Work"));
        {
            // The inner scope closes the file, which writes out its buffered content, before the
            // environment looks at the folder.
            QFile note(root.filePath("a.md"));
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write("A");
        }
        auto e = std::make_unique<NotesStoreEnv>(rootDir.path());
        auto& md = e->ready(0);
        const NoteFile note{root.filePath("a.md"), QDateTime(), "a.md"};
        bool finished = false;
        // As a plain function of its parameters the coroutine keeps its own copies of the note and
        // strings. The notifier and the flag are not copied: the flag outlives the coroutine, and
        // the notifier is gone after the reset, so the coroutine must have ended by then.
        const auto run = [](MarkdownNotifier& md, NoteFile note, QString target, QString way,
                            bool* finished) -> QCoro::Task<> {
            if (way == "move") {
                FileSystemItem item;
                item.path = note.path;
                item.name = "a.md";
                item.relativePath = note.relativePath;
                auto step = md.moveItem(item, target);
                co_await step;
            } else if (way == "rename") {
                auto step = md.renameFile(note, "b");
                co_await step;
            } else {
                auto step = md.deleteFile(note);
                co_await step;
            }
            *finished = true;
        };
        // The storage thread is held, so the operation waits for the write of its deletion records
        // until the container is being ended.
        QSemaphore hold;
        auto held = QtConcurrent::run(storageThread(), [&hold] { hold.acquire(); });
        const auto unhold = qScopeGuard([&] {
            if (!held.isFinished()) hold.release();
            held.waitForFinished();
        });
        // The coroutine starts running at once and returns here at its first real wait. That it
        // has not finished shows the operation is in progress when the container goes.
        auto task = run(md, note, root.filePath("Work"), way, &finished);
        QVERIFY(!finished);
        QObject timerContext;
        // The timer belongs to this thread and fires only while its events are processed. Ending
        // the container therefore has to keep the event loop turning as it waits, or the storage
        // thread would never be released.
        QTimer::singleShot(20, &timerContext, [&hold] { hold.release(); });
        e.reset();
        // Checked without returning to the event loop, so the operation must have completed inside
        // the reset. From here on the md reference must not be used.
        QVERIFY(finished);
        // Nothing of the operation resumes afterwards (an AddressSanitizer build watches this).
        QTest::qWait(50);
        // In all three ways the note has left its old place, and for move and rename it is found
        // at the new one, so the operation was completed and not cut off.
        QVERIFY(!root.exists("a.md"));
        if (!after.isEmpty()) QVERIFY(root.exists(after));
    }
};

// Supplies main() with an application object, which the timers and event loops above need. The moc
// output is included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMarkdownOperations)
#include "tst_markdown_operations.moc"
