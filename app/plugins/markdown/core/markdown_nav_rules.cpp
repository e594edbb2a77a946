/*
 * Holds the rules of the notes tree: what a search keeps, where an item may be moved, and how two
 * states of the tree differ. A drag carries only a path: makeItemMimeData writes it,
 * itemPathFromMime reads it and findItem can turn it back into an item for chooseDropTarget. That
 * function and moveTargets rest on the same two checks, canFolderAccept and rootZoneAccepts, so
 * dragging and choosing from a list allow the same moves. Trees are passed in and walked
 * recursively; nothing is kept between calls.
 */
#include "plugins/markdown/core/markdown_nav_rules.h"

#include "utils/js_text.h"
#include "utils/search_text.h"

#include <QMimeData>
#include <QSet>
#include <algorithm>

namespace kv::notes_nav {

namespace {

const QString kMd = QStringLiteral(".md");

// The parameter is a copy, so the caller's path keeps its backslashes.
QString slashes(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

/// The folder part of a relative path with forward slashes; "" for an item of the root.
QString parentOfRelative(const QString& relativePath) {
    const QString rel = slashes(relativePath);
    const qsizetype cut = rel.lastIndexOf(QLatin1Char('/'));
    const QString dir = cut < 0 ? QStringLiteral(".") : rel.left(cut);
    if (dir == QLatin1String(".") || dir == QLatin1String("/")) return {};
    return dir;
}

bool findIn(const QList<FileSystemItem>& items, const QString& path, std::optional<FileSystemItem>& out) {
    for (const FileSystemItem& item : items) {
        if (item.path == path) {
            out = item;
            return true;
        }
        // The prefix test only saves useless descents; the exact comparison above decides. A
        // folder "/n/a" is also entered for "/n/ab/c.md", finds nothing, and the loop goes on to
        // the next sibling.
        if (item.type == FileSystemItemType::folder && path.startsWith(item.path) &&
            findIn(item.children, path, out))
            return true;
    }
    return false;
}

// A folder comes before its sub-folders, in tree order.
void collectInto(const QList<FileSystemItem>& items, QStringList& out) {
    for (const FileSystemItem& item : items) {
        if (item.type != FileSystemItemType::folder) continue;
        out << item.path;
        collectInto(item.children, out);
    }
}

void collectPaths(const QList<FileSystemItem>& items, QSet<QString>& out) {
    for (const FileSystemItem& item : items) {
        out.insert(item.path);
        collectPaths(item.children, out);
    }
}

void collectNewTops(const QList<FileSystemItem>& items, const QSet<QString>& old, QStringList& out) {
    for (const FileSystemItem& item : items) {
        // Stopping at the topmost new item makes a renamed folder count once, not once for each
        // thing inside it.
        if (!old.contains(item.path))
            out << item.path; // its children are new with it
        else
            collectNewTops(item.children, old, out);
    }
}

} // namespace

QString displayName(const FileSystemItem& item) {
    // The ending is matched with its case, and a folder called "x.md" keeps its full name.
    if (item.type == FileSystemItemType::file && item.name.endsWith(kMd))
        return item.name.chopped(kMd.size());
    return item.name;
}

std::optional<FileSystemItem> filterItem(const FileSystemItem& item, const QString& query) {
    if (item.type == FileSystemItemType::folder) {
        QList<FileSystemItem> children;
        // Children are filtered even when the folder's own name matches, so a folder found by name
        // alone comes back without the children that do not match.
        for (const FileSystemItem& child : item.children)
            if (auto kept = filterItem(child, query)) children.append(std::move(*kept));
        if (!search::contains(item.name, query) && children.isEmpty()) return std::nullopt;
        // The folder is rebuilt field by field to take the reduced child list; a field added to
        // FileSystemItem must be copied here too, or filtered folders lose it.
        FileSystemItem folder;
        folder.path = item.path;
        folder.name = item.name;
        folder.type = FileSystemItemType::folder;
        folder.modified = item.modified;
        folder.relativePath = item.relativePath;
        folder.children = std::move(children);
        return folder;
    }
    // Searching the displayed name keeps a query like "md" from hitting every note through its
    // extension.
    if (search::contains(displayName(item), query)) return item;
    return std::nullopt;
}

QList<FileSystemItem> filterRootItems(const QList<FileSystemItem>& rootItems, const QString& query) {
    if (query.isEmpty()) return rootItems;
    QList<FileSystemItem> out;
    for (const FileSystemItem& item : rootItems)
        if (auto kept = filterItem(item, query)) out.append(std::move(*kept));
    return out;
}

QString normalizeQuery(const QString& text) {
    return search::key(js::trim(text));
}

bool canFolderAccept(const FileSystemItem& dragged, const FileSystemItem& targetFolder) {
    if (dragged.path == targetFolder.path) return false;
    const QString draggedPath = slashes(dragged.path);
    const QString targetPath = slashes(targetFolder.path);
    // A folder must not move into itself or below itself. With the added slash "/n/a" is refused
    // for "/n/a/b" but still allowed for "/n/ab".
    if (dragged.type == FileSystemItemType::folder &&
        (targetPath == draggedPath || targetPath.startsWith(draggedPath + QLatin1Char('/'))))
        return false;
    // The folder that already holds the item is refused, as the move would change nothing:
    // "work/a.md" cannot go to "work", but can go to "work/old".
    return parentOfRelative(dragged.relativePath) != slashes(targetFolder.relativePath);
}

bool rootZoneAccepts(const FileSystemItem& dragged) {
    // An item without a slash in its relative path already lies in the root.
    return slashes(dragged.relativePath).contains(QLatin1Char('/'));
}

namespace {
void collectMoveTargets(const QList<FileSystemItem>& items, const FileSystemItem& moved, int depth,
                        QList<MoveTarget>& out) {
    for (const FileSystemItem& f : items) {
        if (f.type != FileSystemItemType::folder) continue;
        if (canFolderAccept(moved, f)) out.append({f, depth});
        // The walk goes on below a refused folder, since the item's present parent may have
        // sub-folders that accept it. Depth counts refused levels too, so it stays the true level
        // in the tree.
        collectMoveTargets(f.children, moved, depth + 1, out);
    }
}
} // namespace

QList<MoveTarget> moveTargets(const QList<FileSystemItem>& rootItems, const FileSystemItem& item) {
    QList<MoveTarget> out;
    // An empty item stands for the root and comes first, at the same depth as the top-level
    // folders.
    if (rootZoneAccepts(item)) out.append({FileSystemItem{}, 0});
    collectMoveTargets(rootItems, item, 0, out);
    return out;
}

DropTarget chooseDropTarget(const FileSystemItem& dragged,
                            const std::optional<FileSystemItem>& folderUnderPointer, bool inRootZone) {
    // The folder under the pointer goes first; if it refuses the item, the root zone still gets
    // its turn.
    if (folderUnderPointer && canFolderAccept(dragged, *folderUnderPointer))
        return {DropTarget::Kind::folder, *folderUnderPointer};
    if (inRootZone && rootZoneAccepts(dragged)) return {DropTarget::Kind::root, {}};
    return {};
}

QMimeData* makeItemMimeData(const FileSystemItem& item) {
    // The object has no parent, so the caller must take ownership or pass it on, for example to a
    // QDrag.
    auto* data = new QMimeData;
    data->setData(kItemMimeType, item.path.toUtf8());
    return data;
}

std::optional<QString> itemPathFromMime(const QMimeData* data) {
    // A null pointer or a drag of some other kind gives no path.
    if (!data || !data->hasFormat(kItemMimeType)) return std::nullopt;
    const QString path = QString::fromUtf8(data->data(kItemMimeType));
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<FileSystemItem> findItem(const QList<FileSystemItem>& rootItems, const QString& path) {
    std::optional<FileSystemItem> out;
    findIn(rootItems, path, out);
    return out;
}

bool sameTree(const QList<FileSystemItem>& a, const QList<FileSystemItem>& b) {
    if (a.size() != b.size()) return false;
    // Qt lists share their data when copied, so equal pointers after the size check prove equality
    // without walking the tree.
    if (a.constData() == b.constData()) return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const FileSystemItem& x = a.at(i);
        const FileSystemItem& y = b.at(i);
        // Items are compared by position, so the same items in another order count as a different
        // tree. The recursive comparison comes last, after the cheaper ones.
        if (x.path != y.path || x.name != y.name || x.type != y.type || x.modified != y.modified ||
            x.relativePath != y.relativePath || !sameTree(x.children, y.children))
            return false;
    }
    return true;
}

QStringList collectFolders(const QList<FileSystemItem>& rootItems) {
    QStringList out;
    collectInto(rootItems, out);
    return out;
}

std::optional<QString> replacementPath(const QList<FileSystemItem>& before,
                                       const QList<FileSystemItem>& after, const QString& goneItemPath) {
    QSet<QString> old;
    collectPaths(before, old);
    QSet<QString> now;
    collectPaths(after, now);
    // A path that still exists needs no replacement.
    if (now.contains(goneItemPath)) return std::nullopt;
    QStringList tops;
    collectNewTops(after, old, tops);
    // Only a single new item can be taken as the successor: if "a.md" is gone and "b.md" is new,
    // the answer is "b.md". With two new items the choice would be a guess, so there is none.
    if (tops.size() != 1) return std::nullopt;
    return tops.first();
}

int recycleDaysLeft(const QDateTime& deletedAt, const QDateTime& now) {
    const qint64 elapsedMs = deletedAt.msecsTo(now);
    const qint64 days = elapsedMs / (24LL * 3600 * 1000); // truncated towards zero
    // After 1 day and 23 hours the division gives 1, so 6 days are left. The clamp keeps 1 for
    // items older than a week and 7 for a deletion time in the future.
    return int(std::clamp<qint64>(7 - days, 1, 7));
}

} // namespace kv::notes_nav
