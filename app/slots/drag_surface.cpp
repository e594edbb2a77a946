#include "drag_surface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

void DragTracker::press(QPoint pos) {
    m_pressed = true;
    m_dragging = false;
    m_refused = false;
    m_start = m_last = pos;
    m_velocity = 0;
    m_clock.start();
    m_lastMs = 0;
    if (startOnPress) {
        m_dragging = !onStart || onStart(pos);
        m_refused = !m_dragging;
    }
}

void DragTracker::move(QPoint pos) {
    if (!m_pressed || m_refused) return;
    if (!m_dragging) {
        const QPoint d = pos - m_start;
        if (std::abs(d.x()) < QApplication::startDragDistance() || std::abs(d.x()) <= std::abs(d.y())) {
            if (std::abs(d.y()) >= QApplication::startDragDistance()) m_refused = true; // vertical: not ours
            return;
        }
        m_dragging = !onStart || onStart(m_start);
        if (!m_dragging) {
            m_refused = true;
            return;
        }
    }
    const qint64 now = m_clock.elapsed();
    const double dx = pos.x() - m_last.x();
    if (now > m_lastMs) m_velocity = 0.6 * (dx * 1000.0 / double(now - m_lastMs)) + 0.4 * m_velocity;
    m_lastMs = now;
    m_last = pos;
    if (onUpdate) onUpdate(dx);
}

void DragTracker::release(QPoint pos) {
    if (!m_pressed) return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        // A pointer that rested before letting go has no velocity left.
        const double velocity = m_clock.elapsed() - m_lastMs > 100 ? 0 : m_velocity;
        if (onEnd) onEnd(velocity);
        return;
    }
    if (!m_refused && (pos - m_start).manhattanLength() < QApplication::startDragDistance() && onTap) onTap();
}

void DragTracker::cancel() {
    const bool was = m_dragging;
    m_pressed = m_dragging = false;
    if (was && onCancel) onCancel();
}

DragSurface::DragSurface(QWidget* parent) : QWidget(parent) {}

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
    m_tracker.press(e->position().toPoint());
}

void DragSurface::mouseMoveEvent(QMouseEvent* e) {
    m_tracker.move(e->position().toPoint());
}

void DragSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_tracker.release(e->position().toPoint());
}

} // namespace kv
