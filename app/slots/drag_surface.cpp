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

void DragSurface::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_pressPos = e->position().toPoint();
}

void DragSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pressed) return;
    m_pressed = false;
    // A drag taken by the arbiter ends with a release far away: not a tap.
    if ((e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance() &&
        m_tracker.onTap)
        m_tracker.onTap();
}

} // namespace kv
