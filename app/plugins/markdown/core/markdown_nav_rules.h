#pragma once

// The notes navigator's rules that need no screen: names, the search filter, the drop rules, the
// drag payload, the folder list of the new-folder dialog and the recycle bin's days left.

#include "providers/markdown_provider.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;

namespace kv::notes_nav {

/// A note by its file name without one trailing ".md"; a folder by its name as it is.
QString displayName(const FileSystemItem& item);

/// The search filter. `query` is already made by `normalizeQuery`. A note stays when its name
/// without ".md" contains the query; a folder stays, with only its remaining descendants, when its
/// own name contains the query or any descendant stays. Case and how accented letters are composed
/// are ignored on both sides (`search::key`); nothing but names is searched.
std::optional<FileSystemItem> filterItem(const FileSystemItem& item, const QString& query);
/// The root items that stay under `query`, in order; all of them when the query is empty.
QList<FileSystemItem> filterRootItems(const QList<FileSystemItem>& rootItems, const QString& query);
/// The text of the search field as the filter takes it: trimmed, as a search key (lower-cased,
/// composed).
QString normalizeQuery(const QString& text);

/// Whether a folder row takes `dragged`: never onto itself, a folder never into its own subtree,
/// and never into the folder it already lies in. Backslashes count as slashes.
bool canFolderAccept(const FileSystemItem& dragged, const FileSystemItem& targetFolder);
/// Whether a root drop zone (toolbar, tree list, empty state) takes `dragged`: only an item that
/// does not lie directly in the notes root.
bool rootZoneAccepts(const FileSystemItem& dragged);

/// A place the move dialog offers: a folder, or the notes root (a folder item with an empty path),
/// with its nesting level (0 for the root and the root's folders).
struct MoveTarget {
    FileSystemItem folder;
    int depth = 0;
};
/// Where `item` can be moved to by the same rules as a drop: the root first when the root takes it,
/// then every folder that takes it, depth first, each folder before its subfolders.
QList<MoveTarget> moveTargets(const QList<FileSystemItem>& rootItems, const FileSystemItem& item);

/// Where a drop goes. The targets under the pointer are asked innermost first: the folder row or
/// empty-folder placeholder under it (`folderUnderPointer`, none between rows), then the root
/// zone that holds it (`inRootZone`).
struct DropTarget {
    enum class Kind { none, folder, root };
    Kind kind = Kind::none;
    FileSystemItem folder; ///< the receiving folder when `kind` is folder
};
DropTarget chooseDropTarget(const FileSystemItem& dragged,
                            const std::optional<FileSystemItem>& folderUnderPointer, bool inRootZone);

/// The drag payload: a MIME type of our own carrying the dragged item's path. A drop finds the item
/// by that path in the tree it shows, so only items of the notes tree ever move.
inline const QString kItemMimeType = QStringLiteral("application/x-kalmovessa-notes-item");
QMimeData* makeItemMimeData(const FileSystemItem& item);
/// The path a payload carries; none for any other data (plain text, files, other types).
std::optional<QString> itemPathFromMime(const QMimeData* data);
/// The item with exactly this path anywhere in `rootItems`; none when there is none.
std::optional<FileSystemItem> findItem(const QList<FileSystemItem>& rootItems, const QString& path);

/// Whether two trees hold the same items (paths, names, kinds, times, children), in the same order.
/// Cheap when both are the same shared list, as a store state that did not rescan gives.
bool sameTree(const QList<FileSystemItem>& a, const QList<FileSystemItem>& b);

/// Every folder path of the tree, depth first, each folder before its subfolders.
QStringList collectFolders(const QList<FileSystemItem>& rootItems);

/// The item of `after` that took the place of `goneItemPath` (a rename or a move): the one new
/// path that is not inside another new path, in the tree `after` that no longer holds
/// `goneItemPath`. None when `goneItemPath` is still there, or when no single item is new.
std::optional<QString> replacementPath(const QList<FileSystemItem>& before,
                                       const QList<FileSystemItem>& after, const QString& goneItemPath);

/// Days a recycle-bin entry deleted at `deletedAt` has left at `now`: 7 minus the whole days
/// elapsed, kept within 1..7 (a deletion time in the future counts as just deleted).
int recycleDaysLeft(const QDateTime& deletedAt, const QDateTime& now);

} // namespace kv::notes_nav
