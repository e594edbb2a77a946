#include "dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace kv {

QCoro::Task<int> showModalDialog(QDialog* dialog) {
    QPointer<QDialog> guard = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (guard) guard->deleteLater();
    co_return result;
}

QCoro::Task<bool> showConfirmDialog(QWidget* parent, ConfirmOptions o) {
    auto dlg = new QDialog(parent);
    dlg->setObjectName("confirm_dialog");
    dlg->setWindowTitle(o.title);
    auto lay = new QVBoxLayout(dlg);
    auto title = new QLabel(o.title, dlg);
    title->setTextFormat(Qt::PlainText);
    // The application's type scale sizes it (and follows the text scale).
    title->setProperty("kvTextStyle", "titleMedium");
    auto msg = new QLabel(o.message, dlg);
    msg->setTextFormat(Qt::PlainText);
    msg->setWordWrap(true);
    lay->addWidget(title);
    lay->addWidget(msg);
    auto box = new QDialogButtonBox(dlg);
    auto cancel = box->addButton(o.cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName("confirm_dialog_cancel");
    auto ok = box->addButton(o.confirmText, QDialogButtonBox::AcceptRole);
    ok->setObjectName("confirm_dialog_confirm");
    if (o.destructive) {
        ok->setStyleSheet(QStringLiteral("color:%1;font-weight:600;")
                              .arg(ok->palette().color(QPalette::BrightText).name()));
        // A destructive question never answers yes to a stray Enter: Cancel is the default
        // button and holds the focus; the person reaches the red button with Tab or the mouse.
        ok->setAutoDefault(false);
        cancel->setDefault(true);
        cancel->setFocus();
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    lay->addWidget(box);
    const int r = co_await showModalDialog(dlg);
    co_return r == QDialog::Accepted;
}

} // namespace kv
