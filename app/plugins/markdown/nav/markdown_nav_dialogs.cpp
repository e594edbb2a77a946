/*
 * Asks the person about changes to the notes tree (new, renamed, moved and deleted folders or
 * notes, imported files) and passes the answers to the notes store. Most of the functions are
 * coroutines of one shape: read the strings, show a modal dialog, await its answer, await the
 * store, then report in a floating bar. The move dialog differs in that it only returns the chosen
 * place, and the quick new note asks nothing. A caller's widget can vanish during any wait, so it
 * is held in a QPointer wherever it is used after one. The container is held by plain reference or
 * pointer and must outlive every dialog and task started here.
 */
#include "plugins/markdown/nav/markdown_nav_dialogs.h"

#include "platform/async.h"
#include "platform/dialogs.h"
#include "platform/error_hooks.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/markdown_nav_rules.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/nav/markdown_nav_style.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "services/markdown_import_service.h"
#include "utils/js_text.h"
#include "utils/note_name.h"
#include "widgets/accessible_roles.h"
#include "widgets/markdown_file_dialog_picker.h"
#include "widgets/material_icon.h"
#include "widgets/one_line_name.h"
#include "widgets/scaled_font.h"

#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

namespace kv {

namespace {

using notes_nav::pick;

// Display times in milliseconds. The import uses the shorter one for its failures too; the rename
// and delete bars use the longer one, even for the notice about a removed folder link.
constexpr int kFailureMs = 4000;
constexpr int kImportMs = 3000;

// Says which messenger call a bar takes: the import shows its bars with `replace`, the renames and
// deletions with `queue`.
enum class BarMode { replace, queue };

/// Shows a floating bar while `context` still exists.
void notify(const QPointer<QWidget>& context, const QString& text, int ms, bool failure, BarMode mode) {
    // The widget serves only as a sign of life: the bar itself goes to the root messenger. With
    // the widget gone, or no messenger present, the message is dropped silently, so callers need
    // no check of their own.
    if (!context) return;
    ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState();
    if (!messenger) return;
    SnackBar bar;
    bar.text = text;
    bar.durationMs = ms;
    bar.failure = failure;
    if (mode == BarMode::replace)
        messenger->showSnackBar(bar);
    else
        messenger->queueSnackBar(bar);
}

/// A name dialog: an icon and a title, a labelled field with the focus, optional extra rows below,
/// and Cancel beside a filled confirm button. Enter in the field is the confirm button.
struct NameDialog {
    // Plain pointers to children of `dialog`, cheap to copy into the submit lambdas and valid only
    // as long as the dialog lives. `content` starts as an empty layout between the field and the
    // buttons, where a caller can add rows.
    QDialog* dialog = nullptr;
    QLineEdit* field = nullptr;
    QVBoxLayout* content = nullptr;
    QPushButton* confirm = nullptr;
    QPushButton* cancel = nullptr;
};

// Builds the dialog without showing it and wires Cancel alone. The caller connects both `confirm`
// and the field's returnPressed to one submit handler, so that an unusable name can keep the
// dialog open; without those connections the dialog could only be cancelled.
NameDialog makeNameDialog(QWidget* parent, const QString& objectName, const QString& icon,
                          const QColor& accent, const QString& title, const QString& label,
                          const QString& hint, const QString& confirmText, const QString& cancelText) {
    NameDialog d;
    d.dialog = new QDialog(parent);
    d.dialog->setObjectName(objectName);
    d.dialog->setWindowTitle(title);
    d.dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(d.dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* glyph = new QLabel(d.dialog);
    glyph->setPixmap(MaterialIcon::pixmap(icon, accent, 22, d.dialog->devicePixelRatioF()));
    auto* heading = new QLabel(title, d.dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    head->addWidget(glyph);
    head->addWidget(heading, 1);
    col->addLayout(head);

    auto* caption = new QLabel(label, d.dialog);
    caption->setTextFormat(Qt::PlainText);
    caption->setProperty("kvTextStyle", "labelMedium");
    d.field = new QLineEdit(d.dialog);
    keepNameOnOneLine(d.field);
    d.field->setObjectName(objectName + QStringLiteral("_name"));
    d.field->setPlaceholderText(hint);
    d.field->setAccessibleName(label);
    caption->setBuddy(d.field);
    col->addWidget(caption);
    col->addWidget(d.field);

    // Added while still empty to hold its place in the column: rows put into it later appear under
    // the name field and above the buttons, although the buttons were laid out first.
    d.content = new QVBoxLayout;
    d.content->setSpacing(6);
    col->addLayout(d.content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    d.cancel = new QPushButton(cancelText, d.dialog);
    d.cancel->setObjectName(objectName + QStringLiteral("_cancel"));
    d.confirm = new QPushButton(confirmText, d.dialog);
    d.confirm->setObjectName(objectName + QStringLiteral("_confirm"));
    notes_nav::styleFilledButton(d.confirm, accent);
    // A push button in a QDialog is auto-default unless told otherwise. Enter in the field would
    // then emit returnPressed and could also press a button, Cancel being the first one made.
    for (QPushButton* b : {d.cancel, d.confirm}) {
        // Enter belongs to the field (its own confirm); the buttons take Space when focused.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    QObject::connect(d.cancel, &QPushButton::clicked, d.dialog, &QDialog::reject);
    // The dialog is not visible yet; Qt remembers the request and gives the field the keyboard
    // when the window is activated.
    d.field->setFocus();
    return d;
}

/// The list of places of the move dialog. Qt tells a reader of a list's new current entry as the
/// focus even while the list does not have the keyboard (the first place is made current before the
/// dialog shows): the place would be heard once then and again as the list takes the keyboard.
/// Without the keyboard the entry only changes.
class PlacesList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // The override of QListView, inherited by QListWidget, is the one that reports the focus to a
    // screen reader before it calls QAbstractItemView. Calling QAbstractItemView directly skips
    // that report and keeps the rest of the handling of a new current entry.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        if (hasFocus())
            QListWidget::currentChanged(current, previous);
        else
            QAbstractItemView::currentChanged(current, previous);
    }
};

// Walks the tree depth first and compares exact names, not paths: "Plans" is found whether it is a
// root item or lies in "Work". Notes of the same name do not count, and an empty list gives false.
bool hasFolderNamed(const QList<FileSystemItem>& items, const QString& name) {
    for (const FileSystemItem& item : items)
        if (item.type == FileSystemItemType::folder &&
            (item.name == name || hasFolderNamed(item.children, name)))
            return true;
    return false;
}

QWidget* dialogParent(QWidget* context) {
    // The window, not the caller's widget: a row may be rebuilt while its dialog is open.
    return context ? context->window() : nullptr;
}

} // namespace

// Makes the note at once, titled in the current language, with `focusTitle` set in place of a name
// dialog. Without a parent folder the option stays unset and the store decides the place. An error
// thrown by the store reaches whoever awaits this task.
QCoro::Task<> createQuickNewFile(ProviderContainer& container, std::optional<QString> parentFolderPath) {
    const AppStrings s = container.read(stringsProvider).value();
    const QString title = pick(s, "未命名", "Untitled");
    NewNoteOptions options;
    options.focusTitle = true;
    options.initialContent = QString();
    options.parentFolderPath = std::move(parentFolderPath);
    auto creating = container.read(markdownProvider).createNewNote(title, std::move(options));
    co_await creating;
}

// Finishes when the dialog closes, not when the folder exists: the creation runs on as a task of
// its own. A caller must not expect the new folder in the tree right after awaiting this.
QCoro::Task<> showNewFolderDialog(QWidget* context, ProviderContainer& container,
                                  std::optional<QString> defaultParentFolderPath) {
    if (!context) co_return;
    const AppStrings s = container.read(stringsProvider).value();
    auto& md = container.read(markdownProvider);
    // The folder list as it is now; folders made or removed while the dialog is open do not show.
    const QStringList folders = notes_nav::collectFolders(md.state().rootItems);

    NameDialog d = makeNameDialog(dialogParent(context), QStringLiteral("markdown_new_folder_dialog"),
                                  QStringLiteral("create_new_folder_outlined"), notes_nav::amber(),
                                  pick(s, "新建目录", "New Folder"), pick(s, "目录名称", "Folder Name"),
                                  pick(s, "例如：工作 / 个人 / 项目", "e.g. Work / Personal / Projects"),
                                  pick(s, "创建", "Create"), pick(s, "取消", "Cancel"));

    // Stays null when the tree has no folders. The dialog then offers no choice of parent, and
    // submit uses the caller's default parent as it was given.
    QComboBox* parentBox = nullptr;
    if (!folders.isEmpty()) {
        d.content->addSpacing(4);
        auto* caption = new QLabel(pick(s, "所属目录", "Parent Folder"), d.dialog);
        caption->setTextFormat(Qt::PlainText);
        caption->setProperty("kvColor", "onSurfaceVariant");
        setScaledFont(caption, 12);
        parentBox = new QComboBox(d.dialog);
        parentBox->setObjectName(QStringLiteral("markdown_new_folder_dialog_parent"));
        parentBox->setAccessibleName(caption->text());
        caption->setBuddy(parentBox);
        const QString folderMark = QStringLiteral("📁 ");
        // The root entry carries an empty path as its data and the others their full path. Submit
        // turns the empty one back into "no parent", so the shown text, with its mark, is never
        // parsed.
        parentBox->addItem(folderMark + pick(s, "根目录", "Root"), QString());
        for (const QString& path : folders)
            parentBox->addItem(folderMark + QFileInfo(path).fileName(), path);
        if (defaultParentFolderPath) {
            // Index 0 is the root, which is already current, and findData gives -1 for a path not
            // in the list. With folders A and B, a default of B gives 2 and is selected; a default
            // that has since gone leaves the box on the root, and the folder is made there.
            const int at = parentBox->findData(*defaultParentFolderPath);
            if (at > 0) parentBox->setCurrentIndex(at);
        }
        d.content->addWidget(caption);
        d.content->addWidget(parentBox);
        // Made after the buttons, it stands above them: Tab reaches it right after the name.
        QWidget::setTabOrder(d.field, parentBox);
    }

    ProviderContainer* c = &container;
    const std::optional<QString> fixedParent = defaultParentFolderPath;
    // Shared by the button and Enter. It captures copies, because it runs from the dialog's
    // signals while the coroutine is suspended.
    const auto submit = [c, d, parentBox, fixedParent] {
        const QString name = d.field->text();
        if (js::trim(name).isEmpty()) return; // the dialog stays open
        std::optional<QString> parent = fixedParent;
        if (parentBox) {
            // The box, when there is one, overrides the default parent completely: choosing the
            // root gives nullopt even if the dialog was opened for a subfolder.
            const QString chosen = parentBox->currentData().toString();
            parent = chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
        }
        // Not awaited: the dialog closes at once; a failure of the file system is reported by the
        // uncaught-error hook. A reader hears the folder once it is there.
        fireAndForget([](ProviderContainer* c, QPointer<QWidget> window, QString name,
                         std::optional<QString> parent) -> QCoro::Task<> {
            // All that this coroutine needs comes in as parameters, not captures. Parameters are
            // copied into the coroutine frame, whereas the lambda object is a temporary that is
            // gone once the statement ends, long before the awaited call may resume. The window is
            // the dialog's parent, since the dialog itself is about to close.
            auto& store = c->read(markdownProvider);
            co_await store.createFolder(name, std::move(parent));
            // The tree holds the cleaned name, so the lookup and the announcement use that one and
            // not the typed text. Looking in the tree first keeps a folder that was not made from
            // being announced.
            const QString made = MarkdownNotifier::sanitizeName(name);
            if (window && !made.isEmpty() && hasFolderNamed(store.state().rootItems, made))
                announceInWindow(window, c->read(stringsProvider).value().folderCreated(made));
        }(c, d.dialog->parentWidget(), name, parent));
        d.dialog->accept();
    };
    QObject::connect(d.confirm, &QPushButton::clicked, d.dialog, submit);
    QObject::connect(d.field, &QLineEdit::returnPressed, d.dialog, submit);
    co_await showModalDialog(d.dialog);
}

namespace {

/// The rename dialogs: the field starts with `initial`, wholly selected; the answer is the trimmed
/// new name, none when cancelled.
QCoro::Task<std::optional<QString>> askNewName(QWidget* context, AppStrings s, QString objectName,
                                               QColor accent, QString title, QString initial,
                                               std::function<void()> onAccept) {
    // `context` is used only here, before the first wait, so the caller has to make sure it is
    // alive just at the call. The other arguments are taken by value and live in the coroutine
    // frame while the dialog is open.
    NameDialog d = makeNameDialog(
        dialogParent(context), objectName, QStringLiteral("drive_file_rename_outline"), accent, title,
        pick(s, "新名称", "New Name"), QString(), pick(s, "保存", "Save"), pick(s, "取消", "Cancel"));
    d.field->setText(initial);
    d.field->selectAll();
    // The submit lambda is copied into two connections; the shared string lets both copies write
    // to one place, which the coroutine reads after the dialog has closed without touching its
    // widgets.
    auto answer = std::make_shared<QString>();
    const auto submit = [d, answer, onAccept] {
        // "  Plan " is answered as "Plan"; a name of spaces only leaves the dialog open and calls
        // nothing.
        const QString name = js::trim(d.field->text());
        if (name.isEmpty()) return;
        *answer = name;
        // Runs while the dialog is still open and before the rename is tried, so it means that a
        // name was confirmed, not that the rename worked.
        if (onAccept) onAccept();
        d.dialog->accept();
    };
    QObject::connect(d.confirm, &QPushButton::clicked, d.dialog, submit);
    QObject::connect(d.field, &QLineEdit::returnPressed, d.dialog, submit);
    const int result = co_await showModalDialog(d.dialog);
    if (result != QDialog::Accepted || answer->isEmpty()) co_return std::nullopt;
    const QString name = *answer;
    co_return name;
}

} // namespace

// Repeats the dialog until the store gives an answer. Only a name that is too long leads to
// another round; cancelling, a vanished widget, an otherwise invalid name or a plain true or false
// ends it. `onAccept` is called once for each confirmed name, so it must bear being called again.
QCoro::Task<> showRenameFileDialog(QWidget* context, ProviderContainer& container, NoteFile noteFile,
                                   std::function<void()> onAccept) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    const AppStrings s = container.read(stringsProvider).value();
    // Drops the last suffix only: "plan.v2.md" is offered as "plan.v2".
    QString initial = QFileInfo(noteFile.path).completeBaseName();
    const QString title = pick(s, "重命名文件", "Rename File");
    bool ok = false;
    for (;;) {
        // Checked in every round, because the widget may have gone during the last dialog or
        // rename and the next dialog is built from the raw `context` pointer.
        if (!guard) co_return;
        auto asking = askNewName(context, s, QStringLiteral("markdown_rename_file_dialog"), notes_nav::orange(),
                                 title, initial, onAccept);
        const std::optional<QString> name = co_await asking;
        if (!name) co_return;
        try {
            auto renaming = container.read(markdownProvider).renameFile(noteFile, *name);
            ok = co_await renaming;
            break;
        } catch (const NoteNameTooLongError& refused) {
            // Asked again with what was typed, to be shortened.
            notify(guard, refused.message(), kFailureMs, true, BarMode::queue);
            initial = *name;
        } catch (const InvalidNoteNameError& refused) {
            notify(guard, refused.message(), kFailureMs, true, BarMode::queue);
            co_return;
        }
    }
    if (!ok)
        notify(guard, pick(s, "重命名失败或已存在同名文件", "Rename failed or name already exists"),
               kFailureMs, false, BarMode::queue);
}

// Asks once, unlike the file rename: a refused name is reported and the person has to start again.
// That is why `onAccept` can be moved into the dialog here.
QCoro::Task<> showRenameFolderDialog(QWidget* context, ProviderContainer& container, FileSystemItem folder,
                                     std::function<void()> onAccept) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    const AppStrings s = container.read(stringsProvider).value();
    const QString title = pick(s, "重命名目录", "Rename Folder");
    // Held apart from the widget: a rename may rebuild the row that opened the dialog, while its
    // window stays and can still announce the result.
    const QPointer<QWidget> window(dialogParent(context));
    auto asking = askNewName(context, s, QStringLiteral("markdown_rename_folder_dialog"), notes_nav::amber(),
                             title, folder.name, std::move(onAccept));
    const std::optional<QString> name = co_await asking;
    if (!name) co_return;
    bool ok = false;
    try {
        auto renaming = container.read(markdownProvider).renameFolder(folder.path, *name);
        ok = co_await renaming;
    } catch (const InvalidNoteNameError& refused) {
        notify(guard, refused.message(), kFailureMs, true, BarMode::queue);
        co_return;
    }
    if (!ok) {
        notify(guard, pick(s, "重命名失败或已存在同名目录", "Rename failed or name already exists"),
               kFailureMs, false, BarMode::queue);
        co_return;
    }
    if (window) announceInWindow(window, s.folderRenamed(MarkdownNotifier::sanitizeName(*name)));
}

// Returns the path of the chosen folder and moves nothing; the caller does that. The root is a
// valid answer with an empty path, whereas a cancelled dialog gives nullopt, so test the optional
// itself and not whether the string is empty.
QCoro::Task<std::optional<QString>> chooseMoveTarget(QWidget* context, ProviderContainer& container,
                                                     FileSystemItem item, std::function<void()> onChosen) {
    if (!context) co_return std::nullopt;
    const AppStrings s = container.read(stringsProvider).value();
    const bool folder = item.type == FileSystemItemType::folder;
    const QColor accent = folder ? notes_nav::amber() : notes_nav::orange();
    const QList<notes_nav::MoveTarget> targets =
        notes_nav::moveTargets(container.read(markdownProvider).state().rootItems, item);
    const QString name = notes_nav::displayName(item);
    const QString title = s.isZh() ? QStringLiteral("将「") + name + QStringLiteral("」移动到")
                                   : QStringLiteral("Move \"") + name + QStringLiteral("\" to");

    auto* dialog = new QDialog(dialogParent(context));
    dialog->setObjectName(QStringLiteral("markdown_move_dialog"));
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* glyph = new QLabel(dialog);
    glyph->setPixmap(
        MaterialIcon::pixmap(QStringLiteral("drive_file_move"), accent, 22, dialog->devicePixelRatioF()));
    auto* heading = new QLabel(title, dialog);
    // The title holds a name given by the user. As plain text, a folder called "<b>x</b>" shows
    // just like that, where QLabel's automatic detection would take it for markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    heading->setWordWrap(true);
    head->addWidget(glyph);
    head->addWidget(heading, 1);
    col->addLayout(head);

    // One entry per place, indented by its depth; a reader hears the folder's whole path, as the
    // indentation is not read out.
    auto* list = new PlacesList(dialog);
    list->setObjectName(QStringLiteral("markdown_move_dialog_folders"));
    list->setAccessibleName(pick(s, "目标目录", "Destination folder"));
    list->setMinimumHeight(200);
    const QString root = pick(s, "根目录", "Root");
    const QIcon folderIcon = MaterialIcon::icon(QStringLiteral("folder"), notes_nav::amber(), 18);
    for (const notes_nav::MoveTarget& t : targets) {
        const bool isRoot = t.folder.path.isEmpty();
        // Four spaces for each level: a folder at depth 2 is indented by eight. The indentation is
        // part of the text, so the path is kept separately in UserRole for submit to read.
        auto* entry = new QListWidgetItem(folderIcon, QString(t.depth * 4, QLatin1Char(' ')) +
                                                          (isRoot ? root : t.folder.name));
        entry->setData(Qt::UserRole, t.folder.path);
        // Backslashes become slashes first so that one split works on every platform: "Work\2024"
        // and "Work/2024" are both read as "Work / 2024".
        QString path = isRoot ? root : QString(t.folder.relativePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
        entry->setData(Qt::AccessibleTextRole, path.split(QLatin1Char('/')).join(QStringLiteral(" / ")));
        list->addItem(entry);
    }
    col->addWidget(list, 1);
    QLabel* none = nullptr;
    if (targets.isEmpty()) {
        // The list is hidden but not removed, as submit still refers to it. Move is disabled below
        // and the keyboard goes to Cancel, the only thing left to do.
        list->hide();
        none = new QLabel(pick(s, "没有可以移入的目录", "There is no folder to move it into"), dialog);
        none->setObjectName(QStringLiteral("markdown_move_dialog_none"));
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        col->addWidget(none);
    } else {
        // With a place current from the start, Enter or Move works without a selection being made
        // first.
        list->setCurrentRow(0);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(pick(s, "取消", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("markdown_move_dialog_cancel"));
    auto* confirm = new QPushButton(pick(s, "移动", "Move"), dialog);
    confirm->setObjectName(QStringLiteral("markdown_move_dialog_confirm"));
    confirm->setEnabled(!targets.isEmpty());
    notes_nav::styleFilledButton(confirm, accent);
    for (QPushButton* b : {cancel, confirm}) {
        // Enter in the list is its own confirm; the buttons take Space when focused.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);

    // An optional inside the shared pointer keeps the chosen root, whose path is empty, distinct
    // from no choice at all.
    auto answer = std::make_shared<std::optional<QString>>();
    const auto submit = [dialog, list, answer, onChosen] {
        QListWidgetItem* chosen = list->currentItem();
        if (!chosen) return;
        *answer = chosen->data(Qt::UserRole).toString();
        if (onChosen) onChosen();
        dialog->accept();
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, submit);
    // Covers Enter in the list as well as activation by mouse, whose click count follows the
    // platform's setting.
    QObject::connect(list, &QListWidget::itemActivated, dialog, submit);
    if (targets.isEmpty())
        cancel->setFocus();
    else
        list->setFocus();
    const int result = co_await showModalDialog(dialog);
    if (result != QDialog::Accepted) co_return std::nullopt;
    const std::optional<QString> chosen = *answer;
    co_return chosen;
}

// The store is asked only after the confirmation. Success shows no bar; a false result names the
// file that is still there, while an exception passes on to the awaiting caller.
QCoro::Task<> confirmDeleteFile(QWidget* context, ProviderContainer& container, NoteFile noteFile,
                                std::function<void()> onConfirm) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    const AppStrings s = container.read(stringsProvider).value();
    const QString fileName = QFileInfo(noteFile.path).fileName();
    ConfirmOptions options;
    options.title = pick(s, "删除", "Delete");
    options.message = pick(s, "确定要删除此文件吗？", "Are you sure you want to delete this file?") +
                      QLatin1Char('\n') + fileName;
    options.confirmText = pick(s, "删除", "Delete");
    options.cancelText = pick(s, "取消", "Cancel");
    options.destructive = true;
    options.onConfirm = std::move(onConfirm);
    auto asking = showConfirmDialog(dialogParent(context), options);
    const bool confirmed = co_await asking;
    if (!confirmed) co_return;
    auto deleting = container.read(markdownProvider).deleteFile(noteFile);
    const bool ok = co_await deleting;
    if (!ok)
        notify(guard, pick(s, "删除文件失败", "Failed to delete file") + QStringLiteral(": ") + fileName,
               kFailureMs, true, BarMode::queue);
}

QCoro::Task<> confirmDeleteFolder(QWidget* context, ProviderContainer& container, FileSystemItem folder,
                                  std::function<void()> onConfirm) {
    if (!context) co_return;
    QPointer<QWidget> guard(context);
    const AppStrings s = container.read(stringsProvider).value();
    ConfirmOptions options;
    options.title = pick(s, "删除目录", "Delete Folder");
    options.message = pick(s, "确定要删除此目录及其包含的所有文件吗？此操作无法撤销。",
                           "Are you sure you want to delete this folder and all its contents? This cannot be "
                           "undone.") +
                      QStringLiteral("\n\"") + folder.name + QLatin1Char('"');
    options.confirmText = pick(s, "删除", "Delete");
    options.cancelText = pick(s, "取消", "Cancel");
    options.destructive = true;
    options.onConfirm = std::move(onConfirm);
    auto asking = showConfirmDialog(dialogParent(context), options);
    const bool confirmed = co_await asking;
    if (!confirmed) co_return;
    // A linked folder loses its link only; the person is told that its files are still there.
    const bool isLink = QFileInfo(folder.path).isSymLink();
    // The link check above has to come before this call: once the link is removed, QFileInfo finds
    // nothing at the path and would answer false.
    auto deleting = container.read(markdownProvider).deleteFolder(folder.path);
    const bool ok = co_await deleting;
    if (!ok)
        notify(guard, pick(s, "删除目录失败", "Failed to delete folder") + QStringLiteral(": ") + folder.name,
               kFailureMs, true, BarMode::queue);
    else if (isLink)
        notify(guard, s.folderLinkRemoved(folder.name), kFailureMs, false, BarMode::queue);
}

// A null `context` is accepted here, unlike in the dialogs above: the import still runs, without
// bars and without moving the keyboard. Exceptions thrown while picking, importing or reporting
// success are caught, logged and shown as one general message.
QCoro::Task<> importMarkdownOrTextFiles(QWidget* context, ProviderContainer& container,
                                        std::optional<QString> parentFolderPath,
                                        std::optional<QString> folderDisplayName) {
    QPointer<QWidget> guard(context);
    const AppStrings s = container.read(stringsProvider).value();
    std::exception_ptr failure;
    try {
        const QString dialogTitle = pick(s, "导入 TXT / Markdown 文件", "Import TXT / Markdown files");
        auto picking =
            MarkdownImportService::pickMarkdownOrTextFiles(container.read(markdownFilePickerProvider), dialogTitle);
        const MarkdownPickResult picked = co_await picking;
        if (picked.cancelled) co_return;
        // Nothing usable was picked. A bar appears only if files were skipped for their type; when
        // some files are usable, the import goes on and the skipped ones are merely counted in the
        // closing message.
        if (picked.files.isEmpty()) {
            if (picked.skippedCount > 0)
                notify(guard,
                       pick(s, "仅支持导入 .md、.markdown 或 .txt 文件",
                            "Only .md, .markdown, and .txt files are supported"),
                       kImportMs, false, BarMode::replace);
            co_return;
        }
        const QString fallbackTitle = pick(s, "未命名", "Untitled");
        auto importing =
            container.read(markdownProvider).importNotes(picked.files, fallbackTitle, parentFolderPath);
        const QList<NoteFile> notes = co_await importing;
        if (notes.isEmpty()) co_return;
        // The first new note is open: the keyboard goes into it, as when a note is opened from
        // the home, whether the import was started there or in the navigator.
        const std::optional<NoteFile>& opened = container.read(markdownProvider).state().activeFile;
        // The person may have opened another note while the import ran. Comparing the paths keeps
        // the keyboard from being pulled away in that case; the pane is looked up through the
        // window, since `context` may sit anywhere in it.
        if (guard && opened && opened->path == notes.first().path)
            if (auto* pane = guard->window()->findChild<MarkdownWorkspaceWidget*>())
                pane->enterImportedNote(opened->path);
        // Built in the order result, folder, skipped files. Three notes imported into "Work" with
        // one file skipped give the batch text for 3, then " (in Work)", then the suffix for 1; a
        // single note is named by its file name instead.
        QString message = notes.size() == 1 ? s.importSingleSuccess(QFileInfo(notes.first().path).fileName())
                                            : s.importBatchSuccess(int(notes.size()));
        if (folderDisplayName && !folderDisplayName->isEmpty())
            message += s.isZh() ? QStringLiteral("（目录：") + *folderDisplayName + QStringLiteral("）")
                                : QStringLiteral(" (in ") + *folderDisplayName + QStringLiteral(")");
        if (picked.skippedCount > 0) message += s.importSkippedSuffix(picked.skippedCount);
        notify(guard, message, kImportMs, false, BarMode::replace);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The details of the error go to the log only; the bar asks the person to try again
        // without them.
        qWarning().noquote() << QStringLiteral("Error importing markdown/text files: ") +
                                    ErrorHooks::describe(failure);
        notify(guard, pick(s, "导入失败，请重试", "Import failed, please try again"), kImportMs, true,
               BarMode::replace);
    }
}

} // namespace kv
