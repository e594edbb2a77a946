#pragma once

class QAbstractButton;
class QAbstractItemView;
class QCalendarWidget;
class QDate;
class QModelIndex;
class QString;
class QWidget;

namespace kv {

/// Roles of our own widgets, and pop-ups on the accessibility bus while they are open. Qt leaves pop-up
/// windows (menus, the due-date calendar, our own pop-up cards) out of the application's accessible children,
/// so a screen reader that walks the tree finds nothing of an open menu; this lists every visible pop-up
/// after the application's windows. It also exposes widgets that mark their role with the property
/// "kvAccessibleRole" (a `QAccessible::Role`): a pop-up card as a menu or a dialog, its entries as menu
/// items, a row of a list as a list item (a checkable button carries its checked state, a button is pressed
/// by the press action; a drawn control carries the checked state its property "kvAccessibleChecked"
/// holds; an entry of a list that is the chosen or highlighted one carries "kvAccessibleSelected"; the
/// entry that keys move over while the keyboard stays in a field carries "kvAccessibleActive" and reads
/// as focused). A text field or browser marked so keeps Qt's text interface of it (a rendered note
/// read as a document). Installs one accessibility factory for the process (once; later calls do nothing).
/// It keeps no state: the open pop-ups are read from the application each time.
void ensureAccessibleRoles();

/// Puts `guest`, a widget placed inside a row of an item view (an index widget, which the view's
/// accessible object leaves out: it lists only its cells), on the accessibility bus as a child of
/// `host`, an ancestor of the view: `host` lists its shown guests after its own children and each
/// guest names `host` as its parent, so a reader reaches the controls inside the row and, when one
/// takes the focus, announces that control and not the view's current row.
void exposeInsideHost(QWidget* guest, QWidget* host);

/// Exposes `w` in `role` (its property "kvAccessibleRole"); an interface made for it before in
/// another role (a widget whose construction already told the bus of it) is made again.
void setAccessibleRole(QWidget* w, int role);

/// Marks `w` (a widget exposed through "kvAccessibleRole") as the chosen or current entry of its group
/// or not, and tells the accessibility bus once when that changed.
void setAccessibleSelected(QWidget* w, bool selected);
/// The same for the checked state of a drawn control ("kvAccessibleChecked").
void setAccessibleChecked(QWidget* w, bool checked);

/// Sets the checked state of `button`, a checkable button of Qt's. A reader hears the change only
/// while the button is shown: one set up while its page or dialog is built, or standing on a part
/// that is hidden, changes quietly (Qt tells every change, seen or not).
void setButtonChecked(QAbstractButton* button, bool checked);

/// Called from the focusInEvent of `w`, which has just told a reader what inside it holds the
/// keyboard (a link of a text it steps through): Qt's own announcement of `w` itself, which
/// follows that event, is left out, so the reader hears only the inner item.
void keepFocusAnnouncedInside(QWidget* w);

/// The date in the cell at `row`, `column` of the day grid's model of `calendar` (an invalid date
/// for a heading cell). The grid shows six weeks: days of the first week late in a month belong to
/// the month before, early days of the last two weeks to the month after. A calendar's day cells are
/// heard by this date in full, in the calendar's locale, unless its grid has a "kvCellNamer".
QDate calendarCellDate(const QCalendarWidget& calendar, int row, int column);

/// A key that turns the page of `calendar` (an arrow over a month's edge, Page Up or Down) is
/// heard once, on the day it reaches: Qt's grid would choose its current day twice, once as the
/// new month is shown and once as the day is selected, and a reader would hear the day each time.
void tellCalendarPageTurnsOnce(QCalendarWidget* calendar);

/// Tells the accessibility bus that the current item of `view` holds the focus, by its place
/// among the view's accessible children; nothing unless the view has the focus and a current item.
void announceCurrentItem(QAbstractItemView* view);

/// Tells the accessibility bus that the checked state of the item at `index` of `view` changed
/// (the model's check state says what it is now), by the item's place among the view's
/// accessible children.
void announceItemChecked(QAbstractItemView* view, const QModelIndex& index);

/// Tells the accessibility bus that the name of the item at `index` of `view` changed (the
/// model's accessible text says what it is now), by the item's place among the view's
/// accessible children.
void announceItemRenamed(QAbstractItemView* view, const QModelIndex& index);

/// Makes `status`, a widget exposed as an alert, tell `text`: it is named so and shown again, and a
/// reader hears it once, as it hears a snack bar. For the outcome of a press that changes a control
/// other than the one holding the keyboard.
void announceStatus(QWidget* status, const QString& text);
/// A new widget of `parent`, named `objectName`, that takes no room and no part in the layout, for
/// `announceStatus` to tell through.
QWidget* makeStatusAnnouncer(QWidget* parent, const QString& objectName);
/// `announceStatus` through an announcer of the window of `w`, made on first use: for the outcome
/// of a dialog that has closed by then, or of work that outlives the widget that started it.
void announceInWindow(QWidget* w, const QString& text);

/// Keeps the accessibility bus quiet while a widget is built: a calendar, as it is set up, chooses
/// today and then its selected day and tells the bus each time that its focus moved to that day,
/// though the keyboard is elsewhere. Nothing of a widget under construction is worth telling. Call
/// it on the parent handed to the base class (it returns `parent`) and `endQuietBuild` once the
/// constructor is done (a scope guard); builds may nest.
QWidget* beginQuietBuild(QWidget* parent);
void endQuietBuild();

/// While it lives, the steps the keyboard takes are not told to a reader: a control holding it is
/// hidden, disabled or removed, or its page gives way to another, and Qt hands the keyboard on,
/// maybe more than once, before it is put where it belongs. As it ends, the widget then holding the
/// keyboard is told once, if it is another than at the start.
class FocusMovesHeardOnce {
public:
    FocusMovesHeardOnce();
    ~FocusMovesHeardOnce();
    FocusMovesHeardOnce(const FocusMovesHeardOnce&) = delete;
    FocusMovesHeardOnce& operator=(const FocusMovesHeardOnce&) = delete;

private:
    const QWidget* m_before; ///< only compared, never used: it may be gone by the end
};

/// Gives `w` the keyboard without telling a reader: it holds the keyboard for a moment while
/// what will hold it is made ready (a page is swapped for another), and only that is told.
void holdFocusQuietly(QWidget* w);

/// Names `button`, which shows a value as its text, "<what it sets>: <value>" (`name`) and shows
/// `text`: a reader hears the change once, with the new name (Qt tells a text change of its own,
/// under the name the button had). Nothing is told when neither changed.
void setValueButton(QAbstractButton* button, const QString& text, const QString& name);

/// Tells the accessibility bus that `popup`, a pop-up card of ours, opened (`open`) or closed, as
/// Qt's own menus do (a dialog's start or end for a card marked as a dialog).
void announcePopup(QWidget* popup, bool open);

} // namespace kv
