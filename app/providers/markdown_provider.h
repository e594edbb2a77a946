#pragma once

#include "core/ordered_map.h"
#include "providers/open_note_document.h"
#include "platform/provider_container.h"
#include "providers/sync_provider.h"
#include "utils/completion.h"
#include "utils/save_chain.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kv {

struct SetAsideResult;
template <class T> class EncryptedListStore;

/// One text file picked for import: its name as the picker reports it and its decoded text.
struct ImportedMarkdownFile {
    QString name;
    QString text;
    bool operator==(const ImportedMarkdownFile&) const = default;
};

/// One note file.
struct NoteFile {
    QString path; ///< absolute path of the ".md" file
    QDateTime modified;
    /// Relative to the notes root, file name and ".md" included; empty when unknown.
    QString relativePath;
    bool operator==(const NoteFile&) const = default;
};

enum class FileSystemItemType { file, folder };

/// One node of the notes tree.
struct FileSystemItem {
    QString path; ///< absolute
    QString name; ///< last path component, extension included
    FileSystemItemType type = FileSystemItemType::file;
    QDateTime modified;
    QList<FileSystemItem> children; ///< in tree order; empty for a file
    QString relativePath;
    bool unreadable = false; ///< a folder that could not be listed: its children are unknown
    bool operator==(const FileSystemItem&) const = default;
};

/// The notes store's state.
struct MarkdownState {
    QList<NoteFile> files;                        ///< every note, most recently modified first
    QList<FileSystemItem> rootItems;              ///< top level of the tree, folders first
    QSet<QString> expandedFolders;                ///< folder paths the navigator shows expanded
    std::optional<NoteFile> activeFile;           ///< the open note (its text: `MarkdownNotifier::document()`)
    bool isLoading = true;                        ///< until the first scan has finished
    std::optional<QString> vaultPath;             ///< the notes root, set by every successful scan
    int deletedNotesCount = 0;                    ///< recycle-bin entries
    std::optional<QString> pendingTitleFocusPath; ///< note whose title the editor is asked to edit
    /// Raised by one with every title-focus request, so that a repeat for the same note is seen.
    int titleFocusRequestId = 0;

    /// Fields to replace; absent ones keep their value.
    struct Changes {
        std::optional<QList<NoteFile>> files{};
        std::optional<QList<FileSystemItem>> rootItems{};
        std::optional<QSet<QString>> expandedFolders{};
        std::optional<NoteFile> activeFile{};
        std::optional<bool> isLoading{};
        std::optional<QString> vaultPath{};
        std::optional<int> deletedNotesCount{};
        std::optional<QString> pendingTitleFocusPath{};
        std::optional<int> titleFocusRequestId{};
        /// No open note: `activeFile` none and no pending title focus.
        bool clearActiveFile = false;
        bool clearPendingTitleFocus = false;
    };
    MarkdownState copyWith(Changes c) const;
};

/// What `createNewNote` takes besides the name.
struct NewNoteOptions {
    bool focusTitle = false;
    /// The new note becomes the open one (false: it is only written and listed).
    bool open = true;
    std::optional<QString> initialContent{};
    std::optional<QString> parentFolderPath{}; ///< absolute or relative to the notes root
};

/// What an append or overwrite of a note found there and left there, as its own read and write
/// saw them: typing joined with the note after the write is in neither.
struct NoteWriteTexts {
    QString before;
    QString after;
};

/// What `writeOrAppendNote` takes.
struct WriteNoteRequest {
    QString fileName;
    QString content;
    std::optional<QString> folder{};
    QString mode = QStringLiteral("create_new"); ///< "create_new", "append" or "overwrite"
    /// For an append or overwrite: the note itself (absolute or relative to the root), in place of
    /// the first note of that name.
    std::optional<QString> path{};
    /// A note it creates becomes the open one (false: it is only written and listed, as the
    /// agent's notes are: the person did not ask to see them).
    bool open = true;
    /// When given, an append or overwrite of an existing note sets it to the texts it replaced and
    /// left (none when it wrote no such note). It must outlive the write.
    std::optional<NoteWriteTexts>* written = nullptr;
};

/// What `takeBackNoteWrite` did.
enum class NoteTakeBack {
    restored,   ///< the note held what the write left and has its earlier text again
    joined,     ///< the person changed the note since: it has its earlier text with those changes
    keptBeside, ///< the person changed the lines the write changed: the note stays as it is and its
                ///< earlier text went beside it as a note of its own (`copyPath`)
    missing,    ///< the note is gone
};
struct NoteTakeBackResult {
    NoteTakeBack outcome = NoteTakeBack::missing;
    QString copyPath; ///< for `keptBeside`: the note holding the earlier text
};

/// The notes store: every note is a ".md" file in a folder tree below one notes root (the
/// workspace folder, else "KalmoNotes" in the documents folder). The store rescans the tree after
/// each change it makes to the tree, when asked (`loadFiles`), when the window is activated and
/// when a watched folder's entries change; a save of the open note updates its one entry in place.
///
/// Deleted notes and the old ids of renamed and moved notes are kept as deletion records in
/// ".kalmo_deleted_notes.json" in the root and in the encrypted mirror
/// "native_markdown_deleted_notes.enc"; they tell sync which notes are gone. The recycle bin lists
/// only the records that keep a note's text: those of renames and moves hold none.
/// Records older than seven days are dropped when the records are saved.
///
/// The open note lives in `document()`, published apart from the tree: it saves 500 ms after the
/// last change on the storage thread, watches its file and keeps text it could not save. Every
/// operation that touches files first runs a pending save, and leaving a note whose text could not
/// be saved asks first (`setLeaveQuestion`). 1500 ms after the last change a signed-in user with a
/// passcode gets a "markdown" sync unless one is running.
///
/// Paths given to the store may be absolute or relative to the root; one that resolves outside
/// the root counts as not found.
class MarkdownNotifier : public StateNotifier<MarkdownState> {
    Q_OBJECT
public:
    static inline const QString kRecordFileName = QStringLiteral(".kalmo_deleted_notes.json");
    static inline const QString kSecureRecordName = QStringLiteral("native_markdown_deleted_notes.enc");
    static inline const QString kDiaryFolder = QStringLiteral("日记");
    static constexpr int kSaveDelayMs = 500;
    static constexpr int kSyncDelayMs = 1500;
    static constexpr qint64 kRecordMaxAgeSecs = 604800;
    /// How often the store looks whether its root is still the folder it watches.
    static constexpr int kRootCheckMs = 2000;

    explicit MarkdownNotifier(Ref ref);
    ~MarkdownNotifier() override;

    /// Completes when the first initialisation has finished (whatever its outcome); at once after.
    QCoro::Task<> ensureInitialized();
    /// Rescans the tree into the state.
    QCoro::Task<> loadFiles();
    /// The text of a note named by path (absolute or relative, ".md" optional) or, failing that,
    /// by name: the newest note of that name in any folder. None when no note is found.
    QCoro::Task<std::optional<QString>> readNoteContent(QString nameOrPath);
    /// Opens a note (after running a pending save); nothing changes when its file is gone. Throws
    /// when the file cannot be read as UTF-8. A large file is read on the storage thread: the note
    /// opens once it is read, unless another note was opened or the note closed meanwhile (the
    /// later call wins). A small one is read at once, so it opens without a turn of the event loop.
    QCoro::Task<> setActiveFile(NoteFile file, bool focusTitle = false);
    /// Files from this size on are read off the window's thread when opened.
    static constexpr qint64 kReadAsideBytes = 256 * 1024;
    /// Closes the open note, saving pending text first; asks first when its text could not be saved.
    void clearActiveFile();
    /// Replaces the open note's text (the editors reload it) and (re)starts the 500 ms save.
    /// Typing in an editor goes to `document().edit` instead.
    void updateContent(const QString& text);
    /// The open note: its text, its save and its file's watch.
    OpenNoteDocument& document() { return *m_document; }
    const OpenNoteDocument& document() const { return *m_document; }
    /// The open note's text as last edited.
    const QString& activeContent() const { return m_document->text(); }

    /// What to do with text that could not be saved when its note is left.
    enum class LeaveChoice { saveAgain, discard, cancel };
    /// Asks the person; gets the note's file name. The screens install it; without one, the text
    /// stays in the document and comes back when the note is opened again.
    using LeaveQuestion = std::function<QCoro::Task<LeaveChoice>(QString fileName)>;
    void setLeaveQuestion(LeaveQuestion question) { m_leaveQuestion = std::move(question); }
    /// Before the open note is left: true when it may be left (nothing unsaved, saved again, or
    /// the person discarded the text).
    QCoro::Task<bool> confirmLeave();
    /// The window came to the front: retries a failed save, compares the open note with its file
    /// and rescans the tree.
    void onWindowActivated();
    void toggleFolder(const QString& path);
    void consumePendingTitleFocus();
    /// Creates "日记" under the root when missing (no rescan).
    QCoro::Task<> ensureDefaultDiaryFolder();
    /// Runs the pending save of the open note now, if there is one (quit, switching notes).
    QCoro::Task<> flushPendingSave();
    bool hasPendingSave() const { return m_document->hasPendingSave(); }

    /// Recycle-bin entries: the records of deleted notes (the ones that keep text) of the last
    /// seven days, newest first.
    QList<MarkdownNote> getDeletedNotes() const;
    /// The deletion records in their stored order.
    QList<MarkdownNote> deletionRecords() const;
    /// Writes the record back as a note under the first free name of its title in its folder
    /// (not opened) and drops the record. False without a root, for a folder outside the root
    /// and on a failure of the file system (logged).
    QCoro::Task<bool> restoreNote(MarkdownNote record);
    /// Drops the record of `id`; always true.
    QCoro::Task<bool> permanentlyDeleteNote(QString id);
    /// Drops every record, whatever its age; always true.
    QCoro::Task<bool> emptyRecycleBin();
    /// Drops every record but the recycle-bin entries `keptIds` names; always true. Those stay in
    /// the bin until their own seven days end, held back from sync under ids no note can take
    /// (an account switch's wipe: their words reached no account, and must not reach the next).
    QCoro::Task<bool> emptyRecycleBinKeeping(QStringList keptIds);
    /// Whether the record of `id` is held back from sync (`emptyRecycleBinKeeping`).
    static bool isHeldBack(const QString& id) { return id.startsWith(kHeldBackPrefix); }
    /// The ids of held-back records start with it: names starting with "." are no notes, so no
    /// note ever takes such an id.
    static inline const QString kHeldBackPrefix = QStringLiteral(".unsent/");

    // The exchange with sync, called by its one-job-at-a-time queue.
    /// Every note (tree order) and then every deletion record whose id names no note. A note that
    /// cannot be read as UTF-8 is logged and left out, and no record of its id is sent either.
    QCoro::Task<QList<MarkdownNote>> exportSyncNotes();
    /// Merges the server's list: the newer `updatedAt` wins, equal times keep the local side, and
    /// written notes take the remote time as their modification time. Runs the pending save of
    /// the open note first and reloads its text afterwards. A record is applied only to the file
    /// its own id names.
    ///
    /// With `base` (what both sides last agreed each note held, updated here for the notes that
    /// agree afterwards), a note whose local and remote texts differ and both differ from the base
    /// (or that the base does not know) keeps its local text in a new note beside it, named by
    /// its title with the sync copy suffix (the next free name), and takes the remote text. The
    /// copies are answered, and a sync is asked for them like for any new note; nothing else
    /// starts a sync.
    QCoro::Task<NoteImportResult> importSyncNotes(QList<MarkdownNote> remote, NoteSyncBase* base = nullptr);
    /// Drops the sync the store's own changes asked for and that has not started (a wipe the
    /// account must not receive).
    void cancelPendingSync() { m_syncTimer.stop(); }
    /// Deletes every note the tree lists, leaving one record per note for the next export, and
    /// closes the open note (sign-out, account switch).
    QCoro::Task<> clearAllNotes();

    /// Writes each picked text as a new note into `parentFolderPath` (the root when none) under a
    /// free name and opens the first; answers the notes written, in order. Failures of the file
    /// system reach the caller; notes written until then stay.
    QCoro::Task<QList<NoteFile>> importNotes(QList<ImportedMarkdownFile> files, QString fallbackTitle,
                                             std::optional<QString> parentFolderPath = std::nullopt);
    /// The note name an imported file gets: its last path component without one ".md",
    /// ".markdown" or ".txt" (any case) and without leading dots, sanitised; `fallbackTitle` when
    /// nothing is left.
    static QString normalizeBaseTitle(const QString& name, const QString& fallbackTitle);

    // Note and folder operations. Failures of the file system reach the caller unless the
    // operation answers a bool, which logs them and answers false. A name or folder path holding a
    // control character is refused before anything is touched: every operation that makes a name
    // (import included) throws `InvalidNoteNameError`, whose message is the person's text. No
    // rename or move replaces an existing file: a name taken meanwhile fails the rename (or, for a
    // move, takes the next free name).
    QCoro::Task<> createNewNote(QString name, NewNoteOptions options = {});
    /// Appends to, overwrites or creates the note `fileName`; answers the note written, or none.
    QCoro::Task<std::optional<NoteFile>> writeOrAppendNote(WriteNoteRequest request);
    /// The text an append leaves: `old` without its trailing blank lines, one blank line, then
    /// `content` without its leading blank lines; only that content when `old` holds nothing.
    static QString appendedNoteText(const QString& old, const QString& content);
    /// Takes back a write that turned the note at `path` from `before` into `written`, without
    /// ever losing what the person wrote since or what the write replaced: typing not yet saved is
    /// saved first; a note that still holds `written` gets `before` again; one changed since gets
    /// `before` joined line by line with the person's changes (`mergeTextEdits`); where both touch
    /// the same lines the note keeps the person's text and `before` goes beside it as a new note
    /// "<title> (<label> yyyy-MM-dd HH.mm).md", the label being the texts' `agentUndoCopyLabel`.
    QCoro::Task<NoteTakeBackResult> takeBackNoteWrite(QString path, QString before, QString written);
    QCoro::Task<> createFolder(QString name, std::optional<QString> parentFolderPath = std::nullopt);
    QCoro::Task<bool> renameFile(NoteFile file, QString newName);
    QCoro::Task<bool> renameFolder(QString folderPath, QString newName);
    /// Moves a note or folder into `targetFolder` ("" for the root).
    QCoro::Task<bool> moveItem(FileSystemItem item, QString targetFolder);
    QCoro::Task<bool> moveFile(FileSystemItem item, QString targetFolder);
    QCoro::Task<bool> moveFolder(FileSystemItem item, QString targetFolder);
    QCoro::Task<bool> deleteFile(NoteFile file);
    QCoro::Task<bool> deleteFolder(QString folderPath);

    /// The note id of a path relative to the root: "/" separators, every ".md" removed.
    static QString noteIdFor(const QString& relativePath);
    /// The notes root for `workspace`: the workspace folder when it is given and exists, else
    /// "KalmoNotes" in the documents folder (which the store creates when it starts).
    static QString notesRootFor(const std::optional<QString>& workspace);
    /// Replaces \ / : * ? " < > | by "_", trims, and replaces leading dots by "_" (`NoteName::clean`).
    static QString sanitizeName(const QString& name);

private:
    struct Impl;
    friend struct Impl;

    QCoro::Task<> initStorage();
    QCoro::Task<> loadNativeDeletedNotes();
    QCoro::Task<> saveNativeDeletedNotes();
    void onNoteSaved(const QString& path, const QDateTime& modified);
    /// Closes the open note now (unsaved text of a failed save stays in the document).
    void closeOpenNote(bool keepUnsaved = true);
    QCoro::Task<> closeAfterAsking();
    /// Watches the root and the tree's folders for entries added or removed from outside. A folder
    /// whose watch the system dropped (removed, moved away, replaced) is watched afresh with
    /// everything below it; while the root itself is missing, it is looked for every second.
    void watchFolders();
    void onFoldersChanged();
    void triggerSync();
    void onSyncTimer();
    /// Tells the person about a record file set aside; one that could not be moved blocks saving.
    void reportSetAside(const QString& name, const SetAsideResult& aside);
    /// Stops the pending save, running it first.
    QCoro::Task<> stopPendingSave();
    QCoro::Task<std::optional<NoteFile>> createNewNoteImpl(QString name, NewNoteOptions options);
    /// `ms` at the container's time scale (tests run the real rules fast).
    int scaled(int ms) const;

    Ref m_ref;
    std::optional<QString> m_notesDir;
    OrderedMap<QString, MarkdownNote> m_deletedNotes; ///< by note id, in insertion order
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    /// Raised by every open and close: a note read on the storage thread opens only when nothing
    /// was opened or closed after its open began.
    quint64 m_openCalls = 0;
    QTimer m_syncTimer;
    OpenNoteDocument* m_document = nullptr; ///< a child
    /// Paths of new notes being written: a second creation started before the first is on disk
    /// must not pick the same free name.
    QSet<QString> m_reservedNotePaths;
    LeaveQuestion m_leaveQuestion;
    QFileSystemWatcher m_folderWatcher;
    QTimer m_folderTimer;
    /// Which folder stands at a path (none when it is missing): a folder moved away and another
    /// made in its place differ.
    struct FolderIdentity {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FolderIdentity&) const = default;
    };
    FolderIdentity m_rootIdentity; ///< the root as last watched
    QTimer m_rootTimer;            ///< checks the root's identity
    QSet<QString> m_changedFolders;
    std::shared_ptr<Completion> m_initCompleter = std::make_shared<Completion>();
    bool m_initialized = false;
    /// The first scan of the folder, started on a worker while the deletion records are read.
    struct PendingScan;
    std::shared_ptr<PendingScan> m_firstScan;
    /// Scans run on a worker and may finish out of order: the tree shows a scan's result only when
    /// no scan started after it has shown its own.
    quint64 m_scansStarted = 0;
    quint64 m_scanShown = 0;
    /// The encrypted mirror of the records; the plain file in the root is written beside it.
    std::unique_ptr<EncryptedListStore<MarkdownNote>> m_recordStore;
    QString m_recordWriteBlocked; ///< why the plain record file must not be written, when it must not
};

inline const Provider<MarkdownNotifier> markdownProvider{
    "markdownProvider", [](Ref& ref) { return std::make_unique<MarkdownNotifier>(ref); }};

} // namespace kv
