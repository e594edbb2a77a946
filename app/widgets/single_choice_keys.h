#pragma once

#include <QList>

class QAbstractButton;
class QObject;

namespace kv {

/// Makes `buttons` (checkable, one of them checked by their owner) one single choice for the
/// keyboard: Tab stops once in the group, on the checked button (the first while none is), and
/// the arrow keys move to the previous or next shown button and choose it, as a click does. A
/// reader hears them as radio buttons. The group lives as long as the first button; the returned
/// object is the group (null for no buttons): deleting it ends the group, as when its buttons are
/// replaced by others.
QObject* makeSingleChoice(const QList<QAbstractButton*>& buttons);

/// The same for a list of a button class (its header included where this is called).
template <class Button> QObject* makeSingleChoice(const QList<Button*>& buttons) {
    return makeSingleChoice(QList<QAbstractButton*>(buttons.cbegin(), buttons.cend()));
}

} // namespace kv
