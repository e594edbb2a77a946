/*
 * Runs the notes store against a real folder on disk and compares the files, the store's state and
 * its deletion records. A test builds a NotesStoreEnv, puts files into its folder, starts the
 * store with ready() and then drives the notifier, using waitForTask to wait for its coroutines.
 * Typed text goes into the document, from there through a delayed save to the file, and then to a
 * sync request, so tests about timing shorten the delays with a scale factor. Record files, the
 * fixed clock and signal spies have to be in place before ready(), because the store loads its
 * records there.
 */
#include "models/json_fields.h"
#include "platform/clock.h"
#include "platform/error_hooks.h"
#include "platform/worker.h"
#include "providers/storage_alerts_provider.h"
#include "support/notes_store_env.h"
#include "utils/pellum_block_codec.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;
using test::NotesStoreEnv;

namespace {

// Gives the items of one level only, in the order the store holds them. Children are not entered,
// so a test looks at each level by itself.
QStringList names(const QList<FileSystemItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.name;
    return out;
}

// Keeps the store's own order, so a comparison with the result also checks how the files are
// sorted.
QStringList relPaths(const QList<NoteFile>& files) {
    QStringList out;
    for (const auto& f : files)
        out << f.relativePath;
    return out;
}

// For tests that ask which notes exist but not in what order: the store lists newer files first,
// and files written moments apart make that order hard to predict. The expected list must itself
// be sorted, as in "a.md" before "sub/b.md".
QStringList sortedPaths(const QList<NoteFile>& files) {
    QStringList out = relPaths(files);
    out.sort();
    return out;
}

// The value ends in 123 ms, so a time cut to whole seconds on its way into a record would not
// match the exact JSON expected below.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1717200000123LL);

// Builds the JSON by text replacement: the first arg() fills both places of %1, so id and title
// are equal, and the second fills %2. Nothing is escaped, so an id must hold no quotes or
// backslashes. The record has text but no "removal" field, and the store counts such a record as a
// deletion in the bin.
QByteArray recordJson(const QString& id, qint64 ms) {
    return QStringLiteral(R"({"id":"%1","title":"%1","content":"c","updatedAt":%2,"isDeleted":true})")
        .arg(id)
        .arg(ms)
        .toUtf8();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name runs once for each row and reads it with QFETCH. Tests that
// need a store build their own, so no state passes from one row to the next through it.
class TestMarkdownProvider : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before the first test, so the config and app data locations
    // already point to test folders when a store is built.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A byte-order mark belongs to the file: the note's text never holds it (its first line reads
    // as it would without it), and a save of the note keeps it in the file.
    void aByteOrderMarkStaysInTheFileAndOutOfTheText() {
        NotesStoreEnv e;
        const QByteArray mark("\xEF\xBB\xBF");
        e.put("bom.md", mark + "# BOM title\n\nbody");
        auto& md = e.ready(0.01);
        waitForTask(md.setActiveFile(e.note("bom.md")));
        QCOMPARE(md.document().text(), "# BOM title\n\nbody");
        QCOMPARE(PellumBlockCodec::parseMarkdown(md.document().text()).first().type(), PellumBlockType::h1);
        // Here the note is asked for by its id, without the extension; this second way of reading
        // must leave the mark out as well.
        QCOMPARE(waitForTask(md.readNoteContent("bom")), std::optional<QString>("# BOM title\n\nbody"));
        // The edit changes only the document. flushPendingSave writes it now instead of when the
        // save delay ends, and since the text has no mark, the save itself has to put it back in
        // front.
        md.document().edit("# BOM title\n\nbody typed");
        waitForTask(md.flushPendingSave());
        QCOMPARE(e.get("bom.md"), mark + "# BOM title\n\nbody typed");
        // So does a write of another writer.
        QVERIFY(waitForTask(md.writeOrAppendNote({.fileName = "bom", .content = "more", .mode = "append"})));
        // Appending sets a blank line between the old text and the added text.
        QCOMPARE(e.get("bom.md"), mark + "# BOM title\n\nbody typed\n\nmore");
        // The note is open, so the append has to reach the document too. If the document still
        // held the old text or counted as changed, a later save could write over the added line.
        QCOMPARE(md.document().text(), "# BOM title\n\nbody typed\n\nmore");
        QVERIFY(!md.document().isDirty());
    }

    void rootIsTheWorkspaceFolderOrKalmoNotes_data() {
        QTest::addColumn<int>("setting"); // 0 unset, 1 existing folder, 2 missing folder
        QTest::newRow("unset") << 0;
        QTest::newRow("existing") << 1;
        QTest::newRow("missing") << 2;
    }
    void rootIsTheWorkspaceFolderOrKalmoNotes() {
        QFETCH(int, setting);
        QTemporaryDir other;
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString kalmo = QDir::cleanPath(docs + "/KalmoNotes");
        QDir(kalmo).removeRecursively();
        std::optional<QString> ws;
        if (setting == 1) ws = other.path();
        // This folder is not created, so the row stands for a workspace folder that is gone, and
        // the store is expected to use KalmoNotes instead.
        if (setting == 2) ws = other.path() + "/gone";
        NotesStoreEnv e(ws, true);
        e.ready();
        const QString expected = setting == 1 ? QDir::cleanPath(other.path()) : kalmo;
        QCOMPARE(e.state().vaultPath, std::optional<QString>(expected));
        // In the rows "unset" and "missing" this holds only if the store made the folder itself.
        QVERIFY(QFileInfo(expected).isDir());
        QVERIFY(!e.state().isLoading);
        QDir(kalmo).removeRecursively();
    }

    void rootThatCannotBeMadeIsReported() {
        // A plain file where the notes folder belongs: the store starts without a root, and the
        // reason reaches the application's handler instead of an empty collection with no word.
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString kalmo = QDir::cleanPath(docs + "/KalmoNotes");
        QDir(kalmo).removeRecursively();
        // The parent folder has to exist, or the blocking file could not be opened for writing.
        QDir().mkpath(docs);
        {
            QFile blocker(kalmo);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.write("not a folder");
        }
        QStringList reported;
        ErrorHooks::setUncaughtObserver(
            [&reported](std::exception_ptr e) { reported << ErrorHooks::describe(e); });
        {
            // The inner scope ends the store while the observer is still set, so an error raised
            // during teardown would be counted too.
            NotesStoreEnv e(std::nullopt, true);
            e.ready();
            QVERIFY(!e.state().isLoading);
            QVERIFY(e.state().files.isEmpty());
        }
        // The observer holds a reference to the local list, so it is taken off before that list
        // goes out of scope.
        ErrorHooks::setUncaughtObserver({});
        QFile::remove(kalmo);
        // One failure is reported exactly once, and its text names the path that could not become
        // a folder.
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().contains(kalmo), qPrintable(reported.first()));
    }

    void scanSkipsHiddenBuildAndForeignFilesAndOrdersTheTree() {
        NotesStoreEnv e;
        // Three places the scan stays out of: a folder starting with a dot, a build folder, and
        // node_modules deeper down. The folder sub is still listed, but without children.
        e.put(".hidden/x.md", "x");
        e.put("build/y.md", "y");
        e.put("sub/node_modules/z.md", "z");
        QDir().mkpath(e.abs("Zeta"));
        // The scan takes only the lower-case extension, so a.MD is in neither list below.
        e.put("a.MD", "no note");
        // The last argument is an age, where a larger number means an older file. With 10, 20 and
        // 30 the flat list, newest first, reads alpha, beta, Gamma.
        e.put("alpha.md", "a", 10);
        e.put("beta.md", "b", 20);
        e.put("Gamma.md", "g", 30);
        e.ready();
        QCOMPARE(relPaths(e.state().files), QStringList({"alpha.md", "beta.md", "Gamma.md"}));
        // The tree puts folders before files and compares names without regard to case: sub comes
        // before Zeta, although by character code "Z" sorts before "s".
        QCOMPARE(names(e.state().rootItems), QStringList({"sub", "Zeta", "alpha.md", "beta.md", "Gamma.md"}));
        QVERIFY(e.state().rootItems[0].children.isEmpty());
        QCOMPARE(e.state().rootItems[0].type, FileSystemItemType::folder);
        QCOMPARE(e.state().rootItems[2].path, e.abs("alpha.md"));

        // A newer note deeper down comes first; the tree keeps its order.
        e.put("sub/deep.md", "d");
        // The explicit reload makes the result independent of when the store would notice the new
        // file by itself.
        waitForTask(e.md().loadFiles());
        QCOMPARE(e.state().files.first().relativePath, QString("sub/deep.md"));
        QCOMPARE(names(e.state().rootItems[0].children), QStringList({"deep.md"}));
    }

    void scanEntersALinkedFolderOnce() {
        NotesStoreEnv e;
        e.put("sub/n.md", "n");
        // The link points from inside sub back to the root. A scan that entered it each time would
        // find sub/loop/sub/n.md, then sub/loop/sub/loop/sub/n.md, and so on without end.
        QVERIFY(QFile::link(e.root(), e.abs("sub/loop")));
        e.ready();
        QCOMPARE(relPaths(e.state().files), QStringList({"sub/n.md"}));
    }

    void scanFollowsLinksAndSkipsBrokenOnes() {
        NotesStoreEnv e;
        QTemporaryDir elsewhere;
        QFile outside(QDir(elsewhere.path()).filePath("far.md"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("far");
        outside.close();
        QVERIFY(QFile::link(outside.fileName(), e.abs("linked.md")));
        QVERIFY(QFile::link(elsewhere.path(), e.abs("shelf")));
        // The target missing.md is never made, so the link leads nowhere and must not appear in
        // the tree.
        QVERIFY(QFile::link(e.abs("missing.md"), e.abs("broken.md")));
        e.ready();
        QCOMPARE(names(e.state().rootItems), QStringList({"shelf", "linked.md"}));
        QCOMPARE(e.state().rootItems[0].type, FileSystemItemType::folder);
        QCOMPARE(names(e.state().rootItems[0].children), QStringList({"far.md"}));
        // The link's time is its target's.
        QCOMPARE(e.state().rootItems[1].modified, QFileInfo(outside.fileName()).lastModified());
    }

    void noteAddedWhileTheStoreStartsIsListed() {
        NotesStoreEnv e;
        e.put("first.md", "1");
        e.env->read(timeScaleProvider).setFactor(0.0);
        auto& md = e.md();
        // The store's first read of the folder ends before the note is written.
        QSemaphore readDone;
        // Reading e.md() has started the store, so this job queues behind its first scan, and once
        // it runs that scan is over. This relies on the storage thread taking one job at a time,
        // in order.
        storageThread()->start([&readDone] { readDone.release(); });
        readDone.acquire();
        e.put("second.md", "2");
        waitForTask(md.ensureInitialized());
        // The first scan cannot have seen second.md, so a single check could come too early. The
        // retry gives the store time to pick up the change.
        QTRY_COMPARE(relPaths(e.state().files).size(), 2);
        QVERIFY(relPaths(e.state().files).contains("second.md"));
    }

    // The tree follows its folder when the folder goes and comes back, or is replaced while the
    // store runs: what is there shows within a few seconds, and later changes inside it too.
    void followsItsFolderWhenItGoesOrIsReplaced_data() {
        QTest::addColumn<bool>("movedAway");
        QTest::addColumn<bool>("sameNames");
        QTest::newRow("removed, made again") << false << false;
        QTest::newRow("removed, made again with the same names") << false << true;
        QTest::newRow("moved away, replaced") << true << false;
        QTest::newRow("moved away, replaced with the same names") << true << true;
    }
    void followsItsFolderWhenItGoesOrIsReplaced() {
        QFETCH(bool, movedAway);
        QFETCH(bool, sameNames);
        NotesStoreEnv e;
        e.put("a.md", "1");
        e.put("sub/b.md", "2");
        e.ready(0.2);
        QCOMPARE(sortedPaths(e.state().files), QStringList({"a.md", "sub/b.md"}));

        // The suffix places the moved folder beside the root and not inside it, so its notes
        // cannot show up in the tree.
        const QString away = e.root() + QStringLiteral(".away");
        if (movedAway)
            QVERIFY(QDir().rename(e.root(), away));
        else
            QVERIFY(QDir(e.root()).removeRecursively());
        // The tree is emptied: the folder is gone.
        QTRY_VERIFY(e.state().files.isEmpty());
        // The root is made again only after the list was seen empty. Otherwise the rows with the
        // same names could pass on the old list, without the store having noticed anything.
        QVERIFY(QDir().mkpath(e.root()));
        // Both lists are written in sorted order, because they are compared with sortedPaths.
        const QStringList back =
            sameNames ? QStringList{"a.md", "sub/b.md"} : QStringList{"c.md", "sub/d.md"};
        for (const QString& rel : back)
            e.put(rel, "3");
        QTRY_COMPARE_WITH_TIMEOUT(sortedPaths(e.state().files), back, 5000);
        // Notes added afterwards, in the root and in the folder that came back, are seen too.
        e.put("sub/e.md", "4");
        e.put("f.md", "5");
        QStringList all = QStringList(back) << "f.md"
                                            << "sub/e.md";
        all.sort();
        QTRY_COMPARE_WITH_TIMEOUT(sortedPaths(e.state().files), all, 5000);
        // The moved folder lies outside the root, so the test removes it by hand.
        if (movedAway) QDir(away).removeRecursively();
    }

    void noteIds_data() {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("id");
        // Both ".md" parts go, the inner one too: the id is x/a-b and not x/a.md-b.
        QTest::newRow("inner md") << "x/a.md-b.md"
                                  << "x/a-b";
        QTest::newRow("diary") << "日记/2024-05-01.md"
                               << "日记/2024-05-01";
        // In C++ source this path reads a\b\c.md; ids use forward slashes whichever separator the
        // path came with.
        QTest::newRow("backslashes") << "a\\b\\c.md"
                                     << "a/b/c";
    }
    void noteIds() {
        QFETCH(QString, rel);
        QFETCH(QString, id);
        QCOMPARE(MarkdownNotifier::noteIdFor(rel), id);
    }

    void readNoteContentFallsBackToTheNewestNoteOfThatName() {
        NotesStoreEnv e;
        // The ages make b/Plan.md (10) newer than a/Plan.md (100), which decides the lookup by
        // bare name.
        e.put("a/Plan.md", "old", 100);
        e.put("b/Plan.md", "new", 10);
        e.put("c/Other.md", "other");
        auto& md = e.ready();
        QCOMPARE(waitForTask(md.readNoteContent("Plan")), std::optional<QString>("new"));
        QCOMPARE(waitForTask(md.readNoteContent("c/Other")), std::optional<QString>("other"));
        QCOMPARE(waitForTask(md.readNoteContent(e.abs("a/Plan.md"))), std::optional<QString>("old"));
        // A Plan.md in the root is the exact match for the id "Plan", so it is taken before the
        // notes of that name in folders, and no reload is needed first.
        e.put("Plan.md", "root");
        QCOMPARE(waitForTask(md.readNoteContent("Plan")), std::optional<QString>("root"));
        QTemporaryDir outside;
        QFile f(outside.filePath("Plan.md"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("outside");
        f.close();
        // The file exists, but it lies outside the root. The answer is empty, and its name does
        // not lead to the root's own Plan.md either.
        QCOMPARE(waitForTask(md.readNoteContent(f.fileName())), std::nullopt);
        QCOMPARE(waitForTask(md.readNoteContent("../x/Plan.md")), std::nullopt);
        QCOMPARE(waitForTask(md.readNoteContent("Nothing")), std::nullopt);
    }

    void switchingOrClosingRunsThePendingSaveFirst() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        e.put("b.md", "B");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.updateContent("hello");
        // The save is still waiting for its delay, so the file holds the old text. This shows that
        // the write below comes from switching notes.
        QCOMPARE(e.get("a.md"), QByteArray("A"));
        waitForTask(md.setActiveFile(e.note("b.md")));
        QCOMPARE(e.get("a.md"), QByteArray("hello"));
        QCOMPARE(e.md().activeContent(), QString("B"));

        // Reopening the same note reads what was just typed.
        md.updateContent("typed");
        // The pending save has to finish before the file is read again. In the other order the
        // editor would go back to "B" and lose the typed text.
        waitForTask(md.setActiveFile(e.note("b.md")));
        QCOMPARE(e.md().activeContent(), QString("typed"));

        md.updateContent("bye");
        md.clearActiveFile();
        // clearActiveFile is not awaited: the save goes on in the background, so the file is
        // polled.
        QVERIFY(test::waitUntil([&] { return e.get("b.md") == "bye"; }));
        QVERIFY(!e.state().activeFile);
        QCOMPARE(e.md().activeContent(), QString());

        // Without an open note only the text changes.
        e.c().read(timeScaleProvider).setFactor(0.05);
        md.updateContent("loose");
        QTest::qWait(50);
        QCOMPARE(e.md().activeContent(), QString("loose"));
        QCOMPARE(e.get("a.md"), QByteArray("hello"));
        QCOMPARE(e.get("b.md"), QByteArray("bye"));
        QCOMPARE(QDir(e.root()).entryList({"*.md"}).size(), 2);
    }

    void openingAVanishedOrUnreadableNoteChangesNothing() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        // The length is given because the bytes end in a zero, which would otherwise be taken for
        // the end of the string. They are not valid UTF-8, so the note cannot be read as text.
        e.put("bad.md", QByteArray("\xff\xfe\x00", 3));
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        // A vanished file is passed over without an exception, while the unreadable one below
        // throws. Both leave the open note as it was.
        waitForTask(md.setActiveFile(NoteFile{e.abs("gone.md"), {}, "gone.md"}));
        QCOMPARE(e.state().activeFile->relativePath, QString("a.md"));
        bool threw = false;
        try {
            waitForTask(md.setActiveFile(e.note("bad.md")));
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(e.state().activeFile->relativePath, QString("a.md"));
        QCOMPARE(e.md().activeContent(), QString("A"));
    }

    void titleFocusRequestsCount() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md"), true));
        waitForTask(md.setActiveFile(e.note("a.md"), true));
        // Asking again for the same note counts as a new request, so the number goes from 1 to 2
        // while the path stays the same.
        QCOMPARE(e.state().titleFocusRequestId, 2);
        QCOMPARE(e.state().pendingTitleFocusPath, std::optional<QString>(e.abs("a.md")));
        // Consuming clears the path only. The count stays at 2, so it cannot be mistaken for a new
        // request.
        md.consumePendingTitleFocus();
        QCOMPARE(e.state().pendingTitleFocusPath, std::nullopt);
        QCOMPARE(e.state().titleFocusRequestId, 2);
    }

    void savesAreDebouncedAndTriggerOneSync_data() {
        QTest::addColumn<bool>("syncing");
        QTest::newRow("idle") << false;
        QTest::newRow("sync running") << true;
    }
    void savesAreDebouncedAndTriggerOneSync() {
        QFETCH(bool, syncing);
        NotesStoreEnv e;
        e.put("a.md", "A");
        auto& md = e.ready(0.02); // save after 10 ms, sync 30 ms later
        e.sync->signIn(true);
        e.sync->setSyncing(syncing);
        e.sync->probe = [&e] { return QString::fromUtf8(e.get("a.md")); };
        waitForTask(md.setActiveFile(e.note("a.md")));
        // Three changes in a row start the delay anew, so only the last text, "123", is expected
        // in the file.
        for (const char* text : {"1", "12", "123"})
            md.updateContent(text);
        QCOMPARE(e.get("a.md"), QByteArray("A"));
        QTRY_COMPARE(e.get("a.md"), QByteArray("123"));
        if (syncing) {
            // The sync request would be due 30 ms after the save, so 50 ms without one shows that
            // none is made while a sync is running.
            QTest::qWait(50);
            QVERIFY(e.sync->kinds.isEmpty());
            return;
        }
        // One request, after the save.
        QTRY_COMPARE(e.sync->kinds, QStringList({"markdown"}));
        QCOMPARE(e.sync->probed, QStringList({"123"}));
    }

    void syncNeedsASignedInUserWithPasscode() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        auto& md = e.ready(0.02);
        e.sync->signIn(false);
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.updateContent("x");
        // The save itself does not depend on the sign-in; only the sync request after it does.
        QTRY_COMPARE(e.get("a.md"), QByteArray("x"));
        QTest::qWait(50); // the sync trigger's time at this scale
        QVERIFY(e.sync->kinds.isEmpty());
    }

    void pendingTextIsWrittenWhenTheStoreGoesAway() {
        QString path;
        {
            NotesStoreEnv e;
            e.put("a.md", "A");
            path = e.abs("a.md");
            auto& md = e.ready();
            waitForTask(md.setActiveFile(e.note("a.md")));
            md.updateContent("last words");
            // Makes sure the text is still unsaved. Had the delay already ended, the check below
            // would say nothing about the shutdown.
            QVERIFY(md.hasPendingSave());
            // Destroying the container destroys the store, so md must not be used after this line.
            // The file is compared at once, which means the last write has to finish within the
            // teardown.
            e.env.container.reset();
            QCOMPARE(e.get("a.md"), QByteArray("last words"));
        }
    }

    void deletionRecordsHaveTheirExactFormInBothFiles() {
        NotesStoreEnv e;
        e.c().read(clockProvider).setFixed(kNow);
        e.put("x/y.md", "T");
        e.put("r.md", "R");
        auto& md = e.ready();
        QVERIFY(waitForTask(md.deleteFile(e.note("x/y.md"))));
        // The comparison is byte for byte, so the order of the keys counts too. A note in the
        // root, like r.md below, has no "folder" key at all.
        const QByteArray expected =
            R"([{"id":"x/y","title":"y","content":"T","updatedAt":1717200000123,"isDeleted":true,"folder":"x",)"
            R"("removal":"delete"}])";
        QCOMPARE(e.plainRecords(), expected);
        QCOMPARE(e.secureRecords().toUtf8(), expected);
        QVERIFY(waitForTask(md.deleteFile(e.note("r.md"))));
        QVERIFY(e.plainRecords().endsWith(
            R"({"id":"r","title":"r","content":"R","updatedAt":1717200000123,"isDeleted":true,"removal":"delete"}])"));
        QCOMPARE(e.state().deletedNotesCount, 2);
        QCOMPARE(md.getDeletedNotes().size(), 2);
    }

    void oldRecordsAgeOutOnTheNextSave() {
        const qint64 now = kNow.toMSecsSinceEpoch();
        NotesStoreEnv e;
        e.c().read(clockProvider).setFixed(kNow);
        // A week is 604800000 ms, so "old" is one second past it and "fresh" is one second old.
        e.put(MarkdownNotifier::kRecordFileName,
              "[" + recordJson("old", now - 604801000) + "," + recordJson("fresh", now - 1000) + "]");
        e.put("n.md", "N");
        auto& md = e.ready();
        QCOMPARE(e.recordIds(), QStringList({"old", "fresh"}));
        QCOMPARE(e.state().deletedNotesCount, 1); // the old one is no bin entry any more
        QVERIFY(waitForTask(md.deleteFile(e.note("n.md"))));
        // Loading kept both records; the save made by this deletion is what drops the old one,
        // from the plain file and the encrypted copy alike.
        QCOMPARE(e.recordIds(), QStringList({"fresh", "n"}));
        QVERIFY(!e.plainRecords().contains("\"old\""));
        QVERIFY(!e.secureRecords().contains("\"old\""));
        QVERIFY(e.secureRecords().contains("\"fresh\""));
    }

    void recordFileChoice_data() {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<bool>("setAside");
        const QByteArray plainA = "[" + recordJson("A", kNow.toMSecsSinceEpoch()) + "]";
        QTest::newRow("plain wins") << plainA << QStringList{"A"} << false;
        // An empty plain file counts as holding no records: the encrypted copy is used, with no
        // alert and nothing set aside.
        QTest::newRow("empty plain") << QByteArray("") << QStringList{"B"} << false;
        QTest::newRow("no json") << QByteArray("not json") << QStringList{"B"} << true;
        // This is valid JSON, but an id that is a number makes the whole file unreadable, just
        // like text that is no JSON.
        QTest::newRow("id not text") << QByteArray(R"([{"id":3}])") << QStringList{"B"} << true;
    }
    void recordFileChoice() {
        QFETCH(QByteArray, plain);
        QFETCH(QStringList, ids);
        QFETCH(bool, setAside);
        NotesStoreEnv e;
        e.c().read(clockProvider).setFixed(kNow);
        e.put(MarkdownNotifier::kRecordFileName, plain);
        e.secure.write(MarkdownNotifier::kSecureRecordName,
                       QString::fromUtf8("[" + recordJson("B", kNow.toMSecsSinceEpoch()) + "]"));
        e.put("n.md", "N");
        // The log capture and the spy have to exist before ready(), since the records are read and
        // the alert is raised while the store starts.
        test::LogCapture log;
        QSignalSpy alerts(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& md = e.ready();
        QCOMPARE(e.recordIds(), ids);
        QCOMPARE(alerts.size(), setAside ? 1 : 0);
        const QStringList aside = QDir(e.root()).entryList(
            {MarkdownNotifier::kRecordFileName + ".unreadable*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        QCOMPARE(log.contains("Error loading native deleted notes: "), setAside);
        if (!setAside) return;
        // The next save writes the records that were read from the encrypted copy.
        QVERIFY(waitForTask(md.deleteFile(e.note("n.md"))));
        QVERIFY(e.plainRecords().contains("\"B\""));
        QVERIFY(e.plainRecords().contains("\"n\""));
    }

    void unreadableEncryptedCopyIsSetAsideBeforeTheNextSave() {
        NotesStoreEnv e;
        // writeRaw stores the text as it is, so reading it as an encrypted entry fails. There is
        // no plain file here, and the store starts without records.
        e.secure.writeRaw(MarkdownNotifier::kSecureRecordName, "garbage that is no cipher text");
        e.put("n.md", "N");
        QSignalSpy alerts(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert);
        auto& md = e.ready();
        QVERIFY(e.recordIds().isEmpty());
        QCOMPARE(e.secure.setAside(MarkdownNotifier::kSecureRecordName).size(), 1);
        QCOMPARE(alerts.size(), 1);
        QVERIFY(waitForTask(md.deleteFile(e.note("n.md"))));
        QVERIFY(e.secureRecords().contains("\"n\""));
    }

    void recordJsonReadsLeniently() {
        const QDateTime before = QDateTime::currentDateTime();
        // Each gap has its own default: a missing id takes the title, missing content is empty, a
        // missing time becomes the current one, and "yes" is not a boolean, so isDeleted stays
        // false.
        const auto n = MarkdownNote::fromMap(Json::parse(R"({"title":"t","isDeleted":"yes","folder":"f"})"));
        QCOMPARE(n.id, QString("t"));
        QCOMPARE(n.content, QString());
        QVERIFY(n.updatedAt >= before && n.updatedAt <= QDateTime::currentDateTime());
        QVERIFY(!n.isDeleted);
        QCOMPARE(n.folder, std::optional<QString>("f"));
        const auto empty = MarkdownNote::fromMap(Json::object());
        QCOMPARE(empty.id, QString());
        QVERIFY(!empty.folder);
        QVERIFY(!empty.removal);
        // An unknown kind of removal is read as none and does not fail the record.
        QVERIFY(!MarkdownNote::fromMap(Json::parse(R"({"removal":"shred"})")).removal);
        // The folder is set but empty, which means the root; toMap leaves the key out, as it does
        // for the unset removal.
        MarkdownNote root{"a", "a", "", kNow, true, QString("")};
        QCOMPARE(
            QString::fromStdString(root.toMap().dump()),
            QString(R"({"id":"a","title":"a","content":"","updatedAt":1717200000123,"isDeleted":true})"));
    }

    void diaryFolderAndFolderToggles() {
        NotesStoreEnv e;
        auto& md = e.ready();
        waitForTask(md.ensureDefaultDiaryFolder());
        QVERIFY(QFileInfo(e.abs("日记")).isDir());
        // Toggling x twice puts it back to collapsed, so only y stays in the set.
        md.toggleFolder("x");
        md.toggleFolder("y");
        md.toggleFolder("x");
        QCOMPARE(e.state().expandedFolders, QSet<QString>({"y"}));
    }
};

QTEST_MAIN(TestMarkdownProvider)
#include "tst_markdown_provider.moc"
