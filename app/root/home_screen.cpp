#include "home_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kv {

HomeScreen::HomeScreen(ProviderContainer&, QWidget* parent) : QWidget(parent) {
    setObjectName("home_screen");
    auto lay = new QVBoxLayout(this);
    auto label = new QLabel(QStringLiteral("岚栖 · KalmoVessa"), this);
    label->setAlignment(Qt::AlignCenter);
    lay->addWidget(label);
}

} // namespace kv
