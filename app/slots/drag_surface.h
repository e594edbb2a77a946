#pragma once

#include "slots/drag_arbiter.h"
#include "widgets/scroll_bar_beneath.h"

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
    /// A thin surface over a list (an edge zone) lets the list's scroll bar beneath it take its
    /// presses, and lets the wheel through; off by default (a scrim covers what lies beneath).
    void setPassesToScrollBars(bool passes) { m_passes = passes; }
    /// Whether a press at `local` goes to a scroll bar beneath instead of the surface (its
    /// tracker's `onStart` declines such a press).
    bool pressesScrollBarAt(QPoint local) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    DragTracker m_tracker;
    double m_dim = 0;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_passes = false;
    ScrollBarBeneath m_beneath{this};
};

} // namespace kv
