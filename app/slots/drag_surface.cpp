/*
 * Paints an optional black tint, sorts presses into taps and leaves drags to the arbiter, which
 * gets this surface's tracker at construction. Mouse and wheel events may first be handed to
 * `m_beneath`, and one it takes goes no further here.
 */
#include "drag_surface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

DragSurface::DragSurface(DragArbiter& arbiter, QWidget* parent) : QWidget(parent) {
    arbiter.registerOwner(this, &m_tracker);
}

void DragSurface::setDim(double opacity) {
    if (opacity == m_dim) return;
    m_dim = opacity;
    update();
}

void DragSurface::paintEvent(QPaintEvent*) {
    if (m_dim <= 0) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * m_dim)));
}

bool DragSurface::pressesScrollBarAt(QPoint local) const {
    return m_passes && ScrollBarBeneath::at(this, local) != nullptr;
}

void DragSurface::mousePressEvent(QMouseEvent* e) {
    if (m_passes && m_beneath.forward(e)) return;
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_pressPos = e->position().toPoint();
}

void DragSurface::mouseMoveEvent(QMouseEvent* e) {
    // Unlike a press, a move is offered without asking `m_passes`, so clearing that flag mid-press
    // does not cut the forwarding off here.
    if (!m_beneath.forward(e)) QWidget::mouseMoveEvent(e);
}

void DragSurface::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_passes || !m_beneath.forward(e)) QWidget::mouseDoubleClickEvent(e);
}

void DragSurface::wheelEvent(QWheelEvent* e) {
    if (!m_passes || !m_beneath.forward(e)) QWidget::wheelEvent(e);
}

void DragSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (m_beneath.forward(e)) return;
    if (e->button() != Qt::LeftButton || !m_pressed) return;
    // Cleared before `onTap` runs. With a drag distance of 10, a release 4 across and 5 down is a
    // tap; 5 and 5 is not.
    m_pressed = false;
    // A drag taken by the arbiter ends with a release far away: not a tap.
    if ((e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance() &&
        m_tracker.onTap)
        m_tracker.onTap();
}

} // namespace kv
