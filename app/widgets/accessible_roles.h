#pragma once

class QWidget;

namespace kv {

/// Roles of our own widgets, and pop-ups on the accessibility bus while they are open. Qt leaves pop-up
/// windows (menus, the due-date calendar, our own pop-up cards) out of the application's accessible children,
/// so a screen reader that walks the tree finds nothing of an open menu; this lists every visible pop-up
/// after the application's windows. It also exposes widgets that mark their role with the property
/// "kvAccessibleRole" (a `QAccessible::Role`): a pop-up card as a menu or a dialog, its entries as menu
/// items, a row of a list as a list item (a checkable button carries its checked state, a button is pressed
/// by the press action). Installs one accessibility factory for the process (once; later calls do nothing).
/// It keeps no state: the open pop-ups are read from the application each time.
void ensureAccessibleRoles();

/// Tells the accessibility bus that `popup`, a pop-up card of ours, opened (`open`) or closed, as
/// Qt's own menus do (a dialog's start or end for a card marked as a dialog).
void announcePopup(QWidget* popup, bool open);

} // namespace kv
