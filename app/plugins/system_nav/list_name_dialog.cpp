/*
 * Asks for list names in a small modal dialog and carries out the answer: creating, renaming or
 * archiving a list. runListNameDialog() knows nothing of lists; it passes the trimmed text to
 * callbacks, which do the work and answer whether the dialog may close. The storing itself runs as
 * tasks on the list provider, so the dialog can close before a name is stored. Archiving needs no
 * dialog and offers an undo in a message instead.
 */
#include "list_name_dialog.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/haptics.h"
#include "platform/scaffold_messenger.h"
#include "plugins/system_nav/nav_tile.h"
#include "providers/strings_provider.h"
#include "providers/todo_list_provider.h"
#include "providers/view_state_provider.h"
#include "utils/js_text.h"
#include "widgets/material_icon.h"
#include "widgets/one_line_name.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kDuplicateSnackMs = 4000;
constexpr int kArchiveSnackMs = 3000;

// Names are compared exactly, so "Work" and "work" count as two different names.
bool hasActiveListNamed(ProviderContainer& c, const QString& name) {
    for (const auto& l : c.read(activeTodoListsProvider).value())
        if (l.name == name) return true;
    return false;
}

QCoro::Task<> addAndShow(ProviderContainer* c, QString name) {
    auto adding = c->read(todoListProvider).addList(name);
    // The id is known only once the list has been added, so selecting it has to wait for this
    // task.
    const TodoListModel list = co_await adding;
    c->read(activeListIdProvider).set(list.id);
    c->read(viewFilterProvider).set(ViewFilter::customList);
}

// The default list has a name provider of its own and is recognised by the filter, even if an id
// is given too. With another filter and no id, nothing is stored.
void applyName(ProviderContainer* c, const std::optional<QString>& id, ViewFilter filter,
               const QString& name) {
    if (filter == ViewFilter::kalmoVessa)
        c->read(defaultListNameProvider).setName(name);
    else if (id)
        fireAndForget(c->read(todoListProvider).renameList(*id, name));
}

} // namespace

// Arguments are taken by value because the coroutine goes on after the caller has returned. The
// task gives no result: callers learn of a confirmed name only through their callbacks.
QCoro::Task<> runListNameDialog(QWidget* parent, QString objectName, QString title, QString hint,
                                QString initial, QString confirmText, QString cancelText,
                                std::function<bool(QString)> validate, std::function<bool(QString)> onEnter,
                                bool selectAll, bool closesOnClickBeside) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(320);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    col->addWidget(heading);
    auto* field = new QLineEdit(initial, dialog);
    keepNameOnOneLine(field);
    field->setObjectName(QStringLiteral("list_name_input"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    col->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(QStringLiteral("list_dialog_cancel_btn"));
    auto* confirm = new QPushButton(confirmText, dialog);
    confirm->setObjectName(QStringLiteral("list_dialog_confirm_btn"));
    for (QPushButton* b : {cancel, confirm}) {
        // In a QDialog, Enter would otherwise press a default or auto-default button. That would
        // confirm for callers who gave no onEnter, and run both callbacks for those who did.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, field, validate] {
        // The text is trimmed before it is judged, so "  Work " arrives as "Work" and a field of
        // spaces arrives as an empty name.
        if (validate(js::trim(field->text()))) dialog->accept();
    });
    if (onEnter)
        QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog, field, onEnter] {
            if (onEnter(js::trim(field->text()))) dialog->accept();
        });
    field->setFocus();
    if (selectAll) field->selectAll();
    if (closesOnClickBeside) setClosesOnClickBeside(dialog);
    co_await showModalDialog(dialog);
}

void showAddListDialog(QWidget* parent, ProviderContainer& container) {
    ProviderContainer* c = &container;
    const AppStrings s = container.read(stringsProvider).value();
    auto validate = [c, s](QString name) {
        if (name.isEmpty()) return true;
        if (hasActiveListNamed(*c, name)) {
            if (auto* m = rootScaffoldMessengerKey.currentState())
                m->showSnackBar(nav::timedSnack(s.listNameExists(), kDuplicateSnackMs));
            return false;
        }
        // Creation is only started here; the dialog closes without waiting, and addAndShow()
        // switches the view when the list exists.
        fireAndForget(addAndShow(c, name));
        return true;
    };
    fireAndForget(runListNameDialog(parent, QStringLiteral("new_list_dialog"), s.newList(), s.listNameHint(),
                                    QString(), s.listDialogCreate(), s.listDialogCancel(), validate, {},
                                    false, true));
}

void showRenameListDialog(QWidget* parent, ProviderContainer& container, std::optional<QString> listId,
                          ViewFilter filter, QString currentName) {
    ProviderContainer* c = &container;
    const AppStrings s = container.read(stringsProvider).value();
    auto save = [c, listId, filter](QString name) {
        if (!name.isEmpty()) applyName(c, listId, filter, name);
        return true;
    };
    // Differs from save only for a blank name: the button closes the dialog without storing, while
    // Enter leaves it open.
    auto enter = [c, listId, filter](QString name) {
        if (name.isEmpty()) return false;
        applyName(c, listId, filter, name);
        return true;
    };
    fireAndForget(runListNameDialog(parent, QStringLiteral("rename_list_dialog"), s.editListName(),
                                    s.listNameHint(), currentName, s.listDialogSave(), s.listDialogCancel(),
                                    save, enter, true, true));
}

QCoro::Task<> archiveListWithUndo(ProviderContainer& container, QString id, QString name) {
    container.read(hapticsProvider).lightImpact();
    ProviderContainer* c = &container;
    // The strings are copied before the wait, so the message below needs no further read from the
    // container.
    const AppStrings s = c->read(stringsProvider).value();
    QPointer<ProviderContainer> guard(c);
    auto archiving = c->read(todoListProvider).archiveList(id);
    co_await archiving;
    // The program (or a test's container) may have closed while the list was stored.
    if (!guard) co_return;
    // The view moves only if the archived list is the one selected at this moment, after the wait;
    // someone who has opened another list meanwhile stays there.
    if (c->read(activeListIdProvider).state() == id) nav::select(*c, ViewFilter::kalmoVessa);
    auto* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) co_return;
    // Takes away the message on display first, so the undo on offer belongs to the latest archived
    // list.
    messenger->hideCurrentSnackBar();
    SnackBar bar;
    bar.text = s.listArchived(name);
    bar.durationMs = kArchiveSnackMs;
    bar.actionLabel = s.listUndo();
    // The undo may be pressed long after this coroutine has ended, so it holds a guarded pointer
    // and its own copy of the id. It restores the list but does not select it again.
    bar.onAction = [guard, id] {
        if (guard) fireAndForget(guard->read(todoListProvider).unarchiveList(id));
    };
    bar.background = QColor(0x2B, 0x2B, 0x2E);
    bar.icon = MaterialIcon::icon(QStringLiteral("archive"), QColor(0xFF, 0xC1, 0x07), 20);
    bar.actionColor = QColor(0x90, 0xCA, 0xF9);
    bar.elideText = true;
    bar.key = QStringLiteral("archive_list_snackbar");
    bar.actionKey = QStringLiteral("archive_list_undo_btn");
    bar.cornerRadius = 14;
    bar.swipeToDismiss = true;
    messenger->showSnackBar(bar);
}

} // namespace kv
