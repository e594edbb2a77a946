#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

namespace kv {

/// Shows `dialog` window-modal over its parent and completes with its result code when it
/// closes. The dialog is deleted afterwards.
QCoro::Task<int> showModalDialog(QDialog* dialog);

struct ConfirmOptions {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;
    bool destructive = true; ///< the confirm button is red
};

/// Asks a yes/no question. Closing the dialog any other way than the confirm button answers false.
QCoro::Task<bool> showConfirmDialog(QWidget* parent, ConfirmOptions options);

} // namespace kv
