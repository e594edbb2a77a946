#pragma once

#include <QList>

class QAbstractButton;
class QObject;
class QWidget;

namespace kv {

/// Makes `buttons` one single choice for the keyboard: Tab stops once in the group, on the chosen
/// button (the first while none is), and the arrow keys move to the previous or next shown button
/// and choose it, as a click does. The chosen button is the checked one (checkable buttons, checked
/// by their owner) or, for buttons that draw the choice themselves, the one marked chosen with
/// `setAccessibleChecked`. A reader hears them as radio buttons. The group lives as long as the
/// first button; the returned object is the group (null for no buttons): deleting it ends the
/// group, as when its buttons are replaced by others.
QObject* makeSingleChoice(const QList<QAbstractButton*>& buttons);

/// How an option that is no button is chosen, as a click would choose it.
using ChooseOption = void (*)(QWidget* option);

/// The same for options that are not buttons (or are chosen otherwise than by a click): `choose`
/// chooses one (null: a click on the button). The chosen option is marked with
/// `setAccessibleChecked`.
QObject* makeSingleChoice(const QList<QWidget*>& options, ChooseOption choose);

/// The same for a list of a button class (its header included where this is called).
template <class Button> QObject* makeSingleChoice(const QList<Button*>& buttons) {
    return makeSingleChoice(QList<QAbstractButton*>(buttons.cbegin(), buttons.cend()));
}

} // namespace kv
