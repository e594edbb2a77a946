#include "task_list_view.h"

#include "platform/focus_scope.h"
#include "platform/haptics.h"
#include "platform/time_scale.h"
#include "plugins/todo_list/swipe_gesture.h"
#include "plugins/todo_list/task_list_model.h"
#include "widgets/accessible_roles.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

namespace kv {

TaskListView::TaskListView(TaskListModel* model, DragArbiter& arbiter, const TimeScale* timeScale,
                           QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new TaskRowDelegate(model, this)),
      m_timeScale(timeScale), m_arbiter(&arbiter) {
    setObjectName(QStringLiteral("todolist_rows"));
    // Before the model is set (which connects the selection model): the current row moves, when
    // it goes, between these two.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_rowsGoing = true; });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_rowsGoing = false;
        if (std::exchange(m_tellAfterRemoval, false)) announceCurrentRowSoon();
        if (m_currentAfterLeaving)
            QMetaObject::invokeMethod(this, &TaskListView::takeCurrentAfterLeaving, Qt::QueuedConnection);
    });
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, [this] { markEmptyCardCurrent(); }, Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::modelReset, this, [this] { markEmptyCardCurrent(); }, Qt::QueuedConnection);
    // F6 brings the focus here when it reaches the task list's pane.
    setProperty("kvPaneContent", true);
    setModel(model);
    setItemDelegate(m_delegate);
    // The base view lays all rows out again for every size change it is told of, each through its
    // own queued call; with thousands of rows, one add tells it several times. Changes made in the
    // same turn of the event loop share one layout instead.
    disconnect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, nullptr);
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, [this] { scheduleDelayedItemsLayout(); });
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // The list takes the keyboard focus (a press gives it before the view sees the press; the
    // screen commits a field that loses the focus only after that, so rows do not move under a
    // press).
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setResizeMode(QListView::Adjust);
    // Every row is laid out at once (resting rows answer their remembered heights). In batches, a
    // change of the rows while an earlier layout is still going through its batches clears the
    // rows' places and waits for the next batch: a frame in between shows no rows at all.
    setLayoutMode(QListView::SinglePass);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    const auto rowsMoved = [this] { scheduleHoverRefresh(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(model, &QAbstractItemModel::dataChanged, this, rowsMoved);
    connect(model, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(model, &QAbstractItemModel::rowsMoved, this, rowsMoved);
    connect(m_delegate, &QAbstractItemDelegate::sizeHintChanged, this, rowsMoved);
    // A row keeps its place on the accessibility bus while its task changes; a reader keeps the
    // name it was told for it until it hears of a new one. A row whose name changed (its priority,
    // due day, state, the language) says so at once, so it is heard as it now is.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (!QAccessible::isActive() || !topLeft.isValid() || !bottomRight.isValid()) return;
                for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                    if (m_model->takeSpokenNameChange(row)) announceItemRenamed(this, m_model->index(row));
            });
    m_delegate->setRowStates(&m_rowStates);
    // The model's indexes settle only after its change signals: finished completions are swept
    // on the next turn of the event loop.
    connect(model, &QAbstractItemModel::dataChanged, this, &TaskListView::sweepFinishedCompletions,
            Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TaskListView::sweepFinishedCompletions,
            Qt::QueuedConnection);
    connect(model, &QAbstractItemModel::modelReset, this, &TaskListView::sweepFinishedCompletions,
            Qt::QueuedConnection);
    m_longPress.setSingleShot(true);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressedControl != RowControl::title || m_pressedTask.isEmpty()) return;
        m_longPressFired = true;
        emit titleLongPressed(m_pressedTask);
    });

    // A drag that starts on a title's text selects in it, as in any text: the press is the
    // anchor, the pointer carries the cursor. A drag from anywhere else on the row (around the
    // text, the badges, the free space) slides the row; a click on the text still edits it and a
    // long press still copies the title. This tracker is asked before the row's.
    m_selectOnText.axis = DragAxis::horizontal;
    m_selectOnText.claimDistance = SwipeRules::kClaimDistance;
    m_selectOnText.onStart = [this](QPoint start) { return beginTitleSelection(start, true); };
    arbiter.registerOwner(viewport(), &m_selectOnText);

    // A row's horizontal drag: it slides the row (or, leftward from a closed row, the workspace).
    m_swipe.axis = DragAxis::horizontal;
    m_swipe.claimDistance = SwipeRules::kClaimDistance;
    m_swipe.onStart = [this](QPoint start) {
        const QModelIndex index = indexAt(start);
        const Todo* t = index.isValid() ? m_model->taskAt(index.row()) : nullptr;
        if (!t || m_model->editingId() == t->id) return false;
        m_swipeTask = t->id;
        m_swipeMode = SwipeMode::undecided;
        m_longPress.stop();
        return true;
    };
    m_swipe.onUpdate = [this](double dx) { onSwipeUpdate(dx); };
    m_swipe.onEnd = [this](double velocity) { onSwipeEnd(velocity); };
    m_swipe.onCancel = [this] {
        if (m_swipeMode == SwipeMode::paging && m_workspaceDrag.cancel) m_workspaceDrag.cancel();
        m_swipeMode = SwipeMode::none;
    };
    arbiter.registerOwner(viewport(), &m_swipe);

    // A press on a leading circle (manual order, resting row) lifts the row at once: the arbiter
    // gives this tracker the whole press, and a press that does not travel is a click.
    m_reorder.axis = DragAxis::vertical;
    m_reorder.startOnPress = true;
    m_reorder.onStart = [this](QPoint start) {
        if (!m_reorderEnabled) return false;
        const QModelIndex index = indexAt(start);
        // Only open rows move; completed rows keep their order.
        if (!index.isValid() || m_model->rowKind(index.row()) != TaskListModel::RowKind::task) return false;
        const Todo* t = m_model->taskAt(index.row());
        if (!t || m_model->editingId() == t->id) return false;
        const QRect rect = visualRect(index);
        if (m_delegate->controlAtInRow(index.row(), rect.width(), start - rect.topLeft()) !=
            RowControl::circle)
            return false;
        if (slideOffset(t->id) != 0 || completionPhase(t->id) != CompletionPhase::idle) return false;
        const int scroll = verticalScrollBar()->value();
        ReorderDrag d;
        d.taskId = t->id;
        d.fromRow = index.row();
        d.height = rect.height();
        d.origContentTop = rect.top() + scroll;
        d.pressContentY = start.y() + scroll;
        d.pointerY = start.y();
        d.target = d.fromRow;
        m_reorderDrag = d;
        // The focus stays where it is: an open add tile or editor is not committed by a drag.
        return true;
    };
    m_reorder.onUpdate = [this](double dy) { reorderStep(dy); };
    m_reorder.onEnd = [this](double) { onReorderEnd(); };
    m_reorder.onCancel = [this] {
        m_autoScroll.stop();
        const bool wasActive = isReordering();
        const int from = m_reorderDrag ? m_reorderDrag->fromRow : -1;
        m_reorderDrag.reset();
        m_delegate->setReorderPaint(std::nullopt);
        viewport()->update();
        if (wasActive) emit reorderEnded(from);
    };
    arbiter.registerOwner(viewport(), &m_reorder);

    // Shift and a press on a title select in it: neither the swipe, the inline edit (a plain
    // click) nor the long press (a copy of the whole title) use Shift.
    m_select.axis = DragAxis::horizontal;
    m_select.startOnPress = true;
    m_select.onStart = [this](QPoint start) {
        return (m_pressModifiers & Qt::ShiftModifier) && beginTitleSelection(start, false);
    };
    // The cursor follows the pointer itself, across the wrapped lines of the title: the line
    // under the pointer's height (the first or last one above or below the title), then the
    // character boundary nearest its x.
    const auto followPointer = [this](QPoint global) {
        const int row = m_model->rowOfTask(m_selectTask);
        if (row < 0) return;
        m_selectMoved = true;
        m_selectPoint = viewport()->mapFromGlobal(global);
        const QRect rect = visualRect(m_model->index(row));
        const int pos = m_delegate->titleCursorAt(row, rect.width(), m_selectPoint - rect.topLeft());
        if (pos >= 0) m_rowStates[m_selectTask].selectionCursor = pos;
        viewport()->update(rect);
    };
    m_select.onPointer = followPointer;
    m_selectOnText.onPointer = followPointer;
    m_select.onEnd = [this](double) {
        // Shift and a click without a drag is a click on the title.
        if (!m_selectMoved) {
            const QString id = m_selectTask;
            clearSelection();
            if (m_model->rowOfTask(id) >= 0) emit titleClicked(id);
        }
    };
    arbiter.registerOwner(viewport(), &m_select);
    // Sees each press before the drag arbiter does (filters installed later run first), so the
    // trackers know the press's modifiers.
    qApp->installEventFilter(this);
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &TaskListView::autoScrollStep);
}

bool TaskListView::beginTitleSelection(QPoint start, bool onTextOnly) {
    const auto [control, id] = controlAt(start);
    if (control != RowControl::title || id.isEmpty()) return false;
    const int row = m_model->rowOfTask(id);
    const QRect rect = visualRect(m_model->index(row));
    const QPoint inRow = start - rect.topLeft();
    if (onTextOnly && (slideOffset(id) != 0 || completionPhase(id) != CompletionPhase::idle ||
                       !m_delegate->isOnTitleText(row, rect.width(), inRow)))
        return false;
    const int pos = m_delegate->titleCursorAt(row, rect.width(), inRow);
    if (pos < 0) return false;
    m_longPress.stop();
    clearSelection();
    m_selectTask = id;
    m_selectPoint = start;
    m_selectMoved = false;
    RowViewState& state = m_rowStates[id];
    state.selectionAnchor = pos;
    state.selectionCursor = pos;
    return true;
}

std::optional<std::pair<QString, QString>> TaskListView::selection() const {
    if (m_selectTask.isEmpty()) return std::nullopt;
    const RowViewState* state = rowState(m_selectTask);
    const TaskRowContent* content = m_model->contentAt(m_model->rowOfTask(m_selectTask));
    if (!state || !state->hasSelection() || !content) return std::nullopt;
    const int from = std::min(state->selectionAnchor, state->selectionCursor);
    const int to = std::max(state->selectionAnchor, state->selectionCursor);
    const QString text = content->shownTitle.mid(from, to - from);
    if (text.isEmpty()) return std::nullopt;
    return std::make_pair(m_selectTask, text);
}

void TaskListView::clearSelection() {
    const QString id = std::exchange(m_selectTask, QString());
    if (id.isEmpty()) return;
    const auto it = m_rowStates.find(id);
    if (it == m_rowStates.end()) return;
    it->selectionAnchor = it->selectionCursor = -1;
    repaintTask(id, false);
    forgetIfResting(id);
}

TaskListView::~TaskListView() {
    qApp->removeEventFilter(this);
    if (m_arbiter) {
        m_arbiter->unregisterOwner(viewport(), &m_swipe);
        m_arbiter->unregisterOwner(viewport(), &m_reorder);
        m_arbiter->unregisterOwner(viewport(), &m_select);
        m_arbiter->unregisterOwner(viewport(), &m_selectOnText);
    }
}

bool TaskListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
        m_pressModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    return QListView::eventFilter(watched, event);
}

int TaskListView::lastListRow() const {
    // The rows that take part: the tasks and the add tile (not the empty card or the footer).
    int last = m_model->footerRow() - 1;
    if (last >= 0 && m_model->rowKind(last) == TaskListModel::RowKind::empty) --last;
    return last;
}

void TaskListView::reorderStep(double dy) {
    if (!m_reorderDrag) return;
    ReorderDrag& d = *m_reorderDrag;
    d.pointerY += dy;
    d.moved += std::abs(dy);
    if (!d.active) {
        if (d.moved < QApplication::startDragDistance()) return;
        d.active = true;
        emit reorderStarted(d.fromRow);
    }
    updateReorderTarget();
    // Near the top or bottom edge the list scrolls under the lifted row.
    const int edge = 40;
    if (d.pointerY < edge || d.pointerY > viewport()->height() - edge) {
        if (!m_autoScroll.isActive()) m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
}

void TaskListView::autoScrollStep() {
    if (!isReordering()) {
        m_autoScroll.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const int edge = 40;
    const double y = m_reorderDrag->pointerY;
    const int step =
        y < edge ? -int(std::ceil((edge - y) / 4)) : int(std::ceil((y - (viewport()->height() - edge)) / 4));
    const int before = bar->value();
    bar->setValue(before + step);
    if (bar->value() == before) m_autoScroll.stop();
    updateReorderTarget();
}

void TaskListView::updateReorderTarget() {
    ReorderDrag& d = *m_reorderDrag;
    const int scroll = verticalScrollBar()->value();
    const double top = d.origContentTop + (d.pointerY + scroll - d.pressContentY);
    const double center = top + d.height / 2.0;
    const int last = lastListRow();
    // The rows are in order: find how many of them have their middle above the lifted row's.
    int lo = 0, hi = last + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const QRect r = visualRect(m_model->index(mid));
        if (r.center().y() + scroll < center)
            lo = mid + 1;
        else
            hi = mid;
    }
    int above = lo;
    if (d.fromRow < lo) --above; // the lifted row itself does not count
    d.target = above < d.fromRow ? above : above + 1;
    m_delegate->setReorderPaint(TaskRowDelegate::ReorderPaint{d.fromRow, d.target, d.height});
    viewport()->update();
}

void TaskListView::onReorderEnd() {
    m_autoScroll.stop();
    if (!m_reorderDrag) return;
    const ReorderDrag d = *m_reorderDrag;
    m_reorderDrag.reset();
    m_delegate->setReorderPaint(std::nullopt);
    viewport()->update();
    if (!d.active) {
        if (m_model->rowOfTask(d.taskId) >= 0) emit circleClicked(d.taskId);
        return;
    }
    const int o = d.fromRow, n = d.target;
    const bool moved = n != o && n != o + 1;
    emit reorderEnded(moved ? (n > o ? n - 1 : n) : o);
    if (moved) emit reorderMoved(o, n);
}

void TaskListView::startSortStep(QList<Todo> before, int movedFrom, const QString& movingId) {
    if (!m_sortAnimation) {
        m_sortAnimation = new QVariantAnimation(this);
        m_sortAnimation->setStartValue(1.0);
        m_sortAnimation->setEndValue(0.0);
        m_sortAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_sortAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            if (!m_sortActive) return;
            m_sortSlide.remaining = v.toDouble();
            viewport()->update();
        });
    }
    m_sortAnimation->stop();
    m_sortActive = true;
    m_sortSlide.before = std::move(before);
    m_sortSlide.movedFrom = movedFrom;
    m_sortSlide.movingId = movingId;
    m_sortSlide.remaining = 1;
    m_delegate->setSortSlide(&m_sortSlide);
    const int ms = m_timeScale ? m_timeScale->ms(SortAnimationRules::kSlideMs) : SortAnimationRules::kSlideMs;
    if (ms <= 0) {
        m_sortSlide.remaining = 0;
    } else {
        m_sortAnimation->setDuration(ms);
        m_sortAnimation->start();
    }
    viewport()->update();
}

void TaskListView::setSortMovingTask(const QString& movingId) {
    m_sortSlide.movingId = movingId;
    viewport()->update();
}

void TaskListView::endSortAnimation() {
    if (m_sortAnimation) m_sortAnimation->stop();
    m_sortActive = false;
    m_sortSlide = SortSlide{};
    m_delegate->setSortSlide(nullptr);
    viewport()->update();
}

double TaskListView::sortOffset(const QString& taskId) const {
    if (!m_sortActive) return 0;
    const int row = m_model->rowOfTask(taskId);
    return row < 0 ? 0 : m_sortSlide.offsetPx(taskId, m_model->taskIndexOfRow(row));
}

void TaskListView::paintRowsSlidingIn() {
    const QRect area = viewport()->rect();
    const int rows = m_model->rowCount();
    if (rows == 0 || area.isEmpty()) return;
    // A step moves one task: every other row is drawn at most one index (kSlidePx) away from its
    // place, so only the rows within that reach of an edge can slide in. The moving row is painted
    // by the caller wherever it is.
    const int reach = int(std::ceil(SortAnimationRules::kSlidePx * m_sortSlide.remaining));
    std::optional<QPainter> painter;
    const auto paintIfSeen = [&](int row) {
        const Todo* task = m_model->taskAt(row);
        if (!task || m_model->rowKind(row) != TaskListModel::RowKind::task ||
            task->id == m_sortSlide.movingId)
            return;
        const QModelIndex index = m_model->index(row);
        const QRect rect = visualRect(index);
        const double offset = m_sortSlide.offsetPx(task->id, m_model->taskIndexOfRow(row));
        if (!rect.isValid() || offset == 0 || !rect.translated(0, int(offset)).intersects(area)) return;
        if (!painter) painter.emplace(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = rect;
        if (index == currentIndex() && hasFocus()) option.state |= QStyle::State_HasFocus;
        m_delegate->paint(&*painter, option, index);
    };
    const QModelIndex first = indexAt(QPoint(area.center().x(), area.top()));
    const QModelIndex last = indexAt(QPoint(area.center().x(), area.bottom()));
    if (first.isValid()) {
        for (int row = first.row() - 1;
             row >= 0 && visualRect(m_model->index(row)).bottom() >= area.top() - reach; --row)
            paintIfSeen(row);
    }
    if (last.isValid()) {
        for (int row = last.row() + 1;
             row < rows && visualRect(m_model->index(row)).top() <= area.bottom() + reach; ++row)
            paintIfSeen(row);
    }
}

void TaskListView::paintEvent(QPaintEvent* event) {
    // Rows inserted or removed clear the list's item positions and post their layout; a frame
    // painted before that layout ran would show no rows at all. Lay them out first.
    executeDelayedItemsLayout();
    QListView::paintEvent(event);
    if (m_sortActive && m_sortSlide.remaining > 0) paintRowsSlidingIn();
    if (m_sortActive && !m_sortSlide.movingId.isEmpty()) {
        // The moving row travels over the others.
        const int row = m_model->rowOfTask(m_sortSlide.movingId);
        if (row >= 0) {
            const QModelIndex index = m_model->index(row);
            QRect rect = visualRect(index);
            const double offset = m_sortSlide.offsetPx(m_sortSlide.movingId, m_model->taskIndexOfRow(row));
            if (rect.isValid() && rect.translated(0, int(offset)).intersects(viewport()->rect())) {
                QPainter p(viewport());
                QStyleOptionViewItem option;
                initViewItemOption(&option);
                option.rect = rect;
                m_delegate->setPaintingSortMover(true);
                m_delegate->paint(&p, option, index);
                m_delegate->setPaintingSortMover(false);
            }
        }
    }
    if (!isReordering()) return;
    const ReorderDrag& d = *m_reorderDrag;
    const QModelIndex index = m_model->index(d.fromRow);
    QRect rect = visualRect(index);
    rect.moveTop(int(std::lround(d.origContentTop + d.pointerY + verticalScrollBar()->value() -
                                 d.pressContentY - verticalScrollBar()->value())));
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow under the lifted row.
    const QRect card = rect.adjusted(kCardMargin, 0, -kCardMargin, 0);
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawRoundedRect(QRectF(card).adjusted(-i, -i + 3, i, i + 3), 12, 12);
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = rect;
    m_delegate->setPaintingLifted(true);
    m_delegate->paint(&p, option, index);
    m_delegate->setPaintingLifted(false);
}

double TaskListView::slideOffset(const QString& taskId) const {
    const RowViewState* state = rowState(taskId);
    return state ? state->slide : 0;
}

void TaskListView::setSlide(const QString& taskId, double offset) {
    RowViewState& state = m_rowStates[taskId];
    if (state.slide == offset) return;
    // The hover actions show only on a resting row, which may change the row's height.
    const bool edge = (state.slide == 0) != (offset == 0);
    state.slide = offset;
    repaintTask(taskId, edge);
    if (offset == 0) forgetIfResting(taskId);
}

void TaskListView::forgetIfResting(const QString& taskId) {
    const auto it = m_rowStates.constFind(taskId);
    if (it != m_rowStates.constEnd() && it->rests() && !m_rowAnimations.contains(taskId) &&
        !m_slideAnimations.contains(taskId))
        m_rowStates.remove(taskId);
}

void TaskListView::slideTo(const QString& taskId, double target, std::function<void()> done) {
    // A row sliding back stays in the list (its deletion was not confirmed or did not go through).
    if (target <= 0 && m_leavingTasks.remove(taskId)) takeCurrentAfterLeaving();
    if (QObject* old = m_slideAnimations.take(taskId)) {
        static_cast<QVariantAnimation*>(old)->stop();
        old->deleteLater();
    }
    const double from = slideOffset(taskId);
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(from);
    anim->setEndValue(target);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setDuration(
        std::max(1, m_timeScale ? m_timeScale->ms(SwipeRules::kSlideMs) : SwipeRules::kSlideMs));
    m_slideAnimations.insert(taskId, anim);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, taskId, anim](const QVariant& v) {
        if (m_slideAnimations.value(taskId) == anim && m_model->rowOfTask(taskId) >= 0)
            setSlide(taskId, v.toDouble());
    });
    connect(anim, &QAbstractAnimation::finished, this, [this, taskId, anim, target, done] {
        anim->deleteLater();
        // A slide that was replaced (or whose row left) ends without its last step.
        if (m_slideAnimations.value(taskId) != anim) return;
        m_slideAnimations.remove(taskId);
        if (m_model->rowOfTask(taskId) < 0) return;
        setSlide(taskId, target);
        if (done) done();
    });
    anim->start();
}

void TaskListView::closeActionPanel(const QString& taskId) {
    if (slideOffset(taskId) <= 0) return;
    emit swipeClosed(taskId);
    slideTo(taskId, 0);
}

void TaskListView::closeOtherPanels(const std::optional<QString>& keep) {
    QStringList open;
    for (auto it = m_rowStates.cbegin(); it != m_rowStates.cend(); ++it)
        if (it->slide > 0 && it.key() != keep) open << it.key();
    // A row the user is dragging right now stays with the pointer.
    if (m_swipeMode == SwipeMode::row) open.removeAll(m_swipeTask);
    for (const QString& id : open)
        closeActionPanel(id);
}

void TaskListView::onSwipeUpdate(double dx) {
    if (m_swipeMode == SwipeMode::none || m_swipeMode == SwipeMode::ignored) return;
    if (m_model->rowOfTask(m_swipeTask) < 0) {
        m_swipeMode = SwipeMode::ignored;
        return;
    }
    // A completing row does not slide.
    if (completionPhase(m_swipeTask) != CompletionPhase::idle) return;
    if (m_swipeMode == SwipeMode::undecided) {
        const double offset = slideOffset(m_swipeTask);
        if (SwipeRules::pagesWorkspace(offset, dx)) {
            const bool taken = m_workspaceDrag.begin && m_workspaceDrag.begin();
            m_swipeMode = taken ? SwipeMode::paging : SwipeMode::ignored;
        } else {
            m_swipeMode = SwipeMode::row;
            // The pointer takes the row where it is, also in the middle of a slide.
            if (QObject* anim = m_slideAnimations.take(m_swipeTask)) {
                static_cast<QVariantAnimation*>(anim)->stop();
                anim->deleteLater();
            }
            m_rowStates[m_swipeTask].slideStart = offset;
        }
    }
    if (m_swipeMode == SwipeMode::paging) {
        if (m_workspaceDrag.update) m_workspaceDrag.update(dx);
        return;
    }
    if (m_swipeMode != SwipeMode::row) return;
    const double offset = slideOffset(m_swipeTask);
    const double start = m_rowStates.value(m_swipeTask).slideStart;
    const SwipeRules::Update u = SwipeRules::update(offset, start, dx, window()->width());
    if (u.changed) setSlide(m_swipeTask, u.offset);
    if (u.claimsSlot) emit swipeSlotClaimed(m_swipeTask);
}

void TaskListView::onSwipeEnd(double velocity) {
    const SwipeMode mode = std::exchange(m_swipeMode, SwipeMode::none);
    const QString id = m_swipeTask;
    if (mode == SwipeMode::paging) {
        if (m_workspaceDrag.end) m_workspaceDrag.end(velocity);
        return;
    }
    if (mode != SwipeMode::row || m_model->rowOfTask(id) < 0) return;
    if (completionPhase(id) != CompletionPhase::idle) return;
    const double offset = slideOffset(id);
    const double start = m_rowStates.value(id).slideStart;
    switch (SwipeRules::release(offset, start, velocity)) {
    case SwipeRules::Release::open:
        Haptics::mediumImpact(this);
        [[fallthrough]];
    case SwipeRules::Release::openQuietly:
        slideTo(id, SwipeRules::kPanelWidth);
        emit swipeSlotClaimed(id);
        break;
    case SwipeRules::Release::close:
        Haptics::lightImpact(this);
        emit swipeClosed(id);
        slideTo(id, 0);
        break;
    case SwipeRules::Release::confirmDelete:
        emit swipeDeleteRequested(id);
        break;
    }
}

const RowViewState* TaskListView::rowState(const QString& taskId) const {
    const auto it = m_rowStates.constFind(taskId);
    return it == m_rowStates.constEnd() ? nullptr : &*it;
}

CompletionPhase TaskListView::completionPhase(const QString& taskId) const {
    const RowViewState* state = rowState(taskId);
    return state ? state->phase : CompletionPhase::idle;
}

void TaskListView::repaintTask(const QString& taskId, bool sizeChanged) {
    const int row = m_model->rowOfTask(taskId);
    if (row < 0) return;
    const QModelIndex index = m_model->index(row);
    if (sizeChanged)
        emit m_delegate->sizeHintChanged(index);
    else
        viewport()->update(visualRect(index));
}

void TaskListView::stopRowAnimation(const QString& taskId) {
    if (QObject* anim = m_rowAnimations.take(taskId)) {
        static_cast<QVariantAnimation*>(anim)->stop();
        anim->deleteLater();
    }
}

void TaskListView::runRowAnimation(const QString& taskId, CompletionPhase phase, double from, double to,
                                   int ms, std::function<void(RowViewState&, double)> step,
                                   std::function<void()> done) {
    stopRowAnimation(taskId);
    const quint64 generation = m_rowStates.value(taskId).generation;
    // Each callback first checks that the row is still in this phase of this run: a cancelled,
    // restarted or removed row never reaches the next step.
    const auto current = [this, taskId, phase, generation]() -> RowViewState* {
        const auto it = m_rowStates.find(taskId);
        if (it == m_rowStates.end() || it->generation != generation || it->phase != phase) return nullptr;
        return &*it;
    };
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(std::max(1, m_timeScale ? m_timeScale->ms(ms) : ms));
    connect(anim, &QVariantAnimation::valueChanged, this, [current, step](const QVariant& v) {
        if (RowViewState* state = current()) step(*state, v.toDouble());
    });
    connect(anim, &QAbstractAnimation::finished, this, [this, anim, taskId, current, step, to, done] {
        if (m_rowAnimations.value(taskId) == anim) m_rowAnimations.remove(taskId);
        anim->deleteLater();
        if (RowViewState* state = current()) {
            step(*state, to);
            done();
        }
    });
    m_rowAnimations.insert(taskId, anim);
    anim->start();
}

void TaskListView::showDoneAhead(const QString& taskId, std::optional<bool> done) {
    const QModelIndex index = m_model->index(m_model->rowOfTask(taskId));
    const QVariant before = index.data(Qt::CheckStateRole);
    m_model->setDoneAhead(taskId, done);
    if (index.isValid() && index.data(Qt::CheckStateRole) != before) announceItemChecked(this, index);
}

void TaskListView::startCompletion(const QString& taskId) {
    if (completionPhase(taskId) != CompletionPhase::idle) return;
    // Heard now: the row folds away before the store has the task done.
    showDoneAhead(taskId, true);
    RowViewState& state = m_rowStates[taskId];
    state.phase = CompletionPhase::striking;
    state.strikeT = 0;
    state.fold = 1;
    state.generation = ++m_nextGeneration;
    repaintTask(taskId, false);
    const auto strikeStep = [this, taskId](RowViewState& s, double v) {
        s.strikeT = v;
        repaintTask(taskId, false);
    };
    // An animation ends on the first frame after its duration: the hold ends when strike and hold
    // together are due, so the frames' lateness does not add up over the phases.
    QElapsedTimer sinceStart;
    sinceStart.start();
    runRowAnimation(
        taskId, CompletionPhase::striking, 0, 1, kStrikeMs, strikeStep, [this, taskId, sinceStart] {
            m_rowStates[taskId].phase = CompletionPhase::holding;
            // In the row's time: runRowAnimation scales it again.
            const double scale = m_timeScale ? m_timeScale->factor() : 1.0;
            const int holdMs =
                scale > 0 ? int(std::lround(std::clamp(kStrikeMs + kHoldMs - sinceStart.elapsed() / scale,
                                                       1.0, double(kHoldMs))))
                          : kHoldMs;
            runRowAnimation(
                taskId, CompletionPhase::holding, 0, 1, holdMs, [](RowViewState&, double) {},
                [this, taskId] {
                    m_rowStates[taskId].phase = CompletionPhase::folding;
                    runRowAnimation(
                        taskId, CompletionPhase::folding, 1, 0, kFoldMs,
                        [this, taskId](RowViewState& s, double v) {
                            static const QEasingCurve curve(QEasingCurve::InOutCubic);
                            s.fold = curve.valueForProgress(v);
                            repaintTask(taskId, true);
                        },
                        [this, taskId] {
                            m_rowStates[taskId].phase = CompletionPhase::finished;
                            emit completionFinished(taskId);
                        });
                });
        });
}

void TaskListView::cancelCompletion(const QString& taskId) {
    const CompletionPhase phase = completionPhase(taskId);
    if (phase != CompletionPhase::striking && phase != CompletionPhase::holding) return;
    showDoneAhead(taskId, std::nullopt);
    RowViewState& state = m_rowStates[taskId];
    state.phase = CompletionPhase::idle;
    state.generation = ++m_nextGeneration;
    const double from = state.strikeT;
    runRowAnimation(
        taskId, CompletionPhase::idle, from, 0, int(kStrikeMs * from),
        [this, taskId](RowViewState& s, double v) {
            s.strikeT = v;
            repaintTask(taskId, false);
        },
        [this, taskId] {
            m_rowStates[taskId].strikeT = 0;
            repaintTask(taskId, false);
            forgetIfResting(taskId);
        });
}

void TaskListView::endCompletion(const QString& taskId) {
    showDoneAhead(taskId, std::nullopt);
    stopRowAnimation(taskId);
    const auto it = m_rowStates.find(taskId);
    if (it == m_rowStates.end()) return;
    it->phase = CompletionPhase::idle;
    it->strikeT = 0;
    it->fold = 1;
    repaintTask(taskId, true);
    forgetIfResting(taskId);
}

void TaskListView::sweepFinishedCompletions() {
    QStringList done;
    for (auto it = m_rowStates.cbegin(); it != m_rowStates.cend(); ++it) {
        if (it->phase != CompletionPhase::finished) continue;
        const Todo* t = m_model->taskAt(m_model->rowOfTask(it.key()));
        if (!t || t->isCompleted) done << it.key();
    }
    for (const QString& id : done)
        endCompletion(id);
}

void TaskListView::relayout() {
    scheduleDelayedItemsLayout();
}

QRect TaskListView::taskRowRect(const QString& taskId) const {
    const int row = m_model->rowOfTask(taskId);
    if (row < 0) return {};
    return visualRect(m_model->index(row));
}

QRect TaskListView::controlRect(const QString& key) const {
    static const QString completedPrefix = QStringLiteral("completed_");
    if (key.startsWith(completedPrefix)) {
        // A completed task's whole row.
        const int row = m_model->rowOfTask(key.mid(completedPrefix.size()));
        if (row < 0 || m_model->rowKind(row) != TaskListModel::RowKind::completedTask) return {};
        const QRect rowRect = visualRect(m_model->index(row));
        return rowRect.intersects(viewport()->rect()) ? rowRect : QRect();
    }
    const int sep = key.lastIndexOf(u'_');
    if (sep < 0) return {};
    const QString id = key.mid(sep + 1);
    const int row = m_model->rowOfTask(id);
    if (row < 0) return {};
    const QRect rowRect = visualRect(m_model->index(row));
    if (!rowRect.isValid() || !rowRect.intersects(viewport()->rect())) return {};
    for (RowControl c : {RowControl::circle, RowControl::title, RowControl::flag, RowControl::dueBadge,
                         RowControl::timeBadge, RowControl::listBadge, RowControl::hoverCopy,
                         RowControl::hoverPriority, RowControl::hoverDue, RowControl::hoverInfo,
                         RowControl::actionPriority, RowControl::actionDue, RowControl::actionInfo}) {
        if (rowControlKey(c, id) != key) continue;
        const QRect r = m_delegate->controlRectInRow(row, rowRect.width(), c);
        return r.isValid() ? r.translated(rowRect.topLeft()) : QRect();
    }
    return {};
}

std::pair<RowControl, QString> TaskListView::controlAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return {RowControl::none, {}};
    const Todo* t = m_model->taskAt(index.row());
    if (!t) return {RowControl::none, {}};
    const QRect rowRect = visualRect(index);
    return {m_delegate->controlAtInRow(index.row(), rowRect.width(), pos - rowRect.topLeft()), t->id};
}

void TaskListView::setHovered(std::optional<QString> id) {
    if (id == m_delegate->hoveredTaskId()) return;
    const std::optional<QString> old = m_delegate->hoveredTaskId();
    // A long title wraps before the hover actions, so hovering can change a row's height: those
    // rows (only those) are laid out again.
    const int width = viewport()->width();
    std::vector<int> heights;
    for (const auto& task : {old, id}) {
        const int row = task ? m_model->rowOfTask(*task) : -1;
        heights.push_back(row >= 0 ? m_delegate->geometryFor(row, width).height : -1);
    }
    m_delegate->setHoveredTaskId(id);
    int i = 0;
    for (const auto& task : {old, id}) {
        const int row = task ? m_model->rowOfTask(*task) : -1;
        if (row >= 0 && m_delegate->geometryFor(row, width).height != heights[size_t(i)])
            emit m_delegate->sizeHintChanged(m_model->index(row));
        ++i;
    }
    if (old) viewport()->update(taskRowRect(*old));
    if (id) viewport()->update(taskRowRect(*id));
    emit hoveredTaskChanged(id);
}

std::optional<QString> TaskListView::currentTaskId() const {
    const QModelIndex current = currentIndex();
    const Todo* t = current.isValid() ? m_model->taskAt(current.row()) : nullptr;
    return t ? std::optional<QString>(t->id) : std::nullopt;
}

void TaskListView::setCurrentTask(const QString& taskId) {
    const int row = m_model->rowOfTask(taskId);
    if (row < 0) return;
    setCurrentIndex(m_model->index(row));
    scrollTo(m_model->index(row));
}

void TaskListView::landOnTask(const QString& taskId) {
    if (currentTaskId() != taskId) return setCurrentTask(taskId);
    scrollTo(currentIndex());
    if (hasFocus()) announceCurrentRowSoon();
}

int TaskListView::nextTaskRow(int from, int step) const {
    const int count = m_model->rowCount();
    for (int row = from; row >= 0 && row < count; row += step)
        if (const Todo* t = m_model->taskAt(row); t && !m_leavingTasks.contains(t->id)) return row;
    return -1;
}

void TaskListView::leaveTask(const QString& taskId, int step) {
    const int row = m_model->rowOfTask(taskId);
    if (row < 0) return;
    m_leavingTasks.insert(taskId);
    if (currentIndex().row() != row) return;
    int next = nextTaskRow(row + step, step);
    if (next < 0) next = nextTaskRow(row - step, -step);
    const Todo* after = next >= 0 ? m_model->taskAt(next) : nullptr;
    // No row is current while the row slides out (the keyboard coming back from the question is
    // heard on the list alone); the neighbour becomes current once the row has gone and the rows'
    // places are final, and is heard then.
    m_currentAfterLeaving = after ? after->id : QString();
    setCurrentIndex(QModelIndex());
}

void TaskListView::takeCurrentAfterLeaving() {
    if (!m_currentAfterLeaving || !m_leavingTasks.isEmpty()) return;
    const QString id = *std::exchange(m_currentAfterLeaving, std::nullopt);
    // With no task beside it the empty card takes the keyboard (markEmptyCardCurrent).
    if (!id.isEmpty() && !currentIndex().isValid()) setCurrentTask(id);
}

QModelIndex TaskListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = m_model->rowCount();
    const int current =
        currentIndex().isValid() && m_model->taskAt(currentIndex().row()) ? currentIndex().row() : -1;
    int row = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = current < 0 ? nextTaskRow(0, 1) : nextTaskRow(current - 1, -1);
        if (row < 0) row = current;
        break;
    case MoveDown:
    case MoveNext:
        row = current < 0 ? nextTaskRow(0, 1) : nextTaskRow(current + 1, 1);
        if (row < 0) row = current;
        break;
    case MoveHome:
        row = nextTaskRow(0, 1);
        break;
    case MoveEnd:
        row = nextTaskRow(count - 1, -1);
        break;
    case MovePageUp:
    case MovePageDown: {
        const int page = std::max(1, viewport()->height() - 40);
        const QRect r = current >= 0 ? visualRect(m_model->index(current)) : QRect();
        const int y = (r.isValid() ? r.center().y() : 0) + (action == MovePageUp ? -page : page);
        const QModelIndex at =
            indexAt(QPoint(viewport()->width() / 2, std::clamp(y, 0, viewport()->height() - 1)));
        row = at.isValid() && m_model->taskAt(at.row()) ? at.row() : -1;
        if (row < 0 || row == current)
            row = action == MovePageUp ? nextTaskRow(0, 1) : nextTaskRow(count - 1, -1);
        break;
    }
    default:
        row = current;
        break;
    }
    return row >= 0 ? m_model->index(row) : QModelIndex();
}

void TaskListView::focusInEvent(QFocusEvent* event) {
    m_focusArriving = true;
    const auto arrived = qScopeGuard([this] { m_focusArriving = false; });
    QListView::focusInEvent(event);
    // Lists shown in place of tasks: the keyboard sent here by a key (F6, a channel's key) goes on
    // to the first control of their rows, where it is seen. With no list to show, the keyboard
    // however it came (also handed over as the page comes into view), but for a click or the
    // window coming back, goes on to what stands above the rows.
    const bool byKey = event->reason() == Qt::ShortcutFocusReason || event->reason() == Qt::TabFocusReason ||
                       event->reason() == Qt::BacktabFocusReason;
    const bool byHand = event->reason() == Qt::MouseFocusReason || event->reason() == Qt::ActiveWindowFocusReason ||
                        event->reason() == Qt::PopupFocusReason;
    if (!byHand)
        for (int r = 0; r < m_model->rowCount(); ++r) {
            if (m_model->rowKind(r) != TaskListModel::RowKind::panel) continue;
            if (QWidget* first = firstFocusInside(indexWidget(m_model->index(r)))) {
                if (byKey) first->setFocus(event->reason());
            } else {
                emit keyboardFoundEmptyPanel();
            }
            if (!hasFocus()) {
                // Qt's announcement of this list, which follows, would come after the one of
                // where the keyboard went on to: a reader would hear it last.
                keepFocusAnnouncedInside(this);
                return;
            }
        }
    // Arriving by keyboard lands on the first task when no task row is current.
    if (!currentTaskId() && !m_currentAfterLeaving && event->reason() != Qt::MouseFocusReason) {
        const int row = nextTaskRow(0, 1);
        if (row >= 0) setCurrentIndex(m_model->index(row));
    }
    markEmptyCardCurrent();
    viewport()->update();
}

void TaskListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The list tells a screen reader that its new current row has the focus even when the focus
    // is elsewhere: a title field of a row taking the focus makes its row current, and the reader
    // would announce the row over the field. Only a list that holds the focus says so.
    // The row is named by its place among the list's accessible children (the base list names it
    // by its place on screen, which is not known while rows come and go, and then names the whole
    // list). A row made current while the focus arrives is left to the announcement every item
    // view makes of its current row after its own focus event (ensureAccessibleRoles); one made
    // current because rows are being removed (the current one among them) once they have gone,
    // when its number is final.
    QAbstractItemView::currentChanged(current, previous);
    if (!hasFocus() || m_focusArriving) return;
    if (m_rowsGoing)
        m_tellAfterRemoval = m_tellAfterRemoval || current.isValid();
    else
        announceCurrentRow();
}

void TaskListView::announceCurrentRowSoon() {
    if (m_rowAnnounceQueued || !QAccessible::isActive()) return;
    m_rowAnnounceQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rowAnnounceQueued = false;
            announceCurrentRow();
        },
        Qt::QueuedConnection);
}

bool TaskListView::isKeyboardStop(int row) const {
    if (const Todo* t = m_model->taskAt(row)) return !m_leavingTasks.contains(t->id);
    return m_model->rowKind(row) == TaskListModel::RowKind::empty;
}

void TaskListView::announceCurrentRow() {
    if (currentIndex().isValid() && isKeyboardStop(currentIndex().row())) announceCurrentItem(this);
}

void TaskListView::markEmptyCardCurrent() {
    // An empty list holding the focus makes its empty card current, which then shows the focus
    // ring: the stop is seen, also when the card appears after the focus arrived.
    if (!hasFocus()) return;
    // Rows taken out from under the current one may leave it on a row the keys never stop at (the
    // plus button's row under the card), which shows no focus: it goes to the task above, else to
    // the empty card, else to the task below.
    const QModelIndex current = currentIndex();
    // Tasks that arrive in place of the empty card (the list read at start, a list filled
    // elsewhere): the list shows its top, its first task current. The row below the card, which
    // the removal made current, lies under all of them.
    if (std::exchange(m_emptyCardLeft, false) && !(current.isValid() && m_model->taskAt(current.row())))
        if (const int first = nextTaskRow(0, 1); first >= 0) {
            setCurrentIndex(m_model->index(first));
            verticalScrollBar()->setValue(0);
            return;
        }
    if (current.isValid() && isKeyboardStop(current.row())) return;
    if (current.isValid())
        if (const int above = nextTaskRow(current.row(), -1); above >= 0)
            return setCurrentIndex(m_model->index(above));
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->rowKind(r) != TaskListModel::RowKind::empty) continue;
        setCurrentIndex(m_model->index(r));
        return;
    }
    if (current.isValid())
        if (const int below = nextTaskRow(current.row(), 1); below >= 0) setCurrentIndex(m_model->index(below));
}

void TaskListView::requestMenuForCurrent() {
    // A title's selection has its own menu, below the selection's end.
    if (const auto selected = selection()) {
        const QString& id = selected->first;
        const int row = m_model->rowOfTask(id);
        const QRect rect = visualRect(m_model->index(row));
        const QRect cursor =
            m_delegate->titleCursorRect(row, rect.width(), m_rowStates.value(id).selectionCursor);
        if (!cursor.isNull()) {
            const QPoint at = rect.topLeft() + QPoint(cursor.left(), cursor.bottom());
            emit selectionMenuRequested(id, viewport()->mapToGlobal(at));
            return;
        }
    }
    const auto id = currentTaskId();
    if (!id) return;
    const QRect row = taskRowRect(*id);
    QRect anchor = controlRect(rowControlKey(RowControl::flag, *id));
    if (!anchor.isValid()) anchor = controlRect(rowControlKey(RowControl::title, *id));
    if (!anchor.isValid()) anchor = row;
    emit rowMenuRequested(*id, viewport()->mapToGlobal(QPoint(anchor.left(), anchor.bottom())));
}

void TaskListView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (!QApplication::activePopupWidget()) requestMenuForCurrent();
        event->accept();
        return;
    }
    QListView::contextMenuEvent(event);
}

void TaskListView::scheduleHoverRefresh() {
    if (m_hoverRefreshQueued || !m_pointer) return;
    m_hoverRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_hoverRefreshQueued = false;
            // Rows inserted or removed are laid out lazily; lay them out before asking.
            executeDelayedItemsLayout();
            refreshHover();
        },
        Qt::QueuedConnection);
}

void TaskListView::refreshHover() {
    if (!m_pointer) return;
    const QPoint pos = viewport()->mapFromGlobal(*m_pointer);
    if (!viewport()->rect().contains(pos)) {
        setHovered(std::nullopt);
        return;
    }
    updateHoverAt(pos);
}

void TaskListView::updateGeometries() {
    QListView::updateGeometries();
    scheduleHoverRefresh();
}

void TaskListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    refreshHover();
}

void TaskListView::updateHoverAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    const Todo* t = index.isValid() ? m_model->taskAt(index.row()) : nullptr;
    setHovered(t ? std::optional<QString>(t->id) : std::nullopt);
}

bool TaskListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint pos = static_cast<QHoverEvent*>(event)->position().toPoint();
        m_pointer = viewport()->mapToGlobal(pos);
        updateHoverAt(pos);
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        m_pointer.reset();
        setHovered(std::nullopt);
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void TaskListView::mousePressEvent(QMouseEvent* event) {
    const auto [control, id] = controlAt(event->position().toPoint());
    if (const auto selected = selection()) {
        if (event->button() == Qt::RightButton && control == RowControl::title && id == selected->first) {
            emit selectionMenuRequested(id, event->globalPosition().toPoint());
            event->accept();
            return;
        }
        clearSelection();
    }
    m_pressedControl = control;
    m_pressedTask = id;
    m_pressPos = event->position().toPoint();
    m_longPressFired = false;
    setFocus(Qt::MouseFocusReason);
    if (!id.isEmpty()) setCurrentIndex(m_model->index(m_model->rowOfTask(id)));
    if (control == RowControl::none || id.isEmpty()) {
        QListView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton && control == RowControl::flag) {
        emit flagMenuRequested(id, event->globalPosition().toPoint());
        m_pressedControl = RowControl::none;
    } else if (event->button() == Qt::LeftButton && control == RowControl::title) {
        m_longPress.start(std::max(1, m_timeScale ? m_timeScale->ms(kLongPressMs) : kLongPressMs));
    }
    event->accept();
}

void TaskListView::mouseMoveEvent(QMouseEvent* event) {
    m_pointer = viewport()->mapToGlobal(event->position().toPoint());
    updateHoverAt(event->position().toPoint());
    if (m_pressedControl != RowControl::none) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void TaskListView::mouseReleaseEvent(QMouseEvent* event) {
    m_longPress.stop();
    const RowControl pressed = std::exchange(m_pressedControl, RowControl::none);
    const QString pressedTask = std::exchange(m_pressedTask, QString());
    if (pressed == RowControl::none || event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // The pressed part counts, not what lies under the pointer now: a press can close the add
    // tile above and move the rows before the release arrives.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() > QApplication::startDragDistance())
        return;
    if (m_model->rowOfTask(pressedTask) < 0) return;
    if (std::exchange(m_longPressFired, false)) return;
    const RowControl control = pressed;
    const QString id = pressedTask;
    const QPoint global = event->globalPosition().toPoint();
    switch (control) {
    case RowControl::circle:
        emit circleClicked(id);
        break;
    case RowControl::title:
        emit titleClicked(id);
        break;
    case RowControl::flag:
        emit flagClicked(id);
        break;
    case RowControl::hoverCopy:
    case RowControl::hoverPriority:
    case RowControl::hoverDue:
    case RowControl::hoverInfo:
        emit hoverActionClicked(control, id, global);
        break;
    case RowControl::actionPriority:
    case RowControl::actionDue:
    case RowControl::actionInfo:
        emit actionPanelClicked(control, id, global);
        break;
    default:
        break;
    }
}

void TaskListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is two clicks; the view's own double-click editing is off.
    mousePressEvent(event);
}

void TaskListView::setTitleSelection(const QString& taskId, int anchor, int cursor) {
    if (m_selectTask != taskId) clearSelection();
    m_selectTask = taskId;
    RowViewState& state = m_rowStates[taskId];
    state.selectionAnchor = anchor;
    state.selectionCursor = cursor;
    repaintTask(taskId, false);
}

bool TaskListView::handleSelectionKey(QKeyEvent* event) {
    const auto current = currentTaskId();
    if (event->key() == Qt::Key_Escape && !m_selectTask.isEmpty()) {
        clearSelection();
        return true;
    }
    if (!current) return false;
    const int row = m_model->rowOfTask(*current);
    const TaskRowContent* content = m_model->contentAt(row);
    if (!content || m_model->editingId() == *current) return false;
    const int length = int(content->shownTitle.size());
    if (event->matches(QKeySequence::SelectAll)) {
        if (length > 0) setTitleSelection(*current, 0, length);
        return true;
    }

    // The current row's selection or cursor, if the keyboard or the mouse put one there.
    const RowViewState* state = m_selectTask == *current ? rowState(*current) : nullptr;
    const bool active = state && state->selectionAnchor >= 0;
    struct Binding {
        QKeySequence::StandardKey key;
        TitleCursorMove move;
        bool extend;
    };
    static constexpr Binding kBindings[] = {
        {QKeySequence::SelectNextChar, TitleCursorMove::nextChar, true},
        {QKeySequence::SelectPreviousChar, TitleCursorMove::previousChar, true},
        {QKeySequence::SelectNextWord, TitleCursorMove::nextWord, true},
        {QKeySequence::SelectPreviousWord, TitleCursorMove::previousWord, true},
        {QKeySequence::SelectStartOfLine, TitleCursorMove::lineStart, true},
        {QKeySequence::SelectEndOfLine, TitleCursorMove::lineEnd, true},
        {QKeySequence::SelectStartOfDocument, TitleCursorMove::textStart, true},
        {QKeySequence::SelectEndOfDocument, TitleCursorMove::textEnd, true},
        {QKeySequence::SelectPreviousLine, TitleCursorMove::lineUp, true},
        {QKeySequence::SelectNextLine, TitleCursorMove::lineDown, true},
        {QKeySequence::MoveToNextChar, TitleCursorMove::nextChar, false},
        {QKeySequence::MoveToPreviousChar, TitleCursorMove::previousChar, false},
        {QKeySequence::MoveToNextWord, TitleCursorMove::nextWord, false},
        {QKeySequence::MoveToPreviousWord, TitleCursorMove::previousWord, false},
    };
    const Binding* binding = nullptr;
    for (const Binding& b : kBindings)
        if (event->matches(b.key)) {
            binding = &b;
            break;
        }
    if (!binding) return false;
    const bool vertical =
        binding->move == TitleCursorMove::lineUp || binding->move == TitleCursorMove::lineDown;
    // Up and Down move among the rows until the title holds a selection or cursor; plain
    // Left and Right only move a cursor that is there.
    if ((vertical || !binding->extend) && !active) return false;

    const bool forward =
        binding->move == TitleCursorMove::nextChar || binding->move == TitleCursorMove::nextWord ||
        binding->move == TitleCursorMove::lineEnd || binding->move == TitleCursorMove::textEnd ||
        binding->move == TitleCursorMove::lineDown;
    // A selection starts at the title's start going forward, at its end going back.
    const int anchor = active ? state->selectionAnchor : (forward ? 0 : length);
    const int cursor = active ? state->selectionCursor : anchor;
    const int width = visualRect(m_model->index(row)).width();
    if (!binding->extend && state->hasSelection()) {
        // Left or Right collapse a selection to its start or end, as a text field does.
        const int edge = forward ? std::max(anchor, cursor) : std::min(anchor, cursor);
        setTitleSelection(*current, edge, edge);
        return true;
    }
    const int moved = m_delegate->moveTitleCursor(row, width, cursor, binding->move);
    if (moved < 0) return false;
    setTitleSelection(*current, binding->extend ? anchor : moved, moved);
    return true;
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
    const auto current = currentTaskId();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (handleSelectionKey(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (const auto selected = selection())
            QGuiApplication::clipboard()->setText(selected->second);
        else if (current)
            emit copyRequested(*current);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        // Alt+Enter opens the task's details (the hover action's keyboard way).
        if (mods == Qt::AltModifier && event->key() != Qt::Key_F2 && current) {
            emit detailsActivated(*current);
            event->accept();
            return;
        }
        if (mods == Qt::NoModifier && current) {
            emit titleActivated(*current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        // Space completes the current row as a tap on its circle does.
        if (mods == Qt::NoModifier && current) {
            emit circleClicked(*current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (mods == Qt::NoModifier && current) {
            emit deleteRequested(*current);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
        requestMenuForCurrent();
        event->accept();
        return;
    case Qt::Key_F10:
        if (mods == Qt::ShiftModifier) {
            requestMenuForCurrent();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Moving to another row leaves the title's selection behind.
        clearSelection();
        m_keyboardMove = true;
        QListView::keyPressEvent(event);
        m_keyboardMove = false;
        event->accept();
        return;
    default:
        break;
    }
    // Everything else (Escape, Tab, letters) goes on to the screen and the layout.
    event->ignore();
}

void TaskListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QListView::scrollTo(index, hint);
    // The bottom of the page lies under the floating dock bar (the spacer row at the end of the
    // page makes room for it): a row the keyboard moves to stops above that band, never under it.
    if (!m_keyboardMove || hint != EnsureVisible || !index.isValid()) return;
    const QRect rect = visualRect(index);
    const int limit = viewport()->height() - TaskRowDelegate::kBottomSpacer;
    if (rect.bottom() <= limit || rect.top() <= 0) return;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + std::min(rect.bottom() - limit, rect.top()));
}

void TaskListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (viewport()->width() != m_lastWidth) {
        m_lastWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void TaskListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    if (const int current = currentIndex().row(); current >= start && current <= end &&
                                                  m_model->rowKind(current) == TaskListModel::RowKind::empty)
        m_emptyCardLeft = true;
    // Rows that go under a lifted row end its drag where it started.
    if (m_reorderDrag) m_reorder.onCancel();
    for (int row = start; row <= end; ++row)
        if (const Todo* t = m_model->taskAt(row)) {
            if (t->id == m_selectTask) m_selectTask.clear();
            m_leavingTasks.remove(t->id);
        }
    // A row that leaves the list takes its animations with it (a running completion never ends).
    for (int row = start; row <= end; ++row) {
        const Todo* t = m_model->taskAt(row);
        if (!t || !m_rowStates.contains(t->id)) continue;
        const CompletionPhase phase = m_rowStates.value(t->id).phase;
        stopRowAnimation(t->id);
        if (QObject* slide = m_slideAnimations.take(t->id)) {
            static_cast<QVariantAnimation*>(slide)->stop();
            slide->deleteLater();
        }
        if (phase != CompletionPhase::finished) m_rowStates.remove(t->id);
    }
    if (const auto hovered = m_delegate->hoveredTaskId()) {
        const int row = m_model->rowOfTask(*hovered);
        if (row >= start && row <= end) setHovered(std::nullopt);
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

} // namespace kv
