#include "widgets/enter_presses_buttons.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace kv {

namespace {

/// The window holds a shown, enabled default button: Enter there is its main action.
bool hasDefaultButton(QWidget* window) {
    const auto buttons = window->findChildren<QPushButton*>();
    return std::any_of(buttons.cbegin(), buttons.cend(),
                       [](QPushButton* b) { return b->isDefault() && b->isVisible() && b->isEnabled(); });
}

} // namespace

bool EnterPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Check boxes and radio buttons keep Enter for the dialog's default button.
    if (!button || qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        return QObject::eventFilter(watched, event);
    if (!button->isEnabled() || !button->isVisible() || !button->hasFocus())
        return QObject::eventFilter(watched, event);
    // A choice (a chip that is on or off) is no action: in a window with a default button, Enter
    // does that button's work, as it does from a check box.
    if (button->isCheckable() && hasDefaultButton(button->window())) return QObject::eventFilter(watched, event);
    // The button's own key handling comes first (a push button in a dialog presses itself, a
    // button class of ours may give Enter a meaning of its own); only an Enter it leaves alone
    // presses it here.
    QKeyEvent own(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                  key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    own.accept();
    static_cast<QObject*>(button)->event(&own);
    if (!own.isAccepted() && !key->isAutoRepeat()) button->click();
    return true;
}

} // namespace kv
