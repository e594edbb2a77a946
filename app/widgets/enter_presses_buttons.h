#pragma once

#include <QObject>

namespace kv {

/// An application event filter that lets Enter (Return or the keypad's Enter) press the focused
/// plain push or tool button, as Space does. Qt's buttons outside dialogs ignore Enter, so a
/// person moving by keyboard could reach a button but not press it with the key they expect.
/// Buttons of our own classes keep whatever their own key handling does.
class EnterPressesButtons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kv
