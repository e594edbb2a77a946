#pragma once

#include "plugins/todo_list/task_row_delegate.h"
#include "slots/drag_arbiter.h"

#include <QHash>
#include <QListView>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace kv {

class TaskListModel;
class TimeScale;

/// The scrolling page of task rows. Rows are painted by `TaskRowDelegate`; this view turns mouse
/// and keyboard input on their parts into signals (by task id) and keeps track of the hovered row
/// and of the current row (the keyboard's). Parts of painted rows are addressed by their control
/// keys through `controlRect`.
///
/// Keys: Up/Down, Page Up/Down, Home/End move the current row over the task rows; Enter or F2
/// activates its title, Alt+Enter opens its details, the menu key or Shift+F10 asks for its priority
/// menu (for the selection's menu while its title holds a selection), Control+C copies it (or the
/// selection). In the current row's title the keys select as in a text field: Shift with
/// Left/Right (Control: by word), Home/End (Control: the whole title) and, once a selection or
/// cursor is there, Up/Down; Control+A selects the whole title; Left/Right move the cursor;
/// Escape drops the selection.
class TaskListView : public QListView {
    Q_OBJECT
public:
    /// Timers run at `timeScale` (none: real time); `arbiter` (the container's) decides its drags.
    TaskListView(TaskListModel* model, DragArbiter& arbiter, const TimeScale* timeScale = nullptr,
                 QWidget* parent = nullptr);
    ~TaskListView() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    TaskListModel* taskModel() const { return m_model; }
    TaskRowDelegate* rowDelegate() const { return m_delegate; }

    /// Where the control with this key ("todo_flag_<id>" …) is shown, in viewport coordinates;
    /// empty when its row or the control is not shown.
    QRect controlRect(const QString& key) const;
    /// The task row's rectangle in viewport coordinates, or empty.
    QRect taskRowRect(const QString& taskId) const;
    /// The control under a viewport point and its task id.
    std::pair<RowControl, QString> controlAt(const QPoint& viewportPos) const;

    std::optional<QString> hoveredTaskId() const { return m_delegate->hoveredTaskId(); }
    /// The task of the current row, if the current row is a task.
    std::optional<QString> currentTaskId() const;
    /// Makes the task's row current (and scrolls it into view).
    void setCurrentTask(const QString& taskId);
    /// Makes the task's row current and, while the list holds the focus, says so also when the row
    /// already was current: the rows around it changed (another list is shown) while it stayed.
    void landOnTask(const QString& taskId);
    /// The task's row is about to leave the list (a deletion that was confirmed) and the keys stop
    /// at it no more. When it is the current row, the keyboard goes on to the task `step` rows
    /// away (else the one on the other side, else the empty card) once the row has gone; until
    /// then no row is current, so the keyboard never comes back to a row on its way out.
    void leaveTask(const QString& taskId, int step);
    /// Lays the rows out again (after a change of density, fonts or the spacer).
    void relayout();

    /// The animation state of a task's row, or none while it rests.
    const RowViewState* rowState(const QString& taskId) const;
    CompletionPhase completionPhase(const QString& taskId) const;
    /// Runs a row's completion: strike, hold, fold, then `completionFinished`. The row stays
    /// folded until the task leaves the list or shows as completed (or `endCompletion`). It reads
    /// as done from the start, which a reader hears while the row is still there.
    void startCompletion(const QString& taskId);
    /// Takes back a completion that has not reached its fold: the strike retracts.
    void cancelCompletion(const QString& taskId);
    /// Forgets a row's completion state and shows the row again.
    void endCompletion(const QString& taskId);
    /// The task's row reads as done (or not) ahead of the store, or again as its record says
    /// (none); a reader is told when its checked state changes by that.
    void showDoneAhead(const QString& taskId, std::optional<bool> done);

    /// How far a task's row is slid open (0: closed).
    double slideOffset(const QString& taskId) const;
    /// Slides a row's content to `target` (ease-out cubic), replacing a slide still running;
    /// `done` runs when this slide ends, never when it is replaced.
    void slideTo(const QString& taskId, double target, std::function<void()> done = {});
    /// Slides an open row closed; nothing when it rests.
    void closeActionPanel(const QString& taskId);
    /// Closes every slid row but `keep` (the one open row, when there is one).
    void closeOtherPanels(const std::optional<QString>& keep);
    /// Where a leftward drag on a closed row goes: the workspace carousel. `begin` answers whether
    /// the carousel takes the drag.
    struct WorkspaceDrag {
        std::function<bool()> begin;
        std::function<void(double)> update;
        std::function<void(double)> end;
        std::function<void()> cancel;
    };
    void setWorkspaceDrag(WorkspaceDrag hooks) { m_workspaceDrag = std::move(hooks); }
    /// The row's horizontal drag, as the drag arbiter drives it.
    DragTracker* swipeTracker() { return &m_swipe; }

    /// The selected text of a title (a drag from its text, or Shift and a drag over it), if any.
    std::optional<std::pair<QString, QString>> selection() const; ///< task id, selected text
    void clearSelection();

    /// Whether a press on a leading circle lifts its row to reorder (manual sort order only).
    void setReorderEnabled(bool enabled) { m_reorderEnabled = enabled; }
    bool reorderEnabled() const { return m_reorderEnabled; }
    /// The circle's drag, as the drag arbiter drives it.
    DragTracker* reorderTracker() { return &m_reorder; }
    bool isReordering() const { return m_reorderDrag && m_reorderDrag->active; }
    /// Whether the list is scrolling on its own under a row lifted near an edge.
    bool isAutoScrolling() const { return m_autoScroll.isActive(); }
    /// The row a reorder drag would land on now, counted before the lifted row is taken out.
    int reorderTarget() const { return m_reorderDrag ? m_reorderDrag->target : -1; }
    /// One step of a reorder drag: the pointer moved `dy` (used by the arbiter and benchmarks).
    void reorderStep(double dy);

    /// One step of an animated sort: every task row whose index changed from its index in
    /// `before` (the open tasks before the step, the one at `movedFrom` taken out) starts where it
    /// stood and glides to its place; `movingId`'s row is tinted on its way.
    void startSortStep(QList<Todo> before, int movedFrom, const QString& movingId);
    /// The task the present sort step moves (empty: none, the tint goes).
    void setSortMovingTask(const QString& movingId);
    /// The rows rest in place again.
    void endSortAnimation();
    bool isSortAnimating() const { return m_sortActive; }
    const SortSlide& sortSlide() const { return m_sortSlide; }
    /// How far the sort animation draws a task's row below its place now (px).
    double sortOffset(const QString& taskId) const;

    static constexpr int kStrikeMs = 260;
    static constexpr int kHoldMs = 500;
    static constexpr int kFoldMs = 260;

    /// How long a press on a title must be held to copy instead of edit.
    static constexpr int kLongPressMs = 500;

signals:
    void circleClicked(const QString& taskId);
    void titleClicked(const QString& taskId);
    void titleLongPressed(const QString& taskId);
    void flagClicked(const QString& taskId);
    void flagMenuRequested(const QString& taskId, const QPoint& globalPos);
    /// The menu key or Shift+F10 on the current row: the menu of the row's actions.
    void rowMenuRequested(const QString& taskId, const QPoint& globalPos);
    /// Delete on the current row.
    void deleteRequested(const QString& taskId);
    void hoverActionClicked(RowControl control, const QString& taskId, const QPoint& globalPos);
    void hoveredTaskChanged(std::optional<QString> taskId);
    /// Enter or F2 on the current row.
    void titleActivated(const QString& taskId);
    /// Alt+Enter on the current row.
    void detailsActivated(const QString& taskId);
    /// Control+C on the current row.
    void copyRequested(const QString& taskId);
    /// A completion's fold ended; the task should now be stored completed.
    void completionFinished(const QString& taskId);
    /// A row slid beyond the claim distance or snapped open: it is the one open row.
    void swipeSlotClaimed(const QString& taskId);
    /// A row slid closed; the open-row holder lets go of it if it still names it.
    void swipeClosed(const QString& taskId);
    /// An open row was dragged far enough to ask whether the task goes.
    void swipeDeleteRequested(const QString& taskId);
    /// A right click on a title's selection.
    void selectionMenuRequested(const QString& taskId, const QPoint& globalPos);
    /// The keyboard was sent to the list by a key while it shows lists in place of tasks and
    /// none of their rows has a control to take it (no list to show): the list itself shows no
    /// focus there, so the screen passes it on to what stands above the rows.
    void keyboardFoundEmptyPanel();
    /// A reorder drag lifted `row`.
    void reorderStarted(int row);
    /// The drag ended with the lifted row at `row` (its start row when nothing moved); reported
    /// before `reorderMoved`.
    void reorderEnded(int row);
    /// The lifted row went from `oldRow` to `newRow` (counted before it was taken out).
    void reorderMoved(int oldRow, int newRow);
    /// A round button of the action panel was clicked.
    void actionPanelClicked(RowControl control, const QString& taskId, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void markEmptyCardCurrent();
    /// Tells a screen reader that the current row holds the focus, once the rows being removed
    /// have gone and its place among them is final.
    void announceCurrentRowSoon();
    /// Tells a screen reader that the current row holds the focus.
    void announceCurrentRow();
    /// Whether the keys stop at `row`: a task, or the card an empty list shows.
    bool isKeyboardStop(int row) const;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    void setHovered(std::optional<QString> id);
    void updateHoverAt(const QPoint& pos);
    /// Re-reads which row lies under the resting pointer once the rows have moved under it.
    void scheduleHoverRefresh();
    void refreshHover();
    void requestMenuForCurrent();
    /// The selection keys of the current row's title; whether the key was one.
    bool handleSelectionKey(QKeyEvent* event);
    /// Puts the selection of `taskId`'s title at `anchor` … `cursor` and repaints the row.
    void setTitleSelection(const QString& taskId, int anchor, int cursor);
    /// Starts a selection in the title under `start` (viewport coordinates), anchored there;
    /// `onTextOnly`: only when the point is on the title's drawn text. Whether one started.
    bool beginTitleSelection(QPoint start, bool onTextOnly);
    int nextTaskRow(int from, int step) const;
    /// Makes the task chosen by leaveTask current once no row is leaving.
    void takeCurrentAfterLeaving();
    /// Runs one phase's animation of a row from `from` to `to`; `step` sees each value, `done`
    /// runs at its end only while the row is still in `phase` of the same generation.
    void runRowAnimation(const QString& taskId, CompletionPhase phase, double from, double to, int ms,
                         std::function<void(RowViewState&, double)> step, std::function<void()> done);
    void stopRowAnimation(const QString& taskId);
    /// Drops a row's state once nothing of it moves any more.
    void forgetIfResting(const QString& taskId);
    void setSlide(const QString& taskId, double offset);
    void onSwipeUpdate(double dx);
    void onSwipeEnd(double velocity);
    void onReorderEnd();
    void updateReorderTarget();
    void autoScrollStep();
    int lastListRow() const;
    void paintEvent(QPaintEvent* event) override;
    /// Paints the task rows whose places lie just outside the viewport but which a sort step
    /// draws into it (the list's own pass paints only rows whose places it can see).
    void paintRowsSlidingIn();
    void repaintTask(const QString& taskId, bool sizeChanged);
    /// Drops the finished completions whose task has left the list or shows as completed.
    void sweepFinishedCompletions();

    TaskListModel* m_model;
    TaskRowDelegate* m_delegate;
    const TimeScale* m_timeScale = nullptr;
    QPointer<DragArbiter> m_arbiter;
    RowControl m_pressedControl = RowControl::none;
    QString m_pressedTask;
    QPoint m_pressPos;
    QTimer m_longPress;
    bool m_longPressFired = false;
    /// A key is moving the current row (Up, Down, Page Up/Down, Home, End).
    bool m_keyboardMove = false;
    int m_lastWidth = -1;
    /// Where the pointer rests, in global coordinates, while it is over the viewport.
    std::optional<QPoint> m_pointer;
    bool m_hoverRefreshQueued = false;
    /// Inside focusInEvent: the row made current there is announced after the list.
    bool m_focusArriving = false;
    bool m_rowAnnounceQueued = false;
    bool m_rowsGoing = false;        ///< the model is removing rows: row numbers are not yet final
    /// The empty card was current when it went (tasks arrived): the first task takes its place.
    bool m_emptyCardLeft = false;
    bool m_tellAfterRemoval = false; ///< the current row changed while rows went
    QSet<QString> m_leavingTasks;    ///< tasks whose rows are on their way out (leaveTask)
    /// The task whose row becomes current once the leaving rows have gone ("" for the empty card).
    std::optional<QString> m_currentAfterLeaving;
    QHash<QString, RowViewState> m_rowStates;
    QHash<QString, QObject*> m_rowAnimations;
    quint64 m_nextGeneration = 0;
    QHash<QString, QObject*> m_slideAnimations;
    DragTracker m_swipe;
    WorkspaceDrag m_workspaceDrag;
    /// The present horizontal drag: whose row, and whether it goes to the workspace instead.
    enum class SwipeMode { none, undecided, row, paging, ignored };
    SwipeMode m_swipeMode = SwipeMode::none;
    QString m_swipeTask;

    SortSlide m_sortSlide;
    bool m_sortActive = false;
    QVariantAnimation* m_sortAnimation = nullptr;

    DragTracker m_reorder;
    bool m_reorderEnabled = false;
    struct ReorderDrag {
        QString taskId;
        int fromRow = -1;
        int height = 0;
        double origContentTop = 0;
        double pressContentY = 0;
        double pointerY = 0; ///< the pointer in viewport coordinates
        double moved = 0;
        bool active = false;
        int target = -1;
    };
    std::optional<ReorderDrag> m_reorderDrag;
    QTimer m_autoScroll;

    /// Selecting in a title: Shift held, the press on the title, then a drag (`m_select`); or a
    /// drag that starts on the title's text (`m_selectOnText`).
    DragTracker m_select;
    DragTracker m_selectOnText;
    QString m_selectTask;
    QPoint m_selectPoint;
    bool m_selectMoved = false;
    Qt::KeyboardModifiers m_pressModifiers;
};

} // namespace kv
