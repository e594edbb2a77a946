#pragma once

#include "slots/drag_arbiter.h"

#include <QWidget>

namespace kv {

/// A transparent (or dimming) surface whose drags the arbiter gives to its tracker; a press
/// released in place is a tap. Used by the slot layout's edge zones and scrim.
class DragSurface : public QWidget {
    Q_OBJECT
public:
    /// Its drags are decided by `arbiter` (its container's).
    explicit DragSurface(DragArbiter& arbiter, QWidget* parent = nullptr);
    DragTracker& tracker() { return m_tracker; }
    /// Black at this opacity (0 paints nothing).
    void setDim(double opacity);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    DragTracker m_tracker;
    double m_dim = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
};

} // namespace kv
