#pragma once

#include "providers/markdown_provider.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <vector>

namespace kv {

/// The notes tree as an item model with one column: folders and notes as the store (or the search
/// filter) gives them, and one placeholder row under every folder without children, which a view
/// shows when that folder is expanded. The model is rebuilt whole by `setItems`; expansion belongs
/// to the view.
class MarkdownNavTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { folder, note, placeholder };
    enum Role {
        KindRole = Qt::UserRole + 1, ///< `Kind` as int
        PathRole,                    ///< the item's absolute path (the folder's for a placeholder)
        DepthRole,                   ///< nesting level, 0 for the root's items
        RelativePathRole,
    };

    explicit MarkdownNavTreeModel(QObject* parent = nullptr);

    /// Replaces the whole tree (a model reset).
    void setItems(QList<FileSystemItem> rootItems);
    const QList<FileSystemItem>& items() const { return m_roots; }
    /// Zh or en labels of the placeholder rows.
    void setPlaceholderText(const QString& text);
    /// The label of the placeholder row of a folder that could not be listed.
    void setUnreadableText(const QString& text);

    /// The item a row shows (the folder of a placeholder row); null for an invalid index.
    const FileSystemItem* itemAt(const QModelIndex& index) const;
    Kind kindAt(const QModelIndex& index) const;
    int depthAt(const QModelIndex& index) const;
    /// The row of the item with this path; invalid when the tree has none.
    QModelIndex indexForPath(const QString& path) const;
    /// Every folder row, in tree order.
    QModelIndexList folderIndexes() const;
    int nodeCount() const { return int(m_nodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Node {
        const FileSystemItem* item = nullptr;
        Kind kind = Kind::note;
        int parent = -1; ///< node number of the parent; -1 for the root's items
        int row = 0;
        int depth = 0;
        std::vector<int> children; ///< node numbers
    };
    void build(const QList<FileSystemItem>& items, int parent, int depth, std::vector<int>& into);
    const Node* nodeOf(const QModelIndex& index) const;
    QModelIndex indexOfNode(int node) const;

    QList<FileSystemItem> m_roots;
    std::vector<Node> m_nodes;
    std::vector<int> m_rootNodes;
    mutable QHash<QString, int> m_byPath; ///< item path → node (placeholders are not listed)
    mutable bool m_byPathBuilt = false;
    QString m_placeholderText;
    QString m_unreadableText;
};

} // namespace kv
