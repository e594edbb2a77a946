/*
 * Presents a tree of notes and folders to Qt views as a one-column item model. `setItems` takes
 * the tree and flattens it into `m_nodes`, where each row has a number and links to its parent and
 * children by number. That number travels in each `QModelIndex` as its internal id, so the
 * look-ups go from index to node to item without searching. The nodes point into `m_roots`, so the
 * two are replaced together inside one model reset. The label setters can be called before or
 * after `setItems`, since labels are read when a row is drawn.
 */
#include "plugins/markdown/core/markdown_nav_tree_model.h"

#include "plugins/markdown/core/markdown_nav_rules.h"

namespace kv {

namespace {

/// The rows a tree of these items has: every item, and one placeholder per empty folder.
std::size_t rowsOf(const QList<FileSystemItem>& items) {
    std::size_t rows = 0;
    for (const FileSystemItem& item : items) {
        ++rows;
        // A folder holding two notes and an empty folder counts 5: itself, the notes, the inner
        // folder and its placeholder.
        if (item.type == FileSystemItemType::folder) rows += item.children.isEmpty() ? 1 : rowsOf(item.children);
    }
    return rows;
}

} // namespace

MarkdownNavTreeModel::MarkdownNavTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// The old nodes still point at the old items once `m_roots` is assigned, so nothing may read them
// until they are rebuilt; the reset brackets keep views away meanwhile.
void MarkdownNavTreeModel::setItems(QList<FileSystemItem> rootItems) {
    beginResetModel();
    m_roots = std::move(rootItems);
    m_nodes.clear();
    m_rootNodes.clear();
    m_byPath.clear();
    m_byPathBuilt = false;
    // At its final size at once: a growing list of ten thousand rows is copied (and its fresh
    // memory touched) several times over.
    m_nodes.reserve(rowsOf(m_roots));
    // Nodes point into `m_roots`, which is only read from here on (no detach moves its items).
    build(std::as_const(m_roots), -1, 0, m_rootNodes);
    endResetModel();
}

// Numbers rows depth first, a parent before its children: folder A with note x, then note y,
// become 0, 1 and 2. `folderIndexes` gets its tree order from this.
void MarkdownNavTreeModel::build(const QList<FileSystemItem>& items, int parent, int depth,
                                 std::vector<int>& into) {
    into.reserve(std::size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FileSystemItem& item = items.at(i);
        const int number = int(m_nodes.size());
        Node node;
        node.item = &item;
        node.kind = item.type == FileSystemItemType::folder ? Kind::folder : Kind::note;
        node.parent = parent;
        node.row = int(i);
        node.depth = depth;
        m_nodes.push_back(std::move(node));
        into.push_back(number);
        if (item.type != FileSystemItemType::folder) continue;
        std::vector<int> children;
        if (item.children.isEmpty()) {
            Node placeholder;
            // The placeholder borrows its folder's item, so `PathRole` gives the folder's path and
            // `data` can see whether the folder was unreadable.
            placeholder.item = &item;
            placeholder.kind = Kind::placeholder;
            placeholder.parent = number;
            placeholder.row = 0;
            placeholder.depth = depth + 1;
            children.push_back(int(m_nodes.size()));
            m_nodes.push_back(std::move(placeholder));
        } else {
            build(item.children, number, depth + 1, children);
        }
        // `m_nodes` may have grown: reach the folder's node by number, not by a held reference.
        m_nodes[std::size_t(number)].children = std::move(children);
    }
}

void MarkdownNavTreeModel::setUnreadableText(const QString& text) {
    if (m_unreadableText == text) return;
    m_unreadableText = text;
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        if (m_nodes[n].kind != Kind::placeholder || !m_nodes[n].item->unreadable) continue;
        const QModelIndex idx = indexOfNode(int(n));
        emit dataChanged(idx, idx, {Qt::DisplayRole});
    }
}

void MarkdownNavTreeModel::setPlaceholderText(const QString& text) {
    if (m_placeholderText == text) return;
    m_placeholderText = text;
    // Placeholder rows are leaves below folders; tell views about each of them.
    for (std::size_t n = 0; n < m_nodes.size(); ++n) {
        if (m_nodes[n].kind != Kind::placeholder) continue;
        const QModelIndex idx = indexOfNode(int(n));
        emit dataChanged(idx, idx, {Qt::DisplayRole});
    }
}

const MarkdownNavTreeModel::Node* MarkdownNavTreeModel::nodeOf(const QModelIndex& index) const {
    // An index of another model carries an id that means nothing here. The id is only checked
    // against the range, so a plain index must not be kept across `setItems`, where the same
    // number can name another row.
    if (!index.isValid() || index.model() != this) return nullptr;
    const auto n = std::size_t(index.internalId());
    return n < m_nodes.size() ? &m_nodes[n] : nullptr;
}

QModelIndex MarkdownNavTreeModel::indexOfNode(int node) const {
    if (node < 0 || std::size_t(node) >= m_nodes.size()) return {};
    return createIndex(m_nodes[std::size_t(node)].row, 0, quintptr(node));
}

const FileSystemItem* MarkdownNavTreeModel::itemAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node ? node->item : nullptr;
}

MarkdownNavTreeModel::Kind MarkdownNavTreeModel::kindAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    // An invalid index also reads as a note; callers that must tell them apart check `itemAt` for
    // null.
    return node ? node->kind : Kind::note;
}

int MarkdownNavTreeModel::depthAt(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    return node ? node->depth : 0;
}

QModelIndex MarkdownNavTreeModel::indexForPath(const QString& path) const {
    // The look-up by path is made on its first use: a tree is drawn long before a path is asked.
    if (!m_byPathBuilt) {
        m_byPath.reserve(qsizetype(m_nodes.size()));
        // Placeholders are left out because they share their folder's path and, coming later,
        // would replace the folder's entry. Should two items have the same path, the later one
        // wins.
        for (std::size_t n = 0; n < m_nodes.size(); ++n)
            if (m_nodes[n].kind != Kind::placeholder) m_byPath.insert(m_nodes[n].item->path, int(n));
        m_byPathBuilt = true;
    }
    const auto it = m_byPath.constFind(path);
    return it == m_byPath.constEnd() ? QModelIndex() : indexOfNode(*it);
}

QModelIndexList MarkdownNavTreeModel::folderIndexes() const {
    QModelIndexList out;
    for (std::size_t n = 0; n < m_nodes.size(); ++n)
        if (m_nodes[n].kind == Kind::folder) out << indexOfNode(int(n));
    return out;
}

QModelIndex MarkdownNavTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    // An invalid parent stands for the invisible root, whose rows are in `m_rootNodes` since it
    // has no node of its own.
    const std::vector<int>* rows = &m_rootNodes;
    if (parent.isValid()) {
        const Node* p = nodeOf(parent);
        if (!p) return {};
        rows = &p->children;
    }
    if (std::size_t(row) >= rows->size()) return {};
    return createIndex(row, 0, quintptr((*rows)[std::size_t(row)]));
}

QModelIndex MarkdownNavTreeModel::parent(const QModelIndex& child) const {
    const Node* node = nodeOf(child);
    // Root items have parent -1 and answer with an invalid index, which is how Qt marks the top
    // level.
    if (!node || node->parent < 0) return {};
    return indexOfNode(node->parent);
}

int MarkdownNavTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(m_rootNodes.size());
    // By Qt's convention only column 0 has children.
    if (parent.column() != 0) return 0;
    const Node* node = nodeOf(parent);
    return node ? int(node->children.size()) : 0;
}

int MarkdownNavTreeModel::columnCount(const QModelIndex& parent) const {
    Q_UNUSED(parent)
    return 1;
}

QVariant MarkdownNavTreeModel::data(const QModelIndex& index, int role) const {
    const Node* node = nodeOf(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (node->kind != Kind::placeholder) return notes_nav::displayName(*node->item);
        return node->item->unreadable ? m_unreadableText : m_placeholderText;
    case KindRole:
        return int(node->kind);
    case PathRole:
        return node->item->path;
    case DepthRole:
        return node->depth;
    case RelativePathRole:
        return node->item->relativePath;
    default:
        return {};
    }
}

Qt::ItemFlags MarkdownNavTreeModel::flags(const QModelIndex& index) const {
    const Node* node = nodeOf(index);
    if (!node) return Qt::NoItemFlags;
    // A placeholder is drawn as enabled but can be neither selected nor dragged, as it stands for
    // no item of its own.
    if (node->kind == Kind::placeholder) return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Folders never get this flag, since even an empty one has its placeholder below it.
    if (node->kind == Kind::note) f |= Qt::ItemNeverHasChildren;
    return f;
}

} // namespace kv
