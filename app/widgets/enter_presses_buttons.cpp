#include "widgets/enter_presses_buttons.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <typeinfo>

namespace kv {

bool EnterPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Only Qt's own button classes (the exact type, since a subclass of ours need not declare
    // itself to the meta-object system): a subclass may give Enter a meaning of its own.
    const std::type_info& type = typeid(*watched);
    if (type != typeid(QPushButton) && type != typeid(QToolButton))
        return QObject::eventFilter(watched, event);
    auto* button = static_cast<QAbstractButton*>(watched);
    if (!button->isEnabled() || !button->isVisible() || !button->hasFocus())
        return QObject::eventFilter(watched, event);
    if (!key->isAutoRepeat()) button->click();
    return true;
}

} // namespace kv
