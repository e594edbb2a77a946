#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>

namespace kv {

/// A surface that turns the pointer into horizontal drag steps: a start (at once on press, or
/// after the toolkit's drag distance), deltas, an end with the release velocity in px/s, and a
/// cancellation. A press released without a drag is a tap. Used by the slot layout's edge zones,
/// its scrim and the layout itself.
class DragTracker {
public:
    std::function<bool(QPoint start)> onStart; ///< answers whether the drag is taken
    std::function<void(double delta)> onUpdate;
    std::function<void(double velocity)> onEnd;
    std::function<void()> onCancel;
    std::function<void()> onTap;
    bool startOnPress = false;

    void press(QPoint pos);
    void move(QPoint pos);
    void release(QPoint pos);
    void cancel();
    bool isDragging() const { return m_dragging; }

private:
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_refused = false;
    QPoint m_start;
    QPoint m_last;
    QElapsedTimer m_clock;
    qint64 m_lastMs = 0;
    double m_velocity = 0;
};

/// A transparent (or dimming) widget driven by a `DragTracker`.
class DragSurface : public QWidget {
    Q_OBJECT
public:
    explicit DragSurface(QWidget* parent = nullptr);
    DragTracker& tracker() { return m_tracker; }
    /// Black at this opacity (0 paints nothing).
    void setDim(double opacity);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    DragTracker m_tracker;
    double m_dim = 0;
};

} // namespace kv
