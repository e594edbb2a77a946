#pragma once

#include "platform/provider_container.h"
#include "utils/file_failure.h"
#include "utils/save_chain.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

/// What a note's file held when the app last read or wrote it. Two identities name the same
/// content when both files are missing or their hashes agree; size and modification time only
/// spare reading the file when nothing moved.
struct NoteDiskIdentity {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    QByteArray hash;

    bool operator==(const NoteDiskIdentity&) const = default;
    /// The identity of `bytes` just read from or written to `path` (stat of the file, hash of the bytes).
    static NoteDiskIdentity of(const QString& path, const QByteArray& bytes);
    static QByteArray hashOf(const QByteArray& bytes);
};

/// The note open in the editor: its text, its file's identity on disk, whether the text is on
/// disk, the debounced save, and the watch on its file. One instance lives in the notes store
/// (`MarkdownNotifier::document()`) and is published apart from the store's tree state, so a
/// keystroke wakes only what shows the open note.
///
/// - Edits: `edit` is typing in an editor (the editor already shows the text: `loadGeneration`
///   stays); `setText` is a change made elsewhere (a toggled box, a tool) and `replaceFromDisk` a
///   text the file now holds; both raise `loadGeneration`, which tells the editors to reload.
/// - Saves: 500 ms (at the container's time scale) after the last change the text is written
///   atomically on the storage thread, one save after another on the document's `SaveChain`.
///   Before it writes, the save compares the file with what was last read or written: a file
///   changed outside is never overwritten. When the two changes touch different lines, the file
///   gets both (`mergeTextEdits`); otherwise the text goes beside it as "<title> (<label>
///   yyyy-MM-dd HH.mm).md" and the document takes the outside text. A file deleted outside is
///   not written again until `saveAgain`. A failed save keeps the text unsaved, is reported once
///   per run of failures, and is retried on the next change and on `retryFailedSave`.
/// - Outside changes: the file is watched; `checkDisk` compares it with what was last read or
///   written, reloads a changed file when nothing is unsaved, and otherwise joins the unsaved
///   typing with the file's new text (or, when they touch the same lines, saves, so keeps both
///   texts). A tool's write to the open note goes through `writeInTurn` and is joined the same
///   way. The editors take such a text in place, the caret where it was.
/// - A note closed while its text is unsaved keeps that text here; opening it again brings it back.
class OpenNoteDocument : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 500;
    static constexpr int kWatchDelayMs = 100;

    explicit OpenNoteDocument(ProviderContainer& container, QObject* parent = nullptr);
    ~OpenNoteDocument() override;

    bool isOpen() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    const QString& text() const { return m_text; }
    /// Raised whenever the text is replaced by anything but `edit`.
    quint64 loadGeneration() const { return m_loadGeneration; }
    /// Which note the document holds: raised when it opens another note than the one it holds
    /// and when it closes, kept by edits, replacements, opening the same note again and a rename
    /// or move. An editor showing the same serial shows the same note, whatever its path now is;
    /// a new serial is another note, even under a path the note shown had before.
    quint64 noteSerial() const { return m_noteSerial; }
    /// The text differs from what the file was last known to hold.
    bool isDirty() const { return m_dirty; }
    /// The last save failed and its text is still unsaved.
    bool saveFailed() const { return m_failed; }
    /// The file vanished while the note was open; the text waits for `saveAgain`.
    bool isDeletedOutside() const { return m_deletedOutside; }
    /// Whether leaving the note would leave text that could not be saved.
    bool needsLeaveQuestion() const { return isOpen() && m_dirty && (m_failed || m_deletedOutside); }
    bool hasPendingSave() const { return m_saveTimer.isActive(); }
    /// A save (or another writer's turn) is running or waiting on the document's chain.
    bool isSaving() const { return m_chain.isBusy(); }
    /// The text clashed with another writer's change: its saves go into the copy named then, and
    /// the note's file holds the other writer's text until the document takes it.
    bool hasClashCopy() const { return m_clash.has_value(); }
    const NoteDiskIdentity& diskIdentity() const { return m_identity; }

    /// Opens a note whose file was just read. Text of that note that an earlier save could not
    /// write comes back instead, unsaved, and is saved again soon. Opening the open note again
    /// while its text is unsaved keeps that text (joined with the file when the file changed).
    void open(const QString& path, const QString& text, const NoteDiskIdentity& identity);
    /// Closes the note; a pending save starts first (it needs nothing of the document any more).
    /// Unsaved text of a failed save stays here for the next `open`, unless `keepUnsaved` is false.
    void close(bool keepUnsaved = true);
    void edit(const QString& text);
    void setText(const QString& text);
    void replaceFromDisk(const QString& text, const NoteDiskIdentity& identity);
    /// Another writer turned the note's file from `base` into `written` (now of `identity`). The
    /// document takes that text; typing made meanwhile (the text differs from `base`) is joined
    /// with it, from what the document last read or wrote, and saved soon. Typing that cannot be joined goes beside the note as a conflict
    /// copy, and the document takes the written text.
    void takeWrittenText(const QString& base, const QString& written, const NoteDiskIdentity& identity);
    /// The note's file was renamed or moved by the store; its content did not change.
    void moveTo(const QString& newPath);
    /// Drops the unsaved text and reads the file again (an empty text when it is gone).
    void discardUnsaved();

    /// What another writer did to the open note's file: its text before and after, and the file after.
    struct OutsideWrite {
        QString before;
        QString after;
        NoteDiskIdentity identity;
    };
    /// Runs `write`, another writer's change of the open note's file (a tool's append), in turn with
    /// the document's saves and after pending typing has been saved; then takes the written text,
    /// joining typing made meanwhile (`takeWrittenText`). The write's failure reaches the caller.
    QCoro::Task<> writeInTurn(std::function<QCoro::Task<OutsideWrite>()> write);

    /// Runs the pending save now (or the retry of a failed one) and waits for it and for every
    /// save before it; true when the text is on disk afterwards.
    QCoro::Task<bool> flush();
    /// Writes a note deleted outside again (and retries a failed save); true when it is on disk.
    QCoro::Task<bool> saveAgain();
    /// Compares the file with what was last read or written and reacts (see the class).
    QCoro::Task<> checkDisk();
    /// Starts the save of an unsaved text whose last save failed.
    void retryFailedSave();

    /// Observes every write of a note's file (tests record the writing thread). Not thread-safe to
    /// change while saves run.
    using WriteObserver = void (*)(const QString& path);
    static void setWriteObserver(WriteObserver observer);

signals:
    /// The text changed; `loadGeneration` tells an edit from a replacement.
    void textChanged();
    /// Dirty, failed or deleted-outside changed.
    void statusChanged();
    /// The note's text reached its file, which now has this modification time.
    void saved(const QString& path, const QDateTime& modified);
    /// The file had changed outside: the app's text was written to `copyPath` instead.
    void conflictCopyWritten(const QString& path, const QString& copyPath);
    /// The open note's file was deleted outside.
    void deletedOutside(const QString& path);

private:
    struct SaveJob;
    QCoro::Task<bool> startSave(bool allowRecreate);
    QCoro::Task<> runSave(std::shared_ptr<SaveJob> job);
    void applySave(const SaveJob& job);
    void reportFailure(const QString& path, FileFailure::Kind kind);
    /// Before the document turns to another note: unsaved text of a failed save is kept, a
    /// pending save starts.
    void keepUnsavedOfCurrent();
    void setDirty(bool dirty);
    /// Starts the save of the unsaved text: a pause in typing (`restart`: this change restarts
    /// the wait) of one save delay, but never later than one save delay more after the first
    /// change the save will hold, however often typing or another writer's change comes in.
    void scheduleSave(bool restart);
    /// The file now holds `onDisk` (of `identity`), made from `base`: joins the text with it.
    /// False when the two cannot be joined (nothing changed then).
    /// `joined`: the join of the text with `onDisk` when it was made already (off this thread).
    bool joinWithDisk(const QString& base, const QString& onDisk, const NoteDiskIdentity& identity,
                      const std::optional<std::optional<QString>>& joined = std::nullopt);
    /// Watches the open note's file. `replaced`: our own save has just put a new file in its
    /// place, so the watch on the old one is dropped and the new one is watched at once; else a
    /// change made before the watcher learnt of the replacement would never be seen.
    void watch(bool replaced = false);
    int scaled(int ms) const;

    ProviderContainer& m_container;
    QString m_path;
    QString m_text;
    NoteDiskIdentity m_identity;
    QString m_diskText; ///< what the file held when last read or written: what typing was made from
    quint64 m_loadGeneration = 0;
    quint64 m_noteSerial = 0;
    quint64 m_revision = 0; ///< raised by every change of the text
    bool m_dirty = false;
    bool m_failed = false;
    bool m_deletedOutside = false;
    QTimer m_saveTimer;
    QElapsedTimer m_unsavedSince; ///< since the first change the next save will hold
    QElapsedTimer m_lastEdit;     ///< since the last change typed
    /// The text clashed with another writer's change: it went beside the note into `copyPath`,
    /// and typing made before the document takes the file's text goes there too.
    struct Clash {
        QString copyPath;
        QString diskText;
        NoteDiskIdentity identity;
    };
    std::optional<Clash> m_clash;
    QTimer m_checkTimer;
    QFileSystemWatcher m_watcher;
    SaveChain m_chain;
    QString m_copyLabel = QStringLiteral("conflicted copy"); ///< as last read from the texts
    QHash<QString, QString> m_unsaved; ///< path → text of a closed note whose save failed
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kv
