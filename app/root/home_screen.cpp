#include "home_screen.h"

#include "slots/slot_layout.h"

#include <QVBoxLayout>

namespace kv {

HomeScreen::HomeScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName("home_screen");
    auto lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_layout = new SlotLayout(container, this);
    lay->addWidget(m_layout);
}

} // namespace kv
