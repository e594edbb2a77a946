/*
 * Checks how the notes store exchanges notes with sync: exportSyncNotes lists the notes and
 * deletion records to send, and importSyncNotes merges a pulled list into the folder. A test
 * prepares files with chosen modification times, record files and sometimes a NoteSyncBase, which
 * holds digests of the texts both sides last agreed on. It then imports hand-made remote notes and
 * looks at the files, the records and the recycle bin. Without a base, the times decide which side
 * wins; with one, the digests decide, and a local text that would be lost goes into a copy. File
 * times must be set before ready(), so the store sees them from its first scan.
 */
#include "models/json_fields.h"
#include "platform/worker.h"
#include "support/notes_store_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

using namespace kv;
using test::NotesStoreEnv;

namespace {

const FileSystemItemType kFile = FileSystemItemType::file;

// Dates a file so that imports can be compared with it to the millisecond. Setting the time needs
// an open file, and ReadWrite keeps its content where WriteOnly alone would cut it to nothing. It
// has to run after the last write to the file, which would date it anew.
void setModifiedMs(const QString& path, qint64 ms) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::fromMSecsSinceEpoch(ms), QFileDevice::FileModificationTime));
}

qint64 modifiedMs(const QString& path) {
    return QFileInfo(path).lastModified().toMSecsSinceEpoch();
}

// Splits the id at its last slash: "new/deep/z" gives the title "z" and the folder "new/deep",
// while "n" gives an empty folder, which is set and not missing. removal and madeFrom stay unset,
// as in a record that does not say how the note went or what its text came from.
MarkdownNote remoteNote(const QString& id, const QString& content, qint64 atMs, bool deleted = false) {
    MarkdownNote n;
    n.id = id;
    const int slash = id.lastIndexOf('/');
    n.title = slash < 0 ? id : id.mid(slash + 1);
    n.folder = slash < 0 ? QString() : id.left(slash);
    n.content = content;
    n.updatedAt = QDateTime::fromMSecsSinceEpoch(atMs);
    n.isDeleted = deleted;
    return n;
}

// Writes the records through toMap, so the start-up files have the same form as those the store
// saves.
QByteArray recordFile(const QList<MarkdownNote>& records) {
    Json list = Json::array();
    for (const MarkdownNote& r : records)
        list.push_back(r.toMap());
    return QByteArray::fromStdString(list.dump());
}

// Returns a pointer into the given list, or null when the id is not there. The list must outlive
// the pointer, and a caller that uses it without a check relies on the id being present.
const MarkdownNote* findId(const QList<MarkdownNote>& list, const QString& id) {
    for (const MarkdownNote& n : list)
        if (n.id == id) return &n;
    return nullptr;
}

// Reads the disk and not the store's state, hidden folders included, so it also finds notes that
// the scan leaves out. Paths are relative to the given root and sorted. It goes into each folder
// it meets, so the tree must hold no link that leads back up.
QStringList mdFilesBelow(const QString& root) {
    QStringList out;
    QDir dir(root);
    const auto infos = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& info : infos) {
        if (info.isDir())
            for (const QString& sub : mdFilesBelow(info.filePath()))
                out << info.fileName() + "/" + sub;
        else if (info.fileName().endsWith(".md"))
            out << info.fileName();
    }
    out.sort();
    return out;
}

} // namespace

// The slots are independent tests; those with a _data partner run once per row. Each run builds
// its own NotesStoreEnv, so the files and records of one run do not reach the next.
class TestMarkdownSyncBridge : public QObject {
    Q_OBJECT

private slots:
    void recycleBinListsRestoresAndEmpties() {
        NotesStoreEnv e;
        e.put("a.md", "A");
        e.put("f/t.md", "old text");
        auto& md = e.ready();

        // A rename leaves a record for sync, without text; the bin lists deletions only.
        QVERIFY(waitForTask(md.renameFile(e.note("a.md"), "b")));
        QCOMPARE(e.recordIds(), QStringList({"a"}));
        QVERIFY(md.getDeletedNotes().isEmpty());
        QCOMPARE(e.state().deletedNotesCount, 0);

        // Restoring under a taken title writes a suffixed note, drops the record, opens nothing.
        QVERIFY(waitForTask(md.deleteFile(e.note("f/t.md"))));
        const MarkdownNote record = md.getDeletedNotes().first();
        QCOMPARE(record.id, QString("f/t"));
        QCOMPARE(record.content, QString("old text"));
        // A new note takes the name of the deleted one, so the restore cannot write to f/t.md and
        // has to choose "f/t (1).md".
        e.put("f/t.md", "new text");
        QVERIFY(waitForTask(md.restoreNote(record)));
        QCOMPARE(e.get("f/t (1).md"), QByteArray("old text"));
        QCOMPARE(e.get("f/t.md"), QByteArray("new text"));
        // Only the record of the restored note is gone; the one left by the rename stays for sync.
        QCOMPARE(e.recordIds(), QStringList({"a"}));
        QVERIFY(!e.state().activeFile);
        QVERIFY(QFileInfo(e.abs("f/t (1).md")).lastModified().secsTo(QDateTime::currentDateTime()) < 60);

        // A record whose folder leaves the root restores nothing.
        MarkdownNote outside = record;
        // The path would lead out of the notes folder, so the restore returns false and writes no
        // file.
        outside.folder = QString("../x");
        QVERIFY(!waitForTask(md.restoreNote(outside)));
        QVERIFY(!QFileInfo::exists(QDir(e.root()).filePath("../x/t.md")));

        // An id without a record counts as success and leaves the other records alone.
        QVERIFY(waitForTask(md.permanentlyDeleteNote("nope")));
        QCOMPARE(e.recordIds(), QStringList({"a"}));
        QVERIFY(waitForTask(md.deleteFile(e.note("b.md"))));
        QVERIFY(waitForTask(md.emptyRecycleBin()));
        // Emptying the bin also drops the rename record of "a", which the bin never showed. The
        // record file stays, holding an empty list.
        QVERIFY(e.recordIds().isEmpty());
        QCOMPARE(e.state().deletedNotesCount, 0);
        QCOMPARE(e.plainRecords(), QByteArray("[]"));
    }

    void binTellsDeletionsFromOldIdsByWhatTheRecordSays() {
        NotesStoreEnv e;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Records stored before they said what removed the note: an empty one was an old id.
        MarkdownNote said = remoteNote("said", "", now - 2000, true);
        said.removal = MarkdownNote::Removal::deletion;
        MarkdownNote movedWithText = remoteNote("stored move", "text", now - 3000, true);
        movedWithText.removal = MarkdownNote::Removal::move;
        e.put(MarkdownNotifier::kRecordFileName,
              recordFile({remoteNote("old empty", "", now - 1000, true),
                          remoteNote("old text", "T", now - 1000, true), said, movedWithText}));
        e.put("empty.md", "");
        e.put("f/blank.md", "");
        e.put("renamed.md", "");
        e.put("moved.md", "");
        e.put("wiped.md", "W");
        QVERIFY(QDir().mkpath(e.abs("g")));
        auto& md = e.ready();
        // Asks the notifier anew on each call, so the same check can follow each step. The ids are
        // sorted because the bin's order is not the point here.
        const auto binIds = [&md] {
            QStringList ids;
            for (const MarkdownNote& n : md.getDeletedNotes())
                ids << n.id;
            ids.sort();
            return ids;
        };
        QCOMPARE(binIds(), QStringList({"old text", "said"}));

        // Empty notes the person deletes reach the bin; renames and moves leave sync records only.
        QVERIFY(waitForTask(md.deleteFile(e.note("empty.md"))));
        // Deleting a folder leaves a record for the note inside it, under its full id "f/blank".
        QVERIFY(waitForTask(md.deleteFolder("f")));
        QVERIFY(waitForTask(md.renameFile(e.note("renamed.md"), "renamed 2")));
        QVERIFY(waitForTask(md.moveItem(e.item("moved.md", kFile), "g")));
        QCOMPARE(binIds(), QStringList({"empty", "f/blank", "old text", "said"}));
        // The count in the state has to agree with the list: two stored entries and the two notes
        // just deleted.
        QCOMPARE(e.state().deletedNotesCount, 4);
        // findId points into the list it is given, so the note is copied in the same statement and
        // can be used further down, after the store has changed.
        const MarkdownNote empty = *findId(md.getDeletedNotes(), "empty");
        QCOMPARE(empty.content, QString());
        QVERIFY(e.plainRecords().contains(R"("id":"empty","title":"empty","content":"")"));
        QVERIFY(e.plainRecords().contains(R"("isDeleted":true,"removal":"delete"})"));
        QVERIFY(e.plainRecords().contains(R"("id":"renamed","title":"renamed","content":"")"));
        // A rename also notes the new id in "movedTo", which a deletion does not have.
        QVERIFY(e.plainRecords().contains(R"("isDeleted":true,"removal":"rename","movedTo":"renamed 2"})"));

        // What sync sends comes back from the server as it went: the entry stays in the bin.
        QList<MarkdownNote> pulled;
        // The trip through toMap and fromMap stands for the server: whatever those two drop would
        // be lost between devices. If the removal mark went missing, the empty note would look
        // like an old id and leave the bin.
        for (const MarkdownNote& n : waitForTask(md.exportSyncNotes()))
            pulled << MarkdownNote::fromMap(n.toMap());
        const MarkdownNote* sent = findId(pulled, "empty");
        QVERIFY(sent);
        QCOMPARE(sent->removal, std::optional(MarkdownNote::Removal::deletion));
        QCOMPARE(findId(pulled, "moved")->removal, std::optional(MarkdownNote::Removal::move));
        // A record that came without a mark is sent without one; the export does not invent a
        // reason.
        QVERIFY(!findId(pulled, "old empty")->removal);
        waitForTask(md.importSyncNotes(pulled));
        QCOMPARE(binIds(), QStringList({"empty", "f/blank", "old text", "said"}));

        // A wipe leaves records for sync, none of them in the bin.
        waitForTask(md.clearAllNotes());
        // The wiped notes have records so that other devices delete them too, but the bin still
        // shows the same four entries as before.
        QVERIFY(e.recordIds().contains("wiped"));
        QCOMPARE(binIds(), QStringList({"empty", "f/blank", "old text", "said"}));
        QVERIFY(waitForTask(md.restoreNote(empty)));
        // The note is empty, so the file's existence is checked apart from its content.
        QVERIFY(QFileInfo(e.abs("empty.md")).isFile());
        QCOMPARE(e.get("empty.md"), QByteArray());
    }

    void emptyRecycleBinDropsRecordsOfAnyAge() {
        NotesStoreEnv e;
        // The factor qint64(30) makes the whole product 64-bit. Thirty days are 2592000000 ms,
        // more than the 2147483647 a 32-bit int can hold.
        const qint64 longAgo = QDateTime::currentMSecsSinceEpoch() - qint64(30) * 24 * 3600 * 1000;
        e.put(MarkdownNotifier::kRecordFileName, recordFile({remoteNote("old", "", longAgo, true)}));
        auto& md = e.ready();
        QCOMPARE(e.recordIds(), QStringList({"old"}));
        QVERIFY(md.getDeletedNotes().isEmpty()); // older than a week: not in the bin
        // The bin shows nothing here, yet emptying it still removes the record it hides.
        QVERIFY(waitForTask(md.emptyRecycleBin()));
        QVERIFY(e.recordIds().isEmpty());
    }

    void exportListsNotesThenRecordsAndHidesUnreadableNotes() {
        NotesStoreEnv e;
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - 60000;
        // Two of the records share an id with a file on disk: "n" with a readable note and "bad"
        // with an unreadable one. Only "gone" has no file.
        e.put(MarkdownNotifier::kRecordFileName,
              recordFile({remoteNote("n", "", at, true), remoteNote("bad", "", at, true),
                          remoteNote("gone", "text", at, true)}));
        e.put("n.md", "N");
        e.put("f/g.md", "G");
        // The two bytes are not valid UTF-8, so the export cannot read this note as text.
        e.put("bad.md", QByteArray("\xC3\x28", 2));
        e.put(".hidden/h.md", "H");
        setModifiedMs(e.abs("f/g.md"), at);
        auto& md = e.ready();

        // This has to stand before the export. It also makes the test fail if the warning does not
        // come, so the skipped note is known to be reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Error exporting native notes: .*bad\\.md"));
        const auto list = waitForTask(md.exportSyncNotes());
        QStringList ids;
        for (const auto& n : list)
            ids << n.id;
        // The notes come first, then the records. "f/g" stands before "n" although its file is a
        // minute older, so the list is not ordered by time. "bad" is missing altogether: sending
        // its record would tell other devices that a note still on disk was deleted.
        QCOMPARE(ids, QStringList({"f/g", "n", "gone"}));
        const MarkdownNote* g = findId(list, "f/g");
        QCOMPARE(g->title, QString("g"));
        QCOMPARE(g->folder, std::optional<QString>("f"));
        QCOMPARE(g->content, QString("G"));
        QCOMPARE(g->updatedAt.toMSecsSinceEpoch(), at);
        QVERIFY(!findId(list, "n")->isDeleted);
        // For a note in the root the export sets an empty folder instead of leaving the field
        // unset.
        QCOMPARE(findId(list, "n")->folder, std::optional<QString>(""));
        QVERIFY(findId(list, "gone")->isDeleted);
        QCOMPARE(findId(list, "gone")->content, QString("text"));
    }

    void importComparesTimes_data() {
        QTest::addColumn<bool>("localNote");  // "n.md" holding "local", modified at T
        QTest::addColumn<int>("recordDelta"); // a record of "n" at T + delta; INT_MIN: none
        QTest::addColumn<bool>("remoteDeleted");
        QTest::addColumn<int>("remoteDelta");   // the remote record at T + delta
        QTest::addColumn<QString>("content");   // "n.md" afterwards; null: missing
        QTest::addColumn<int>("modifiedDelta"); // its modification time afterwards
        QTest::addColumn<bool>("record");       // a record of "n" afterwards
        const int none = INT_MIN;
        QTest::newRow("same time keeps the note") << true << none << false << 0 << "local" << 0 << false;
        QTest::newRow("1 ms newer replaces") << true << none << false << 1 << "remote" << 1 << false;
        // The note is dated T, the stored record T - 20 and the remote deletion T - 10. The note
        // is newer than both, so it stays, and the outdated record goes.
        QTest::newRow("older deletion keeps the note, drops the record")
            << true << -20 << true << -10 << "local" << 0 << false;
        QTest::newRow("newer deletion deletes") << true << none << true << 1 << QString() << 0 << true;
        // There is nothing to delete here, but the record is kept so that the next export can pass
        // the deletion on.
        QTest::newRow("deletion of a missing note is kept")
            << false << none << true << -5 << QString() << 0 << true;
        QTest::newRow("note older than the record is skipped")
            << false << 0 << false << -1 << QString() << 0 << true;
        // On a tie the record gives way but the text is not written either, so afterwards there is
        // neither a note nor a record. One millisecond more, as in the next row, and the note is
        // written.
        QTest::newRow("note as old as the record drops it, writes nothing")
            << false << 0 << false << 0 << QString() << 0 << false;
        QTest::newRow("note newer than the record is written")
            << false << 0 << false << 1 << "remote" << 1 << false;
        QTest::newRow("new note") << false << none << false << 0 << "remote" << 0 << false;
    }
    void importComparesTimes() {
        QFETCH(bool, localNote);
        QFETCH(int, recordDelta);
        QFETCH(bool, remoteDeleted);
        QFETCH(int, remoteDelta);
        QFETCH(QString, content);
        QFETCH(int, modifiedDelta);
        QFETCH(bool, record);
        NotesStoreEnv e;
        // An hour back, so T plus or minus a few milliseconds is always in the past and differs
        // clearly from the time of a file written during the test.
        const qint64 t = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        if (recordDelta != INT_MIN)
            e.put(MarkdownNotifier::kRecordFileName,
                  recordFile({remoteNote("n", "", t + recordDelta, true)}));
        if (localNote) {
            e.put("n.md", "local");
            setModifiedMs(e.abs("n.md"), t);
        }
        auto& md = e.ready();
        waitForTask(md.importSyncNotes(
            {remoteNote("n", remoteDeleted ? "" : "remote", t + remoteDelta, remoteDeleted)}));
        // A null string stands for a missing file. An empty but non-null one would mean a note
        // without text, so the check is isNull and not isEmpty.
        if (content.isNull()) {
            QVERIFY(!e.exists("n.md"));
        } else {
            QCOMPARE(QString::fromUtf8(e.get("n.md")), content);
            // An imported note takes the remote time as its file time. With the time of writing
            // instead, it would look like a newer local change at the next comparison.
            QCOMPARE(modifiedMs(e.abs("n.md")), t + modifiedDelta);
        }
        QCOMPARE(e.recordIds().contains("n"), record);
        // The records reached the files, and the next export passes a kept deletion on.
        QCOMPARE(QString::fromUtf8(e.plainRecords()).contains("\"id\":\"n\""), record);
        const auto exported = waitForTask(md.exportSyncNotes());
        const MarkdownNote* n = findId(exported, "n");
        // The id is exported when there is a note or a record. With both gone, as in the tie row,
        // nothing is sent for it.
        QCOMPARE(n != nullptr, record || !content.isNull());
        if (n) QCOMPARE(n->isDeleted, content.isNull());
        QVERIFY(e.sync->kinds.isEmpty()); // an import starts no sync
    }

    // A pull that began before a note was deleted here (it reads the disk and writes other notes
    // first) neither writes the note back from the server's older text nor puts the server's
    // older record in the bin in place of the deletion's: restoring gives back what was deleted.
    void aPullUnderwayWhileANoteIsDeletedLeavesItInTheBin_data() {
        QTest::addColumn<bool>("remoteDeleted"); // the server holds an older deletion of the note
        QTest::newRow("newer text on the server") << false;
        QTest::newRow("older deletion on the server") << true;
    }
    void aPullUnderwayWhileANoteIsDeletedLeavesItInTheBin() {
        QFETCH(bool, remoteDeleted);
        NotesStoreEnv e;
        const qint64 t = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        e.put("n.md", "local");
        setModifiedMs(e.abs("n.md"), t);
        auto& md = e.ready();
        // The server's deletion is older than the note here (so the pull alone would keep the
        // note, whenever it runs); its text is newer.
        auto pulling = md.importSyncNotes(
            {remoteNote("n", remoteDeleted ? "" : "remote", remoteDeleted ? t - 1000 : t + 1000, remoteDeleted)});
        QVERIFY(waitForTask(md.deleteFile(e.note("n.md"))));
        // The task can only be moved, and it has to finish before the checks, or a late write
        // could still bring the note back.
        waitForTask(std::move(pulling));
        QVERIFY(!e.exists("n.md"));
        const QList<MarkdownNote> bin = md.getDeletedNotes();
        QCOMPARE(bin.size(), 1);
        // The bin must hold the text this device had. The server's record is empty and older, so
        // finding "" here would mean that it had replaced the local one.
        QCOMPARE(bin.first().content, QString("local"));
        QVERIFY(waitForTask(md.restoreNote(bin.first())));
        QCOMPARE(e.get("n.md"), QByteArray("local"));
        // Restoring finds the old name free: no suffix is added and no second copy is on disk.
        QCOMPARE(mdFilesBelow(e.root()), QStringList{"n.md"});
    }

    void importOnlyTouchesTheNoteItsIdNames() {
        NotesStoreEnv e;
        e.put("b/y.md", "keep");
        const qint64 keptAt = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        setModifiedMs(e.abs("b/y.md"), keptAt);
        auto& md = e.ready();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        MarkdownNote wrongId = remoteNote("a/x", "overwritten", now);
        // Folder and title now name b/y.md, while the id still says a/x. An import that went by
        // folder and title would overwrite a note it was not sent for.
        wrongId.folder = QString("b");
        wrongId.title = QString("y");
        // The same mismatch as a deletion, which would remove b/y.md if the folder and title were
        // followed.
        MarkdownNote wrongDeletion = wrongId;
        wrongDeletion.isDeleted = true;
        MarkdownNote escape = remoteNote("../kv-sync-escape/y", "escaped", now);
        QCOMPARE(escape.folder, std::optional<QString>("../kv-sync-escape"));
        MarkdownNote deep = remoteNote("new/deep/z", "deep text", now);
        waitForTask(md.importSyncNotes({wrongId, wrongDeletion, escape, deep}));
        QCOMPARE(e.get("b/y.md"), QByteArray("keep"));
        QCOMPARE(modifiedMs(e.abs("b/y.md")), keptAt);
        QVERIFY(!QFileInfo::exists(QDir(e.root()).filePath("../kv-sync-escape")));
        // The folders new and deep did not exist, so the import makes the whole path.
        QCOMPARE(e.get("new/deep/z.md"), QByteArray("deep text"));
        QVERIFY(e.recordIds().isEmpty());
        // The two files are b/y.md and new/deep/z.md. The record with the wrong id creates no
        // a/x.md, and its deletion leaves no record.
        QCOMPARE(e.state().files.size(), 2);
    }

    // A note renamed or deleted here while a pull is being merged is not brought back under its
    // old name by that pull: what this device did meanwhile counts as done after the pull. The
    // open note's merge waits for the other notes; the note may move before its turn.
    void aPullDoesNotBringBackANoteMovedHereMeanwhile_data() {
        QTest::addColumn<bool>("deleted"); // deleted instead of renamed
        QTest::addColumn<bool>("open");    // the note is open in the editor
        QTest::newRow("renamed") << false << false;
        QTest::newRow("deleted") << true << false;
        QTest::newRow("renamed while open") << false << true;
        QTest::newRow("deleted while open") << true << true;
    }
    void aPullDoesNotBringBackANoteMovedHereMeanwhile() {
        QFETCH(bool, deleted);
        QFETCH(bool, open);
        NotesStoreEnv e;
        const qint64 old = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        NoteSyncBase base;
        for (const QString name : {"Gone.md", "Alpha.md", "Plan.md"}) {
            e.put(name, ("text of " + name).toUtf8());
            // All three files are dated an hour back and their texts are recorded as agreed, so
            // the import sees them as unchanged here and may replace them without a copy.
            setModifiedMs(e.abs(name), old);
            base.agree(QFileInfo(name).completeBaseName(), NoteSyncBase::digest("text of " + name), {},
                       "text of " + name);
        }
        auto& md = e.ready();
        if (open) waitForTask(md.setActiveFile(e.note("Plan.md")));
        // The deletion of "Gone" leads the list. Its effect on disk is the sign the test waits for
        // further down.
        QList<MarkdownNote> pulled{remoteNote("Gone", QString(), old + 1000, true)};
        for (const QString id : {"Alpha", "Plan"}) {
            MarkdownNote r = remoteNote(id, id + " elsewhere", old + 1000);
            // The pulled text names the local one as its source, so it replaces it directly and no
            // copy would confuse the list of files at the end.
            r.madeFrom = QList<QByteArray>{NoteSyncBase::digest("text of " + id + ".md")};
            // The open note is decided first and merged last.
            if (open && id == u"Plan")
                pulled.prepend(r);
            else
                pulled.append(r);
        }

        // The pull's writes wait on the storage thread until the note has moved.
        QSemaphore gate;
        // Holds the storage thread until the gate is released, so file work queued there has to
        // wait. The removal of Gone.md and the change to Plan.md below must not go through that
        // thread, or the test would wait in vain.
        auto blocker = startOnWorker([&gate] { gate.acquire(); }, storageThread());
        auto merged = std::make_shared<std::optional<NoteImportResult>>();
        // The coroutine gets what it needs as parameters and captures nothing: parameters are kept
        // in its frame, while captures would die with the temporary lambda at the first
        // suspension. The result goes into a shared pointer, and base is passed by address, so it
        // has to live until the import is done.
        fireAndForget([](MarkdownNotifier& md, QList<MarkdownNote> pulled, NoteSyncBase* base,
                         std::shared_ptr<std::optional<NoteImportResult>> done) -> QCoro::Task<> {
            auto importing = md.importSyncNotes(std::move(pulled), base);
            *done = co_await importing;
        }(md, pulled, &base, merged));
        // The pull has decided on the notes before the one deleted elsewhere once that one is gone.
        QTRY_VERIFY(!QFileInfo::exists(e.abs("Gone.md")));
        // Turns true once the rename or deletion has finished entirely, its records included,
        // which may be later than the moment the file is gone.
        auto moved = std::make_shared<bool>(false);
        fireAndForget(
            [](MarkdownNotifier& md, NoteFile f, bool deleted, std::shared_ptr<bool> done) -> QCoro::Task<> {
                if (deleted) {
                    auto deleting = md.deleteFile(f);
                    co_await deleting;
                } else {
                    auto renaming = md.renameFile(f, "Plan moved");
                    co_await renaming;
                }
                *done = true;
            }(md, e.note("Plan.md"), deleted, moved));
        // Plan.md has to be gone before the gate opens, since the test is about a note that moves
        // before the pull's write reaches it.
        QTRY_VERIFY(!QFileInfo::exists(e.abs("Plan.md")));
        gate.release();
        // Both tasks refer to local objects, so the test waits for both to end before it checks
        // anything.
        QTRY_VERIFY(merged->has_value() && *moved);
        // Nothing failed: the pull wrote all it had to.
        QVERIFY(!(*merged)->writeFailed);

        // Plan.md must not be back and no copy may have appeared; a renamed note lives on only
        // under its new name, with its own text.
        QCOMPARE(mdFilesBelow(e.root()),
                 deleted ? QStringList{"Alpha.md"} : QStringList({"Alpha.md", "Plan moved.md"}));
        // The untouched note shows that the pull went on with the rest of its list.
        QCOMPARE(e.get("Alpha.md"), QByteArray("Alpha elsewhere"));
        if (!deleted) QCOMPARE(e.get("Plan moved.md"), QByteArray("text of Plan.md"));
    }

    void importRefreshesTheOpenNoteAndKeepsTypedText() {
        NotesStoreEnv e;
        const qint64 old = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        e.put("o.md", "old");
        setModifiedMs(e.abs("o.md"), old);
        e.put("p.md", "p");
        auto& md = e.ready();
        waitForTask(md.setActiveFile(e.note("o.md")));
        // The remote time is one second after the file's, so the server's text wins. The note is
        // open without unsaved typing, so the editor has to show the new text too.
        waitForTask(md.importSyncNotes({remoteNote("o", "from server", old + 1000)}));
        QCOMPARE(e.md().activeContent(), QString("from server"));
        QCOMPARE(e.get("o.md"), QByteArray("from server"));

        md.updateContent("typed");
        QVERIFY(md.hasPendingSave());
        // The server's copy is older than the typing: it does not replace it.
        waitForTask(md.importSyncNotes({remoteNote("o", "stale", QDateTime::currentMSecsSinceEpoch() - 10000),
                                        remoteNote("p", "p2", QDateTime::currentMSecsSinceEpoch() + 5000)}));
        // The import writes the pending text first, which dates the file to now. The remote copy
        // is 10 seconds older, so it loses by the normal comparison of times.
        QVERIFY(!md.hasPendingSave());
        QCOMPARE(e.get("o.md"), QByteArray("typed"));
        QCOMPARE(e.md().activeContent(), QString("typed"));
        // Keeping the typed text of one note does not hold up the others in the same list.
        QCOMPARE(e.get("p.md"), QByteArray("p2"));
    }

    void notesChangedOnBothSidesKeepTheLocalText_data() {
        QTest::addColumn<QString>("agreed"); // the text both sides last agreed on; empty: unknown
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<bool>("cloudNewer");
        QTest::addColumn<QStringList>("alsoHere");   // notes on disk besides d/Plan.md
        QTest::addColumn<QStringList>("alsoPulled"); // ids pulled besides d/Plan
        QTest::addColumn<QString>("note");           // d/Plan.md afterwards
        QTest::addColumn<QString>("copy");           // the copy made, or empty
        const QString copy = "d/Plan (本地副本).md";
        // The text here still equals the agreed one, so nothing would be lost and the cloud's text
        // replaces it without a copy.
        QTest::newRow("only the cloud changed") << "O" << "O" << "C" << true << QStringList() << QStringList()
                                                << "C" << QString();
        // The cloud still holds the agreed text "O", so the local "L" is the only change and
        // stays.
        QTest::newRow("only here changed") << "O" << "L" << "O" << false << QStringList() << QStringList() << "L"
                                           << QString();
        QTest::newRow("both changed") << "O" << "L" << "C" << true << QStringList() << QStringList() << "C"
                                      << copy;
        // The local text has the later time, but the note still takes the cloud's "C" and "L"
        // moves to the copy. When both sides have changed, the times do not decide.
        QTest::newRow("both changed, here later") << "O" << "L" << "C" << false << QStringList() << QStringList()
                                                  << "C" << copy;
        QTest::newRow("both changed alike") << "O" << "X" << "X" << true << QStringList() << QStringList() << "X"
                                            << QString();
        // Without an agreed text there is no telling which side changed, so differing texts are
        // treated as changed on both sides.
        QTest::newRow("never agreed") << QString() << "L" << "C" << true << QStringList() << QStringList() << "C"
                                      << copy;
        QTest::newRow("the copy's name is taken here")
            << "O" << "L" << "C" << true << QStringList{copy} << QStringList() << "C"
            << "d/Plan (本地副本) (1).md";
        // The pulled list brings a note with the very name the copy would take. The copy has to
        // avoid it whether or not that note is already on disk, or one would overwrite the other.
        QTest::newRow("the pulled list holds the copy's name")
            << "O" << "L" << "C" << true << QStringList() << QStringList{"d/Plan (本地副本)"} << "C"
            << "d/Plan (本地副本) (1).md";
    }
    void notesChangedOnBothSidesKeepTheLocalText() {
        QFETCH(QString, agreed);
        QFETCH(QString, local);
        QFETCH(QString, cloud);
        QFETCH(bool, cloudNewer);
        QFETCH(QStringList, alsoHere);
        QFETCH(QStringList, alsoPulled);
        QFETCH(QString, note);
        QFETCH(QString, copy);
        NotesStoreEnv e;
        const qint64 localAt = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        e.put("d/Plan.md", local.toUtf8());
        setModifiedMs(e.abs("d/Plan.md"), localAt);
        for (const QString& rel : alsoHere)
            e.put(rel, "already here");
        auto& md = e.ready();
        NoteSyncBase base;
        // An empty agreed text leaves the base without an entry, which is the "never agreed" case.
        if (!agreed.isEmpty()) base.digests.insert("d/Plan", NoteSyncBase::digest(agreed));
        // Ten seconds either way from the local time, so the order of the two stamps is beyond
        // doubt.
        QList<MarkdownNote> pulled{remoteNote("d/Plan", cloud, localAt + (cloudNewer ? 10000 : -10000))};
        for (const QString& id : alsoPulled)
            pulled << remoteNote(id, "pulled", localAt);
        const NoteImportResult result = waitForTask(md.importSyncNotes(pulled, &base));
        QCOMPARE(QString::fromUtf8(e.get("d/Plan.md")), note);
        if (copy.isEmpty()) {
            QVERIFY(result.copies.isEmpty());
            // Counting the files on disk shows that no copy was made under some other name: only
            // the note, the files put there and the pulled ones exist.
            QCOMPARE(mdFilesBelow(e.root()).size(), 1 + alsoHere.size() + alsoPulled.size());
        } else {
            // The import reports copies by title, with neither folder nor extension: "d/Plan
            // (本地副本).md" is listed as "Plan (本地副本)".
            QCOMPARE(result.copies, QStringList{QFileInfo(copy).completeBaseName()});
            QCOMPARE(QString::fromUtf8(e.get(copy)), local);
            for (const QString& rel : alsoHere)
                QCOMPARE(e.get(rel), QByteArray("already here"));
            for (const QString& id : alsoPulled)
                QCOMPARE(e.get(id + ".md"), QByteArray("pulled"));
        }
        // What both sides hold now is what they agree on; a text only this side has is not.
        QCOMPARE(base.digests.value("d/Plan"),
                 note == cloud ? NoteSyncBase::digest(cloud) : NoteSyncBase::digest(agreed));
    }

    // A record that says what its text was made from replaces this device's text only when made
    // from it; otherwise a differing text here is kept as a copy, whatever the stamps say.
    void notesSayWhatTheyWereMadeFrom_data() {
        QTest::addColumn<QStringList>("agreed"); // the agreed text, then what it was made from
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("cloud");
        QTest::addColumn<QStringList>("cloudFrom");
        QTest::addColumn<bool>("cloudNewer");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("copied");
        // The cloud's text was made from "O", which is exactly the text here, so it replaces it
        // although its stamp is earlier.
        QTest::newRow("made from this text, stamped earlier")
            << QStringList{"O"} << "O"
            << "C" << QStringList{"O"} << false << "C" << false;
        // The local "L" was never agreed on, but the cloud's text names it among its sources. It
        // already builds on "L", so no copy is needed.
        QTest::newRow("made from a later text of this one")
            << QStringList{"O"} << "L"
            << "C" << QStringList{"L", "O"} << true << "C" << false;
        // This device holds "A", made from "O", and the cloud's "B" was made from the same "O"
        // without knowing "A". By the agreed text alone "A" would look unchanged and be lost; the
        // sources show that it needs a copy.
        QTest::newRow("this device's send overwritten by one made from the older text")
            << QStringList{"A", "O"} << "A"
            << "B" << QStringList{"O"} << true << "B" << true;
        QTest::newRow("the same, stamped earlier") << QStringList{"A", "O"} << "A"
                                                   << "B" << QStringList{"O"} << false << "B" << true;
        // The cloud's "O" is the text that "L" was made from. It is an earlier state of the note,
        // so "L" stays although the stamp of "O" is later.
        QTest::newRow("this text was made from the cloud's") << QStringList{"O"} << "L"
                                                             << "O" << QStringList() << true << "L" << false;
        // With no agreed text and an empty list of sources nothing ties the two texts together, so
        // the local one is kept as a copy.
        QTest::newRow("nothing agreed, made from nothing") << QStringList() << "L"
                                                           << "C" << QStringList() << true << "C" << true;
        QTest::newRow("the same text") << QStringList{"O"} << "X"
                                       << "X" << QStringList{"O"} << true << "X" << false;
    }
    void notesSayWhatTheyWereMadeFrom() {
        QFETCH(QStringList, agreed);
        QFETCH(QString, local);
        QFETCH(QString, cloud);
        QFETCH(QStringList, cloudFrom);
        QFETCH(bool, cloudNewer);
        QFETCH(QString, note);
        QFETCH(bool, copied);
        // Turns texts into digests in the same order. The order matters, because the lists
        // compared below name the latest source first.
        const auto digests = [](const QStringList& texts) {
            QList<QByteArray> out;
            for (const QString& t : texts)
                out << NoteSyncBase::digest(t);
            return out;
        };
        NotesStoreEnv e;
        const qint64 localAt = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        e.put("d/Plan.md", local.toUtf8());
        setModifiedMs(e.abs("d/Plan.md"), localAt);
        auto& md = e.ready();
        NoteSyncBase base;
        if (!agreed.isEmpty())
            base.agree("d/Plan", NoteSyncBase::digest(agreed.first()), digests(agreed.mid(1)));
        MarkdownNote pulled = remoteNote("d/Plan", cloud, localAt + (cloudNewer ? 10000 : -10000));
        pulled.madeFrom = digests(cloudFrom);
        const NoteImportResult result = waitForTask(md.importSyncNotes({pulled}, &base));
        QCOMPARE(QString::fromUtf8(e.get("d/Plan.md")), note);
        QCOMPARE(result.copies, copied ? QStringList{"Plan (本地副本)"} : QStringList());
        if (copied) QCOMPARE(QString::fromUtf8(e.get("d/Plan (本地副本).md")), local);
        if (note == cloud) {
            // What the note holds now is agreed, with what it was made from.
            QCOMPARE(base.digests.value("d/Plan"), NoteSyncBase::digest(cloud));
            QCOMPARE(base.madeFrom.value("d/Plan"), digests(cloudFrom));
            // Sent again, it names the same texts; once changed here, the agreed text comes first.
            QCOMPARE(base.madeFromFor("d/Plan", NoteSyncBase::digest(cloud)), digests(cloudFrom));
            // In the row with sources "L" and "O" and the cloud text "C", an edit here is sent as
            // made from C, L, O. Another device holding any one of the three can then take the
            // edit without a copy.
            QCOMPARE(base.madeFromFor("d/Plan", NoteSyncBase::digest("edited")),
                     digests(QStringList{cloud} + cloudFrom));
        }
    }

    // The note that keeps this device's text of a note changed on both sides is named once by the
    // copy suffix: a copy of a copy does not grow the name, and a long title is cut to fit.
    void copiesAreNamedWithinAFileNamesRoom_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("copy");
        // The note already bears the suffix, so it is not added again. That name belongs to the
        // note itself, which leaves a counter: "Plan (本地副本) (1)".
        QTest::newRow("a copy's own copy") << "Plan (本地副本)"
                                           << "Plan (本地副本) (1).md";
        // Both suffixes are taken off and one is put back. The name "Plan (本地副本)" is not in use
        // here, so no counter is needed.
        QTest::newRow("a copy's copy, twice over") << "Plan (本地副本) (本地副本)"
                                                   << "Plan (本地副本).md";
        // 232 letters, the suffix, a counter and ".md": 255.
        QTest::newRow("a title near the limit")
            << QString(240, u'x') << QString(232, u'x') + " (本地副本).md";
    }
    // The room is counted in UTF-8 bytes. The suffix takes 15: four characters of three bytes
    // each, two brackets and a space. With 232 letters and ".md" that makes 250, which leaves 5
    // for a counter such as " (99)". The 240-letter title therefore loses 8 letters in its copy.
    void copiesAreNamedWithinAFileNamesRoom() {
        QFETCH(QString, title);
        QFETCH(QString, copy);
        NotesStoreEnv e;
        const qint64 localAt = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
        e.put(title + ".md", "L");
        setModifiedMs(e.abs(title + ".md"), localAt);
        auto& md = e.ready();
        NoteSyncBase base;
        // The agreed "O" differs from both the local "L" and the remote "C", so each row counts as
        // changed on both sides and makes a copy.
        base.digests.insert(title, NoteSyncBase::digest("O"));
        const NoteImportResult result =
            waitForTask(md.importSyncNotes({remoteNote(title, "C", localAt + 10000)}, &base));
        QCOMPARE(result.copies, QStringList{QFileInfo(copy).completeBaseName()});
        QCOMPARE(e.get(copy), QByteArray("L"));
        QCOMPARE(e.get(title + ".md"), QByteArray("C"));
    }

    void clearAllNotesWipesTheTreeItKnows() {
        NotesStoreEnv e;
        for (const char* rel :
             {"a.md", "f/b.md", "sub/c.md", ".hidden/x.md", "build/y.md", "sub/node_modules/z.md"})
            e.put(rel, "text");
        e.put("f/keep.txt", "not a note");
        auto& md = e.ready();
        e.sync->signIn(true);
        waitForTask(md.setActiveFile(e.note("a.md")));
        // Leaves a save pending when the wipe starts. It must not bring a.md back afterwards,
        // which the list of files below would show.
        md.updateContent("typed");
        waitForTask(md.clearAllNotes());

        QVERIFY(!e.state().activeFile);
        QCOMPARE(e.md().activeContent(), QString());
        // Only notes the scan knows are removed. Those in the hidden, build and node_modules
        // folders stay, and so does keep.txt, which is no note.
        QCOMPARE(mdFilesBelow(e.root()),
                 QStringList({".hidden/x.md", "build/y.md", "sub/node_modules/z.md"}));
        QVERIFY(e.exists("f/keep.txt"));
        QVERIFY(e.state().files.isEmpty());
        auto records = md.deletionRecords();
        QStringList ids;
        for (const auto& r : records) {
            ids << r.id;
            QVERIFY(r.isDeleted);
            // The records of a wipe carry no text, so the bin cannot give these notes back. They
            // share one time, as the wipe is a single step.
            QCOMPARE(r.content, QString());
            QCOMPARE(r.updatedAt, records.first().updatedAt);
        }
        ids.sort();
        QCOMPARE(ids, QStringList({"a", "f/b", "sub/c"}));
        QCOMPARE(findId(records, "f/b")->folder, std::optional<QString>("f"));
        QCOMPARE(findId(records, "f/b")->title, QString("b"));
        QVERIFY(QString::fromUtf8(e.plainRecords()).contains("\"id\":\"sub/c\""));
        // The sync request may come some time after clearAllNotes has returned, so the test polls
        // for up to five seconds.
        QVERIFY(test::waitUntil([&] { return e.sync->kinds.contains("markdown"); }, 5000));
    }

    void importNotesNamesAndOpens_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("hidden") << QStringList{".hidden.txt"} << QStringList{"hidden.md"};
        // Once the dots and the extension are gone no name is left, so the title given to
        // importNotes is used.
        QTest::newRow("only dots") << QStringList{"...txt"} << QStringList{"Untitled.md"};
        QTest::newRow("upper-case extension") << QStringList{"README.MD"} << QStringList{"README.md"};
        QTest::newRow("forbidden character") << QStringList{"a:b.markdown"} << QStringList{"a_b.md"};
        QTest::newRow("twice") << QStringList{"notes.txt", "notes.txt"}
                               << QStringList{"notes.md", "notes (1).md"};
        QTest::newRow("path and spaces") << QStringList{"C:\\docs\\ plan .Txt"} << QStringList{"plan.md"};
        // Only the last extension is replaced, so the inner ".md" stays part of the title.
        QTest::newRow("inner md kept") << QStringList{"a.md.txt"} << QStringList{"a.md.md"};
    }
    void importNotesNamesAndOpens() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, files);
        NotesStoreEnv e;
        auto& md = e.ready();
        QList<ImportedMarkdownFile> picked;
        // Each file gets its own text, "text 0", "text 1" and so on, so two files with the same
        // name can be told apart afterwards.
        for (int i = 0; i < names.size(); ++i)
            picked.append({names[i], QString("text %1").arg(i)});
        const auto written = waitForTask(md.importNotes(picked, "Untitled", QString("in")));
        QCOMPARE(written.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            QCOMPARE(written[i].relativePath, "in/" + files[i]);
            QCOMPARE(e.get("in/" + files[i]), QString("text %1").arg(i).toUtf8());
        }
        // Of several imported files the first one is opened.
        QCOMPARE(e.state().activeFile->relativePath, "in/" + files.first());
        // The target folder is expanded under both its relative and its absolute path, so a lookup
        // by either form finds it.
        QVERIFY(e.state().expandedFolders.contains("in"));
        QVERIFY(e.state().expandedFolders.contains(e.abs("in")));
    }

    void importNotesDropsTheRecordOfItsIdOnly() {
        NotesStoreEnv e;
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - 1000;
        // The two ids differ only by an inner ".md", which is what could get mixed up when the
        // record for an imported note is looked for.
        e.put(MarkdownNotifier::kRecordFileName,
              recordFile({remoteNote("a.md", "", at, true), remoteNote("a", "", at, true)}));
        auto& md = e.ready();
        // An empty selection gives an empty result and leaves both records in place for the next
        // step.
        QVERIFY(waitForTask(md.importNotes({}, "Untitled")).isEmpty());
        const auto written = waitForTask(md.importNotes({{"a.md.txt", "x"}}, "Untitled"));
        QCOMPARE(written.first().relativePath, QString("a.md.md"));
        // The new file a.md.md has the id "a.md", so that record goes because the note exists
        // again. The record of "a" belongs to another note and stays.
        QCOMPARE(e.recordIds(), QStringList({"a"}));
        QVERIFY(!QString::fromUtf8(e.plainRecords()).contains("\"a.md\""));
        // A folder outside the root imports nothing.
        QVERIFY(waitForTask(md.importNotes({{"b.txt", "x"}}, "Untitled", QString("../elsewhere"))).isEmpty());
    }
};

QTEST_MAIN(TestMarkdownSyncBridge)
#include "tst_markdown_sync_bridge.moc"
