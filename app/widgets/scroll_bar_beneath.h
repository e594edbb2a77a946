#pragma once

#include <QPoint>
#include <QPointer>

class QMouseEvent;
class QScrollBar;
class QWheelEvent;
class QWidget;

namespace kv {

/// For a thin strip laid over other widgets (a drawer's edge zone, a resize handle): the scroll
/// bar of a list beneath it keeps working. A press that lands on a shown scroll bar goes to that
/// bar, and so do the moves and the release of that press; presses on the rest of the strip stay the
/// strip's. A wheel turned over the strip goes to what lies beneath it.
class ScrollBarBeneath {
public:
    explicit ScrollBarBeneath(QWidget* strip) : m_strip(strip) {}

    /// The scroll bar shown beneath `strip` at `local` (in the strip's coordinates), if any.
    static QScrollBar* at(const QWidget* strip, QPoint local);

    /// From the strip's mouse handlers (press, double click, move, release): true when the event
    /// went to the scroll bar beneath, so that the strip leaves it alone.
    bool forward(QMouseEvent* event);
    /// From the strip's wheel handler: hands the wheel to the widget beneath (false: nothing there).
    bool forward(QWheelEvent* event);
    /// Whether a press is being handed to a scroll bar.
    bool isForwarding() const { return !m_bar.isNull(); }

private:
    QWidget* m_strip;
    QPointer<QScrollBar> m_bar;
};

} // namespace kv
