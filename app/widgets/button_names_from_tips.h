#pragma once

#include <QObject>

namespace kv {

/// An application event filter that gives every button showing only an icon its tooltip as its
/// accessible name, so a screen reader says what the button does. The name follows the tooltip
/// when it changes (a language switch, a toggled state); a name set explicitly is left alone.
/// Installing it also names drop-down lists by their label (their accessible name, else the label
/// whose buddy they are), their value apart, where Qt would name them by the value.
class ButtonNamesFromTips : public QObject {
    Q_OBJECT
public:
    /// Installs one filter for the application (once; later calls do nothing).
    static void ensureInstalled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace kv
