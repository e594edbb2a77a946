#pragma once

#include "providers/markdown_provider.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <utility>

class QDrag;
class QTimer;

namespace kv {

class MarkdownNavTreeModel;
class MarkdownNavTreeView;

/// The card drawn under the pointer while an item is dragged: the note's or folder's icon and its
/// display name on a raised card with an orange (note) or amber (folder) border.
QPixmap buildDragFeedback(const FileSystemItem& item, bool dark, qreal devicePixelRatio, double textScale);

/// Paints the rows of the notes tree: folders (chevron, folder icon, name, drop-hover look with
/// its badge), notes (document icon, name, the open note's tint), the empty-folder placeholder,
/// and every row's ellipsis menu button. Each level is indented by 14 pixels.
class MarkdownNavDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 34;
    static constexpr int kIndentPerLevel = 14;
    static constexpr int kMenuButton = 24;

    explicit MarkdownNavDelegate(MarkdownNavTreeView* view);
    void setMoveHereText(const QString& badge, const QString& emptyFolderDrop) {
        m_moveHere = badge;
        m_dropIntoEmpty = emptyFolderDrop;
    }
    /// The ellipsis button of a row (none for a placeholder).
    static QRect menuButtonRect(const QRect& row);
    /// The row's card inside its outer margins.
    static QRect cardRect(const QRect& row);
    /// Where a row's name is drawn: after its level's indent and its icons, before its menu
    /// button. Deep levels indent less than 14 pixels each once the name would have less than
    /// `nameRoom` pixels, so every row keeps its name in view.
    static QRect nameRect(const QRect& row, int depth, bool folder, int nameRoom);

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    MarkdownNavTreeView* m_view;
    QString m_moveHere;
    QString m_dropIntoEmpty;
};

/// The notes tree: a tap (or Enter) on a note opens it, on a folder toggles its stored expansion;
/// the ellipsis button (or the Menu key) asks for the row's menu; pressing a row for 250 ms asks
/// to drag it. Expansion is set from outside, from the store's state.
class MarkdownNavTreeView : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kHoldToDragMs = 250;

    explicit MarkdownNavTreeView(QWidget* parent = nullptr);

    MarkdownNavTreeModel* navModel() const { return m_model; }
    MarkdownNavDelegate* navDelegate() const { return m_delegate; }

    void setActivePath(const QString& path);
    const QString& activePath() const { return m_activePath; }
    /// The folder row or placeholder row that shows the drop-hover look (none: invalid).
    void setDropHoverIndex(const QModelIndex& index);
    const QPersistentModelIndex& dropHoverIndex() const { return m_dropHover; }
    /// The whole list's drop-hover frame (an item held over the tree that goes to the root).
    void setListDropHover(bool on);
    bool listDropHover() const { return m_listHover; }
    /// The row being dragged, drawn at 35 % opacity.
    void setDraggedPath(const QString& path);
    const QString& draggedPath() const { return m_draggedPath; }
    bool isDark() const;
    /// While a search is active every folder shows expanded and the arrow keys only move.
    void setSearching(bool on) { m_searching = on; }
    /// The row beside `index` that takes its place when it goes: the next row on screen past its
    /// own rows, else the one above; a placeholder is passed over.
    QModelIndex rowTakingPlaceOf(const QModelIndex& index) const;
    /// The row of `path` is about to go (its note or folder deleted): when it is current, no row is
    /// current until the rows are built without it, so the keyboard never comes back to a row
    /// going; the path of the row taking its place is kept for then (takePathAfterLeaving).
    /// `comingBack`: the row is renamed or moved and comes back under its new name or place, which
    /// then becomes current (the kept path is its old one).
    void leaveRow(const QString& path, bool comingBack = false);
    /// The row left by leaveRow did not go after all (the rename or move failed or changed
    /// nothing): it becomes current again.
    void returnToLeftRow();
    /// The path kept by leaveRow, handed out once.
    QString takePathAfterLeaving() {
        m_leftComesBack = false;
        return std::exchange(m_pathAfterLeaving, QString());
    }
    /// The path kept by leaveRow, still kept.
    const QString& pathAfterLeaving() const { return m_pathAfterLeaving; }
    /// The row left is a renamed or moved one, coming back under its new path.
    bool leftRowComesBack() const { return m_leftComesBack; }
    /// Makes `index` current without telling a reader: the row that was current, set back once
    /// the rows were built again, is no news.
    void setCurrentQuietly(const QModelIndex& index);

signals:
    void itemTapped(const QModelIndex& index);
    /// The row's menu, to open at `globalPos` (the ellipsis button's bottom left); `byKeyboard`
    /// when a key asked for it.
    void menuRequested(const QModelIndex& index, const QPoint& globalPos, bool byKeyboard);
    /// A row was held for 250 ms; `grabOffset` is the pointer within the row.
    void dragRequested(const QModelIndex& index, const QPoint& grabOffset);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void onHold();
    void requestMenu(const QModelIndex& index, bool byKeyboard);

    MarkdownNavTreeModel* m_model;
    MarkdownNavDelegate* m_delegate;
    QTimer* m_holdTimer;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_pressMoved = false;
    bool m_holdFired = false;
    QString m_activePath;
    QPersistentModelIndex m_dropHover;
    bool m_listHover = false;
    QString m_draggedPath;
    bool m_searching = false;
    bool m_choosingEntryRow = false; ///< the row the keyboard arrives on is being made current
    bool m_quiet = false;
    QString m_pathAfterLeaving;
    bool m_leftComesBack = false;
};

} // namespace kv
