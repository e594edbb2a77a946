#include "dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <coroutine>
#include <memory>
#include <optional>

namespace kv {

namespace {

/// Waits for the end of a dialog: its first `finished`, or its destruction (answered as rejected).
/// A dialog may finish more than once (`close()` and then `reject()` from two handlers of one
/// dismissal); only the first end counts, and what it queued dies with the waiter, so nothing
/// reaches a waiter that has already moved on.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : m(std::make_shared<State>()) { m->dialog = dialog; }

    bool await_ready() const noexcept { return !m->dialog; }
    void await_suspend(std::coroutine_handle<> waiting) {
        State* state = m.get();
        state->waiting = waiting;
        QObject::connect(state->dialog, &QDialog::finished, &state->context,
                         [state](int result) { state->settle(result); });
        QObject::connect(state->dialog, &QObject::destroyed, &state->context,
                         [state] { state->settle(QDialog::Rejected); });
    }
    int await_resume() const noexcept { return m->result.value_or(QDialog::Rejected); }

private:
    struct State {
        QPointer<QDialog> dialog;
        QObject context; // receiver of the connections and of the queued resume
        std::coroutine_handle<> waiting;
        std::optional<int> result;

        void settle(int r) {
            if (result) return;
            result = r;
            // Resumed from the event loop, not from inside the dialog's own `done()`.
            QMetaObject::invokeMethod(
                &context, [waiting = waiting] { waiting.resume(); }, Qt::QueuedConnection);
        }
    };
    std::shared_ptr<State> m;
};

} // namespace

QCoro::Task<int> showModalDialog(QDialog* dialog) {
    QPointer<QDialog> guard = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await DialogEnd(dialog);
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
