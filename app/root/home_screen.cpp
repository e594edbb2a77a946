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
    // After the screens have settled.
    QTimer::singleShot(0, this, [self = QPointer<HomeScreen>(this)] {
        if (!self || !self->isVisible()) return;
        const QWidget* f = QApplication::focusWidget();
        if (f && f->isVisible() && f->window() == self->window()) return;
        self->m_layout->focusWorkspace();
    });
}

} // namespace kv
