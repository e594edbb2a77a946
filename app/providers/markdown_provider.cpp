#include "markdown_provider.h"

#include "models/json_fields.h"
#include "platform/async.h"
#include "platform/atomic_write.h"
#include "platform/clock.h"
#include "platform/running_operation.h"
#include "platform/set_aside.h"
#include "platform/time_scale.h"
#include "platform/worker.h"
#include "providers/encrypted_store.h"
#include "providers/note_identities.h"
#include "providers/storage_alerts_provider.h"
#include "providers/strings_provider.h"
#include "providers/workspace_provider.h"
#include "services/markdown_media_service.h"
#include "services/secure_storage_service.h"
#include "services/sync_conflict_handler.h"
#include "utils/file_failure.h"
#include "utils/file_failure_text.h"
#include "utils/note_file_bytes.h"
#include "utils/note_name.h"
#include "utils/notes_path.h"
#include "utils/rename_without_replacing.h"
#include "utils/text_merge.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv {

namespace {
// The store's table of note identities (defined with `noteIdentity` below).
void carryNoteIdentities(const MarkdownNotifier& store, const QString& from, const QString& to);
void dropNoteIdentities(const MarkdownNotifier& store, const QString& at);
/// The identity of the note at `path`, which goes to the recycle bin as the record `recordId`,
/// waits there for the record's restore.
void binNoteIdentity(const MarkdownNotifier& store, const QString& path, const QString& recordId);
/// The record `recordId` came back as the note at `path` (an empty `path`: it is gone for good).
void unbinNoteIdentity(const MarkdownNotifier& store, const QString& recordId, const QString& path);
} // namespace

// ---------------------------------------------------------------------------------------------
// State

MarkdownState MarkdownState::copyWith(Changes c) const {
    MarkdownState s = *this;
    if (c.files) s.files = std::move(*c.files);
    if (c.rootItems) s.rootItems = std::move(*c.rootItems);
    if (c.expandedFolders) s.expandedFolders = std::move(*c.expandedFolders);
    if (c.activeFile) s.activeFile = std::move(*c.activeFile);
    if (c.isLoading) s.isLoading = *c.isLoading;
    if (c.vaultPath) s.vaultPath = std::move(*c.vaultPath);
    if (c.deletedNotesCount) s.deletedNotesCount = *c.deletedNotesCount;
    if (c.pendingTitleFocusPath) s.pendingTitleFocusPath = std::move(*c.pendingTitleFocusPath);
    if (c.titleFocusRequestId) s.titleFocusRequestId = *c.titleFocusRequestId;
    if (c.clearActiveFile) {
        s.activeFile.reset();
        s.pendingTitleFocusPath.reset();
    }
    if (c.clearPendingTitleFocus) s.pendingTitleFocusPath.reset();
    return s;
}

// ---------------------------------------------------------------------------------------------
// File and path helpers

namespace {

const QString kMd = QStringLiteral(".md");

void logLine(const QString& text) {
    qWarning().noquote() << text;
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

/// A failure of the file `path`: the message (full path, system reason) goes to the log, the
/// person hears of the file by its name in their language.
[[noreturn]] void fail(FileFailure::Kind kind, const QString& path, const QString& message) {
    throw FileFailure(kind, path, message);
}

using Removal = MarkdownNote::Removal;

/// Whether the recycle bin lists a deletion record: the person deleted the note. Renames, moves
/// and wipes leave records for sync only. A record that does not say (written before records
/// said) counts when it kept text, since those old-id records never did.
bool isBinEntry(const MarkdownNote& record) {
    if (record.removal) return *record.removal == Removal::deletion;
    return !record.content.isEmpty();
}

/// The text of a file; throws on an I/O failure and on bytes that are not UTF-8.
QString readUtf8(const QString& path) {
    QFile file(path);
    using F = FileFailure::Kind;
    if (!file.open(QIODevice::ReadOnly))
        throw FileFailure(FileFailure::readKind(path), path,
                          QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileFailure(F::read, path, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // A byte-order mark is the file's, not the text's (`noteFileBytes`).
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileFailure(F::notText, path, QStringLiteral("Invalid UTF-8 in %1").arg(path));
    return text;
}

/// The text of a note file and what the file held; throws as `readUtf8`.
std::pair<QString, NoteDiskIdentity> readNote(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(FileFailure::readKind(path), path,
             QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(FileFailure::Kind::read, path,
             QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    file.close();
    // A byte-order mark is the file's, not the text's (`noteFileBytes`).
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        fail(FileFailure::Kind::notText, path, QStringLiteral("Invalid UTF-8 in %1").arg(path));
    return {std::move(text), NoteDiskIdentity::of(path, bytes)};
}

/// Replaces the file atomically with the UTF-8 text (keeping the file's byte-order mark);
/// answers the bytes written; throws on failure.
QByteArray writeUtf8(const QString& path, const QString& text) {
    QByteArray bytes = noteFileBytes(path, text);
    const AtomicWriteResult written = writeFileAtomically(path, bytes);
    if (!written.ok()) throw FileFailure::ofWrite(path, written);
    return bytes;
}

/// `writeUtf8` on the storage thread (note files are never written on the screen thread);
/// answers what the file holds afterwards.
QCoro::Task<NoteDiskIdentity> writeNote(QString path, QString text) {
    auto work = runOnWorker([path, text] { return NoteDiskIdentity::of(path, writeUtf8(path, text)); },
                            storageThread());
    co_return co_await work;
}

/// The entry of `path` in the tree, or null.
FileSystemItem* findTreeItem(QList<FileSystemItem>& items, const QString& path) {
    for (FileSystemItem& item : items) {
        if (item.path == path) return &item;
        if (item.type == FileSystemItemType::folder && path.startsWith(item.path) &&
            path.size() > item.path.size() && path.at(item.path.size()) == QLatin1Char('/'))
            return findTreeItem(item.children, path);
    }
    return nullptr;
}

const QList<FileSystemItem>* childrenOf(const QList<FileSystemItem>& items, const QString& dir) {
    for (const FileSystemItem& item : items) {
        if (item.type != FileSystemItemType::folder) continue;
        if (item.path == dir) return &item.children;
        if (dir.startsWith(item.path) && dir.size() > item.path.size() &&
            dir.at(item.path.size()) == QLatin1Char('/'))
            return childrenOf(item.children, dir);
    }
    return nullptr;
}

bool sameTree(const QList<FileSystemItem>& a, const QList<FileSystemItem>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const FileSystemItem& x = a[i];
        const FileSystemItem& y = b[i];
        if (x.path != y.path || x.name != y.name || x.type != y.type || x.modified != y.modified ||
            x.relativePath != y.relativePath || x.unreadable != y.unreadable ||
            !sameTree(x.children, y.children))
            return false;
    }
    return true;
}

void collectFolders(const QList<FileSystemItem>& items, QStringList& out, int cap) {
    for (const FileSystemItem& item : items) {
        if (out.size() >= cap) return;
        if (item.type != FileSystemItemType::folder) continue;
        out << item.path;
        collectFolders(item.children, out, cap);
    }
}

void touch(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

/// Sets the file's modification time; a failure is ignored (the note itself is written).
void setModified(const QString& path, const QDateTime& at) {
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(at, QFileDevice::FileModificationTime);
}

bool isSameOrInside(const QString& path, const QString& root) {
    if (path == root) return true;
    if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    return path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == QLatin1Char('/');
}

QString posix(QString p) {
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

/// The folder part of a "/"-form relative path, "" at the root.
QString folderOf(const QString& relativePath) {
    const QString rel = posix(relativePath);
    const int slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

/// File name without its last extension.
QString titleOf(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

QString joinPath(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

/// "base.md", then "base (1).md", "base (2).md", … until one is free in `dir` (and not `alsoTaken`).
QString freeName(const QString& dir, const QString& base, const QString& ext,
                 const std::function<bool(const QString&)>& alsoTaken = {}) {
    QString candidate = joinPath(dir, base + ext);
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink() ||
                    (alsoTaken && alsoTaken(candidate));
         ++n)
        candidate = joinPath(dir, QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), ext));
    return candidate;
}

QString stripAllMd(QString name) {
    name.remove(kMd);
    return name;
}

/// One entry of a notes folder that the tree shows: a folder or a ".md" file.
struct ScanEntry {
    QString name;
    bool isDir = false;
    qint64 modifiedMs = 0; ///< modification time, milliseconds since the epoch
};

/// Whether the tree leaves out an entry of this name (hidden entries and build folders).
bool skippedName(QStringView name) {
    return name.startsWith(QLatin1Char('.')) || name == QLatin1String("node_modules") ||
           name == QLatin1String("build");
}

/// What listing a folder gives: its entries the tree shows (unordered) and its identity.
struct FolderListing {
    bool listed = false;        ///< false when `dir` is no folder or cannot be read
    bool readable = true;       ///< false for a folder that cannot be listed
    QPair<quint64, quint64> id; ///< device and inode: the same folder reached twice has the same
    std::vector<ScanEntry> entries;
};

/// Lists `dir` in one pass: each entry is looked up once (links followed), for its kind and its
/// modification time.
FolderListing listFolder(const QString& dir) {
    FolderListing out;
#ifdef Q_OS_WIN
    const QFileInfo dirInfo(dir);
    if (!dirInfo.isDir()) return out;
    out.id = {qHash(dirInfo.canonicalFilePath()), 0};
    const QDir qdir(dir);
    if (!qdir.isReadable()) {
        out.readable = false;
        return out;
    }
    out.listed = true;
    for (const QFileInfo& info :
         qdir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort)) {
        QString name = info.fileName();
        if (skippedName(name)) continue;
        const bool isDir = info.isDir();
        if (!isDir && !(name.endsWith(kMd) && info.isFile())) continue;
        out.entries.push_back({std::move(name), isDir, info.lastModified().toMSecsSinceEpoch()});
    }
#else
    const QByteArray path = QFile::encodeName(dir);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Only a folder that exists but cannot be opened is worth a log line.
        struct stat st {};
        out.readable = !(::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode));
        return out;
    }
    struct stat self {};
    DIR* d = ::fstat(fd, &self) == 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        ::close(fd);
        out.readable = false;
        return out;
    }
    out.listed = true;
    out.id = {quint64(self.st_dev), quint64(self.st_ino)};
    while (const dirent* e = ::readdir(d)) {
        const char* raw = e->d_name;
        if (raw[0] == '.') continue; // ".", ".." and hidden entries
        const std::size_t len = std::strlen(raw);
        const bool mdName = len >= 3 && std::memcmp(raw + len - 3, ".md", 3) == 0;
#ifdef _DIRENT_HAVE_D_TYPE
        // A plain file that is no note needs no look-up.
        if (e->d_type == DT_REG && !mdName) continue;
#endif
        struct stat st {};
        if (::fstatat(::dirfd(d), raw, &st, 0) != 0) continue; // gone, or a broken link
        const bool isDir = S_ISDIR(st.st_mode);
        if (!isDir && !(mdName && S_ISREG(st.st_mode))) continue;
        QString name = QFile::decodeName(QByteArray::fromRawData(raw, qsizetype(len)));
        if (skippedName(name)) continue;
        out.entries.push_back(
            {std::move(name), isDir, qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000});
    }
    ::closedir(d);
#endif
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Private helpers that need the notifier

struct MarkdownNotifier::Impl {
    static FolderIdentity folderIdentity(const QString& path) {
        FolderIdentity id;
#ifndef Q_OS_WIN
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return id;
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
#else
        if (!QFileInfo(path).isDir()) return id;
        id.inode = quint64(QFileInfo(path).birthTime().toMSecsSinceEpoch());
#endif
        id.exists = true;
        return id;
    }

    /// The absolute, normalised path of `p` (absolute or relative to the root) when it is the
    /// root or lies inside it; none otherwise and without a root.
    static std::optional<QString> resolve(const MarkdownNotifier& n, const QString& p) {
        if (!n.m_notesDir) return std::nullopt;
        const QString& root = *n.m_notesDir;
        const QString clean =
            QDir::isAbsolutePath(p) ? QDir::cleanPath(p) : QDir::cleanPath(joinPath(root, p));
        if (!isSameOrInside(clean, root)) return std::nullopt;
        return clean;
    }

    /// The path of `abs` relative to the root with "/" separators.
    static QString relativeTo(const QString& root, const QString& abs) {
        if (abs == root) return QString();
        if (isSameOrInside(abs, root)) return abs.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
        return posix(QDir(root).relativeFilePath(abs));
    }

    static QString relativeOf(const MarkdownNotifier& n, const QString& relativePath, const QString& abs) {
        if (!relativePath.isEmpty()) return posix(relativePath);
        return n.m_notesDir ? relativeTo(*n.m_notesDir, QDir::cleanPath(abs)) : QFileInfo(abs).fileName();
    }

    /// What a walk has seen so far.
    struct ScanSink {
        /// Folders already entered (device and inode), so that a symbolic-link loop is entered once.
        QSet<QPair<quint64, quint64>> visited;
        /// Whether a folder of the walk could not be listed.
        bool unreadableSeen = false;
    };

    /// Lists `dir` into tree items (depth first); `readable` tells whether `dir` could be listed.
    static QList<FileSystemItem> scan(const QString& dir, const QString& relDir, ScanSink& sink,
                                      bool* readable = nullptr) {
        QList<FileSystemItem> items;
        FolderListing listing = listFolder(dir);
        if (readable) *readable = listing.readable;
        if (!listing.readable) {
            sink.unreadableSeen = true;
            logLine(QStringLiteral("Error scanning native directory: ") + QStringLiteral("Cannot list ") + dir);
        }
        if (!listing.listed || sink.visited.contains(listing.id)) return items;
        sink.visited.insert(listing.id);
        std::vector<ScanEntry>& entries = listing.entries;
        std::vector<std::pair<QString, std::size_t>> order; // lower-case name, index
        order.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            order.emplace_back(entries[i].name.toLower(), i);
        std::stable_sort(order.begin(), order.end(), [&entries](const auto& a, const auto& b) {
            const bool aDir = entries[a.second].isDir, bDir = entries[b.second].isDir;
            if (aDir != bDir) return aDir;
            return a.first < b.first;
        });
        items.reserve(static_cast<qsizetype>(entries.size()));
        for (const auto& [lower, i] : order) {
            ScanEntry& e = entries[i];
            const QString path = joinPath(dir, e.name);
            QString rel = relDir.isEmpty() ? e.name : relDir + QLatin1Char('/') + e.name;
            FileSystemItem item;
            item.path = path;
            // An instant in UTC: a local time would ask the C library for the zone once per note (a
            // look-up of the zone file each time); what shows a time converts it.
            item.modified = QDateTime::fromMSecsSinceEpoch(e.modifiedMs, Qt::UTC);
            if (e.isDir) {
                item.type = FileSystemItemType::folder;
                bool readable = true;
                item.children = scan(path, rel, sink, &readable);
                item.unreadable = !readable;
            } else {
                item.type = FileSystemItemType::file;
            }
            item.name = std::move(e.name);
            item.relativePath = std::move(rel);
            items.append(std::move(item));
        }
        return items;
    }

    /// The whole tree below `root` and its notes, newest first (equal times keep tree order).
    struct ScannedTree {
        QList<FileSystemItem> items;
        QList<NoteFile> files;
    };
    static ScannedTree scanTree(const QString& root) {
        ScanSink sink;
        ScannedTree out;
        out.items = scan(root, QString(), sink);
        // The list is made from the finished tree (its texts shared with it) at its final size: a
        // list grown note by note during the walk was copied, and fresh memory touched, many times.
        std::vector<const FileSystemItem*> notes;
        notesOf(out.items, notes);
        std::vector<std::pair<qint64, std::size_t>> order;
        order.reserve(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            order.emplace_back(notes[i]->modified.toMSecsSinceEpoch(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        out.files.reserve(qsizetype(notes.size()));
        for (const auto& [ms, i] : order)
            out.files.append(NoteFile{notes[i]->path, notes[i]->modified, notes[i]->relativePath});
        return out;
    }

    /// Adds the notes of `items` to `out`, in tree order.
    static void notesOf(const QList<FileSystemItem>& items, std::vector<const FileSystemItem*>& out) {
        for (const FileSystemItem& item : items) {
            if (item.type == FileSystemItemType::folder)
                notesOf(item.children, out);
            else
                out.push_back(&item);
        }
    }

    /// The notes below `dir` (the root or a folder inside it), in tree order; `complete` tells
    /// whether every folder below it could be listed.
    static QList<NoteFile> notesInside(const QString& root, const QString& dir, bool* complete = nullptr) {
        ScanSink sink;
        const QList<FileSystemItem> items = scan(dir, relativeTo(root, dir), sink);
        if (complete) *complete = !sink.unreadableSeen;
        std::vector<const FileSystemItem*> notes;
        notesOf(items, notes);
        QList<NoteFile> out;
        out.reserve(qsizetype(notes.size()));
        for (const FileSystemItem* note : notes)
            out.append(NoteFile{note->path, note->modified, note->relativePath});
        return out;
    }

    /// The notes of the tree as sync records (tree order), and the ids and modification times of
    /// the notes whose text cannot be read as UTF-8.
    struct LocalNotes {
        QList<MarkdownNote> notes;
        QHash<QString, QDateTime> unreadable;
    };
    static LocalNotes collectLocalNotes(const QString& root) {
        LocalNotes out;
        const QList<NoteFile> files = notesInside(root, root);
        out.notes.reserve(files.size());
        for (const NoteFile& f : files) {
            const QString rel = posix(f.relativePath);
            MarkdownNote note;
            note.id = noteIdFor(rel);
            try {
                note.content = readUtf8(f.path);
            } catch (const std::exception& e) {
                if (!QFileInfo(f.path).isFile()) continue; // gone since the scan
                logLine(QStringLiteral("Error exporting native notes: ") + errorText(e));
                out.unreadable.insert(note.id, f.modified);
                continue;
            }
            note.title = titleOf(rel);
            note.updatedAt = f.modified;
            note.isDeleted = false;
            note.folder = folderOf(rel);
            out.notes.append(std::move(note));
        }
        return out;
    }

    /// Records that the note at `relativePath` is gone; a rename or a move names the relative
    /// path the note went on under (`movedToPath`), so that other devices move it too.
    static void recordOldId(MarkdownNotifier& n, const QString& relativePath, const QDateTime& at,
                            MarkdownNote::Removal removal, const QString& movedToPath = {}) {
        const QString rel = posix(relativePath);
        MarkdownNote record;
        record.removal = removal;
        if (!movedToPath.isEmpty()) record.movedTo = noteIdFor(posix(movedToPath));
        record.id = noteIdFor(rel);
        record.title = titleOf(rel);
        record.content = QString();
        record.updatedAt = at;
        record.isDeleted = true;
        record.folder = folderOf(rel);
        n.m_deletedNotes.set(record.id, record);
    }

    /// What a pulled note does to this device's text of it, told by what each text was made from.
    enum class PullStep {
        keep,   ///< this device's text stays: it is the server's, or was made from it (and is sent)
        take,   ///< the server's text was made from this device's: it replaces it
        byTime, ///< nothing tells (a record without "madeFrom"): the newer text wins
        both,   ///< changed here and elsewhere since the two last agreed
    };
    /// `mine` and `theirs` are the digests of this device's and the server's text of `r`; a text
    /// both hold becomes the agreed one.
    static PullStep decidePull(const MarkdownNote& r, const QByteArray& mine, const QByteArray& theirs,
                               NoteSyncBase& base) {
        if (const auto agreed = base.digests.constFind(r.id);
            agreed != base.digests.cend() && mine != theirs) {
            // The server still holds the agreed text: this device's text is its own later change
            // (an undo that brought back an earlier text included), and it is sent.
            if (*agreed == theirs) return PullStep::keep;
            // This device holds, unchanged, a text it took from the server: it made nothing of its
            // own here, so the server's text simply replaces it.
            if (*agreed == mine && base.taken.contains(r.id)) return PullStep::take;
        }
        if (r.madeFrom) {
            // The record says what its text was made from: it replaces this device's text only when
            // made from it. This device's own earlier send proves nothing, as another device's send
            // may have landed over it, made from an older text.
            if (mine == theirs) {
                base.agree(r.id, theirs, r.madeFrom, r.content);
                return PullStep::keep;
            }
            if (r.madeFrom->contains(mine)) return PullStep::take;
            return base.madeFromFor(r.id, mine).contains(theirs) ? PullStep::keep : PullStep::both;
        }
        const auto agreed = base.digests.constFind(r.id);
        if (mine != theirs && (agreed == base.digests.cend() || (*agreed != theirs && *agreed != mine)))
            return PullStep::both;
        if (mine == theirs) base.agree(r.id, theirs, r.madeFrom, r.content);
        return PullStep::byTime;
    }

    /// This device's text of `r` joined line by line with the server's, both made from the text
    /// the two last agreed on, or from the one agreed before it (this device's send was written
    /// over by one made from that). None when neither text is known here or the server's was made
    /// from neither, or both changed the same lines.
    static std::optional<QString> joinPulled(const MarkdownNote& r, const QString& mine,
                                             const NoteSyncBase& base) {
        const auto agreed = base.digests.constFind(r.id);
        if (agreed == base.digests.cend() || !r.madeFrom) return std::nullopt;
        std::optional<QString> start;
        if (r.madeFrom->contains(*agreed)) {
            start = base.agreedText(r.id);
        } else if (const auto previous = base.previousTexts.constFind(r.id);
                   previous != base.previousTexts.cend() &&
                   r.madeFrom->contains(NoteSyncBase::digest(*previous))) {
            start = *previous;
        }
        if (!start) return std::nullopt;
        return mergeTextEdits(*start, mine, r.content);
    }

    /// Where this device's text of a note changed on both sides goes: "<title> (本地副本)" in
    /// its folder, else the next free name. A copy of a copy takes the same suffix once, never
    /// again after it, and the title is cut to what a file name can hold.
    static QString syncCopyPath(const QString& folder, QString title,
                                const std::function<bool(const QString&)>& taken) {
        const QString& suffix = SyncConflictHandler::kCopySuffix;
        while (title.endsWith(suffix) && title.size() > suffix.size())
            title.chop(suffix.size());
        // Room for the suffix, a counter and the extension (the writer fits its temporary name itself).
        title = NoteName::fitBase(folder, title, suffix + QStringLiteral(" (99)") + kMd);
        return freeName(folder, title + suffix, kMd, taken);
    }

    /// The file a pulled record names (its folder joined with its title), when it lies inside the
    /// root and its own id names it.
    static std::optional<QString> fileOfRecord(const MarkdownNotifier& n, const MarkdownNote& r) {
        if (r.title.isEmpty() || NoteName::hasControlCharacter(r.title) ||
            (r.folder && NoteName::hasControlCharacter(*r.folder)))
            return std::nullopt;
        const QString root = *n.m_notesDir;
        const bool inFolder = r.folder && !r.folder->isEmpty();
        const auto folder = resolve(n, inFolder ? joinPath(root, *r.folder) : root);
        if (!folder) return std::nullopt;
        const auto file = resolve(n, joinPath(*folder, r.title + kMd));
        if (!file || noteIdFor(relativeTo(root, *file)) != r.id) return std::nullopt;
        return file;
    }

    /// Makes what this device and the server agreed `from` held the agreement of `to` as well (a
    /// note that moved from one id to the other); nothing when `from` has none.
    static void carryAgreement(NoteSyncBase& base, const QString& from, const QString& to) {
        const auto agreed = base.digests.constFind(from);
        if (agreed == base.digests.cend()) return;
        const QByteArray digest = *agreed;
        const auto chain = base.madeFrom.constFind(from);
        const std::optional<QList<QByteArray>> madeFrom =
            chain == base.madeFrom.cend() ? std::nullopt : std::optional(*chain);
        if (const std::optional<QString> text = base.agreedText(from))
            base.agree(to, digest, madeFrom, *text);
        else
            base.agree(to, digest, madeFrom);
        if (const auto previous = base.previousTexts.constFind(from); previous != base.previousTexts.cend())
            base.previousTexts.insert(to, *previous);
        else
            base.previousTexts.remove(to);
        if (base.taken.contains(from))
            base.taken.insert(to);
        else
            base.taken.remove(to);
    }

    /// Notes renamed or moved on another device move here too before the pulled list is merged:
    /// the text here (and the open note, with its typing) goes on under the new name, so the
    /// record of the old id deletes nothing, and the new name's text is merged with it as any
    /// change. True when a note moved.
    static bool followMovesElsewhere(MarkdownNotifier& n, const QList<MarkdownNote>& remote,
                                     NoteSyncBase* base, QHash<QString, QDateTime>& localAt,
                                     QHash<QString, QByteArray>& localDigest) {
        QHash<QString, const MarkdownNote*> live;
        for (const MarkdownNote& r : remote)
            if (!r.isDeleted) live.insert(r.id, &r);
        bool moved = false;
        for (const MarkdownNote& r : remote) {
            if (!r.isDeleted || !r.movedTo || !r.removal ||
                (*r.removal != Removal::rename && *r.removal != Removal::move))
                continue;
            const MarkdownNote* to = live.value(*r.movedTo);
            if (!to) continue;
            // The server's text under the new name is one this device already agreed on: the move
            // is known here (made here, or followed before), and the note is where this device
            // has put it since.
            if (base) {
                const auto agreed = base->digests.constFind(to->id);
                if (agreed != base->digests.cend() && *agreed == NoteSyncBase::digest(to->content)) continue;
            }
            // This device moved or removed the note of the new name after the server last heard of
            // it (a move made here and taken back before this pull, or while it ran): the note
            // stays where it is. The records are read now, not as the pull began.
            if (const auto here = n.m_deletedNotes.value(to->id); here && !(here->updatedAt < to->updatedAt))
                continue;
            const auto from = fileOfRecord(n, r);
            const auto dest = fileOfRecord(n, *to);
            if (!from || !dest || !QFileInfo(*from).isFile() || QFileInfo::exists(*dest) ||
                QFileInfo(*dest).isSymLink())
                continue;
            if (!QDir().mkpath(QFileInfo(*dest).path())) continue;
            if (const RenameResult renamed = renameWithoutReplacing(*from, *dest); !renamed.ok()) {
                logLine(QStringLiteral("Error importing sync notes: could not follow a rename: ") +
                        renamed.error);
                continue;
            }
            carryNoteIdentities(n, *from, *dest);
            if (localAt.contains(r.id)) localAt.insert(to->id, localAt.take(r.id));
            if (localDigest.contains(r.id)) localDigest.insert(to->id, localDigest.take(r.id));
            // What the two devices agreed the note held goes with it.
            if (base && base->digests.contains(r.id)) {
                carryAgreement(*base, r.id, to->id);
                base->forget(r.id);
            }
            if (n.m_document->isOpen() && QDir::cleanPath(n.m_document->path()) == QDir::cleanPath(*from)) {
                n.m_document->moveTo(*dest);
                n.setState(
                    n.state().copyWith({.activeFile = NoteFile{*dest, n.m_ref.read(clockProvider).now(),
                                                               relativeTo(*n.m_notesDir, *dest)}}));
            }
            moved = true;
        }
        return moved;
    }

    /// A pulled note that is open in the editor.
    struct OpenPull {
        MarkdownNote r;
        QString target;
        QString folder;
    };
    /// Merges a pulled note into the open one, in turn with the editor's saves and after the
    /// typing has been saved: the same steps as for any note, with what the person types
    /// meanwhile joined by the document. When both changed the same lines, the person's text stays
    /// in the editor and the open note becomes the copy that keeps it, so nothing typed is cut
    /// off; answers that copy's path.
    static QCoro::Task<std::optional<QString>> pullIntoOpenNote(MarkdownNotifier& n, OpenPull pull,
                                                                NoteSyncBase* base, NoteImportResult* result,
                                                                std::function<bool(const QString&)> taken) {
        std::optional<QString> copyPath;
        std::function<QCoro::Task<OpenNoteDocument::OutsideWrite>()> write =
            [&n, &pull, base, result, &taken, &copyPath]() -> QCoro::Task<OpenNoteDocument::OutsideWrite> {
            const MarkdownNote& r = pull.r;
            // The note moved here before its turn came: it goes out under its new name, and the
            // next pull merges the server's text there.
            if (QDir::cleanPath(n.m_document->path()) != QDir::cleanPath(pull.target))
                co_return OpenNoteDocument::OutsideWrite{};
            auto reading = runOnWorker([path = pull.target] { return readNote(path); }, storageThread());
            const std::pair<QString, NoteDiskIdentity> read = co_await reading;
            OpenNoteDocument::OutsideWrite w{read.first, read.first, read.second};
            const QByteArray theirs = NoteSyncBase::digest(r.content);
            const PullStep step = decidePull(r, NoteSyncBase::digest(read.first), theirs, *base);
            std::optional<QString> after;
            if (step == PullStep::take ||
                (step == PullStep::byTime &&
                 QDateTime::fromMSecsSinceEpoch(read.second.modifiedMs) < r.updatedAt))
                after = r.content;
            else if (step == PullStep::both)
                after = joinPulled(r, read.first, *base);
            else
                co_return w;
            if (!after) {
                if (!base->digests.contains(r.id)) result->copiesChangedElsewhere = false;
                const QString copy = syncCopyPath(pull.folder, r.title, taken);
                auto keepMine = writeNote(copy, read.first);
                co_await keepMine;
                auto writing = writeNote(pull.target, r.content);
                co_await writing;
                setModified(pull.target, r.updatedAt);
                base->take(r.id, theirs, r.madeFrom, r.content);
                // The person's text goes on in the copy; the note under its name holds the server's.
                n.m_document->moveTo(copy);
                n.setState(n.state().copyWith({.activeFile = NoteFile{copy, n.m_ref.read(clockProvider).now(),
                                                                      relativeTo(*n.m_notesDir, copy)}}));
                result->copies << titleOf(copy);
                copyPath = copy;
                co_return w;
            }
            if (*after != read.first) {
                auto writing = writeNote(pull.target, *after);
                w.identity = co_await writing;
                w.after = *after;
                if (*after == r.content) {
                    setModified(pull.target, r.updatedAt);
                    w.identity.modifiedMs = QFileInfo(pull.target).lastModified().toMSecsSinceEpoch();
                }
            }
            if (*after == r.content)
                base->take(r.id, theirs, r.madeFrom, r.content);
            else
                base->agree(r.id, theirs, r.madeFrom, r.content);
            co_return w;
        };
        auto turn = n.m_document->writeInTurn(std::move(write));
        co_await turn;
        co_return copyPath;
    }

    static std::vector<MarkdownNote> decodeRecords(const QString& text) {
        const Json doc = json::parse(text.toStdString());
        if (!doc.is_array()) throw JsonFormatError("deleted notes: expected an array");
        std::vector<MarkdownNote> records;
        for (const Json& element : doc) {
            if (!element.is_object()) throw JsonFormatError("deleted notes: expected an object");
            const Json* id = json::find(element, "id");
            if (!id || !id->is_string()) throw JsonFormatError("deleted notes: a record without a text id");
            MarkdownNote note = MarkdownNote::fromMap(element);
            note.id = json::toQString(*id);
            records.push_back(std::move(note));
        }
        return records;
    }

    static void replaceRecords(MarkdownNotifier& n, const std::vector<MarkdownNote>& records) {
        OrderedMap<QString, MarkdownNote> map;
        for (const MarkdownNote& r : records)
            map.set(r.id, r);
        n.m_deletedNotes = std::move(map);
    }

    /// Rewrites the relative links to pictures and files of the note at `path`, which moved from
    /// `oldDepth` folders below the root to `newDepth`. The open note's rewrite takes its turn with
    /// the editor's saves and is joined with what the person types meanwhile, as any other
    /// writer's change. Throws when the note cannot be read or written.
    static QCoro::Task<> rewriteLinksForDepth(MarkdownNotifier& n, QString path, int newDepth, int oldDepth) {
        std::function<QCoro::Task<OpenNoteDocument::OutsideWrite>()> change =
            [path, newDepth, oldDepth]() -> QCoro::Task<OpenNoteDocument::OutsideWrite> {
            auto work = runOnWorker(
                [path, newDepth, oldDepth] {
                    const auto read = readNote(path);
                    OpenNoteDocument::OutsideWrite w{read.first, read.first, read.second};
                    w.after = MarkdownMediaService::rewriteRelativeAssetPathsForDepthChange(
                        w.before, newDepth, oldDepth);
                    if (w.after != w.before)
                        w.identity = NoteDiskIdentity::of(path, writeUtf8(path, w.after));
                    return w;
                },
                storageThread());
            co_return co_await work;
        };
        if (n.m_document->isOpen() && QDir::cleanPath(n.m_document->path()) == QDir::cleanPath(path)) {
            auto turn = n.m_document->writeInTurn(std::move(change));
            co_await turn;
        } else {
            auto writing = change();
            co_await writing;
        }
    }

    /// Rewrites `expandedFolders` for a folder that moved from `oldPath` to `newPath`.
    static QSet<QString> carryExpanded(const MarkdownNotifier& n, const QSet<QString>& expanded,
                                       const QString& oldPath, const QString& newPath) {
        QSet<QString> out;
        for (const QString& entry : expanded) {
            const QString norm = n.m_notesDir && !QDir::isAbsolutePath(entry)
                                     ? QDir::cleanPath(joinPath(*n.m_notesDir, entry))
                                     : QDir::cleanPath(entry);
            if (norm == oldPath)
                out.insert(newPath);
            else if (isSameOrInside(norm, oldPath))
                out.insert(newPath + norm.mid(oldPath.size()));
            else
                out.insert(entry);
        }
        return out;
    }

    static bool isOpenNote(const MarkdownNotifier& n, const QStringList& paths, const QString& relativePath) {
        const auto& active = n.state().activeFile;
        if (!active) return false;
        const QString activePath = QDir::cleanPath(active->path);
        for (const QString& p : paths)
            if (!p.isEmpty() && activePath == QDir::cleanPath(p)) return true;
        return !relativePath.isEmpty() && active->relativePath == relativePath;
    }

    /// Where a note given by the caller is: its path, else the root joined with its relative
    /// path; none when neither lies inside the root. `exists` tells whether the file is there.
    static std::optional<QString> locate(const MarkdownNotifier& n, const NoteFile& file, bool* exists) {
        const auto byPath = resolve(n, file.path);
        if (byPath && QFileInfo(*byPath).isFile()) {
            *exists = true;
            return byPath;
        }
        if (!file.relativePath.isEmpty()) {
            const auto byRel = resolve(n, posix(file.relativePath));
            if (byRel && QFileInfo(*byRel).isFile()) {
                *exists = true;
                return byRel;
            }
            *exists = false;
            return byPath ? byPath : byRel;
        }
        *exists = false;
        return byPath;
    }

    /// Whether `abs` and everything reached through it lies inside the notes folder (links
    /// resolved): a folder that may be written into, or a note that may be changed in place.
    static bool confined(const MarkdownNotifier& n, const QString& abs) {
        return confineNotesPath(n.m_notesDir, abs).has_value();
    }

    /// Whether the entry `abs` itself lies inside the notes folder, so that renaming, moving or
    /// removing it (a link: the link, never what it points to) changes nothing outside.
    static bool entryConfined(const MarkdownNotifier& n, const QString& abs) {
        return notesEntryConfined(n.m_notesDir, abs);
    }

    /// Whether `path`, inside `folder` by its text, is reached through a symbolic link (a linked
    /// folder inside `folder`, or a linked note): removing `folder` removes the link, not the file.
    static bool reachedThroughLink(const QString& folder, const QString& path) {
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        return canonicalFolder.isEmpty() ||
               QFileInfo(path).canonicalFilePath() != canonicalFolder + path.mid(folder.size());
    }

    /// Throws `InvalidNoteNameError` when one of the names or paths holds a control character.
    static void refuseControlCharacters(const MarkdownNotifier& n, std::initializer_list<QStringView> names) {
        for (const QStringView name : names)
            if (NoteName::hasControlCharacter(name))
                throw InvalidNoteNameError(
                    n.m_ref.read(stringsProvider).value().nameHasControlCharacters(name.toString()));
    }

    /// Renames `from` to `to` without replacing anything; false when `to` exists, throws on
    /// another failure.
    static bool renameOrFindTaken(const QString& from, const QString& to) {
        const RenameResult r = renameWithoutReplacing(from, to);
        if (r.targetExists()) return false;
        if (!r.ok())
            fail(FileFailure::Kind::write, from,
                 QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, r.error));
        return true;
    }

    /// Moves `from` into `dir` under the first free name of `base` + `ext`; answers the new path.
    static QString moveToFreeName(const QString& from, const QString& dir, const QString& base,
                                  const QString& ext) {
        // A name taken between the free-name check and the move is skipped, never replaced.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString to = freeName(dir, base, ext);
            if (renameOrFindTaken(from, to)) return to;
        }
        fail(FileFailure::Kind::write, from,
             QStringLiteral("Cannot move %1: no free name in %2").arg(from, dir));
    }

    /// Finds the notes root and starts reading the tree and the deletion records on the storage
    /// thread (the constructor); a root that cannot be made waits in `m_firstScan` for `initStorage`.
    static void startReadingAhead(MarkdownNotifier& n);
    /// `onWindowActivated`, with the tree read again only when `rescan` holds.
    static void windowActivated(MarkdownNotifier& n, bool rescan);

    static QCoro::Task<> requestSync(SyncNotifier* sync) {
        const QString kind = QStringLiteral("markdown");
        co_await sync->syncPlugin(kind);
    }
};

struct MarkdownNotifier::PendingScan {
    quint64 number = 0;
    WorkerFuture<Impl::ScannedTree> future;
    /// Instead of a scan: why the notes root could not be made.
    std::exception_ptr rootError = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Lifecycle

MarkdownNotifier::MarkdownNotifier(Ref ref) : m_ref(ref) {
    // The encrypted mirror writes at once (the notes store has its own sync trigger).
    EncryptedListStore<MarkdownNote>::Encode encode = [](const QList<MarkdownNote>& records) {
        Json list = Json::array();
        for (const MarkdownNote& r : records)
            list.push_back(r.toMap());
        return list.dump();
    };
    EncryptedListStore<MarkdownNote>::Decode decode = [](QByteArrayView utf8, bool*) {
        const std::vector<MarkdownNote> records = Impl::decodeRecords(QString::fromUtf8(utf8));
        return QList<MarkdownNote>(records.begin(), records.end());
    };
    m_recordStore = std::make_unique<EncryptedListStore<MarkdownNote>>(
        m_ref.container(), kSecureRecordName, EncryptedStoreCore::Options{.syncKind = {}, .writeDelayMs = 0},
        std::move(encode), std::move(decode));
    // Named and owned, so that a check of "nothing more will follow" can see them pending.
    m_syncTimer.setParent(this);
    m_syncTimer.setObjectName(QStringLiteral("store_sync_timer"));
    m_folderTimer.setParent(this);
    m_folderTimer.setObjectName(QStringLiteral("notes_folder_timer"));
    m_syncTimer.setSingleShot(true);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { onSyncTimer(); });
    m_document = new OpenNoteDocument(m_ref.container(), this);
    connect(m_document, &OpenNoteDocument::saved, this, &MarkdownNotifier::onNoteSaved);
    connect(m_document, &OpenNoteDocument::conflictCopyWritten, this, [this] {
        fireAndForget(loadFiles());
        triggerSync();
    });
    m_folderTimer.setSingleShot(true);
    connect(&m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& dir) {
        m_changedFolders.insert(dir);
        m_folderTimer.start(scaled(300));
    });
    connect(&m_folderTimer, &QTimer::timeout, this, [this] { onFoldersChanged(); });
    m_rootTimer.setParent(this);
    m_rootTimer.setObjectName(QStringLiteral("notes_root_timer"));
    connect(&m_rootTimer, &QTimer::timeout, this, [this] {
        if (!m_notesDir || Impl::folderIdentity(*m_notesDir) == m_rootIdentity) return;
        // Another folder (or none) stands at the root's path: it was removed, moved away or
        // replaced, which a rename of the root itself tells no watch. Every watch starts again
        // with the next read of the tree.
        const QStringList watched = m_folderWatcher.directories();
        if (!watched.isEmpty()) m_folderWatcher.removePaths(watched);
        m_rootIdentity = Impl::folderIdentity(*m_notesDir);
        fireAndForget(loadFiles());
    });
    Impl::startReadingAhead(*this);
    scheduleMicrotask(this, [this] { fireAndForget(initStorage()); });
    // Quitting writes the text typed in the last half second; the save joins the document's save
    // chain, which the program drains before it goes (also when this runs after that drain began).
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_document->hasPendingSave()) return;
            fireAndForget(stopPendingSave());
            m_ref.read(saveChainsProvider).flushAll(10000);
        });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The tree is read as the store is made: coming to the front before the person has ever
        // left the window needs no second read.
        auto left = std::make_shared<bool>(false);
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this, left](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive)
                *left = true;
            else
                Impl::windowActivated(*this, *left);
        });
    }
}

MarkdownNotifier::~MarkdownNotifier() {
    *m_alive = false;
    m_syncTimer.stop();
    // The document writes what is still unsaved when it goes.
    delete m_document;
    m_document = nullptr;
}

int MarkdownNotifier::scaled(int ms) const {
    return m_ref.read(timeScaleProvider).ms(ms);
}

std::function<QString()> fileDialogFolder(Ref& ref) {
    const WorkspaceNotifier* workspace = &ref.read(workspaceProvider);
    return [workspace] { return MarkdownNotifier::notesRootFor(workspace->state()); };
}

QString MarkdownNotifier::notesRootFor(const std::optional<QString>& workspace) {
    if (workspace && !workspace->isEmpty() && QFileInfo(*workspace).isDir())
        return QDir::cleanPath(QFileInfo(*workspace).absoluteFilePath());
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir::cleanPath(joinPath(docs, QStringLiteral("KalmoNotes")));
}

void MarkdownNotifier::Impl::startReadingAhead(MarkdownNotifier& n) {
    try {
        std::optional<QString> workspace;
        try {
            workspace = n.m_ref.read(workspaceProvider).state();
        } catch (...) {
            workspace.reset();
        }
        const QString root = notesRootFor(workspace);
        if (!QFileInfo(root).isDir() && !QDir().mkpath(root))
            fail(FileFailure::Kind::write, root, QStringLiteral("Cannot create %1").arg(root));
        n.m_notesDir = root;
    } catch (const std::exception&) {
        auto failed = std::make_shared<PendingScan>();
        failed->rootError = std::current_exception();
        n.m_firstScan = std::move(failed);
        return;
    }
    // The storage thread reads the tree and, when the plain record file is missing, the encrypted
    // records while the window is built, so that the tree is ready with the first frames.
    const QString root = *n.m_notesDir;
    // Notes added to the root while it is read are seen by its watch, kept from now on.
    n.m_folderWatcher.addPath(root);
    const QFileInfo plainRecords(joinPath(root, kRecordFileName));
    if (!plainRecords.isFile() || plainRecords.size() == 0) n.m_recordStore->readAhead();
    n.m_firstScan = std::make_shared<PendingScan>(
        PendingScan{++n.m_scansStarted, startOnWorker([root] { return Impl::scanTree(root); }, storageThread())});
}

QCoro::Task<> MarkdownNotifier::initStorage() {
    const RunningOperation running(m_ref.container());
    const auto alive = m_alive;
    std::exception_ptr rootError;
    try {
        if (m_firstScan && m_firstScan->rootError)
            std::rethrow_exception(std::exchange(m_firstScan, nullptr)->rootError);
        co_await loadNativeDeletedNotes();
        if (!*alive) co_return;
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        logLine(QStringLiteral("Error initializing native notes directory: ") + errorText(e));
        // Without a root no note can be listed or written: the person must hear why.
        if (!m_notesDir) rootError = std::current_exception();
    }
    std::exception_ptr error;
    try {
        co_await loadFiles();
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) co_return;
    m_initialized = true;
    m_initCompleter->complete();
    if (!m_changedFolders.isEmpty()) onFoldersChanged();
    if (error) std::rethrow_exception(error);
    if (rootError) std::rethrow_exception(rootError);
}

QCoro::Task<> MarkdownNotifier::ensureInitialized() {
    if (m_initialized) co_return;
    co_await Completion::wait(m_initCompleter);
}

// ---------------------------------------------------------------------------------------------
// Deletion records

QCoro::Task<> MarkdownNotifier::loadNativeDeletedNotes() {
    if (!m_notesDir) co_return;
    const QString plain = joinPath(*m_notesDir, kRecordFileName);
    const QFileInfo info(plain);
    if (info.isFile() && info.size() > 0) {
        try {
            Impl::replaceRecords(*this, Impl::decodeRecords(readUtf8(plain)));
            m_recordStore->core().finishLoading();
            co_return;
        } catch (const std::exception& e) {
            // A damaged record file is kept aside and the encrypted copy is used instead.
            logLine(QStringLiteral("Error loading native deleted notes: ") + errorText(e));
            reportSetAside(kRecordFileName, setAsideFile(plain));
        }
    }
    // An unreadable encrypted copy is set aside (or blocks its writes) by the store itself.
    const auto alive = m_alive;
    auto read = m_recordStore->read();
    const EncryptedListStore<MarkdownNote>::Loaded loaded = co_await read;
    if (!*alive) co_return;
    Impl::replaceRecords(*this, std::vector<MarkdownNote>(loaded.items.begin(), loaded.items.end()));
    m_recordStore->core().finishLoading();
}

QCoro::Task<> MarkdownNotifier::saveNativeDeletedNotes() {
    const RunningOperation running(m_ref.container());
    if (!m_notesDir) co_return;
    const QDateTime cutoff = m_ref.read(clockProvider).now().addSecs(-kRecordMaxAgeSecs);
    QStringList expired;
    for (const auto& [id, record] : m_deletedNotes)
        if (record.updatedAt < cutoff) expired << id;
    for (const QString& id : expired)
        m_deletedNotes.remove(id);
    QList<MarkdownNote> records;
    records.reserve(m_deletedNotes.size());
    for (const auto& [id, record] : m_deletedNotes)
        records.append(record);

    auto& alerts = m_ref.read(storageAlertsProvider);
    if (!m_recordWriteBlocked.isEmpty()) {
        // A plain record file that could be neither read nor set aside is never written over.
        logLine(QStringLiteral("Error saving native deleted notes: ") + m_recordWriteBlocked);
        alerts.reportSaveFailed(kRecordFileName, m_recordWriteBlocked, FileFailure::Kind::notSetAside);
    } else {
        try {
            Json list = Json::array();
            for (const MarkdownNote& r : records)
                list.push_back(r.toMap());
            writeUtf8(joinPath(*m_notesDir, kRecordFileName), QString::fromStdString(list.dump()));
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error saving native deleted notes: ") + errorText(e));
            alerts.reportSaveFailed(kRecordFileName, errorText(e), FileFailure::writeKindOf(e));
        }
    }
    // Writes of the mirror run one after another, so an older list never lands after a newer one.
    try {
        auto step = m_recordStore->save(std::move(records), {.delayed = false, .startSync = false});
        co_await step;
    } catch (const SaveError& e) {
        // The store has told the person already.
        logLine(QStringLiteral("Error saving native deleted notes: ") + errorText(e));
    }
}

void MarkdownNotifier::reportSetAside(const QString& name, const SetAsideResult& aside) {
    auto& alerts = m_ref.read(storageAlertsProvider);
    if (!aside.ok()) {
        m_recordWriteBlocked =
            QStringLiteral("%1 could not be read nor set aside: %2").arg(name, aside.error);
        logLine(QStringLiteral("Error loading native deleted notes: ") + m_recordWriteBlocked);
        alerts.reportSaveFailed(name, m_recordWriteBlocked, FileFailure::Kind::notSetAside);
    } else if (aside.moved) {
        alerts.reportSetAside(name, aside.path);
    }
}

QList<MarkdownNote> MarkdownNotifier::deletionRecords() const {
    QList<MarkdownNote> out;
    for (const auto& [id, record] : m_deletedNotes)
        out << record;
    return out;
}

QList<MarkdownNote> MarkdownNotifier::getDeletedNotes() const {
    const QDateTime cutoff = m_ref.read(clockProvider).now().addSecs(-kRecordMaxAgeSecs);
    QList<MarkdownNote> out;
    for (const auto& [id, record] : m_deletedNotes)
        if (record.isDeleted && isBinEntry(record) && record.updatedAt > cutoff) out << record;
    std::stable_sort(out.begin(), out.end(),
                     [](const MarkdownNote& a, const MarkdownNote& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

// ---------------------------------------------------------------------------------------------
// Scanning and reading

QString MarkdownNotifier::noteIdFor(const QString& relativePath) {
    return stripAllMd(posix(relativePath));
}

QString MarkdownNotifier::sanitizeName(const QString& name) {
    return NoteName::clean(name);
}

QCoro::Task<> MarkdownNotifier::loadFiles() {
    const RunningOperation running(m_ref.container());
    const auto alive = m_alive;
    const auto empty = [this] {
        setState(state().copyWith({.files = QList<NoteFile>{},
                                   .rootItems = QList<FileSystemItem>{},
                                   .isLoading = false,
                                   .deletedNotesCount = 0}));
    };
    if (!m_notesDir) {
        empty();
        co_return;
    }
    try {
        // The folder is read on a worker; the first call takes the scan started with the store.
        std::shared_ptr<PendingScan> pending = std::exchange(m_firstScan, nullptr);
        if (!pending)
            pending = std::make_shared<PendingScan>(PendingScan{
                ++m_scansStarted, startOnWorker([root = *m_notesDir] { return Impl::scanTree(root); })});
        auto scanning = awaitWorker(pending->future);
        Impl::ScannedTree tree = co_await scanning;
        if (!*alive || pending->number < m_scanShown) co_return;
        m_scanShown = pending->number;
        // A note renamed, moved or deleted from outside is not followed: its identity goes, so that
        // a note made later under its old path is never taken for it.
        dropNoteIdentities(*this, QString());
        const int count = static_cast<int>(getDeletedNotes().size());
        const MarkdownState& now = state();
        // A rescan that finds what the tree already shows wakes nobody; a folder replaced by one
        // with the same entries still needs its watch again.
        if (!now.isLoading && now.vaultPath == m_notesDir && now.deletedNotesCount == count &&
            now.files == tree.files && sameTree(now.rootItems, tree.items)) {
            watchFolders();
            co_return;
        }
        setState(state().copyWith({.files = std::move(tree.files),
                                   .rootItems = std::move(tree.items),
                                   .isLoading = false,
                                   .vaultPath = *m_notesDir,
                                   .deletedNotesCount = count}));
        watchFolders();
    } catch (const std::exception& e) {
        if (!*alive) co_return;
        logLine(QStringLiteral("Error listing native notes: ") + errorText(e));
        empty();
        watchFolders();
    }
}

QCoro::Task<std::optional<QString>> MarkdownNotifier::readNoteContent(QString nameOrPath) {
    const RunningOperation running(m_ref.container());
    if (!m_notesDir) co_return std::nullopt;
    const auto asPath = Impl::resolve(*this, nameOrPath);
    // A path that leaves the root names no note, not even by its file name.
    if (!asPath) co_return std::nullopt;
    if (QFileInfo(*asPath).isFile()) co_return readUtf8(*asPath);
    if (!nameOrPath.endsWith(kMd)) {
        const auto withMd = Impl::resolve(*this, nameOrPath + kMd);
        if (withMd && QFileInfo(*withMd).isFile()) co_return readUtf8(*withMd);
    }
    const QString wanted = titleOf(nameOrPath);
    for (const NoteFile& f : state().files) {
        if (titleOf(f.path) != wanted && f.relativePath != nameOrPath) continue;
        const auto path = Impl::resolve(*this, f.path);
        if (path && QFileInfo(*path).isFile()) co_return readUtf8(*path);
    }
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The open note

QCoro::Task<> MarkdownNotifier::stopPendingSave() {
    const RunningOperation running(m_ref.container());
    auto step = m_document->flush();
    co_await step;
}

QCoro::Task<> MarkdownNotifier::flushPendingSave() {
    co_await stopPendingSave();
}

QCoro::Task<bool> MarkdownNotifier::confirmLeave() {
    if (!m_document->needsLeaveQuestion() || !m_leaveQuestion) co_return true;
    const auto alive = m_alive;
    const QString path = m_document->path();
    auto asking = m_leaveQuestion(QFileInfo(path).fileName());
    const LeaveChoice choice = co_await asking;
    if (!*alive || m_document->path() != path) co_return false;
    switch (choice) {
    case LeaveChoice::saveAgain: {
        auto saving = m_document->saveAgain();
        const bool saved = co_await saving;
        co_return *alive&& saved && !m_document->isDirty();
    }
    case LeaveChoice::discard:
        m_document->discardUnsaved();
        co_return true;
    case LeaveChoice::cancel:
        break;
    }
    co_return false;
}

void MarkdownNotifier::onWindowActivated() {
    Impl::windowActivated(*this, true);
}

void MarkdownNotifier::Impl::windowActivated(MarkdownNotifier& n, bool rescan) {
    n.m_document->retryFailedSave();
    fireAndForget(n.m_document->checkDisk());
    if (rescan && n.m_initialized) fireAndForget(n.loadFiles());
}

QCoro::Task<> MarkdownNotifier::setActiveFile(NoteFile file, bool focusTitle) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    const auto path = Impl::resolve(*this, file.path);
    if (!path || !QFileInfo(*path).isFile()) co_return;
    if (m_document->isOpen() && m_document->path() != *path) {
        auto asking = confirmLeave();
        if (!co_await asking) co_return;
    }
    const quint64 call = ++m_openCalls;
    std::shared_ptr<std::pair<QString, NoteDiskIdentity>> read;
    if (QFileInfo(*path).size() < kReadAsideBytes) {
        read = std::make_shared<std::pair<QString, NoteDiskIdentity>>(readNote(*path));
    } else {
        // Reading and decoding megabytes would hold the window: the storage thread does it, and
        // hands the text back through a pointer, not copied.
        const auto alive = m_alive;
        auto reading = runOnWorker(
            [p = *path] { return std::make_shared<std::pair<QString, NoteDiskIdentity>>(readNote(p)); },
            storageThread());
        read = co_await reading;
        // Gone, or another open or a close came while this one read.
        if (!*alive || call != m_openCalls) co_return;
    }
    MarkdownState::Changes c{.activeFile = file};
    if (focusTitle) {
        c.pendingTitleFocusPath = file.path;
        c.titleFocusRequestId = state().titleFocusRequestId + 1;
    } else {
        c.clearPendingTitleFocus = true;
    }
    // The document first: screens show the text once the state names its note.
    m_document->open(*path, read->first, read->second);
    setState(state().copyWith(std::move(c)));
}

void MarkdownNotifier::clearActiveFile() {
    if (m_document->needsLeaveQuestion() && m_leaveQuestion) {
        fireAndForget(closeAfterAsking());
        return;
    }
    closeOpenNote();
}

QCoro::Task<> MarkdownNotifier::closeAfterAsking() {
    const auto alive = m_alive;
    auto asking = confirmLeave();
    const bool leave = co_await asking;
    if (*alive && leave) closeOpenNote();
}

void MarkdownNotifier::closeOpenNote(bool keepUnsaved) {
    ++m_openCalls;
    // A pending save starts before the note closes and lands on its own.
    m_document->close(keepUnsaved);
    setState(state().copyWith({.clearActiveFile = true}));
}

void MarkdownNotifier::updateContent(const QString& text) {
    m_document->setText(text);
}

void MarkdownNotifier::onNoteSaved(const QString& path, const QDateTime& modified) {
    // One entry's time and place change; the rest of the tree stays as it is.
    MarkdownState::Changes c;
    QList<NoteFile> files = state().files;
    const auto it =
        std::find_if(files.begin(), files.end(), [&](const NoteFile& f) { return f.path == path; });
    if (it == files.end()) {
        fireAndForget(loadFiles());
    } else {
        NoteFile entry = *it;
        entry.modified = modified;
        files.erase(it);
        files.prepend(std::move(entry));
        c.files = std::move(files);
        QList<FileSystemItem> items = state().rootItems;
        if (FileSystemItem* item = findTreeItem(items, path)) {
            item->modified = modified;
            c.rootItems = std::move(items);
        }
        setState(state().copyWith(std::move(c)));
    }
    if (m_notesDir) {
        const QString id = noteIdFor(Impl::relativeTo(*m_notesDir, path));
        if (m_deletedNotes.remove(id)) fireAndForget(saveNativeDeletedNotes());
    }
    triggerSync();
}

void MarkdownNotifier::watchFolders() {
    if (!m_notesDir) return;
    // Bounded: the system's watch handles are shared by every program of the user.
    constexpr int kMaxWatchedFolders = 2000;
    const QString& root = *m_notesDir;
    QStringList wanted{root};
    collectFolders(state().rootItems, wanted, kMaxWatchedFolders);
    const QStringList watched = m_folderWatcher.directories();
    const QSet<QString> want(wanted.begin(), wanted.end());
    const QSet<QString> have(watched.begin(), watched.end());
    // The system drops a folder's watch when the folder is removed or moved away; the watches of
    // the folders below it then follow those folders wherever they went, not what now stands at
    // their paths. Those are let go and watched again.
    QStringList unwatched;
    for (const QString& d : wanted)
        if (!have.contains(d)) unwatched << d;
    const auto below = [&unwatched](const QString& d) {
        return std::any_of(unwatched.begin(), unwatched.end(),
                           [&d](const QString& u) { return d.size() > u.size() && d.startsWith(u + u'/'); });
    };
    QStringList gone;
    for (const QString& d : have)
        if (!want.contains(d) || below(d)) gone << d;
    if (!gone.isEmpty()) m_folderWatcher.removePaths(gone);
    const QSet<QString> kept = have - QSet<QString>(gone.begin(), gone.end());
    QStringList added;
    for (const QString& d : wanted)
        if (!kept.contains(d)) added << d;
    if (!added.isEmpty()) m_folderWatcher.addPaths(added);
    // The folder now watched as the root; a look every few seconds sees another one take its place
    // (or its return when it is missing).
    if (!added.contains(root) && m_rootTimer.isActive()) return;
    m_rootIdentity = Impl::folderIdentity(root);
    if (!m_rootTimer.isActive()) m_rootTimer.start(std::max(scaled(kRootCheckMs), 20));
}

void MarkdownNotifier::onFoldersChanged() {
    if (!m_notesDir || !m_initialized) return;
    const QSet<QString> changed = std::exchange(m_changedFolders, {});
    // A folder that lost its watch was removed, moved away or replaced: read the tree again, which
    // also watches what now stands there.
    const QStringList watched = m_folderWatcher.directories();
    for (const QString& dir : changed)
        if (!watched.contains(dir)) {
            fireAndForget(loadFiles());
            return;
        }
    // Saves replace files through a temporary beside them: only a change of the entries the tree
    // shows is worth a rescan.
    for (const QString& dir : changed) {
        const QList<FileSystemItem>* shown =
            dir == *m_notesDir ? &state().rootItems : childrenOf(state().rootItems, dir);
        QSet<QString> inTree;
        if (shown)
            for (const FileSystemItem& item : *shown)
                inTree.insert(item.name);
        QSet<QString> onDisk;
        for (const ScanEntry& entry : listFolder(dir).entries)
            onDisk.insert(entry.name);
        if (!shown || onDisk != inTree) {
            fireAndForget(loadFiles());
            return;
        }
    }
}

void MarkdownNotifier::triggerSync() {
    m_syncTimer.start(scaled(kSyncDelayMs));
}

void MarkdownNotifier::onSyncTimer() {
    auto& sync = m_ref.read(syncProvider);
    const SyncState& s = sync.state();
    if (!s.isLoggedIn || !s.hasPasscode) return;
    // A sync that runs now may have read the notes before this change: try again after it.
    if (s.isSyncing)
        m_syncTimer.start(scaled(kSyncDelayMs));
    else
        fireAndForget(Impl::requestSync(&sync));
}

void MarkdownNotifier::toggleFolder(const QString& path) {
    QSet<QString> expanded = state().expandedFolders;
    if (!expanded.remove(path)) expanded.insert(path);
    setState(state().copyWith({.expandedFolders = std::move(expanded)}));
}

void MarkdownNotifier::consumePendingTitleFocus() {
    if (state().pendingTitleFocusPath) setState(state().copyWith({.clearPendingTitleFocus = true}));
}

QCoro::Task<> MarkdownNotifier::ensureDefaultDiaryFolder() {
    if (!m_notesDir) co_return;
    const QString dir = joinPath(*m_notesDir, kDiaryFolder);
    if (QFileInfo(dir).isDir()) co_return;
    if (!QDir().mkpath(dir))
        logLine(QStringLiteral("Error creating default diary folder: ") + QStringLiteral("Cannot create ") +
                dir);
}

// ---------------------------------------------------------------------------------------------
// Note and folder operations

QCoro::Task<> MarkdownNotifier::createNewNote(QString name, NewNoteOptions options) {
    co_await createNewNoteImpl(std::move(name), std::move(options));
}

QCoro::Task<std::optional<NoteFile>> MarkdownNotifier::createNewNoteImpl(QString name,
                                                                         NewNoteOptions options) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {name, options.parentFolderPath.value_or(QString())});
    QString fileName = sanitizeName(name);
    if (fileName.isEmpty()) fileName = QStringLiteral("Untitled");
    if (!fileName.endsWith(kMd)) fileName += kMd;
    const QString base = stripAllMd(fileName);
    if (!m_notesDir) co_return std::nullopt;

    const bool hasParent = options.parentFolderPath && !options.parentFolderPath->isEmpty();
    QString folder = *m_notesDir;
    if (hasParent) {
        const auto resolved = Impl::resolve(*this, *options.parentFolderPath);
        if (!resolved) co_return std::nullopt;
        folder = *resolved;
    }
    if (!QDir().mkpath(folder))
        fail(FileFailure::Kind::write, folder, QStringLiteral("Cannot create %1").arg(folder));
    // Free on disk and not taken by a creation still being written.
    QString path = joinPath(folder, base + kMd);
    for (int n = 1; QFileInfo::exists(path) || QFileInfo(path).isSymLink() || m_reservedNotePaths.contains(path); ++n)
        path = joinPath(folder, QStringLiteral("%1 (%2)%3").arg(base, QString::number(n), QString(kMd)));
    m_reservedNotePaths.insert(path);
    {
        const auto release = qScopeGuard([this, path] { m_reservedNotePaths.remove(path); });
        auto writing = writeNote(path, options.initialContent.value_or(QString()));
        co_await writing;
    }

    const QString rel = Impl::relativeTo(*m_notesDir, path);
    if (m_deletedNotes.remove(noteIdFor(rel))) co_await saveNativeDeletedNotes();
    if (hasParent) {
        QSet<QString> expanded = state().expandedFolders;
        expanded.insert(folder);
        expanded.insert(*options.parentFolderPath);
        setState(state().copyWith({.expandedFolders = std::move(expanded)}));
    }
    co_await loadFiles();
    NoteFile created{path, m_ref.read(clockProvider).now(), rel};
    if (options.open) co_await setActiveFile(created, options.focusTitle);
    triggerSync();
    co_return created;
}

QCoro::Task<std::optional<NoteFile>> MarkdownNotifier::writeOrAppendNote(WriteNoteRequest request) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {request.fileName, request.folder.value_or(QString())});
    QString fileName = sanitizeName(request.fileName);
    if (!fileName.endsWith(kMd)) fileName += kMd;
    const QString base = stripAllMd(fileName);

    std::optional<NoteFile> existing;
    const std::optional<QString> exactly = request.path ? Impl::resolve(*this, *request.path) : std::nullopt;
    if (request.path && !exactly) co_return std::nullopt;
    for (const NoteFile& f : state().files) {
        if (exactly) {
            if (QDir::cleanPath(f.path) != *exactly) continue;
        } else {
            if (titleOf(f.path) != base) continue;
            if (request.folder && !f.relativePath.startsWith(*request.folder)) continue;
        }
        existing = f;
        break;
    }
    const bool append = request.mode == QLatin1String("append");
    const bool overwrite = request.mode == QLatin1String("overwrite");
    if (!existing || !(append || overwrite)) {
        NewNoteOptions options;
        options.initialContent = request.content;
        options.parentFolderPath = request.folder;
        options.open = request.open;
        co_return co_await createNewNoteImpl(fileName, std::move(options));
    }

    const auto path = Impl::resolve(*this, existing->path);
    if (!path) co_return std::nullopt;
    // Pending typing lands first, so the write below builds on it.
    co_await stopPendingSave();
    // What this write found and left, told to the caller from the write's own step: typing saved
    // after it is the person's, not the write's.
    std::optional<NoteWriteTexts> written;
    const bool open = m_document->isOpen() && QDir::cleanPath(m_document->path()) == QDir::cleanPath(*path);
    if (open) {
        // The open note: the write takes its turn with the editor's saves, and what the person
        // types meanwhile is joined with it (or kept beside the note), never written over.
        auto writing = m_document->writeInTurn(
            [file = *path, append, content = request.content,
             &written]() -> QCoro::Task<OpenNoteDocument::OutsideWrite> {
                auto work = runOnWorker(
                    [file, append, content] {
                        OpenNoteDocument::OutsideWrite w;
                        w.before = QFileInfo(file).isFile() ? readUtf8(file) : QString();
                        w.after = append ? appendedNoteText(w.before, content) : content;
                        w.identity = NoteDiskIdentity::of(file, writeUtf8(file, w.after));
                        return w;
                    },
                    storageThread());
                OpenNoteDocument::OutsideWrite w = co_await work;
                written = NoteWriteTexts{w.before, w.after};
                co_return w;
            });
        co_await writing;
    }
    if (!written) {
        // A closed note, or the open one closed before the write's turn came (whose saves land
        // first): the note is read and written here.
        if (open) co_await stopPendingSave();
        QString before;
        if (append || request.written) before = (co_await readNoteContent(*path)).value_or(QString());
        const QString text = append ? appendedNoteText(before, request.content) : request.content;
        auto writing = writeNote(*path, text);
        co_await writing;
        written = NoteWriteTexts{std::move(before), text};
    }
    if (request.written) *request.written = std::move(written);

    if (m_notesDir) {
        const QString id = noteIdFor(Impl::relativeOf(*this, existing->relativePath, *path));
        if (m_deletedNotes.remove(id)) co_await saveNativeDeletedNotes();
    }
    co_await loadFiles();
    triggerSync();
    co_return existing;
}

namespace {

bool isLineBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

/// `text` up to the end of its last line holding more than blanks.
QString withoutTrailingBlankLines(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && (isLineBlank(text.at(end - 1)) || text.at(end - 1) == u'\n'))
        --end;
    return text.left(end);
}

/// `text` from the start of its first line holding more than blanks (that line's indent stays).
QString withoutLeadingBlankLines(const QString& text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n')
            start = i + 1;
        else if (!isLineBlank(text.at(i)))
            return text.mid(start);
    }
    return QString();
}

} // namespace

QString MarkdownNotifier::appendedNoteText(const QString& old, const QString& content) {
    const QString kept = withoutTrailingBlankLines(old);
    const QString added = withoutLeadingBlankLines(content);
    return kept.isEmpty() ? added : kept + QStringLiteral("\n\n") + added;
}

QCoro::Task<NoteTakeBackResult> MarkdownNotifier::takeBackNoteWrite(QString path, QString before,
                                                                    QString written) {
    const RunningOperation running(m_ref.container());
    const auto resolved = Impl::resolve(*this, path);
    if (!resolved || !QFileInfo(*resolved).isFile()) co_return NoteTakeBackResult{};
    // The person's typing counts: what is pending reaches the file first, and an open note whose
    // save failed is judged by the text the person sees.
    co_await stopPendingSave();
    const bool open = m_document->isOpen() && QDir::cleanPath(m_document->path()) == *resolved;
    if (!QFileInfo(*resolved).isFile()) co_return NoteTakeBackResult{};
    const QString current = open ? m_document->text() : readUtf8(*resolved);

    NoteTakeBackResult result{NoteTakeBack::restored, {}};
    std::optional<QString> text;
    if (current == written) {
        text = before;
    } else {
        // The reverse of the write joined with what the person changed since: `before` is the
        // write undone, `current` the person's changes, both made from `written`.
        text = mergeTextEdits(written, current, before);
        result.outcome = NoteTakeBack::joined;
    }
    if (!text) {
        // Both touch the same lines: the person's text stays, and the text the write replaced is
        // kept beside it, never lost.
        const QString label = m_ref.read(stringsProvider).value().agentUndoCopyLabel();
        const QString stamp = m_ref.read(clockProvider).now().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
        const QString dir = QFileInfo(*resolved).path();
        const QString tail = QStringLiteral(" (") + label + u' ' + stamp + u')';
        const QString copyPath =
            freeName(dir, NoteName::fitBase(dir, titleOf(*resolved), tail + QStringLiteral(" (99)") + kMd) + tail,
                     kMd);
        if (!Impl::resolve(*this, copyPath)) co_return NoteTakeBackResult{};
        auto keeping = writeNote(copyPath, before);
        co_await keeping;
        if (m_notesDir && m_deletedNotes.remove(noteIdFor(Impl::relativeTo(*m_notesDir, copyPath))))
            co_await saveNativeDeletedNotes();
        co_await loadFiles();
        triggerSync();
        co_return NoteTakeBackResult{NoteTakeBack::keptBeside, copyPath};
    }
    auto writing = writeNote(*resolved, *text);
    const NoteDiskIdentity identity = co_await writing;
    // Typing that came in during the write stays in the editor; its save finds the file changed
    // and joins both texts.
    if (open && m_document->isOpen() && QDir::cleanPath(m_document->path()) == *resolved &&
        m_document->text() == current)
        m_document->replaceFromDisk(*text, identity);
    co_await loadFiles();
    triggerSync();
    co_return result;
}

QCoro::Task<> MarkdownNotifier::createFolder(QString name, std::optional<QString> parentFolderPath) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {name, parentFolderPath.value_or(QString())});
    const QString clean = sanitizeName(name);
    if (clean.isEmpty() || !m_notesDir) co_return;
    const bool hasParent = parentFolderPath && !parentFolderPath->isEmpty();
    QString parent = *m_notesDir;
    if (hasParent) {
        const auto resolved = Impl::resolve(*this, *parentFolderPath);
        if (!resolved) co_return;
        parent = *resolved;
    }
    const QString path = joinPath(parent, clean);
    if (!Impl::resolve(*this, path)) co_return;
    if (!QDir().mkpath(path))
        fail(FileFailure::Kind::write, path, QStringLiteral("Cannot create %1").arg(path));
    QSet<QString> expanded = state().expandedFolders;
    expanded.insert(QDir::cleanPath(path));
    if (hasParent) {
        expanded.insert(parent);
        expanded.insert(*parentFolderPath);
    }
    setState(state().copyWith({.expandedFolders = std::move(expanded)}));
    co_await loadFiles();
}

QCoro::Task<bool> MarkdownNotifier::renameFile(NoteFile file, QString newName) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {newName});
    co_await stopPendingSave();
    QString name = sanitizeName(newName);
    if (name.endsWith(kMd)) name = name.chopped(3).trimmed();
    if (name.isEmpty()) co_return false;
    if (name == titleOf(file.path)) co_return true;
    const bool isOpen = Impl::isOpenNote(*this, {file.path}, file.relativePath);
    try {
        bool exists = false;
        const auto found = Impl::locate(*this, file, &exists);
        if (!found || !exists || !Impl::entryConfined(*this, *found)) co_return false;
        const QString newPath = joinPath(QFileInfo(*found).path(), name + kMd);
        if (NoteName::tooLongForFileName(QFileInfo(*found).path(), name + kMd))
            throw NoteNameTooLongError(m_ref.read(stringsProvider).value().isZh()
                                           ? QStringLiteral("名称过长，无法用作文件名，请缩短后再试")
                                           : QStringLiteral("The name is too long for a file name; shorten it "
                                                            "and try again"));
        if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) co_return false;
        if (!Impl::renameOrFindTaken(*found, newPath)) co_return false;
        carryNoteIdentities(*this, *found, newPath);

        const QString newRel =
            m_notesDir ? Impl::relativeTo(*m_notesDir, newPath) : QFileInfo(newPath).fileName();
        if (m_notesDir) {
            Impl::recordOldId(*this, Impl::relativeOf(*this, file.relativePath, *found),
                              m_ref.read(clockProvider).now(), Removal::rename, newRel);
            m_deletedNotes.remove(noteIdFor(newRel));
        }
        if (isOpen) {
            m_document->moveTo(newPath);
            setState(
                state().copyWith({.activeFile = NoteFile{newPath, m_ref.read(clockProvider).now(), newRel}}));
        }
        co_await loadFiles();
        triggerSync();
        if (m_notesDir) co_await saveNativeDeletedNotes();
        co_return true;
    } catch (const InvalidNoteNameError&) {
        throw;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error renaming native file: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> MarkdownNotifier::renameFolder(QString folderPath, QString newName) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {newName});
    co_await stopPendingSave();
    const QString name = sanitizeName(newName);
    if (name.isEmpty()) co_return false;
    try {
        const auto folder = Impl::resolve(*this, folderPath);
        if (!folder || !Impl::entryConfined(*this, *folder) || !QFileInfo(*folder).isDir()) co_return false;
        if (QFileInfo(*folder).fileName() == name) co_return true;
        const QString newPath = joinPath(QFileInfo(*folder).path(), name);
        if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) co_return false;

        const QString root = *m_notesDir;
        const QDateTime now = m_ref.read(clockProvider).now();
        for (const NoteFile& note : Impl::notesInside(root, *folder)) {
            const QString newRel = Impl::relativeTo(root, newPath + note.path.mid(folder->size()));
            Impl::recordOldId(*this, note.relativePath, now, Removal::rename, newRel);
            m_deletedNotes.remove(noteIdFor(newRel));
        }
        co_await saveNativeDeletedNotes();
        if (!Impl::renameOrFindTaken(*folder, newPath)) co_return false;
        carryNoteIdentities(*this, *folder, newPath);

        MarkdownState::Changes c;
        c.expandedFolders = Impl::carryExpanded(*this, state().expandedFolders, *folder, newPath);
        if (const auto& active = state().activeFile;
            active && isSameOrInside(QDir::cleanPath(active->path), *folder)) {
            const QString moved = newPath + QDir::cleanPath(active->path).mid(folder->size());
            c.activeFile = NoteFile{moved, m_ref.read(clockProvider).now(), Impl::relativeTo(root, moved)};
            m_document->moveTo(moved);
        }
        setState(state().copyWith(std::move(c)));
        co_await loadFiles();
        triggerSync();
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error renaming native folder: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> MarkdownNotifier::moveItem(FileSystemItem item, QString targetFolder) {
    const RunningOperation running(m_ref.container());
    Impl::refuseControlCharacters(*this, {targetFolder});
    if (item.type == FileSystemItemType::folder)
        co_return co_await moveFolder(std::move(item), std::move(targetFolder));
    co_return co_await moveFile(std::move(item), std::move(targetFolder));
}

QCoro::Task<bool> MarkdownNotifier::moveFile(FileSystemItem item, QString targetFolder) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    if (!m_notesDir) co_return false;
    const QString root = *m_notesDir;
    const auto source = Impl::resolve(*this, item.path);
    if (!source || !Impl::entryConfined(*this, *source) || !QFileInfo(*source).isFile()) co_return false;

    QString target = root;
    if (!targetFolder.isEmpty() && QDir::cleanPath(targetFolder) != root) {
        const auto resolved = Impl::resolve(*this, targetFolder);
        if (!resolved) co_return false;
        target = *resolved;
    }
    if (!Impl::confined(*this, target)) co_return false;
    if (!QDir().mkpath(target))
        fail(FileFailure::Kind::write, target, QStringLiteral("Cannot create %1").arg(target));
    if (QFileInfo(*source).path() == target) co_return true;

    const QFileInfo sourceInfo(*source);
    const QString ext = sourceInfo.suffix().isEmpty() ? QString() : QLatin1Char('.') + sourceInfo.suffix();
    const QString newPath = Impl::moveToFreeName(*source, target, sourceInfo.completeBaseName(), ext);
    carryNoteIdentities(*this, *source, newPath);
    touch(newPath);
    // The open note goes with its file at once: what the person types from here on is saved there.
    if (m_document->isOpen() && QDir::cleanPath(m_document->path()) == *source) m_document->moveTo(newPath);

    const QString oldRel =
        item.relativePath.isEmpty() ? Impl::relativeTo(root, *source) : posix(item.relativePath);
    const QString newRel = Impl::relativeTo(root, newPath);
    // The move is recorded as soon as the file has moved: a sync reading the records while the
    // links are rewritten finds the note moved here, not an older move of its own to undo.
    Impl::recordOldId(*this, oldRel, m_ref.read(clockProvider).now(), Removal::move, newRel);
    m_deletedNotes.remove(noteIdFor(newRel));
    const int oldDepth = MarkdownMediaService::folderDepthForNoteRelativePath(oldRel);
    const int newDepth = MarkdownMediaService::folderDepthForNoteRelativePath(newRel);
    if (oldDepth != newDepth && Impl::confined(*this, newPath)) {
        try {
            auto rewriting = Impl::rewriteLinksForDepth(*this, newPath, newDepth, oldDepth);
            co_await rewriting;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error rewriting asset paths on moveFile: ") + errorText(e));
            m_ref.read(storageAlertsProvider).reportLinksNotRewritten({newRel});
        }
    }

    co_await saveNativeDeletedNotes();

    MarkdownState::Changes c;
    const auto& active = state().activeFile;
    if (active && (QDir::cleanPath(active->path) == *source ||
                   (!item.relativePath.isEmpty() && active->relativePath == item.relativePath))) {
        c.activeFile = NoteFile{newPath, m_ref.read(clockProvider).now(), newRel};
    }
    if (target != root) {
        QSet<QString> expanded = state().expandedFolders;
        expanded.insert(targetFolder);
        expanded.insert(target);
        c.expandedFolders = std::move(expanded);
    }
    setState(state().copyWith(std::move(c)));
    co_await loadFiles();
    triggerSync();
    co_return true;
}

QCoro::Task<bool> MarkdownNotifier::moveFolder(FileSystemItem item, QString targetFolder) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    if (!m_notesDir) co_return false;
    const QString root = *m_notesDir;
    const auto folder = Impl::resolve(*this, item.path);
    if (!folder || !Impl::entryConfined(*this, *folder) || !QFileInfo(*folder).isDir()) co_return false;

    QString target = root;
    if (!targetFolder.isEmpty() && QDir::cleanPath(targetFolder) != root) {
        const auto resolved = Impl::resolve(*this, targetFolder);
        if (!resolved) co_return false;
        target = *resolved;
    }
    if (isSameOrInside(target, *folder) || !Impl::confined(*this, target)) co_return false;
    if (!QDir().mkpath(target))
        fail(FileFailure::Kind::write, target, QStringLiteral("Cannot create %1").arg(target));
    if (QFileInfo(*folder).path() == target) co_return true;

    const QList<NoteFile> notes = Impl::notesInside(root, *folder);
    const QString newFolder = Impl::moveToFreeName(*folder, target, QFileInfo(*folder).fileName(), QString());
    carryNoteIdentities(*this, *folder, newFolder);
    // The open note goes with its folder at once: what the person types from here on is saved there.
    if (m_document->isOpen() && isSameOrInside(QDir::cleanPath(m_document->path()), *folder))
        m_document->moveTo(newFolder + QDir::cleanPath(m_document->path()).mid(folder->size()));

    const QDateTime now = m_ref.read(clockProvider).now();
    QStringList notRewritten;
    for (const NoteFile& note : notes) {
        const QString oldRel = posix(note.relativePath);
        const QString newPath = newFolder + note.path.mid(folder->size());
        const QString newRel = Impl::relativeTo(root, newPath);
        Impl::recordOldId(*this, oldRel, now, Removal::move, newRel);
        m_deletedNotes.remove(noteIdFor(newRel));
        const int oldDepth = MarkdownMediaService::folderDepthForNoteRelativePath(oldRel);
        const int newDepth = MarkdownMediaService::folderDepthForNoteRelativePath(newRel);
        if (oldDepth == newDepth) continue;
        // A note reached through a link lies outside the notes folder: its text is left alone.
        if (!Impl::confined(*this, newPath)) {
            notRewritten << newRel;
            continue;
        }
        try {
            auto rewriting = Impl::rewriteLinksForDepth(*this, newPath, newDepth, oldDepth);
            co_await rewriting;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error rewriting asset paths on moveFolder: ") + errorText(e));
            notRewritten << newRel;
        }
    }
    m_ref.read(storageAlertsProvider).reportLinksNotRewritten(notRewritten);
    co_await saveNativeDeletedNotes();

    MarkdownState::Changes c;
    if (const auto& active = state().activeFile;
        active && isSameOrInside(QDir::cleanPath(active->path), *folder)) {
        const QString moved = newFolder + QDir::cleanPath(active->path).mid(folder->size());
        c.activeFile = NoteFile{moved, active->modified, Impl::relativeTo(root, moved)};
    }
    QSet<QString> expanded = Impl::carryExpanded(*this, state().expandedFolders, *folder, newFolder);
    expanded.insert(newFolder);
    if (target != root) expanded.insert(target);
    c.expandedFolders = std::move(expanded);
    setState(state().copyWith(std::move(c)));
    co_await loadFiles();
    triggerSync();
    co_return true;
}

QCoro::Task<bool> MarkdownNotifier::deleteFile(NoteFile file) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    // Typing during that wait may have started another save of the open note: the file is removed
    // only once none is on its way, else that save, having found the file, would write it again.
    // (Typing not yet saved is taken from the editor below.)
    while (m_document->isSaving())
        co_await stopPendingSave();
    try {
        bool exists = false;
        const auto found = Impl::locate(*this, file, &exists);
        if (!found || !Impl::entryConfined(*this, *found)) co_return false;
        const QString rel = Impl::relativeOf(*this, file.relativePath, *found);
        // A note whose text cannot be read is kept: deleting it would leave an empty bin entry.
        QString text;
        // The editor's document names the open note; the tree's record of it follows a move or a
        // rename only once that has ended.
        const bool open = m_document->isOpen()
                              ? QDir::cleanPath(m_document->path()) == QDir::cleanPath(*found)
                              : Impl::isOpenNote(*this, {file.path, *found}, file.relativePath);
        if (exists) text = readUtf8(*found);
        // Text typed but not yet on disk is the note's latest, unless it clashed with another
        // writer's: then the typing is in its copy (the save above wrote it there) and the note is
        // the file's text.
        if (open && m_document->isDirty() && !m_document->hasClashCopy()) text = m_document->text();
        if (exists && !QFile::remove(*found))
            fail(FileFailure::Kind::write, *found, QStringLiteral("Cannot delete %1").arg(*found));
        binNoteIdentity(*this, *found, noteIdFor(rel));
        dropNoteIdentities(*this, *found);

        MarkdownNote record;
        record.id = noteIdFor(rel);
        record.title = titleOf(*found);
        record.content = text;
        // A note already gone from the disk leaves nothing the person could take back.
        if (exists || (open && m_document->isDirty())) record.removal = Removal::deletion;
        record.updatedAt = m_ref.read(clockProvider).now();
        record.isDeleted = true;
        record.folder = folderOf(rel);
        m_deletedNotes.set(record.id, record);
        // Typing since the last save of a clash's copy goes into that copy (the bin keeps the
        // note's own text, the other writer's); the save takes its text now and lands on its own.
        if (open && m_document->isDirty() && m_document->hasClashCopy()) fireAndForget(stopPendingSave());
        // The note closes with the text the bin keeps, before anything is awaited: a key typed
        // later would reach neither.
        if (open) closeOpenNote(false);
        co_await saveNativeDeletedNotes();
        co_await loadFiles();
        triggerSync();
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error deleting native file: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> MarkdownNotifier::deleteFolder(QString folderPath) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    const QString trimmed = folderPath.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("/") ||
        trimmed == QLatin1String("\\"))
        co_return false;
    try {
        const auto folder = Impl::resolve(*this, trimmed);
        if (!folder || !Impl::entryConfined(*this, *folder)) co_return false;
        const QString root = *m_notesDir;
        // A linked folder is removed as a link: what it points to stays as it is.
        const bool isLink = QFileInfo(*folder).isSymLink();
        const bool exists = isLink || QFileInfo(*folder).isDir();

        // Read every note first: one that cannot be read stops the whole deletion.
        bool complete = true;
        QList<NoteFile> notes =
            exists && !isLink ? Impl::notesInside(root, *folder, &complete) : QList<NoteFile>{};
        // A folder that cannot be listed may hold anything: it is never deleted as if it were empty.
        if (!complete)
            fail(FileFailure::Kind::read, *folder,
                 QStringLiteral("Cannot list everything inside %1").arg(*folder));
        for (const NoteFile& f : state().files)
            if (isSameOrInside(QDir::cleanPath(f.path), *folder)) notes.append(f);
        const QDateTime now = m_ref.read(clockProvider).now();
        std::vector<MarkdownNote> records;
        QSet<QString> seen;
        for (const NoteFile& note : notes) {
            const QString rel = Impl::relativeOf(*this, note.relativePath, note.path);
            const QString id = noteIdFor(rel);
            if (seen.contains(id)) continue;
            seen.insert(id);
            MarkdownNote record;
            record.id = id;
            record.title = titleOf(note.path);
            if (isLink || Impl::reachedThroughLink(*folder, note.path)) {
                // Left where the link points: the note only leaves the tree, nothing goes to the bin.
                record.removal = Removal::move;
            } else if (QFileInfo(note.path).isFile()) {
                // A note already gone from the disk leaves nothing the person could take back.
                record.content = readUtf8(note.path);
                record.removal = Removal::deletion;
            }
            record.updatedAt = now;
            record.isDeleted = true;
            record.folder = folderOf(rel);
            records.push_back(std::move(record));
        }
        for (MarkdownNote& record : records)
            m_deletedNotes.set(record.id, record);
        co_await saveNativeDeletedNotes();
        if (isLink ? !QFile::remove(*folder) : exists && !QDir(*folder).removeRecursively())
            fail(FileFailure::Kind::write, *folder, QStringLiteral("Cannot delete %1").arg(*folder));
        for (const NoteFile& note : notes)
            binNoteIdentity(*this, note.path,
                            noteIdFor(Impl::relativeOf(*this, note.relativePath, note.path)));
        dropNoteIdentities(*this, *folder);

        if (const auto& active = state().activeFile;
            active && isSameOrInside(QDir::cleanPath(active->path), *folder))
            closeOpenNote(false);
        QSet<QString> expanded = state().expandedFolders;
        expanded.remove(trimmed);
        expanded.remove(*folder);
        setState(state().copyWith({.expandedFolders = std::move(expanded)}));
        co_await loadFiles();
        triggerSync();
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error deleting native folder: ") + errorText(e));
        co_return false;
    }
}

// Note identities ---------------------------------------------------------------------------

namespace {

/// The store's table of note identities, a child of the store named "kvNoteIdentities".
class NoteIdentityTable : public QObject {
public:
    explicit NoteIdentityTable(QObject* store) : QObject(store) { setObjectName(QStringLiteral("kvNoteIdentities")); }
    QHash<QString, quint64> byPath; ///< by the note's clean absolute path
    QHash<quint64, QString> byIdentity;
    /// Notes in the recycle bin: the record id of each and back.
    QHash<QString, quint64> binnedByRecord;
    QHash<quint64, QString> binnedByIdentity;
    /// Numbers start at a random place, so that one written down by an earlier run of the program
    /// names no note of this one.
    quint64 last = QRandomGenerator::global()->generate64() >> 16;
    const quint64 first = last; ///< numbers above it, up to `last`, were given by this table

    /// The identities at `from` (a note, or every note below the folder `from`) go to `to`.
    void carry(const QString& from, const QString& to) {
        const QString source = QDir::cleanPath(from);
        const QString target = QDir::cleanPath(to);
        QList<std::pair<QString, quint64>> moved;
        for (auto it = byPath.cbegin(); it != byPath.cend(); ++it)
            if (isSameOrInside(it.key(), source)) moved.push_back({it.key(), it.value()});
        for (const auto& [path, identity] : moved) {
            byPath.remove(path);
            const QString now = target + path.mid(source.size());
            // A note named before at the new place is not that place's note any more.
            if (const auto old = byPath.constFind(now); old != byPath.cend()) byIdentity.remove(*old);
            byPath.insert(now, identity);
            byIdentity.insert(identity, now);
        }
    }
    /// The identities at `at` (a note, or every note below the folder `at`) are dropped; with an
    /// empty `at`, those whose file is gone.
    void drop(const QString& at) {
        const QString gone = QDir::cleanPath(at);
        for (auto it = byPath.begin(); it != byPath.end();) {
            const bool dropped = at.isEmpty() ? !QFileInfo(it.key()).isFile() : isSameOrInside(it.key(), gone);
            if (dropped) {
                byIdentity.remove(it.value());
                it = byPath.erase(it);
            } else {
                ++it;
            }
        }
    }
};

NoteIdentityTable* identityTable(const MarkdownNotifier& store) {
    return dynamic_cast<NoteIdentityTable*>(
        store.findChild<QObject*>(QStringLiteral("kvNoteIdentities"), Qt::FindDirectChildrenOnly));
}

void carryNoteIdentities(const MarkdownNotifier& store, const QString& from, const QString& to) {
    if (NoteIdentityTable* table = identityTable(store)) table->carry(from, to);
}

void dropNoteIdentities(const MarkdownNotifier& store, const QString& at) {
    if (NoteIdentityTable* table = identityTable(store)) table->drop(at);
}

void binNoteIdentity(const MarkdownNotifier& store, const QString& path, const QString& recordId) {
    NoteIdentityTable* table = identityTable(store);
    if (!table) return;
    const auto it = table->byPath.constFind(QDir::cleanPath(path));
    if (it == table->byPath.cend()) return;
    // A record replaced by a later deletion of the same id names the later note.
    if (const auto old = table->binnedByRecord.constFind(recordId); old != table->binnedByRecord.cend())
        table->binnedByIdentity.remove(*old);
    table->binnedByRecord.insert(recordId, *it);
    table->binnedByIdentity.insert(*it, recordId);
}

void unbinNoteIdentity(const MarkdownNotifier& store, const QString& recordId, const QString& path) {
    NoteIdentityTable* table = identityTable(store);
    if (!table) return;
    const auto it = table->binnedByRecord.constFind(recordId);
    if (it == table->binnedByRecord.cend()) return;
    const quint64 identity = *it;
    table->binnedByRecord.erase(it);
    table->binnedByIdentity.remove(identity);
    if (path.isEmpty()) return;
    const QString clean = QDir::cleanPath(path);
    if (const auto old = table->byPath.constFind(clean); old != table->byPath.cend())
        table->byIdentity.remove(*old);
    table->byPath.insert(clean, identity);
    table->byIdentity.insert(identity, clean);
}

} // namespace

std::optional<quint64> noteIdentity(MarkdownNotifier& store, const QString& path) {
    const std::optional<QString> root = store.state().vaultPath;
    const QString abs = QDir::isAbsolutePath(path) || !root ? path : *root + u'/' + path;
    const QString clean = QDir::cleanPath(abs);
    if (!root || !isSameOrInside(clean, QDir::cleanPath(*root)) || !QFileInfo(clean).isFile()) return std::nullopt;
    NoteIdentityTable* table = identityTable(store);
    if (!table) table = new NoteIdentityTable(&store);
    if (const auto it = table->byPath.constFind(clean); it != table->byPath.cend()) return *it;
    const quint64 identity = ++table->last;
    table->byPath.insert(clean, identity);
    table->byIdentity.insert(identity, clean);
    return identity;
}

bool noteIdentityGiven(const MarkdownNotifier& store, quint64 identity) {
    const NoteIdentityTable* table = identityTable(store);
    return table && identity > table->first && identity <= table->last;
}

std::optional<QString> binnedNoteOf(const MarkdownNotifier& store, quint64 identity) {
    const NoteIdentityTable* table = identityTable(store);
    if (!table) return std::nullopt;
    const auto it = table->binnedByIdentity.constFind(identity);
    if (it == table->binnedByIdentity.cend()) return std::nullopt;
    return *it;
}

std::optional<QString> notePathOf(const MarkdownNotifier& store, quint64 identity) {
    const NoteIdentityTable* table = identityTable(store);
    if (!table) return std::nullopt;
    const auto it = table->byIdentity.constFind(identity);
    if (it == table->byIdentity.cend()) return std::nullopt;
    return *it;
}

// ---------------------------------------------------------------------------------------------
// Recycle bin

QCoro::Task<bool> MarkdownNotifier::restoreNote(MarkdownNote record) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    if (!m_notesDir) co_return false;
    const QString root = *m_notesDir;
    try {
        Impl::refuseControlCharacters(*this, {record.title, record.folder.value_or(QString())});
        const bool inFolder = record.folder && !record.folder->isEmpty();
        const QString folderPath = inFolder ? joinPath(root, *record.folder) : root;
        const auto folder = Impl::resolve(*this, folderPath);
        if (!folder) co_return false;
        // A record without a title comes back under a visible name rather than as ".md".
        const QString title = record.title.trimmed().isEmpty() ? QStringLiteral("Untitled") : record.title;
        const auto path = Impl::resolve(*this, freeName(*folder, title, kMd));
        if (!path) co_return false;
        if (!QDir().mkpath(*folder))
            fail(FileFailure::Kind::write, *folder, QStringLiteral("Cannot create %1").arg(*folder));
        {
            auto writing = writeNote(*path, record.content);
            co_await writing;
        }
        setModified(*path, m_ref.read(clockProvider).now());
        unbinNoteIdentity(*this, record.id, *path);
        m_deletedNotes.remove(record.id);
        m_deletedNotes.remove(noteIdFor(Impl::relativeTo(root, *path)));
        co_await saveNativeDeletedNotes();
        co_await loadFiles();
        triggerSync();
        co_return true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error restoring note: ") + errorText(e));
        co_return false;
    }
}

QCoro::Task<bool> MarkdownNotifier::permanentlyDeleteNote(QString id) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    m_deletedNotes.remove(id);
    unbinNoteIdentity(*this, id, QString());
    co_await saveNativeDeletedNotes();
    co_await loadFiles();
    triggerSync();
    co_return true;
}

QCoro::Task<bool> MarkdownNotifier::emptyRecycleBin() {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    for (const auto& [id, record] : m_deletedNotes)
        unbinNoteIdentity(*this, id, QString());
    m_deletedNotes = {};
    co_await saveNativeDeletedNotes();
    co_await loadFiles();
    triggerSync();
    co_return true;
}

QCoro::Task<bool> MarkdownNotifier::emptyRecycleBinKeeping(QStringList keptIds) {
    const RunningOperation running(m_ref.container());
    co_await stopPendingSave();
    OrderedMap<QString, MarkdownNote> kept;
    for (const auto& [id, record] : m_deletedNotes) {
        if (!record.isDeleted || !keptIds.contains(id)) continue;
        MarkdownNote held = record;
        if (!isHeldBack(id)) held.id = kHeldBackPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
        kept.set(held.id, held);
    }
    m_deletedNotes = std::move(kept);
    co_await saveNativeDeletedNotes();
    co_await loadFiles();
    triggerSync();
    co_return true;
}

// ---------------------------------------------------------------------------------------------
// Exchange with sync

QCoro::Task<QList<MarkdownNote>> MarkdownNotifier::exportSyncNotes() {
    const RunningOperation running(m_ref.container());
    co_await ensureInitialized();
    if (!m_notesDir) co_return QList<MarkdownNote>{};
    // Every note's text is read on a worker: a large folder would stall the window.
    auto collecting = runOnWorker([root = *m_notesDir] { return Impl::collectLocalNotes(root); });
    Impl::LocalNotes local = co_await collecting;
    QSet<QString> noteIds;
    noteIds.reserve(local.notes.size() + local.unreadable.size());
    for (const MarkdownNote& n : local.notes)
        noteIds.insert(n.id);
    QList<MarkdownNote> out = std::move(local.notes);
    // A note that could not be read still exists: a record of its id would delete it elsewhere.
    for (const auto& [id, record] : m_deletedNotes)
        if (!noteIds.contains(id) && !local.unreadable.contains(id) && !isHeldBack(id)) out.append(record);
    co_return out;
}

QCoro::Task<NoteImportResult> MarkdownNotifier::importSyncNotes(QList<MarkdownNote> remote,
                                                                NoteSyncBase* base) {
    const RunningOperation running(m_ref.container());
    NoteImportResult result;
    co_await ensureInitialized();
    if (!m_notesDir) co_return result;
    // Text typed in the open note lands first: the import compares with it and, at its end,
    // reads the open note's file back into the editor.
    co_await stopPendingSave();
    const QString root = *m_notesDir;
    try {
        // The local side of each id: its note when one exists, else its deletion record.
        QHash<QString, QDateTime> localAt;
        QHash<QString, QDateTime> recordAt;
        for (const auto& [id, record] : m_deletedNotes)
            recordAt.insert(id, record.updatedAt);
        localAt = recordAt;
        // With a base: the digest of each readable note's text (the texts stay on the worker).
        QHash<QString, QByteArray> localDigest;
        // The notes there were when the pull read them.
        QSet<QString> presentAtStart;
        {
            auto collecting = runOnWorker([root, digests = base != nullptr] {
                const Impl::LocalNotes local = Impl::collectLocalNotes(root);
                QHash<QString, QDateTime> at;
                QHash<QString, QByteArray> digest;
                for (const MarkdownNote& n : local.notes) {
                    at.insert(n.id, n.updatedAt);
                    if (digests) digest.insert(n.id, NoteSyncBase::digest(n.content));
                }
                for (auto it = local.unreadable.cbegin(); it != local.unreadable.cend(); ++it)
                    at.insert(it.key(), it.value());
                return std::pair(std::move(at), std::move(digest));
            });
            auto [at, digest] = co_await collecting;
            for (auto it = at.cbegin(); it != at.cend(); ++it) {
                localAt.insert(it.key(), it.value());
                presentAtStart.insert(it.key());
            }
            localDigest = std::move(digest);
        }
        // A copy never takes a name the pulled list holds: that record would land on it.
        QSet<QString> remoteIds;
        for (const MarkdownNote& r : remote)
            remoteIds.insert(r.id);
        const auto isNewer = [&](const MarkdownNote& r) {
            const auto it = localAt.constFind(r.id);
            return it == localAt.cend() || it.value() < r.updatedAt;
        };
        // Whether a file or a deletion record changed: a pull that brings nothing new leaves the
        // tree as it is, without reading every note's folder again.
        bool changed = false;
        const auto keepRecord = [&](const MarkdownNote& r) {
            m_deletedNotes.set(r.id, r);
            recordAt.insert(r.id, r.updatedAt);
            changed = true;
        };
        const auto dropRecord = [&](const QString& id) {
            if (recordAt.remove(id)) {
                m_deletedNotes.remove(id);
                changed = true;
            }
        };

        const std::function<bool(const QString&)> takenByPull = [&](const QString& path) {
            return remoteIds.contains(noteIdFor(Impl::relativeTo(root, path)));
        };
        std::optional<Impl::OpenPull> openPull;
        if (Impl::followMovesElsewhere(*this, remote, base, localAt, localDigest)) changed = true;

        // The notes renamed or moved here: old id → new id.
        QHash<QString, QString> movedHere;
        if (base)
            for (const auto& [id, record] : m_deletedNotes)
                if (record.movedTo && record.removal &&
                    (*record.removal == Removal::rename || *record.removal == Removal::move))
                    movedHere.insert(id, *record.movedTo);

        QHash<QString, std::optional<QString>> resolvedFolders;
        QSet<QString> createdFolders;
        for (const MarkdownNote& pulled : remote) {
            // A change another device made to a note renamed or moved here before it learnt of
            // that goes to the note under its new name, merged as any change of it.
            MarkdownNote redirected;
            const MarkdownNote* current = &pulled;
            if (const auto to = movedHere.constFind(pulled.id); !pulled.isDeleted && to != movedHere.cend() &&
                                                                localDigest.contains(*to) &&
                                                                !remoteIds.contains(*to)) {
                redirected = pulled;
                redirected.id = *to;
                // The server holds nothing under the new name: the other device's text was made
                // from what both last agreed the note held under its old one, and is merged from it
                // (unless the new name has an agreement of its own here).
                if (base && !base->digests.contains(*to)) Impl::carryAgreement(*base, pulled.id, *to);
                const qsizetype slash = to->lastIndexOf(QLatin1Char('/'));
                redirected.title = slash < 0 ? *to : to->mid(slash + 1);
                redirected.folder = slash < 0 ? QString() : to->left(slash);
                current = &redirected;
            }
            const MarkdownNote& r = *current;
            if (r.title.isEmpty()) continue;
            // The file system would cut such a name at a NUL and write another note's file.
            if (NoteName::hasControlCharacter(r.title) ||
                (r.folder && NoteName::hasControlCharacter(*r.folder))) {
                logLine(QStringLiteral("Error importing sync notes: a name with control characters: ") +
                        r.id);
                continue;
            }
            const bool inFolder = r.folder && !r.folder->isEmpty();
            const QString folderPath = inFolder ? joinPath(root, *r.folder) : root;
            // Many notes share a folder: each is resolved once.
            auto cached = resolvedFolders.constFind(folderPath);
            if (cached == resolvedFolders.cend())
                cached = resolvedFolders.insert(folderPath, Impl::resolve(*this, folderPath));
            const std::optional<QString>& folder = cached.value();
            if (!folder) continue;
            const auto target = Impl::resolve(*this, joinPath(*folder, r.title + kMd));
            if (!target) continue;
            // A record applies only to the note its own id names.
            if (noteIdFor(Impl::relativeTo(root, *target)) != r.id) continue;

            // The local side was read when the pull began; a note deleted, renamed or restored
            // here since (the pull waits for the disk and for the server's writes) is compared
            // as it is now, so a deleted note is not written back from the server's older text.
            if (const std::optional<MarkdownNote> held = m_deletedNotes.value(r.id)) {
                if (const auto it = recordAt.constFind(r.id);
                    it == recordAt.cend() || *it != held->updatedAt) {
                    recordAt.insert(r.id, held->updatedAt);
                    localAt.insert(r.id, held->updatedAt);
                }
            } else if (recordAt.remove(r.id)) {
                if (const QFileInfo now(*target); now.isFile())
                    localAt.insert(r.id, now.lastModified());
                else
                    localAt.remove(r.id);
            }

            if (r.isDeleted) {
                if (!QFileInfo(*target).isFile()) {
                    // A later deletion here keeps its own record, and with it the text it took.
                    if (const auto it = recordAt.constFind(r.id);
                        it == recordAt.cend() || !(r.updatedAt < *it))
                        keepRecord(r);
                    if (base) base->forget(r.id);
                } else if (isNewer(r)) {
                    if (!QFile::remove(*target))
                        fail(FileFailure::Kind::write, *target,
                             QStringLiteral("Cannot delete %1").arg(*target));
                    keepRecord(r);
                    if (base) base->forget(r.id);
                } else {
                    dropRecord(r.id);
                }
                continue;
            }
            if (const auto it = recordAt.constFind(r.id); it != recordAt.cend()) {
                if (r.updatedAt < it.value()) continue;
                dropRecord(r.id);
            }
            const QByteArray theirs = base ? NoteSyncBase::digest(r.content) : QByteArray();
            // Whether the server's text was made from this device's one (or from a later one).
            bool takeTheirs = false;
            if (const auto mine = localDigest.constFind(r.id);
                base && mine != localDigest.cend() && QFileInfo(*target).isFile()) {
                const Impl::PullStep step = Impl::decidePull(r, *mine, theirs, *base);
                if (step == Impl::PullStep::keep) continue; // this device's text goes out as it is
                if (m_document->isOpen() && QDir::cleanPath(m_document->path()) == QDir::cleanPath(*target)) {
                    // The open note takes its turn with the editor's saves once the others are
                    // written, and decides again with the typing saved by then.
                    openPull = Impl::OpenPull{r, *target, *folder};
                    continue;
                }
                if (step == Impl::PullStep::both) {
                    auto reading = runOnWorker([path = *target] { return readUtf8(path); });
                    const QString mineText = co_await reading;
                    if (const auto joined = Impl::joinPulled(r, mineText, *base)) {
                        // Changed on other lines here and there: the note holds both changes; it is
                        // this device's text made from the server's, and goes out.
                        if (*joined != mineText) {
                            auto writing = writeNote(*target, *joined);
                            co_await writing;
                        }
                        base->agree(r.id, theirs, r.madeFrom, r.content);
                        changed = true;
                        continue;
                    }
                    // Both changed the same lines: this device's text goes to a new note beside
                    // it, the note takes the server's text.
                    if (!base->digests.contains(r.id)) result.copiesChangedElsewhere = false;
                    const QString copyPath = Impl::syncCopyPath(*folder, r.title, takenByPull);
                    auto keepMine = writeNote(copyPath, mineText);
                    co_await keepMine;
                    dropRecord(noteIdFor(Impl::relativeTo(root, copyPath)));
                    auto writing = writeNote(*target, r.content);
                    co_await writing;
                    setModified(*target, r.updatedAt);
                    base->take(r.id, theirs, r.madeFrom, r.content);
                    result.copies << titleOf(copyPath);
                    changed = true;
                    continue;
                }
                takeTheirs = step == Impl::PullStep::take;
            }
            if (takeTheirs || isNewer(r)) {
                // Renamed, moved or deleted here while the pull went on: that came after the pull,
                // which does not bring the note back under its old name.
                if (presentAtStart.contains(r.id) && !QFileInfo::exists(*target)) continue;
                if (!createdFolders.contains(*folder)) {
                    if (!QDir().mkpath(*folder))
                        fail(FileFailure::Kind::write, *folder,
                             QStringLiteral("Cannot create %1").arg(*folder));
                    createdFolders.insert(*folder);
                }
                auto writing = writeNote(*target, r.content);
                co_await writing;
                if (m_deletedNotes.contains(r.id)) {
                    // Deleted here while the text was being written: the note stays in the bin.
                    QFile::remove(*target);
                    changed = true;
                    continue;
                }
                setModified(*target, r.updatedAt);
                if (base) base->take(r.id, theirs, r.madeFrom, r.content);
                changed = true;
            }
        }
        if (openPull) {
            auto pulling = Impl::pullIntoOpenNote(*this, *openPull, base, &result, takenByPull);
            const std::optional<QString> copyPath = co_await pulling;
            if (copyPath) dropRecord(noteIdFor(Impl::relativeTo(root, *copyPath)));
            changed = true;
        }
        // Every pulled text goes before the tree is read again, so the tree's lasting memory can
        // take the place the pull held.
        remote = {};

        if (changed) {
            co_await saveNativeDeletedNotes();
            co_await loadFiles();
        }
        // A pulled note that is open reaches the document as any outside change does.
        auto checking = m_document->checkDisk();
        co_await checking;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error importing sync notes: ") + errorText(e));
        result.writeFailed = true;
        result.failure = fileFailureReason(m_ref.read(stringsProvider).value(), FileFailure::writeKindOf(e));
    }
    if (result.writeFailed) {
        // What was written before the failure shows in the tree and in the open note.
        try {
            co_await saveNativeDeletedNotes();
            co_await loadFiles();
            auto checking = m_document->checkDisk();
            co_await checking;
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Error importing sync notes: ") + errorText(e));
        }
    }
    // The copies are new notes of this device: they go to the server like any.
    if (!result.copies.isEmpty()) triggerSync();
    co_return result;
}

QCoro::Task<> MarkdownNotifier::clearAllNotes() {
    const RunningOperation running(m_ref.container());
    if (!m_notesDir || !QFileInfo(*m_notesDir).isDir()) co_return;
    co_await stopPendingSave();
    const QString root = *m_notesDir;
    try {
        // The notes the tree lists; hidden folders, "build" and "node_modules" are not notes.
        const QList<NoteFile> notes = Impl::notesInside(root, root);
        const QDateTime now = m_ref.read(clockProvider).now();
        for (const NoteFile& note : notes) {
            if (!QFile::remove(note.path) && QFileInfo::exists(note.path))
                fail(FileFailure::Kind::write, note.path, QStringLiteral("Cannot delete %1").arg(note.path));
            Impl::recordOldId(*this, note.relativePath, now, Removal::wipe);
        }
        co_await saveNativeDeletedNotes();
        closeOpenNote(false);
        co_await loadFiles();
        triggerSync();
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Error clearing native notes: ") + errorText(e));
    }
}

// ---------------------------------------------------------------------------------------------
// Text import

QString MarkdownNotifier::normalizeBaseTitle(const QString& name, const QString& fallbackTitle) {
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) base = base.mid(cut + 1);
    base = base.trimmed();
    for (const QLatin1String ext :
         {QLatin1String(".md"), QLatin1String(".markdown"), QLatin1String(".txt")}) {
        if (base.endsWith(ext, Qt::CaseInsensitive)) {
            base.chop(ext.size());
            break;
        }
    }
    qsizetype dots = 0;
    while (dots < base.size() && base.at(dots) == QLatin1Char('.'))
        ++dots;
    base = sanitizeName(base.mid(dots).trimmed());
    return base.isEmpty() ? fallbackTitle : base;
}

QCoro::Task<QList<NoteFile>> MarkdownNotifier::importNotes(QList<ImportedMarkdownFile> files,
                                                           QString fallbackTitle,
                                                           std::optional<QString> parentFolderPath) {
    const RunningOperation running(m_ref.container());
    QList<NoteFile> written;
    if (files.isEmpty()) co_return written;
    for (const ImportedMarkdownFile& file : files)
        Impl::refuseControlCharacters(*this, {file.name});
    Impl::refuseControlCharacters(*this, {parentFolderPath.value_or(QString())});
    co_await ensureInitialized();
    if (!m_notesDir) co_return written;
    const QString root = *m_notesDir;
    const bool hasParent = parentFolderPath && !parentFolderPath->isEmpty();
    QString folder = root;
    if (hasParent) {
        const auto resolved = Impl::resolve(*this, *parentFolderPath);
        if (!resolved) co_return written;
        folder = *resolved;
    }
    if (!QDir().mkpath(folder))
        fail(FileFailure::Kind::write, folder, QStringLiteral("Cannot create %1").arg(folder));
    const QDateTime now = m_ref.read(clockProvider).now();
    bool droppedRecord = false;
    for (const ImportedMarkdownFile& file : files) {
        const QString base = normalizeBaseTitle(file.name, fallbackTitle);
        const QString path = freeName(folder, base, kMd);
        auto writing = writeNote(path, file.text);
        co_await writing;
        const QString rel = Impl::relativeTo(root, path);
        // Only the one ".md" this import added comes off: "a.md.md" is the note "a.md".
        const QString id = rel.endsWith(kMd) ? rel.chopped(kMd.size()) : rel;
        if (m_deletedNotes.remove(id)) droppedRecord = true;
        written.append(NoteFile{path, now, rel});
    }
    if (hasParent) {
        QSet<QString> expanded = state().expandedFolders;
        expanded.insert(folder);
        expanded.insert(*parentFolderPath);
        setState(state().copyWith({.expandedFolders = std::move(expanded)}));
    }
    co_await loadFiles();
    auto open = setActiveFile(written.first());
    co_await open;
    triggerSync();
    if (droppedRecord) co_await saveNativeDeletedNotes();
    co_return written;
}

} // namespace kv
