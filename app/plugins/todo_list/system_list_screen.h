#pragma once

#include "core/app_strings.h"
#include "models/todo.h"
#include "plugins/todo_list/core/pull_down_search_gesture.h"
#include "plugins/todo_list/reorder_rules.h"
#include "plugins/todo_list/task_list_model.h"
#include "plugins/todo_list/task_row_delegate.h"
#include "plugins/todo_list/task_title_editor.h"
#include "utils/todo_smart_sorter.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QToolButton;
class QPropertyAnimation;
class QWheelEvent;

namespace kv {

class ProviderContainer;
class TimeScale;
class TaskListView;
class PullDownSearchBar;
class CompletedHeaderLine;
class CompletedSummaryCard;
class ListsPanel;
class ArchivedListBanner;
class RecycleBinSwitch;

/// Where a row brought into view should rest: 28 % of the viewport below its top. Answers none when
/// the offset is within 4 px of that already.
std::optional<int> scrollTargetForRow(int offset, int rowTopInViewport, int viewportHeight, int maxOffset);

/// The task list screen: the header with the title and the plus button, and the page of task rows
/// with the inline add tile and the inline title editor. It owns no task data: it shows the open
/// tasks of `filteredTodosProvider` and calls `TodoNotifier` for every change. What it keeps is
/// view state only (the add tile, the edited task, the hovered row).
class SystemListScreen : public QWidget {
    Q_OBJECT
public:
    explicit SystemListScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~SystemListScreen() override;

    /// The delay before an opened add tile or inline editor takes the focus.
    static constexpr int kFocusDelayMs = 50;
    static constexpr int kScrollIntoViewMs = 250;

    TaskListView* view() const { return m_view; }
    TaskListModel* model() const { return m_model; }
    bool isAdding() const { return m_isAdding; }
    bool isReordering() const { return m_isReordering; }
    AddPosition addPosition() const { return m_model->addPosition(); }
    std::optional<QString> editingTodoId() const { return m_editingId; }
    /// The add tile's field, while the tile is shown.
    TaskTitleEditor* addField() const { return m_addEditor; }
    /// The inline editor, while a title is edited.
    TaskTitleEditor* editField() const { return m_editEditor; }

    /// Opens the add tile at the top or the bottom (the plus buttons).
    void openAddTile(AddPosition position);
    /// Starts editing the title of a task (a tap on the title).
    void startEditing(const QString& taskId);
    /// A plain tap on a title: closes an open swipe panel, takes back a running completion,
    /// restores a deleted task, or edits.
    void onTitleTapped(const QString& taskId);
    /// A tap on the leading circle: closes open panels, restores a deleted task, uncompletes a
    /// completed one at once, takes back a running completion, or starts one.
    void _handleToggleComplete(const QString& taskId);
    /// Takes back a completion before its fold.
    void _cancelPendingCompletion(const QString& taskId);
    /// Shows the list a restored task belongs to (the default list when it has none).
    /// Restores a deleted task and shows its list, the task's row current.
    void restoreAndShow(const Todo& todo);
    void _navigateToRestoredTask(const Todo& todo);
    /// Slides the row aside and asks whether the task goes (to the recycle bin, or for good when
    /// it is already there).
    void _triggerDeleteWithConfirmation(const QString& taskId);

    /// Makes `mode` the sort mode, shows its toast and sorts the shown open tasks by it, one
    /// move at a time with the rows sliding, then stores the order. A newer run stops an older
    /// one at its next step; the older one stores nothing. Callers do not wait.
    void _applySmartSortWithAnimation(SmartSortMode mode);
    /// One step of a sort run: the rows' places before it, the move in the store's memory and the
    /// rows following it at once (the run calls it; benchmarks too).
    void sortStep(const SortMoveStep& step);
    bool isSortAnimating() const { return m_isSortAnimating; }
    int sortAnimationGeneration() const { return m_sortAnimationGeneration; }
    /// The step interval of the latest run (before the time scale), 0 before any run.
    int sortStepMs() const { return m_sortStepMs; }
    /// The pull-down search: the bar is shown while it is open or a query is set.
    bool isSearchOpen() const { return m_isSearchOpen; }
    bool isSearchRegionShown() const { return m_searchRegionShown; }
    PullDownSearchBar* searchBar() const { return m_searchBar; }
    const PullDownSearchGesture& pullGesture() const { return m_pull; }
    /// Opens the empty bar and focuses its field (a pull past the top, or Control+F).
    void _openPullDownSearch();
    /// Hides the bar when it is open and the query is blank.
    void _hideEmptySearchBar();
    /// Cancel: clears the query and closes the bar.
    void _closePullDownSearch();
    static constexpr int kSearchRegionMs = 220;
    /// Wheel steps closer together than this are one scroll gesture.
    static constexpr int kWheelGestureGapMs = 200;

    /// The row of header buttons right of the title, in their order (add more at their place).
    QHBoxLayout* headerButtons() const { return m_headerButtons; }
    /// The recycle bin's segment: 0 the deleted tasks, 1 the deleted lists. It keeps its value
    /// while the screen lives.
    int trashTab() const { return m_trashTab; }
    void setTrashTab(int tab);
    /// The signature of the completed-summary request made and not yet answered, if any.
    std::optional<QString> summaryRequestSignature() const { return m_summaryRequestSignature; }

signals:
    /// Seams for the row's later interactions: the leading circle and the details button.
    void toggleCompleteRequested(const QString& taskId);
    void taskDetailsRequested(const QString& taskId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// After the window's size changes, the edited row (or the add tile at the bottom) comes
    /// back into view.
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> runSmartSort(QPointer<SystemListScreen> self, SmartSortMode mode);
    /// The filtered tasks that are not completed, in the shown order.
    QList<Todo> openFilteredTasks() const;
    void showSortToast(SmartSortMode mode);
    /// Gives the keyboard to the recycle bin's lists tab when it is shown; false when it is not.
    bool focusBinListsTab();
    void updateHeaderIcons();
    void openViewEditor();
    void onWindowMetricsChanged();
    void updateSearchRegion();
    void applyPullAction(PullDownSearchGesture::Action action);
    void onPageOverscroll(double amount, double position);
    void onPageScrolled(int value);
    void onWheel(QWheelEvent* event);
    void connectPageDrag();
    /// A reorder drag is under way: the page's scroll notifications do not count.
    bool reorderInProgress() const;
    QString searchQuery() const;
    void scheduleRefresh();
    void refresh();
    void applyAppearance();
    /// The filter falls back to the default list when its list or smart view is gone.
    void checkVanishedList(const QString& listId);
    void checkVanishedView();
    void commitNewTask(bool keepFocus);
    void commitEdit(bool startAdding);
    void closeAddTile();
    /// Escape in the add tile: closes it, adding nothing.
    void cancelAdd();
    /// Escape in the title editor: ends the edit, keeping the stored title.
    void cancelEdit();
    /// A field that lost the focus commits on the next turn of the event loop, after the press
    /// that took the focus has been matched to a row; anything that changes the rows first
    /// settles it at once.
    void onFieldFocusLost(TaskTitleEditor* editor);
    void settleFocusLoss();
    void updateSpacer();
    void focusLater(QPointer<TaskTitleEditor> editor);
    void scrollToRow(int row);
    void onEditorCreated(TaskTitleEditor* editor, const QString& key);
    void ensureFooterWidget();
    /// Places the widgets of the completed section's header line and summary card, and of the
    /// lists panel, on their rows (rows that come back get new ones).
    void ensureSectionWidgets();
    /// The widgets of the completed section and the lists panel follow the present state.
    void updateSectionWidgets();
    /// The summary sentence shown and, when nothing is known or on its way for the set, the
    /// request for it.
    void updateSummary();
    void toggleCompletedMode();
    void rowWidgetResized(QWidget* widget);
    std::optional<Todo> storedTodo(const QString& id) const;
    /// Now, from the container's clock: the stamp of this screen's edits.
    Timestamp stamp() const;
    void cyclePriority(const QString& id, bool haptic);
    void setPriority(const QString& id, Priority priority);
    void showPriorityMenu(const QString& id, const QPoint& globalPos);
    /// The keyboard's way to every action of a row: complete, details, time, due date, priority,
    /// list, copy, delete.
    void showRowMenu(const QString& id, const QPoint& globalPos);
    void showDueDatePicker(const QString& id, const QPoint& globalPos);
    void copyTask(const QString& id);
    bool handleHoverCopyKey(QKeyEvent* event);
    void updateTodo(const Todo& todo);
    void onActionPanelClicked(RowControl control, const QString& id, const QPoint& globalPos);
    void connectSwipe();
    void connectReorder();
    /// The menu of a title's selection: delete (as the swipe asks), then copy.
    void showSelectionMenu(const QString& id, const QPoint& globalPos);
    void updateReorderEnabled();
    /// A reorder drag lifted `row`: where the rows stand now feeds the boundary rule.
    void onReorderStart(int row);
    void onReorderEnd(int row);
    void onReorderMove(int oldRow, int newRow);
    void reorder(int from, int to, QList<Todo> tasks);
    /// A press anywhere on the page closes the open row (a press on that row excepted).
    void clearSwipeOnPress(QWidget* target, QMouseEvent* event);
    /// The fold of a completion ended: the task is stored completed.
    void onCompletionFinished(const QString& taskId);

    ProviderContainer& m_container;
    const TimeScale& m_timeScale;
    AppStrings m_strings;
    TaskListModel* m_model = nullptr;
    TaskListView* m_view = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_headerAdd = nullptr;
    QHBoxLayout* m_headerButtons = nullptr;
    QToolButton* m_editViewButton = nullptr;
    QToolButton* m_quickSortButton = nullptr;
    bool m_isSortAnimating = false;
    int m_sortAnimationGeneration = 0;
    int m_sortStepMs = 0;
    bool m_metricsQueued = false;
    QWidget* m_searchRegion = nullptr;
    QWidget* m_addedStatus = nullptr; ///< tells a reader of a task added by Enter, or restored
    PullDownSearchBar* m_searchBar = nullptr;
    QPropertyAnimation* m_searchRegionAnimation = nullptr;
    bool m_isSearchOpen = false;
    /// Counts the openings of the bar (a late focus loss of an earlier opening does nothing).
    int m_searchOpenings = 0;
    bool m_searchRegionShown = false;
    PullDownSearchGesture m_pull;
    bool m_wheelGesture = false;
    QTimer* m_wheelQuiet = nullptr;
    int m_lastScrollValue = 0;
    bool m_pageDragConnected = false;
    QToolButton* m_emptyTrash = nullptr;
    ArchivedListBanner* m_archivedBanner = nullptr;
    RecycleBinSwitch* m_trashSwitch = nullptr;
    QPointer<CompletedHeaderLine> m_completedHeader;
    QPointer<CompletedSummaryCard> m_summaryCard;
    QPointer<ListsPanel> m_listsPanel;
    int m_trashTab = 0;
    std::optional<QString> m_summaryRequestSignature;
    /// What the lists panel shows (set by the refresh, applied to the panel's widget).
    bool m_panelArchived = true;
    QPointer<QToolButton> m_bottomAdd;
    QPointer<TaskTitleEditor> m_addEditor;
    QPointer<TaskTitleEditor> m_editEditor;
    QPointer<TaskTitleEditor> m_focusLostField;
    bool m_isAdding = false;
    std::optional<QString> m_editingId;
    /// A restored task whose row becomes current once the list shows it.
    std::optional<QString> m_landOnTask;
    bool m_addAllowed = true;
    bool m_refreshQueued = false;
    /// The present press closed an open row: its click does nothing else.
    bool m_pressClosedPanel = false;
    bool m_isReordering = false;
    bool m_pointerOnRows = false;
    std::optional<int> m_dragIndex;
    ReorderGeometry m_reorderGeometry;
};

} // namespace kv
