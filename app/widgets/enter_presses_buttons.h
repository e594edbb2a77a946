#pragma once

#include <QObject>

namespace kv {

/// An application event filter that lets Enter (Return or the keypad's Enter) press the focused
/// button, as Space does: Qt's buttons answer Enter only inside dialogs, so a person moving by
/// keyboard could reach a button but not press it with the key they expect. A button's own
/// handling of Enter comes first; check boxes and radio buttons leave Enter to the dialog's
/// default button, and so do checkable buttons (chips) in a window with a default button.
class EnterPressesButtons : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kv
