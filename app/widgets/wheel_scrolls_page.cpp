#include "wheel_scrolls_page.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace kv {

namespace {

class WheelScrollsPage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* control = static_cast<QWidget*>(watched);
        if (control->hasFocus()) return false;
        for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p)) {
                QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                return true;
            }
        // Nothing around it scrolls: the wheel does nothing rather than change the value unseen.
        return true;
    }
};

} // namespace

void wheelScrollsPage(QWidget* control) {
    // A wheel focus would hand the control the keyboard just before the wheel reaches it.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelScrollsPage(control));
}

} // namespace kv
