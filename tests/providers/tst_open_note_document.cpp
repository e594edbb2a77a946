// The open note against its file: outside changes, conflicts, deletions, failed saves and the
// leave question, the thread that writes, and what a keystroke wakes.

#include "platform/async.h"
#include "platform/worker.h"
#include "providers/storage_alerts_provider.h"
#include "support/file_size_limit.h"
#include "support/notes_store_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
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

/// Every note of the folder whose name marks it as a copy of a clash, with its text.
QMap<QString, QByteArray> allCopies(const NotesStoreEnv& e, const QString& title) {
    QMap<QString, QByteArray> out;
    for (const QString& name : conflictCopies(e, title))
        out.insert(name, e.get(name));
    return out;
}

/// Holds the saves of one note around its deletion: the first write waits until the test has
/// started a second save, the second waits (a short while at most) until the file is gone, so
/// that a save that found the file before the deletion would write it again after it.
std::atomic<bool> g_secondSaveStarted{false};
std::atomic<int> g_heldWrites{0};
QString g_heldPath;
void holdSavesAroundDeletion(const QString& path) {
    if (path != g_heldPath) return;
    const int write = ++g_heldWrites;
    QElapsedTimer clock;
    clock.start();
    if (write == 1) {
        while (!g_secondSaveStarted && clock.elapsed() < 3000)
            QThread::msleep(2);
    } else if (write == 2) {
        while (QFileInfo::exists(path) && clock.elapsed() < 1000)
            QThread::msleep(2);
    }
}

/// Holds each write of a clash's copy until `g_copyWritesReleased`.
std::atomic<bool> g_copyWritesReleased{true};
std::atomic<int> g_copyWrites{0};
void holdCopyWrites(const QString& path) {
    if (!path.contains(QStringLiteral("conflicted copy")) && !path.contains(QStringLiteral("冲突副本")))
        return;
    ++g_copyWrites;
    QElapsedTimer clock;
    clock.start();
    while (!g_copyWritesReleased && clock.elapsed() < 3000)
        QThread::msleep(2);
}

/// Another program's read-change-write of a note, done where the app's saves run, so that it
/// never falls between a save's look at the file and its write (which no program can prevent
/// and which the check would take for a lost word).
void changeOutside(const QString& path, const std::function<QString(const QString&)>& change) {
    // Awaited, not waited for: a future's wait may run the work on this thread instead.
    waitForTask(runOnWorker(
        [path, change] {
            QFile in(path);
            QString text;
            if (in.open(QIODevice::ReadOnly)) text = QString::fromUtf8(in.readAll());
            in.close();
            QFile out(path);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(change(text).toUtf8());
        },
        storageThread()));
}

std::atomic<int> g_copyWriteDelayMs{0};
/// Slows down the writing of clash copies, so that typing goes on while one is written.
void slowCopyWrites(const QString& path) {
    if (path.contains(QStringLiteral("conflicted copy")) || path.contains(QStringLiteral("冲突副本")))
        QThread::msleep(g_copyWriteDelayMs.load());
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

    void clashCopyOfANoteWithALongNameFitsAFileName_data() {
        QTest::addColumn<QString>("title");
        // 250 bytes with the extension: a copy under the whole title would pass the limit.
        QTest::newRow("zh, 250 bytes") << QString(82, QChar(0x7B14)) + QStringLiteral("a");
        QTest::newRow("characters outside the basic plane")
            << QString(QStringLiteral("a")) + QString::fromUcs4(U"\U0001F600").repeated(61) +
                   QStringLiteral("bc");
    }
    void clashCopyOfANoteWithALongNameFitsAFileName() {
        // The person and another writer change the same line of a note whose name is near the
        // longest a file may have: the copy that keeps the typing is written under a name cut to
        // fit, whole characters only, and nothing fails.
        QFETCH(QString, title);
        const QString rel = title + QStringLiteral(".md");
        QVERIFY(rel.toUtf8().size() >= 250 && rel.toUtf8().size() <= 255);
        NotesStoreEnv e;
        e.put(rel, "base");
        auto& md = e.ready(10);
        QList<StorageAlert> alerts;
        QObject::connect(&e.c().read(storageAlertsProvider), &StorageAlertsNotifier::alert,
                         [&alerts](const StorageAlert& a) { alerts << a; });
        waitForTask(md.setActiveFile(e.note(rel)));
        QSignalSpy copies(&md.document(), &OpenNoteDocument::conflictCopyWritten);
        md.document().edit("typed in the app");
        QTest::qWait(20);
        writeOutside(e.abs(rel), "written outside");
        waitForTask(md.document().checkDisk());
        QVERIFY(waitUntil([&] { return copies.size() == 1; }, 3000));
        QVERIFY(alerts.isEmpty());
        QVERIFY(!md.document().saveFailed());
        const QString copyName = QFileInfo(copies.first().at(1).toString()).fileName();
        QVERIFY2(copyName.toUtf8().size() <= 255, qPrintable(copyName));
        QCOMPARE(e.get(copyName), QByteArray("typed in the app"));
        const QRegularExpression shape(
            QStringLiteral("^(.+) \\((冲突副本|conflicted copy) \\d{4}-\\d{2}-\\d{2} "
                           "\\d{2}\\.\\d{2}\\)\\.md$"));
        const QRegularExpressionMatch m = shape.match(copyName);
        QVERIFY2(m.hasMatch(), qPrintable(copyName));
        const QString base = m.captured(1);
        QVERIFY(title.startsWith(base) && base.size() < title.size());
        QVERIFY(!base.back().isHighSurrogate()); // never half a character
        QCOMPARE(e.get(rel), QByteArray("written outside"));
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

    void keysTypedWhileTheNoteIsDeletedComeBackWithIt_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("en") << QString(" typed while deleting");
        QTest::newRow("zh") << QString("，删除时输入的字");
    }
    void keysTypedWhileTheNoteIsDeletedComeBackWithIt() {
        // The person types while the open note is being deleted: each key is either in the text the
        // bin keeps or was never taken by a note that is no longer open; the restored note holds
        // every key the editor took.
        QFETCH(QString, keys);
        NotesStoreEnv e;
        e.put("gone.md", "first line\nsecond");
        auto& md = e.ready(10);
        waitForTask(md.setActiveFile(e.note("gone.md")));
        md.document().edit("first line typed\nsecond");
        QVERIFY(waitForTask(md.document().flush()));
        // The storage thread is busy, so the deletion's own writes wait and the typing falls in the
        // middle of it.
        startOnWorker([] { QThread::msleep(150); }, storageThread());
        bool deleted = false;
        fireAndForget([](MarkdownNotifier& md, NoteFile file, bool& deleted) -> QCoro::Task<> {
            auto deleting = md.deleteFile(std::move(file));
            co_await deleting;
            deleted = true;
        }(md, e.note("gone.md"), deleted));
        QString taken = "first line typed\nsecond"; // what the open note took
        for (const QChar key : keys) {
            if (md.document().isOpen()) {
                taken += key;
                md.document().edit(md.document().text() + key);
            }
            QTest::qWait(10);
        }
        QVERIFY(waitUntil([&] { return deleted; }, 5000));
        QVERIFY(!md.document().isOpen());
        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin.first().content, taken);
        QVERIFY(waitForTask(md.restoreNote(bin.first())));
        QCOMPARE(QString::fromUtf8(e.get("gone.md")), taken);
    }

    void aSaveOnItsWayWhenTheNoteIsDeletedDoesNotWriteItAgain() {
        // The deletion waits for the save of the typing; typing during that wait starts another
        // save. The file is removed only after that one too: it never comes back, and the bin
        // keeps every key.
        NotesStoreEnv e;
        e.put("gone.md", "first line");
        auto& md = e.ready(0.1);
        waitForTask(md.setActiveFile(e.note("gone.md")));
        OpenNoteDocument& doc = md.document();
        g_heldPath = QDir::cleanPath(doc.path());
        g_heldWrites = 0;
        g_secondSaveStarted = false;
        OpenNoteDocument::setWriteObserver(&holdSavesAroundDeletion);
        doc.edit("first line one");
        bool deleted = false;
        fireAndForget([](MarkdownNotifier& md, NoteFile file, bool& deleted) -> QCoro::Task<> {
            auto deleting = md.deleteFile(std::move(file));
            co_await deleting;
            deleted = true;
        }(md, e.note("gone.md"), deleted));
        QVERIFY(waitUntil([] { return g_heldWrites == 1; }, 3000));
        doc.edit("first line one two");
        const bool saveStarted = waitUntil([&] { return !doc.hasPendingSave(); }, 3000);
        g_secondSaveStarted = true;
        const bool done = waitUntil([&] { return deleted; }, 5000);
        OpenNoteDocument::setWriteObserver(nullptr);
        QVERIFY(saveStarted);
        QVERIFY(done);
        QVERIFY(!doc.isOpen());
        QTest::qWait(100);
        QVERIFY(!QFileInfo::exists(e.note("gone.md").path));
        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin.first().content, "first line one two");
    }

    void deletingANoteWhoseTypingClashedKeepsBothTexts_data() {
        QTest::addColumn<bool>("keyDuringLastSave"); // a key comes while the deletion's save of the copy runs
        QTest::newRow("keys before the deletion") << false;
        QTest::newRow("a key while the deletion saves the copy") << true;
    }
    void deletingANoteWhoseTypingClashedKeepsBothTexts() {
        // The person types on the line another program changed too, so the typing goes into a copy
        // of the clash, and deletes the note while still typing: the bin keeps the note's text
        // (the other program's), the copy keeps every key.
        QFETCH(bool, keyDuringLastSave);
        NotesStoreEnv e;
        e.put("a.md", "# Title\n\nline");
        auto& md = e.ready(0.1);
        waitForTask(md.setActiveFile(e.note("a.md")));
        QSignalSpy named(&md.document(), &OpenNoteDocument::conflictCopyWritten);
        QString keys;
        const auto type = [&] {
            const QChar key(char16_t(u'a' + keys.size() % 26));
            keys += key;
            md.document().edit(md.document().text() + key);
        };
        type();
        QTest::qWait(5);
        writeOutside(e.abs("a.md"), "# Title\n\nline changed by another program");
        QVERIFY(waitUntil(
            [&] {
                type();
                QTest::qWait(4);
                return md.document().hasClashCopy();
            },
            3000));
        type();
        if (keyDuringLastSave) {
            g_copyWrites = 0;
            g_copyWritesReleased = false;
            OpenNoteDocument::setWriteObserver(&holdCopyWrites);
            bool deleted = false;
            fireAndForget([](MarkdownNotifier& md, NoteFile file, bool& deleted) -> QCoro::Task<> {
                auto deleting = md.deleteFile(std::move(file));
                co_await deleting;
                deleted = true;
            }(md, e.note("a.md"), deleted));
            const bool held = waitUntil([] { return g_copyWrites == 1; }, 3000);
            type();
            g_copyWritesReleased = true;
            const bool done = waitUntil([&] { return deleted; }, 5000);
            QVERIFY(waitForTask(md.document().flush()));
            OpenNoteDocument::setWriteObserver(nullptr);
            QVERIFY(held);
            QVERIFY(done);
        } else {
            QVERIFY(waitForTask(md.deleteFile(e.note("a.md"))));
        }
        QVERIFY(!md.document().isOpen());
        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QCOMPARE(bin.first().content, QString("# Title\n\nline changed by another program"));
        QCOMPARE(named.size(), 1);
        QCOMPARE(QString::fromUtf8(e.get(QFileInfo(named.first().at(1).toString()).fileName())),
                 "# Title\n\nline" + keys);
    }

    void deletingTheOpenNoteWhileItsMoveEndsClosesIt() {
        // The note moves into a folder and is deleted there before the move has ended (its links
        // are being rewritten, the tree still names the old place): the note open in the editor
        // is the one deleted, so it closes, the bin keeps its typing and nothing writes it again.
        NotesStoreEnv e;
        e.put("a.md", "# Title\n\n![p](.assets/img_0123456789ab.png)\n\nline");
        QDir(e.root()).mkpath("Sub");
        auto& md = e.ready(0.1);
        waitForTask(md.setActiveFile(e.note("a.md")));
        OpenNoteDocument& doc = md.document();
        const QString moved = e.abs("Sub/a.md");
        FileSystemItem item{e.abs("a.md"), "a.md", FileSystemItemType::file, {}, {}, "a.md"};
        bool movedDone = false;
        fireAndForget([](MarkdownNotifier& md, FileSystemItem item, QString to, bool& done) -> QCoro::Task<> {
            auto moving = md.moveItem(std::move(item), std::move(to));
            co_await moving;
            done = true;
        }(md, item, e.abs("Sub"), movedDone));
        QCOMPARE(doc.path(), moved);
        doc.edit(doc.text() + " typed");
        QVERIFY(waitForTask(md.deleteFile(NoteFile{moved, {}, "Sub/a.md"})));
        QVERIFY(waitUntil([&] { return movedDone; }, 3000));
        QVERIFY(!doc.isOpen());
        QVERIFY(!md.state().activeFile);
        QTest::qWait(100);
        QVERIFY(!e.exists("Sub/a.md"));
        QVERIFY(!e.exists("a.md"));
        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        QVERIFY(bin.first().content.endsWith("line typed"));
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

    void renameRightAfterAnOutsideChangeKeepsIt_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("en") << QString(" and typed after the rename");
        QTest::newRow("zh") << QString("，改名后又输入的字");
    }
    void renameRightAfterAnOutsideChangeKeepsIt() {
        // Another program changes line three and saves; the note is renamed in the tree before the
        // app has looked at the file; then the person types on line one.
        QFETCH(QString, typed);
        NotesStoreEnv e;
        e.put("a.md", "line one\nline two\nline three");
        auto& md = e.ready(10); // the app's look at the changed file comes well after the rename
        waitForTask(md.setActiveFile(e.note("a.md")));
        QTest::qWait(20);
        writeOutside(e.abs("a.md"), "line one\nline two\nline three, changed outside");
        QVERIFY(waitForTask(md.renameFile(e.note("a.md"), "b")));
        QCOMPARE(md.document().path(), QDir::cleanPath(e.abs("b.md")));
        md.document().edit(QString(md.document().text()).replace("line one", "line one" + typed));
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(QString::fromUtf8(e.get("b.md")),
                 QString("line one" + typed + "\nline two\nline three, changed outside"));
        QVERIFY(conflictCopies(e, "b").isEmpty());
        QCOMPARE(md.activeContent(), QString::fromUtf8(e.get("b.md")));
    }

    void typingWhileTheNoteIsMovedIsKept_data() {
        QTest::addColumn<bool>("folder"); // the note's folder is moved, not the note itself
        QTest::addColumn<QString>("keys");
        QTest::newRow("note moved, en") << false << QString(" words typed during the move");
        QTest::newRow("note moved, zh") << false << QString("，移动时输入的字");
        QTest::newRow("its folder moved, en") << true << QString(" words typed during the move");
        QTest::newRow("its folder moved, zh") << true << QString("，移动时输入的字");
    }
    void typingWhileTheNoteIsMovedIsKept() {
        // The open note is moved one folder deeper, so its picture link is rewritten; the person
        // types on another line all through the move. The note ends with the rewritten link and
        // every key, under its new path, with no copy.
        QFETCH(bool, folder);
        QFETCH(QString, keys);
        NotesStoreEnv e;
        const QString from = folder ? QStringLiteral("Trip/a.md") : QStringLiteral("a.md");
        const QString to = folder ? QStringLiteral("Sub/Trip/a.md") : QStringLiteral("Sub/a.md");
        const int depth = folder ? 1 : 0;
        const QString link =
            QStringLiteral("../").repeated(depth) + QStringLiteral(".assets/img_0123456789ab.png");
        e.put(from, ("# Trip\n\n![p](" + link + ")\n\ntyped:").toUtf8());
        auto& md = e.ready(10); // no save of its own during the move
        waitForTask(md.setActiveFile(e.note(from)));
        // The storage thread is busy for a while, so the move's own reads and writes wait and the
        // typing falls in the middle of it.
        startOnWorker([] { QThread::msleep(150); }, storageThread());
        bool moved = false;
        fireAndForget([](MarkdownNotifier& md, FileSystemItem item, QString target,
                         bool& moved) -> QCoro::Task<> {
            co_await md.moveItem(std::move(item), std::move(target));
            moved = true;
        }(md, e.item(folder ? "Trip" : from, folder ? FileSystemItemType::folder : FileSystemItemType::file),
                                      e.abs("Sub"), moved));
        qsizetype typedCount = 0;
        while (typedCount < keys.size()) {
            md.document().edit(md.document().text() + keys.at(typedCount++));
            QTest::qWait(moved ? 2 : 25);
        }
        QVERIFY(waitUntil([&] { return moved; }, 5000));
        QVERIFY(waitForTask(md.document().flush()));
        const QString expected = "# Trip\n\n![p](../" + link + ")\n\ntyped:" + keys;
        QCOMPARE(md.document().path(), QDir::cleanPath(e.abs(to)));
        QCOMPARE(md.activeContent(), expected);
        QCOMPARE(QString::fromUtf8(e.get(to)), expected);
        QVERIFY(!e.exists(from));
        QVERIFY(!md.document().isDeletedOutside());
        QCOMPARE(QDir(QFileInfo(e.abs(to)).path()).entryList(QDir::Files), QStringList{"a.md"});
    }

    void anOutsideChangeNotYetSeenSurvivesTheNextWriter_data() {
        QTest::addColumn<QString>("writer");
        QTest::newRow("the agent appends") << QString("agent");
        QTest::newRow("the note is moved, its link rewritten") << QString("move");
    }
    void anOutsideChangeNotYetSeenSurvivesTheNextWriter() {
        // Another program changes the open note, and before the app has looked at the file the
        // agent appends to it or the note is moved (rewriting its picture link): the other
        // program's line stays in the note and in the editor.
        QFETCH(QString, writer);
        NotesStoreEnv e;
        e.put("a.md", "# Title\n\n![p](.assets/img_0123456789ab.png)\n\nfirst line");
        auto& md = e.ready(10); // the app's look at the changed file comes well after the writer
        waitForTask(md.setActiveFile(e.note("a.md")));
        QTest::qWait(20);
        writeOutside(e.abs("a.md"), "# Title, changed outside\n\n![p](.assets/img_0123456789ab.png)\n\nfirst line");
        QString rel = "a.md";
        if (writer == "agent") {
            QVERIFY(waitForTask(md.writeOrAppendNote(
                {.fileName = "a", .content = "agent line", .mode = "append", .path = e.abs("a.md"), .open = false})));
        } else {
            QVERIFY(waitForTask(md.moveItem(e.item("a.md", FileSystemItemType::file), e.abs("Sub"))));
            rel = "Sub/a.md";
        }
        QVERIFY(waitForTask(md.document().flush()));
        const QString note = QString::fromUtf8(e.get(rel));
        QVERIFY2(note.startsWith("# Title, changed outside\n"), qPrintable(note));
        QVERIFY2(writer == "agent" ? note.endsWith("first line\n\nagent line") : note.contains("](../.assets/"),
                 qPrintable(note));
        QCOMPARE(md.activeContent(), note);
    }

    void steadyOutsideWriterDoesNotHoldBackTheSave() {
        // A tool rewrites the note's last line every 200 ms (at the test's time scale); typing on
        // the first line is still written within about two save delays, while the tool goes on.
        NotesStoreEnv e;
        e.put("a.md", "first line\nsecond line");
        auto& md = e.ready(0.2);
        waitForTask(md.setActiveFile(e.note("a.md")));
        int writes = 0;
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            ++writes;
            changeOutside(e.abs("a.md"), [writes](const QString& text) {
                QStringList lines = text.split('\n');
                lines.last() = QStringLiteral("second line, write %1").arg(writes);
                return lines.join('\n');
            });
        });
        writer.start(40);
        QVERIFY(waitUntil([&] { return writes >= 3 && md.activeContent().contains("write"); }));
        md.document().edit(QString(md.document().text()).replace("first line", "first line pauseA"));
        const int typedAt = writes;
        QVERIFY2(waitUntil([&] { return e.get("a.md").contains("pauseA") || writes > typedAt + 25; }, 5000) &&
                     e.get("a.md").contains("pauseA"),
                 qPrintable(QStringLiteral("still unsaved after %1 outside writes").arg(writes - typedAt)));
        writer.stop();
        QVERIFY(waitForTask(md.document().flush()));
        QVERIFY(e.get("a.md").startsWith("first line pauseA\nsecond line, write "));
        QVERIFY(conflictCopies(e, "a").isEmpty());
    }

    void openingTheOpenNoteAgainKeepsUnsavedTyping() {
        NotesStoreEnv e;
        e.put("a.md", "标题\n\n第一段\n\n第二段");
        auto& md = e.ready(10);
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.document().edit("标题\n\n第一段，正在输入\n\n第二段");
        QTest::qWait(20);
        writeOutside(e.abs("a.md"), "标题\n\n第一段\n\n第二段，别处改的");
        // The note is read and handed to the document again while the typing is unsaved.
        QFile file(e.abs("a.md"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        md.document().open(QDir::cleanPath(e.abs("a.md")), QString::fromUtf8(bytes),
                           NoteDiskIdentity::of(e.abs("a.md"), bytes));
        QCOMPARE(md.activeContent(), QString("标题\n\n第一段，正在输入\n\n第二段，别处改的"));
        QVERIFY(md.document().isDirty());
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(QString::fromUtf8(e.get("a.md")), QString("标题\n\n第一段，正在输入\n\n第二段，别处改的"));
    }

    // Changes of another writer that touch other lines than the typing are joined with it.
    void outsideChangeJoinedWithTyping_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("outside");
        QTest::addColumn<QString>("joined");
        QStringList lines;
        for (int k = 0; k < 5000; ++k)
            lines << QStringLiteral("Line %1 of a long journal, 第 %1 行").arg(k);
        QStringList typed = lines;
        typed[2500] += " typed here";
        QStringList outside = lines;
        outside[0] = "# Changed title";
        outside[4999] += " (appended outside)";
        QStringList joined = typed;
        joined[0] = outside[0];
        joined[4999] = outside[4999];
        QTest::newRow("5,000 lines: top and end outside, typing between")
            << lines.join('\n') << typed.join('\n') << outside.join('\n') << joined.join('\n');
        QTest::newRow("an empty note: the first words of both, en")
            << QString() << QString("my first words") << QString("their first words")
            << QString("my first words\n\ntheir first words");
        QTest::newRow("an empty note: the first words of both, zh")
            << QString() << QString("我先写的第一句") << QString("另一个写入者的第一句\n")
            << QString("我先写的第一句\n\n另一个写入者的第一句\n");
    }
    void outsideChangeJoinedWithTyping() {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, outside);
        QFETCH(QString, joined);
        NotesStoreEnv e;
        e.put("a.md", before.toUtf8());
        auto& md = e.ready(10); // no save before the outside change
        waitForTask(md.setActiveFile(e.note("a.md")));
        md.document().edit(typed);
        QTest::qWait(20);
        writeOutside(e.abs("a.md"), outside.toUtf8());
        waitForTask(md.document().checkDisk());
        QCOMPARE(md.activeContent(), joined);
        QVERIFY(waitForTask(md.document().flush()));
        QCOMPARE(QString::fromUtf8(e.get("a.md")), joined);
        QVERIFY(conflictCopies(e, "a").isEmpty());
    }

    void oneClashWhileTypingGoesOnMakesOneWholeCopy_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("en") << QString("posthuman2 continues to be typed");
        QTest::newRow("zh") << QString("后人类二号继续被输入着");
    }
    void oneClashWhileTypingGoesOnMakesOneWholeCopy() {
        // The person types on the line another writer changes too, and goes on typing while the
        // copy of the clash is written (slowly). One copy holds everything typed up to the moment
        // the editor takes the other writer's text, which waits for a pause in typing.
        QFETCH(QString, keys);
        NotesStoreEnv e;
        e.put("a.md", "# Title\n\n");
        auto& md = e.ready(0.1);
        waitForTask(md.setActiveFile(e.note("a.md")));
        QSignalSpy named(&md.document(), &OpenNoteDocument::conflictCopyWritten);
        g_copyWriteDelayMs = 30;
        OpenNoteDocument::setWriteObserver(&slowCopyWrites);
        struct Reset {
            ~Reset() {
                OpenNoteDocument::setWriteObserver(nullptr);
                g_copyWriteDelayMs = 0;
            }
        } reset;
        QString shownBeforeSwitch; // what the editor showed right before it took the file's text
        QString lastShown = md.activeContent();
        quint64 generation = md.document().loadGeneration();
        QObject::connect(&md.document(), &OpenNoteDocument::textChanged, [&] {
            if (md.document().loadGeneration() != generation && shownBeforeSwitch.isEmpty())
                shownBeforeSwitch = lastShown;
            generation = md.document().loadGeneration();
            lastShown = md.activeContent();
        });
        for (qsizetype k = 0; k < keys.size(); ++k) {
            md.document().edit(md.document().text() + keys.at(k));
            if (k == 4) {
                QTest::qWait(5);
                writeOutside(e.abs("a.md"), "# Title\n\nthe other writer's line");
            }
            QTest::qWait(4);
        }
        QVERIFY(waitUntil([&] { return !md.document().isDirty() && !md.document().hasPendingSave(); }));
        QVERIFY(waitForTask(md.document().flush()));
        const QMap<QString, QByteArray> copies = allCopies(e, "a");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(named.size(), 1);
        const QString copy = QString::fromUtf8(copies.first());
        QCOMPARE(copy, shownBeforeSwitch);
        QVERIFY2(copy.startsWith("# Title\n\n" + keys.left(5)), qPrintable(copy));
        // Every key typed is in the copy or, after it, in the note.
        const QString inCopy = copy.mid(QString("# Title\n\n").size());
        const QString note = QString::fromUtf8(e.get("a.md"));
        QVERIFY2(note.startsWith("# Title\n\nthe other writer's line"), qPrintable(note));
        QCOMPARE(inCopy + note.mid(QString("# Title\n\nthe other writer's line").size()), keys);
        // The editor took the other writer's text only once the typing paused: no word is cut.
        QCOMPARE(inCopy, keys);
    }

    void randomWritersLoseNoTypedWord() {
        // The person types words into the open note while another program inserts its own words
        // into the file, both at random places and times. Every word typed ends in the note or in a
        // named copy of a clash; every word of the other program stays in the note.
        NotesStoreEnv e;
        e.put("r.md", "# 随机 Random\n\nalpha beta\n\n第二段 gamma\n");
        auto& md = e.ready(0.05);
        waitForTask(md.setActiveFile(e.note("r.md")));
        QSignalSpy named(&md.document(), &OpenNoteDocument::conflictCopyWritten);
        QRandomGenerator rng(20261218);
        QStringList typed;
        QStringList theirs;
        // Puts `word` before a random word of a random line (or on a new line).
        const auto insertWord = [&rng](const QString& text, const QString& word, bool newLine) {
            QStringList lines = text.split('\n');
            const int at = int(rng.bounded(quint32(lines.size())));
            if (newLine) {
                lines.insert(at, word);
            } else {
                QStringList words = lines[at].split(' ');
                words.insert(int(rng.bounded(quint32(words.size() + 1))), word);
                lines[at] = words.join(' ');
            }
            return lines.join('\n');
        };
        for (int round = 0; round < 300; ++round) {
            const quint32 roll = rng.bounded(100u);
            if (roll < 55) {
                const QString word = QStringLiteral("p%1").arg(typed.size());
                typed << word;
                md.document().edit(insertWord(md.document().text(), word, rng.bounded(8u) == 0));
            } else if (roll < 75) {
                const QString word = QStringLiteral("o%1").arg(theirs.size());
                theirs << word;
                const bool newLine = rng.bounded(4u) == 0;
                changeOutside(e.abs("r.md"),
                              [&](const QString& text) { return insertWord(text, word, newLine); });
            } else {
                QTest::qWait(int(rng.bounded(12u)));
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(waitUntil([&] { return !md.document().isDirty() && !md.document().hasPendingSave(); }, 5000));
        waitForTask(md.document().checkDisk());
        QVERIFY(waitForTask(md.document().flush()));

        const QString note = QString::fromUtf8(e.get("r.md"));
        QCOMPARE(md.activeContent(), note);
        const QMap<QString, QByteArray> copies = allCopies(e, "r");
        QCOMPARE(named.size(), copies.size());
        for (const auto& signal : named)
            QVERIFY(copies.contains(QFileInfo(signal.at(1).toString()).fileName()));
        const auto holds = [](const QString& text, const QString& word) {
            return text.contains(QRegularExpression("(^|[ \\n])" + word + "($|[ \\n])"));
        };
        for (const QString& word : typed) {
            bool found = holds(note, word);
            for (const QByteArray& copy : copies)
                found = found || holds(QString::fromUtf8(copy), word);
            QVERIFY2(found, qPrintable(word + " is lost; note:\n" + note));
        }
        for (const QString& word : theirs)
            QVERIFY2(holds(note, word), qPrintable(word + " of the other program is lost; note:\n" + note));
    }
};

QTEST_MAIN(TestOpenNoteDocument)
#include "tst_open_note_document.moc"
