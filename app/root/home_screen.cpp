#include "home_screen.h"

#include "slots/slot_layout.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kv {

HomeScreen::HomeScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName("home_screen");
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_layout = new SlotLayout(container, this);
    lay->addWidget(m_layout);
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window may be activated before or after the screens settle: when it is, the system
    // puts the keyboard on the window's first control, which is no choice of the person's.
    if (!m_watchingActivation && !window()->isActiveWindow()) {
        m_watchingActivation = true;
        window()->installEventFilter(this);
        // The keyboard goes to the window's focus child on activation: have it be the
        // workspace's content already.
        settleFocus();
    }
    // After the screens have settled.
    QTimer::singleShot(0, this, [self = QPointer<HomeScreen>(this)] {
        if (self) self->settleFocus();
    });
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        window()->removeEventFilter(this);
        m_watchingActivation = false;
        QTimer::singleShot(0, this, [self = QPointer<HomeScreen>(this)] {
            if (self) self->settleFocus();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::settleFocus() {
    if (!isVisible()) return;
    // A control the person sees keeps the keyboard. The layout itself shows nothing, a control
    // of a page the carousel keeps beside the one shown is out of sight (nothing of it is
    // visible) although it counts as shown, and the page lies under a drawer open over it (a
    // narrow window starts with the navigation open).
    const QWidget* f = QApplication::focusWidget();
    if (f && f->window() == window() && f != m_layout && !f->visibleRegion().isEmpty() && m_layout->reachable(f))
        return;
    m_layout->focusShownPane();
}

} // namespace kv
