/*
 * Lets a strip laid over other widgets pass mouse and wheel events through to what lies below it.
 * A lookup hides the strip from hit testing for a moment and asks the window which child is at
 * that point. A left press that finds a scroll bar stores it in `m_bar`, and later mouse events go
 * there until the buttons are up; a wheel event is looked up afresh and keeps no state.
 */
#include "widgets/scroll_bar_beneath.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace kv {

namespace {

/// The widget of `strip`'s window under `local` when the strip is not there.
QWidget* widgetBeneath(const QWidget* strip, QPoint local) {
    QWidget* window = strip->window();
    auto* self = const_cast<QWidget*>(strip);
    const bool transparent = strip->testAttribute(Qt::WA_TransparentForMouseEvents);
    // `childAt` skips widgets that are transparent for mouse events, so without this the strip
    // would find itself. The earlier value is put back right after the lookup.
    self->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QWidget* hit = window->childAt(strip->mapTo(window, local));
    self->setAttribute(Qt::WA_TransparentForMouseEvents, transparent);
    return hit;
}

} // namespace

QScrollBar* ScrollBarBeneath::at(const QWidget* strip, QPoint local) {
    if (!strip || !strip->isVisible()) return nullptr;
    auto* bar = qobject_cast<QScrollBar*>(widgetBeneath(strip, local));
    return bar && bar->isVisible() && bar->isEnabled() ? bar : nullptr;
}

bool ScrollBarBeneath::forward(QMouseEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Once a bar is held, further presses go to it too, whatever their button or position.
        if (!m_bar) {
            if (event->button() != Qt::LeftButton) return false;
            m_bar = at(m_strip, event->position().toPoint());
            if (!m_bar) return false;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (!m_bar) return false;
        break;
    default:
        return false;
    }
    QPointer<QScrollBar> bar = m_bar;
    // The bar is let go only with the last button: with left and right held, releasing right still
    // leaves left in `buttons()`, so the drag goes on. The local `bar` keeps the target for this
    // last event.
    if (event->type() == QEvent::MouseButtonRelease && event->buttons() == Qt::NoButton) m_bar.clear();
    // The bar's own coordinates; a release sent far away (a drag taken by someone else) stays far.
    const QPointF global = event->globalPosition();
    const QPointF local = event->position().x() < -1e5 ? event->position() : bar->mapFromGlobal(global);
    QMouseEvent copy(event->type(), local, event->scenePosition(), global, event->button(), event->buttons(),
                     event->modifiers(), event->pointingDevice());
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(bar, &copy);
    event->accept();
    return true;
}

bool ScrollBarBeneath::forward(QWheelEvent* event) {
    QWidget* beneath = widgetBeneath(m_strip, event->position().toPoint());
    if (!beneath) return false;
    const QPointF global = event->globalPosition();
    QWheelEvent copy(beneath->mapFromGlobal(global), global, event->pixelDelta(), event->angleDelta(),
                     event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source(),
                     event->pointingDevice());
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(beneath, &copy);
    // The strip's event takes over the answer of the widget beneath, so a wheel it ignored stays
    // ignored here, although the function returns true.
    event->setAccepted(copy.isAccepted());
    return true;
}

} // namespace kv
