#pragma once

#include <QList>

class QAbstractButton;

namespace kv {

/// Makes `buttons` (checkable, one of them checked by their owner) one single choice for the
/// keyboard: Tab stops once in the group, on the checked button (the first while none is), and
/// the arrow keys move to the previous or next shown button and choose it, as a click does. A
/// reader hears them as radio buttons. The group lives as long as the first button.
void makeSingleChoice(const QList<QAbstractButton*>& buttons);

} // namespace kv
