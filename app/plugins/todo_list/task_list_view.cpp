#include "task_list_view.h"

#include "platform/time_scale.h"
#include "plugins/todo_list/task_list_model.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace kv {

TaskListView::TaskListView(TaskListModel* model, const TimeScale* timeScale, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new TaskRowDelegate(model, this)),
      m_timeScale(timeScale) {
    setObjectName(QStringLiteral("todolist_rows"));
    setModel(model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // A click must not move the focus before the view knows which row part was pressed: taking
    // the focus from an open field commits it, which can add or remove rows under the pointer.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView{background:transparent;border:none;}"));
    m_longPress.setSingleShot(true);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressedControl != RowControl::title || m_pressedTask.isEmpty()) return;
        m_longPressFired = true;
        emit titleLongPressed(m_pressedTask);
    });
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
    const int sep = key.lastIndexOf(u'_');
    if (sep < 0) return {};
    const QString id = key.mid(sep + 1);
    const int row = m_model->rowOfTask(id);
    if (row < 0) return {};
    const QRect rowRect = visualRect(m_model->index(row));
    if (!rowRect.isValid() || !rowRect.intersects(viewport()->rect())) return {};
    const TaskRowGeometry g = m_delegate->geometryFor(row, rowRect.width());
    for (RowControl c : {RowControl::circle, RowControl::title, RowControl::flag, RowControl::dueBadge,
                         RowControl::timeBadge, RowControl::listBadge, RowControl::hoverCopy,
                         RowControl::hoverPriority, RowControl::hoverDue, RowControl::hoverInfo}) {
        if (rowControlKey(c, id) != key) continue;
        const QRect r = g.rectOf(c);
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
    const TaskRowGeometry g = m_delegate->geometryFor(index.row(), rowRect.width());
    return {g.controlAt(pos - rowRect.topLeft()), t->id};
}

void TaskListView::setHovered(std::optional<QString> id) {
    if (id == m_delegate->hoveredTaskId()) return;
    const std::optional<QString> old = m_delegate->hoveredTaskId();
    m_delegate->setHoveredTaskId(id);
    if (old) viewport()->update(taskRowRect(*old));
    if (id) viewport()->update(taskRowRect(*id));
    emit hoveredTaskChanged(id);
}

void TaskListView::updateHoverAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    const Todo* t = index.isValid() ? m_model->taskAt(index.row()) : nullptr;
    setHovered(t ? std::optional<QString>(t->id) : std::nullopt);
}

bool TaskListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        updateHoverAt(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHovered(std::nullopt);
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void TaskListView::mousePressEvent(QMouseEvent* event) {
    const auto [control, id] = controlAt(event->position().toPoint());
    m_pressedControl = control;
    m_pressedTask = id;
    m_pressPos = event->position().toPoint();
    m_longPressFired = false;
    setFocus(Qt::MouseFocusReason);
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
    default:
        break;
    }
}

void TaskListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is two clicks; the view's own double-click editing is off.
    mousePressEvent(event);
}

void TaskListView::keyPressEvent(QKeyEvent* event) {
    // Copying a row is the screen's (hovered row, Control+C); the view's own copy of the current
    // row's text stays off.
    if (event->matches(QKeySequence::Copy)) {
        event->ignore();
        return;
    }
    QListView::keyPressEvent(event);
}

void TaskListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (viewport()->width() != m_lastWidth) {
        m_lastWidth = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

void TaskListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    if (const auto hovered = m_delegate->hoveredTaskId()) {
        const int row = m_model->rowOfTask(*hovered);
        if (row >= start && row <= end) setHovered(std::nullopt);
    }
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

} // namespace kv
