#pragma once

#include "core/app_strings.h"
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "providers/markdown_provider.h"

#include <QFrame>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QDrag;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace kv {

class MarkdownNavTreeView;
class MarkdownNavTreeModel;

/// The notes navigator, the side panel of the notes channel: a toolbar (icon form or search form),
/// the notes tree (or the loading, no-match and empty states) and the recycle-bin bar. Everything
/// it shows comes from the notes store; every action calls the store, a notes dialog, the recycle
/// bin or an export.
class MarkdownNavWidget : public QWidget {
    Q_OBJECT
public:
    MarkdownNavWidget(ProviderContainer& container, QWidget* parent = nullptr);
    ~MarkdownNavWidget() override;

    MarkdownNavTreeView* tree() const { return m_tree; }
    MarkdownNavTreeModel* treeModel() const;
    QWidget* toolbar() const { return m_toolbar; }
    QWidget* emptyState() const { return m_emptyState; }
    /// The search text as the filter takes it (trimmed, lower-cased); "" without a search.
    const QString& searchQuery() const { return m_searchQuery; }
    bool isSearchBarOpen() const { return m_isSearchBarOpen; }
    /// The toolbar holds an item it would take into the root.
    bool toolbarDropHover() const { return m_toolbarHover; }

    void openSearchBar();
    void closeSearchBar();
    /// Rebuilds from the store now (changes are otherwise applied once per event-loop turn).
    void refreshNow();

    /// Drops `item` into the notes root and reports the move.
    QCoro::Task<> moveDroppedItemToRoot(FileSystemItem item);
    /// Drops `dragged` into `targetFolder` and reports the move.
    QCoro::Task<> onDropOnFolder(FileSystemItem dragged, FileSystemItem targetFolder);

    /// How a started drag is run: the container's `markdownNavDragRunnerProvider`.
    using DragRunner = std::function<void(QDrag*)>;

    /// The row menus, for tests: built for `index` and not shown.
    QMenu* buildMenuFor(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbar();
    void buildBody();
    void buildRecycleBar();
    void retext();
    void restyle();
    void applyLook();
    /// Sets the grey picture of a state label (search, no match, empty folder, recycle bin).
    void paintStateIcon(QLabel* label);
    void scheduleRefresh();
    void syncExpansion(const MarkdownState& state, bool reset);
    /// Names the recycle-bin bar by its label and the count its badge shows.
    void nameRecycleBar();
    void showToolbarForm(bool search, bool animate);
    void onSearchTextChanged(const QString& text);
    void onItemTapped(const QModelIndex& index);
    void onMenuRequested(const QModelIndex& index, const QPoint& globalPos, bool byKeyboard);
    void onDragRequested(const QModelIndex& index, const QPoint& grabOffset);
    void runMenuAction(const QString& value, const FileSystemItem& item);
    NoteFile noteFileFor(const FileSystemItem& item) const;
    QCoro::Task<> exportNote(FileSystemItem item);
    /// The menu's keyboard way to move: asks for the place, then moves as a drop there does.
    QCoro::Task<> moveToChosenFolder(FileSystemItem item);
    QCoro::Task<> renameByDialog(FileSystemItem item);
    std::function<void()> leavingToComeBack(const QString& path);

    // Drops
    enum class Zone { toolbar, tree, empty };
    /// The drop target at `pos` of `zone` for `data`, with the tree row (folder or placeholder)
    /// under the pointer, when any.
    notes_nav::DropTarget dropTargetAt(Zone zone, const QMimeData* data, const QPoint& pos,
                                       std::optional<FileSystemItem>* dragged, QModelIndex* row) const;
    bool handleDragEvent(Zone zone, QEvent* event);
    void setZoneHover(Zone zone, bool rootHover, const QModelIndex& folderRow);
    void clearDropHover();
    /// Scrolls the tree while a drag is held near its top or bottom edge (0: stop).
    void setDragScroll(int direction);

    ProviderContainer& m_container;
    AppStrings m_strings;
    QString m_searchQuery;
    bool m_isSearchBarOpen = false;
    bool m_refreshQueued = false;
    bool m_searchFormShown = false;
    bool m_formsReady = false;
    std::optional<bool> m_styledDark; ///< the look applied (none before the first)

    // What the tree shows now.
    QList<FileSystemItem> m_shownRoots;
    QString m_shownQuery;
    bool m_modelBuilt = false;
    QSet<QString> m_appliedExpanded;

    QFrame* m_toolbar = nullptr;
    QWidget* m_iconForm = nullptr;
    QWidget* m_searchForm = nullptr;
    QVariantAnimation* m_fade = nullptr;
    QList<QToolButton*> m_iconButtons; ///< home, search, new file, new folder, import, export, refresh
    QToolButton* m_searchHome = nullptr;
    QFrame* m_searchBox = nullptr;
    QLabel* m_searchIcon = nullptr;
    QLineEdit* m_searchInput = nullptr;
    QToolButton* m_searchClose = nullptr;
    bool m_toolbarHover = false;
    QTimer* m_dragScroll = nullptr;
    int m_dragScrollDirection = 0;

    QStackedWidget* m_body = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_noMatch = nullptr;
    QLabel* m_noMatchIcon = nullptr;
    QLabel* m_noMatchText = nullptr;
    QWidget* m_emptyState = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_emptyNewFile = nullptr;
    QPushButton* m_emptyNewFolder = nullptr;
    QPushButton* m_emptyImport = nullptr;
    MarkdownNavTreeView* m_tree = nullptr;

    QWidget* m_recycleBar = nullptr;
    QLabel* m_recycleIcon = nullptr;
    QLabel* m_recycleLabel = nullptr;
    QLabel* m_recycleBadge = nullptr;
    QWidget* m_bottomSpace = nullptr;
};

/// How the notes panel runs a started drag: `QDrag::exec` with the move action (the platform's
/// drag loop); tests override it in their container.
extern const Provider<MarkdownNavWidget::DragRunner> markdownNavDragRunnerProvider;

} // namespace kv
