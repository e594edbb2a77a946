#pragma once

#include <QRect>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace kv {

/// Marks `widget` as a control that floats over its window's content near the bottom edge (the
/// dock bar, the floating assistant): dialogs shown over the window keep clear of it while it is
/// visible, so that nothing of a dialog ever sits where such a control is.
void setFloatingControl(QWidget* widget);

/// The part of `window` (in its own coordinates) that a dialog spanning its columns
/// [`left`, `right`] may take: the window's rectangle, its bottom cut `gap` pixels above the
/// highest visible floating control that overlaps those columns.
QRect dialogArea(const QWidget* window, int left, int right, int gap = 12);

/// Moves (and, when it must and can, shortens) the top-level `dialog` so that it stays inside the
/// dialog area of its parent's window. A dialog that covers the whole window is left alone.
void keepClearOfFloatingControls(QWidget* dialog);

/// Dims the whole of `window` under a dialog shown over it: a barrier of black at `opacity`, named
/// `name`, that follows the window's size. It lives until deleted: the dialog's opener deletes it
/// once the dialog has closed. It carries the property `kDialogBarrierProperty`.
QWidget* showDialogBarrier(QWidget* window, const QString& name, double opacity = 0.54);
inline constexpr const char* kDialogBarrierProperty = "kvDialogBarrier";

/// Shows `dialog` window-modal over its parent, clear of the window's floating controls, and
/// completes with its result code when it closes. A dialog that comes with a frame is shown
/// frameless inside its parent's window, its corners rounded, over a barrier named
/// "dialog_barrier" (unless the window is already dimmed). While it is open, the window beside it
/// never keeps the keyboard: activated (a click on it), it hands the keyboard back to the topmost
/// dialog. The dialog is deleted afterwards.
QCoro::Task<int> showModalDialog(QDialog* dialog);

/// Marks `control` (a title row's ×) as one that only closes its dialog: `showModalDialog` never
/// opens a dialog with the keyboard on it.
void setClosesDialog(QWidget* control);

/// Makes `dialog`, before `showModalDialog`, one that a click beside it closes as rejected: the
/// barrier dimming the window takes the click (it goes no further). While a window the dialog
/// opened is modal over it (a question it asks), a click beside brings that window forward and
/// closes nothing.
void setClosesOnClickBeside(QDialog* dialog);
/// Makes a click on `barrier` (one of `showDialogBarrier`) close `dialog` as
/// `setClosesOnClickBeside` describes, for a dialog that shows itself over its own barrier. Show
/// `dialog` without window modality: the barrier keeps the window under it from input.
void closeOnBarrierClick(QWidget* barrier, QDialog* dialog);

struct ConfirmOptions {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;
    bool destructive = true; ///< the confirm button is red
    bool closesOnClickBeside = false; ///< a click beside it answers false (`setClosesOnClickBeside`)
    /// Runs as the confirm button is pressed, before the dialog closes and its window takes the
    /// keyboard back: a control the answer takes away can hand the keyboard on here, so the
    /// window's focus comes back to where it goes, not to the control on its way out.
    std::function<void()> onConfirm = {};
};

/// Asks a yes/no question. Closing the dialog any other way than the confirm button answers false.
QCoro::Task<bool> showConfirmDialog(QWidget* parent, ConfirmOptions options);

} // namespace kv
