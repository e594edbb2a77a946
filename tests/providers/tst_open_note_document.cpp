// The open note against its file: outside changes, conflicts, deletions, failed saves and the
// leave question, the thread that writes, and what a keystroke wakes.

#include "platform/async.h"
#include "providers/storage_alerts_provider.h"
#include "support/file_size_limit.h"
#include "support/notes_store_env.h"

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <mutex>
#include <unistd.h>

using namespace kv;
using test::NotesStoreEnv;
using test::waitUntil;

namespace {

/// Writes `bytes` over the file as another program would (not through the app).
void writeOutside(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

/// Makes a folder refuse new files, also for root (whom permissions do not stop); false where the
/// system offers no way.
bool makeUnwritable(const QString& dir) {
    if (geteuid() != 0) return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dir}) == 0;
}
void makeWritable(const QString& dir) {
    if (geteuid() != 0)
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dir});
}

/// The notes next to `rel` whose names mark them as conflict copies of it.
QStringList conflictCopies(const NotesStoreEnv& e, const QString& title) {
    const QRegularExpression pattern(QStringLiteral("^%1 \\((冲突副本|conflicted copy) \\d{4}-\\d{2}-\\d{2} "
                                                    "\\d{2}\\.\\d{2}\\)( \\(\\d+\\))?\\.md$")
                                         .arg(QRegularExpression::escape(title)));
    QStringList out;
    for (const QString& name : QDir(e.root()).entryList({QStringLiteral("*.md")}, QDir::Files))
        if (pattern.match(name).hasMatch()) out << name;
    return out;
}

std::mutex g_threadsMutex;
QList<QThread*> g_writeThreads;
void recordWriteThread(const QString&) {
    std::lock_guard lock(g_threadsMutex);
    g_writeThreads << QThread::currentThread();
}

} // namespace

class TestOpenNoteDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void outsideChangeWithoutEditsIsShownAndNewFilesAppear() {
        NotesStoreEnv e;
        e.put("a.md", "mine");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        QSignalSpy reloads(&md.document(), &OpenNoteDocument::textChanged);
        const quint64 generation = md.document().loadGeneration();

        QTest::qWait(20); // a modification time the reading did not see
        writeOutside(e.abs("a.md"), "changed by another editor");
        QVERIFY(waitUntil([&] { return md.activeContent() == "changed by another editor"; }, 1000));
        QVERIFY(md.document().loadGeneration() > generation); // the editors reload it
        QVERIFY(!md.document().isDirty());
        QCOMPARE(e.get("a.md"), QByteArray("changed by another editor"));

        // Typing afterwards builds on the outside text and overwrites nothing else.
        md.document().edit("changed by another editor, then typed");
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(e.get("a.md"), QByteArray("changed by another editor, then typed"));
        QVERIFY(conflictCopies(e, "a").isEmpty());

        // A note added from outside shows up without Refresh.
        e.put("sub/new.md", "n");
        QVERIFY(waitUntil(
            [&] {
                for (const NoteFile& f : e.state().files)
                    if (f.relativePath == "sub/new.md") return true;
                return false;
            },
            2000));
    }

    void bothChangedKeepsBothTexts_data() {
        QTest::addColumn<bool>("saveBeforeOutside"); // an earlier save of the same session landed
        QTest::newRow("first edit") << false;
        QTest::newRow("after a save") << true;
    }
    void bothChangedKeepsBothTexts() {
        QFETCH(bool, saveBeforeOutside);
        NotesStoreEnv e;
        e.put("a.md", "base");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        if (saveBeforeOutside) {
            md.document().edit("base, saved");
            QVERIFY(waitForTask(md.document().flush()));
        }
        QSignalSpy copies(&md.document(), &OpenNoteDocument::conflictCopyWritten);
        md.document().edit("typed in the app");
        QTest::qWait(20);
        writeOutside(e.abs("a.md"), "written outside");

        QVERIFY(waitUntil([&] { return copies.size() == 1; }, 3000));
        QCOMPARE(e.get("a.md"), QByteArray("written outside"));
        const QStringList copyNames = conflictCopies(e, "a");
        QCOMPARE(copyNames.size(), 1);
        QCOMPARE(e.get(copyNames.first()), QByteArray("typed in the app"));
        QCOMPARE(QFileInfo(copies.first().at(1).toString()).fileName(), copyNames.first());
        // The document shows the note's file again, with nothing left unsaved; the copy is a note.
        QVERIFY(waitUntil([&] { return md.activeContent() == "written outside"; }));
        QVERIFY(!md.document().isDirty());
        QVERIFY(waitUntil([&] {
            for (const NoteFile& f : e.state().files)
                if (f.relativePath == copyNames.first()) return true;
            return false;
        }));
    }

    void noteDeletedOutsideKeepsItsTextUntilSavedAgain() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.document().edit("A, typed");
        QVERIFY(waitForTask(md.document().flush()));
        QSignalSpy deleted(&md.document(), &OpenNoteDocument::deletedOutside);
        QFile::remove(e.abs("a.md"));
        QVERIFY(waitUntil([&] { return deleted.size() == 1; }, 2000));
        QCOMPARE(md.activeContent(), QString("A, typed"));
        QVERIFY(md.document().needsLeaveQuestion());

        // Typing on writes nothing back by itself …
        md.document().edit("A, typed, more");
        // The save delay passes and what it started has finished.
        QVERIFY(waitUntil([&] { return !md.document().hasPendingSave(); }));
        waitForTask(md.document().flush());
        QVERIFY(!e.exists("a.md"));
        // … until the person asks for it.
        QVERIFY(waitForTask(md.document().saveAgain()));
        QCOMPARE(e.get("a.md"), QByteArray("A, typed, more"));
        QVERIFY(!md.document().isDirty());
        QVERIFY(!md.document().needsLeaveQuestion());
    }

    void failedSaveKeepsTheTextAndLeavingAsks_data() {
        QTest::addColumn<int>("answer"); // MarkdownNotifier::LeaveChoice
        QTest::addColumn<bool>("fixedBeforeAnswer");
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QByteArray>("fileAfter");
        using C = MarkdownNotifier::LeaveChoice;
        QTest::newRow("cancel stays") << int(C::cancel) << false << false << QByteArray("A");
        QTest::newRow("save again still failing stays")
            << int(C::saveAgain) << false << false << QByteArray("A");
        QTest::newRow("save again once writable leaves")
            << int(C::saveAgain) << true << true << QByteArray("typed");
        QTest::newRow("discard leaves the file as it was")
            << int(C::discard) << false << true << QByteArray("A");
    }
    void failedSaveKeepsTheTextAndLeavingAsks() {
        QFETCH(int, answer);
        QFETCH(bool, fixedBeforeAnswer);
        QFETCH(bool, switched);
        QFETCH(QByteArray, fileAfter);
        NotesStoreEnv e;
        e.put("locked/a.md", "A");
        e.put("b.md", "B");
        auto& md = e.ready();
        QList<StorageAlert> alerts;
        QObject::connect(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert,
                         [&alerts](const StorageAlert& a) { alerts << a; });
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        const QString locked = e.abs("locked");
        if (!makeUnwritable(locked)) QSKIP("this system cannot make a folder unwritable");
        struct Restore {
            QString dir;
            ~Restore() { makeWritable(dir); }
        } restore{locked};

        md.document().edit("typed");
        QVERIFY(!waitForTask(md.document().flush()));
        QVERIFY(md.document().saveFailed());
        QCOMPARE(md.activeContent(), QString("typed"));
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().fileName, QString("a.md"));
        QVERIFY2(!alerts.first().detail.contains(e.root()), qPrintable(alerts.first().detail));
        // Failing again (the next edit retries) says nothing new.
        md.document().edit("typed");
        QVERIFY(!waitForTask(md.document().flush()));
        QCOMPARE(alerts.size(), 1);

        QStringList asked;
        md.setLeaveQuestion([&](QString fileName) -> QCoro::Task<MarkdownNotifier::LeaveChoice> {
            asked << fileName;
            if (fixedBeforeAnswer) makeWritable(locked);
            co_return MarkdownNotifier::LeaveChoice(answer);
        });
        waitForTask(md.setActiveFile(e.note("b.md")));
        QCOMPARE(asked, QStringList({"a.md"}));
        QCOMPARE(e.state().activeFile->relativePath, switched ? QString("b.md") : QString("locked/a.md"));
        QCOMPARE(md.activeContent(), switched ? QString("B") : QString("typed"));
        QCOMPARE(e.get("locked/a.md"), fileAfter);

        // Closing the pane asks the same way.
        if (!switched) {
            md.clearActiveFile();
            QVERIFY(waitUntil([&] { return asked.size() == 2; }));
            QVERIFY(e.state().activeFile.has_value());
        }
    }

    void openingTheOpenNoteAgainKeepsItsUnsavedText_data() {
        QTest::addColumn<bool>("askedFirst");    // the person tried another note and chose to stay
        QTest::addColumn<QByteArray>("outside"); // what another program wrote meanwhile ("" nothing)
        QTest::addColumn<QByteArray>("fileAfter");
        QTest::newRow("stayed, then clicked it again") << true << QByteArray() << QByteArray("line\ntyped\n");
        QTest::newRow("clicked it again") << false << QByteArray() << QByteArray("line\ntyped\n");
        QTest::newRow("changed outside meanwhile")
            << true << QByteArray("outside line\n") << QByteArray("outside line\ntyped\n");
    }
    void openingTheOpenNoteAgainKeepsItsUnsavedText() {
        // A note whose save fails: the person clicks it again in the navigator. The editor keeps
        // what was typed, and the first save that can write puts the typing in the file.
        QFETCH(bool, askedFirst);
        QFETCH(QByteArray, outside);
        QFETCH(QByteArray, fileAfter);
        NotesStoreEnv e;
        e.put("locked/a.md", "line\n");
        e.put("b.md", "B");
        auto& md = e.ready(0.2);
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        const QString locked = e.abs("locked");
        if (!makeUnwritable(locked)) QSKIP("this system cannot make a folder unwritable");
        struct Restore {
            QString dir;
            ~Restore() { makeWritable(dir); }
        } restore{locked};
        md.document().edit("line\ntyped\n");
        QVERIFY(!waitForTask(md.document().flush()));
        QVERIFY(md.document().saveFailed());

        int asked = 0;
        md.setLeaveQuestion([&](QString) -> QCoro::Task<MarkdownNotifier::LeaveChoice> {
            ++asked;
            co_return MarkdownNotifier::LeaveChoice::cancel;
        });
        if (askedFirst) {
            waitForTask(md.setActiveFile(e.note("b.md")));
            QCOMPARE(asked, 1);
        }
        if (!outside.isEmpty()) {
            // The folder refuses new files, not a write into the note's own file.
            writeOutside(e.abs("locked/a.md"), outside);
        }
        const quint64 serial = md.document().noteSerial();
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        QCOMPARE(e.state().activeFile->relativePath, QString("locked/a.md"));
        QCOMPARE(md.document().noteSerial(), serial);
        QVERIFY(md.document().isDirty());
        QVERIFY(md.activeContent().contains("typed"));

        makeWritable(locked);
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(e.get("locked/a.md"), fileAfter);
        QCOMPARE(md.activeContent(), QString::fromUtf8(fileAfter));
        QVERIFY(!md.document().isDirty());
    }

    void aNoteUnderTheLongestNameTheRenameTakesIsSaved_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("240 letters") << QString(240, u'n');
        QTest::newRow("77 characters") << QString(77, QChar(0x7B14));
    }
    void aNoteUnderTheLongestNameTheRenameTakesIsSaved() {
        QFETCH(QString, title);
        NotesStoreEnv e;
        e.put("a.md", "A");
        auto& md = e.ready(0.2);
        QList<StorageAlert> alerts;
        QObject::connect(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert,
                         [&alerts](const StorageAlert& a) { alerts << a; });
        waitForTask(md.setActiveFile(e.note("a.md")));
        QVERIFY(waitForTask(md.renameFile(e.note("a.md"), title)));
        const QString rel = title + QStringLiteral(".md");
        QCOMPARE(e.get(rel), QByteArray("A"));
        md.document().edit("A typed");
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(e.get(rel), QByteArray("A typed"));
        QVERIFY(!md.document().saveFailed());
        QVERIFY(alerts.isEmpty());
        QCOMPARE(QDir(e.root()).entryList(QDir::Files), QStringList{rel});
    }

    void writeThatFailsMidwayLeavesTheNoteAsItWas_data() {
        QTest::addColumn<int>("room"); // bytes a file may still take
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("part of the text fits") << 7;
    }
    void writeThatFailsMidwayLeavesTheNoteAsItWas() {
        // A disk that fills up during the save: the note keeps its old bytes, no half-written
        // file stays beside it, the person hears of it once, and the text is saved as soon as
        // there is room again (a later change, or the flush of the quit).
        QFETCH(int, room);
        NotesStoreEnv e;
        const QByteArray old = "# Old\n\nThe text as it was on disk.\n";
        e.put("a.md", old);
        auto& md = e.ready();
        QList<StorageAlert> alerts;
        QObject::connect(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert,
                         [&alerts](const StorageAlert& a) { alerts << a; });
        waitForTask(md.setActiveFile(e.note("a.md")));
        const QString typed = QStringLiteral("# Old\n\nThe text as it was on disk, and more typed.\n");
        {
            test::FileSizeLimit full(room);
            md.document().edit(typed);
            QVERIFY(!waitForTask(md.document().flush()));
            md.document().edit(typed + "!");
            QVERIFY(!waitForTask(md.document().flush()));
        }
        QCOMPARE(e.get("a.md"), old);
        QCOMPARE(QDir(e.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.md"});
        QVERIFY(md.document().saveFailed());
        QCOMPARE(md.activeContent(), typed + "!");
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().fileName, QString("a.md"));

        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(e.get("a.md"), (typed + "!").toUtf8());
        QVERIFY(!md.document().saveFailed());
    }

    void textOfAFailedSaveComesBackWhenTheNoteIsOpenedAgain() {
        // Nobody to ask (no pane): the switch goes ahead, the text stays in memory and is
        // written once the folder takes it again.
        NotesStoreEnv e;
        e.put("locked/a.md", "A");
        e.put("b.md", "B");
        auto& md = e.ready(0.2);
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        const QString locked = e.abs("locked");
        if (!makeUnwritable(locked)) QSKIP("this system cannot make a folder unwritable");
        md.document().edit("typed while locked");
        QVERIFY(!waitForTask(md.document().flush()));
        waitForTask(md.setActiveFile(e.note("b.md")));
        QCOMPARE(md.activeContent(), QString("B"));
        makeWritable(locked);
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        QCOMPARE(md.activeContent(), QString("typed while locked"));
        QVERIFY(waitUntil([&] { return e.get("locked/a.md") == "typed while locked"; }));
        QVERIFY(waitUntil([&] { return !md.document().isDirty(); }));
    }

    void failedSaveIsRetriedOnActivation() {
        NotesStoreEnv e;
        e.put("locked/a.md", "A");
        auto& md = e.ready(0.2);
        waitForTask(md.setActiveFile(e.note("locked/a.md")));
        const QString locked = e.abs("locked");
        if (!makeUnwritable(locked)) QSKIP("this system cannot make a folder unwritable");
        md.document().edit("typed");
        QVERIFY(!waitForTask(md.document().flush()));
        makeWritable(locked);
        md.onWindowActivated();
        QVERIFY(waitUntil([&] { return e.get("locked/a.md") == "typed"; }));
        QVERIFY(waitUntil([&] { return !md.document().saveFailed(); }));
    }

    void binListsOnlyDeletedNotesAndRestoresTheirLastText() {
        NotesStoreEnv e;
        e.put("keep.md", "K");
        e.put("gone.md", "first");
        e.put("x.md", "X");
        e.put("f/y.md", "Y");
        auto& md = e.ready();
        // The last text of the deleted note was typed and not yet saved.
        waitForTask(md.setActiveFile(e.note("gone.md")));
        md.document().edit("last words");
        QVERIFY(waitForTask(md.deleteFile(e.note("gone.md"))));
        QVERIFY(waitForTask(md.renameFile(e.note("x.md"), "x2")));
        QVERIFY(waitForTask(md.renameFile(e.note("x2.md"), "gone too")));
        QVERIFY(waitForTask(md.moveItem(e.item("f/y.md", FileSystemItemType::file), QString())));

        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin.first().id, QString("gone"));
        QCOMPARE(bin.first().content, QString("last words"));
        QCOMPARE(e.state().deletedNotesCount, 1);
        // Sync still learns the old ids of the renamed and moved notes.
        const QStringList ids = e.recordIds();
        QVERIFY(ids.contains("x") && ids.contains("x2") && ids.contains("f/y"));

        QVERIFY(waitForTask(md.restoreNote(bin.first())));
        QCOMPARE(e.get("gone.md"), QByteArray("last words"));
        QCOMPARE(md.getDeletedNotes().size(), 0);
    }

    void noNoteFileIsWrittenOnTheScreenThread() {
        {
            std::lock_guard lock(g_threadsMutex);
            g_writeThreads.clear();
        }
        OpenNoteDocument::setWriteObserver(&recordWriteThread);
        {
            NotesStoreEnv e;
            e.put("a.md", "A");
            auto& md = e.ready(0.1);
            waitForTask(md.setActiveFile(e.note("a.md")));
            for (const char* text : {"1", "12", "123"})
                md.document().edit(text);
            QVERIFY(waitUntil([&] { return e.get("a.md") == "123"; }));
            md.updateContent("from a tool");
            QVERIFY(waitForTask(md.document().flush()));
            // Both changed: the copy is written on the storage thread too.
            md.document().edit("mine");
            QTest::qWait(20);
            writeOutside(e.abs("a.md"), "theirs");
            QVERIFY(waitUntil([&] { return conflictCopies(e, "a").size() == 1; }));
            md.clearActiveFile();
            QVERIFY(waitForTask(md.document().flush()));
        }
        OpenNoteDocument::setWriteObserver(nullptr);
        std::lock_guard lock(g_threadsMutex);
        QVERIFY(g_writeThreads.size() >= 3);
        for (QThread* t : g_writeThreads)
            QVERIFY(t != QCoreApplication::instance()->thread());
    }

    void keystrokesWakeOnlyTheDocumentAndASaveMovesOneEntry() {
        NotesStoreEnv e;
        e.put("old.md", "O", 100);
        e.put("f/a.md", "A", 50);
        e.put("new.md", "N", 10);
        auto& md = e.ready(0.2);
        waitForTask(md.setActiveFile(e.note("f/a.md")));
        QCOMPARE(e.state().files.first().relativePath, QString("new.md"));
        const QList<FileSystemItem> treeBefore = e.state().rootItems;
        QSignalSpy tree(&md, &Listenable::changed);
        QSignalSpy text(&md.document(), &OpenNoteDocument::textChanged);
        // Sees the save's change of the folder when the store's own watcher does.
        QFileSystemWatcher probe({e.abs("f")});
        QSignalSpy folderChanged(&probe, &QFileSystemWatcher::directoryChanged);
        QString typed = "A";
        for (int i = 0; i < 20; ++i) {
            typed += QChar(u'a' + i);
            md.document().edit(typed);
        }
        QCOMPARE(text.size(), 20);
        QCOMPARE(tree.size(), 0);

        QVERIFY(waitUntil([&] { return e.get("f/a.md") == typed.toUtf8(); }));
        QVERIFY(waitUntil([&] { return tree.size() == 1; }));
        // The store has heard of the folder's change and decided about a rescan.
        QVERIFY(waitUntil([&] { return !folderChanged.isEmpty(); }));
        QCoreApplication::processEvents();
        QTimer* rescan = md.findChild<QTimer*>("notes_folder_timer");
        QVERIFY(rescan);
        QVERIFY(waitUntil([&] { return !rescan->isActive(); }));
        QCoreApplication::processEvents();
        QCOMPARE(tree.size(), 1); // one in-place update, no rescan behind it
        QCOMPARE(e.state().files.first().relativePath, QString("f/a.md"));
        QCOMPARE(e.state().files.first().modified, QFileInfo(e.abs("f/a.md")).lastModified());
        QCOMPARE(e.state().rootItems.size(), treeBefore.size());
        QCOMPARE(e.state().rootItems.first().children.first().modified,
                 QFileInfo(e.abs("f/a.md")).lastModified());
    }

    void pulledTextOfTheOpenNoteReachesTheDocument() {
        NotesStoreEnv e;
        e.put("a.md", "local", 100);
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("a.md")));
        MarkdownNote remote;
        remote.id = "a";
        remote.title = "a";
        remote.content = "from the server";
        remote.updatedAt = QDateTime::currentDateTime();
        waitForTask(md.importSyncNotes({remote}));
        QVERIFY(waitUntil([&] { return md.activeContent() == "from the server"; }, 1000));
        QVERIFY(!md.document().isDirty());
    }
};

QTEST_MAIN(TestOpenNoteDocument)
#include "tst_open_note_document.moc"
