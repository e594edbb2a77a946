/*
 * Runs the three daily-note actions as coroutines: opening today's note, renaming its button, and
 * archiving today's completed tasks into the note. Opening and archiving take the title from the
 * decoration state and the clock, ensure the diary folder exists, and match an existing note by
 * that title before creating one. The rename dialog only updates the decoration state. The
 * container is held by reference across every suspension, so it must outlive each running task.
 */
#include "plugins/markdown/markdown_daily_note_actions.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/markdown_daily_note.h"
#include "providers/markdown_home_decor_provider.h"
#include "providers/markdown_provider.h"
#include "providers/strings_provider.h"
#include "providers/todo_provider.h"
#include "utils/js_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

namespace {

constexpr int kMaxButtonTitle = 30;
// In milliseconds, so the archive message is given 2 seconds.
constexpr int kArchiveSnackMs = 2000;

} // namespace

QCoro::Task<> openDailyNote(ProviderContainer& container) {
    ProviderContainer* c = &container;
    // The date is read once, before the first suspension, so the title stays the same even if
    // midnight passes during the waits below.
    const QDate today = c->read(clockProvider).now().date();
    const QString title =
        daily_note::resolveDailyNoteTitle(c->read(markdownHomeDecorProvider).state(), today);
    MarkdownNotifier& store = c->read(markdownProvider);
    // Held by value, so the match stays usable after the suspensions that follow.
    const std::optional<NoteFile> found = daily_note::findDailyNote(store.state(), title);
    auto folder = store.ensureDefaultDiaryFolder();
    co_await std::move(folder);
    // An existing note is only made active; its text is left alone.
    if (found) {
        auto opening = store.setActiveFile(*found);
        co_await std::move(opening);
        co_return;
    }
    NewNoteOptions options;
    options.parentFolderPath = daily_note::kDiaryFolder;
    // A new note starts with its title as a heading and a blank line: the title "Journal" gives "#
    // Journal" followed by two newlines.
    options.initialContent = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    auto creating = store.createNewNote(title, options);
    co_await std::move(creating);
}

// `decor` is taken by value and the saved state is built from it, not from a fresh read, so
// callers should pass the current decoration.
QCoro::Task<> showEditDailyNoteButtonDialog(QWidget* context, ProviderContainer& container,
                                            MarkdownHomeDecor decor) {
    ProviderContainer* c = &container;
    const bool zh = c->read(stringsProvider).value().isZh();
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("daily_note_button_dialog"));
    const QString title =
        zh ? QStringLiteral("修改随笔按钮名称") : QStringLiteral("Edit Daily Note Button Title");
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(340);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("kvTextStyle", "titleMedium");
    col->addWidget(heading);
    // With no custom title the field starts empty, which lets the placeholder examples show.
    auto* field = new QLineEdit(decor.dailyNoteButtonTitle.value_or(QString()), dialog);
    field->setObjectName(QStringLiteral("daily_note_button_title_input"));
    // QLineEdit also cuts text it already holds, so a longer stored title appears shortened to 30
    // characters.
    field->setMaxLength(kMaxButtonTitle);
    field->setPlaceholderText(zh ? QStringLiteral("例如：随笔、工作日记、Daily")
                                 : QStringLiteral("e.g. Daily, Journal"));
    field->setAccessibleName(title);
    col->addWidget(field);
    auto* help = new QLabel(zh ? QStringLiteral("留空即恢复默认名称（今日随笔 / Daily Note）")
                               : QStringLiteral("Leave empty to restore default"),
                            dialog);
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setProperty("kvTextStyle", "bodySmall");
    col->addWidget(help);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(zh ? QStringLiteral("取消") : QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("daily_note_button_cancel_btn"));
    auto* save = new QPushButton(zh ? QStringLiteral("保存") : QStringLiteral("Save"), dialog);
    save->setObjectName(QStringLiteral("daily_note_button_save_btn"));
    // Push buttons in a QDialog are auto-default, so Enter in the field would also click one of
    // them. Turning this off leaves Enter to the returnPressed connection alone.
    for (QPushButton* b : {cancel, save}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    col->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Shared by Save and Enter. The text is trimmed first, so "  Daily " is stored as "Daily",
    // while a field of spaces counts as empty and clears the custom title through its own flag.
    auto apply = [c, dialog, field, decor] {
        const QString text = js::trim(field->text());
        const MarkdownHomeDecor next = text.isEmpty() ? decor.copyWith({.clearDailyNoteButtonTitle = true})
                                                      : decor.copyWith({.dailyNoteButtonTitle = text});
        // The dialog closes at once; the store saves and schedules the push on its own.
        fireAndForget(c->read(markdownHomeDecorProvider).update(next));
        dialog->accept();
    };
    QObject::connect(save, &QPushButton::clicked, dialog, apply);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, apply);
    field->setFocus();
    // The dialog's result is not needed: `apply` has already handed over the change, and Cancel
    // leaves the decoration untouched.
    co_await showModalDialog(dialog);
}

QCoro::Task<> archiveTodayTasksToNote(QWidget* context, ProviderContainer& container, AppStrings strings) {
    // The widget may be destroyed during the waits below, and QPointer then turns null. Only the
    // closing message depends on it; the archiving itself carries on.
    const QPointer<QWidget> mounted(context);
    ProviderContainer* c = &container;
    const bool zh = strings.isZh();
    const QString title = daily_note::resolveDailyNoteTitle(c->read(markdownHomeDecorProvider).state(),
                                                            c->read(clockProvider).now().date());
    MarkdownNotifier& store = c->read(markdownProvider);
    auto folder = store.ensureDefaultDiaryFolder();
    co_await std::move(folder);

    // The task list is read once, before the note.
    const QDateTime now = c->read(clockProvider).now();
    const QList<Todo> completed = daily_note::completedToday(c->read(todoProvider).state(), now.date());

    const std::optional<NoteFile> found = daily_note::findDailyNote(store.state(), title);
    // Stays empty when there is no note yet, so the new text is then built from the title and
    // section alone.
    QString existing;
    if (found) {
        // Words typed into the open note a moment ago land first, so the new text is built on them.
        auto typing = store.flushPendingSave();
        co_await std::move(typing);
        auto reading = store.readNoteContent(found->path);
        const std::optional<QString> text = co_await std::move(reading);
        existing = text.value_or(QString());
    }
    const QString section = daily_note::archiveSection(completed, daily_note::isEvening(now), zh);
    WriteNoteRequest request;
    // The write request takes a file name with its extension, whereas `createNewNote` is given the
    // bare title.
    request.fileName = title + QStringLiteral(".md");
    request.content = daily_note::archivedNoteText(existing, title, section);
    request.folder = daily_note::kDiaryFolder;
    // Overwriting goes with `content` built from the text just read, so it must not be paired with
    // the section alone.
    request.mode = found ? QStringLiteral("overwrite") : QStringLiteral("create_new");
    auto writing = store.writeOrAppendNote(request);
    std::optional<NoteFile> written = co_await std::move(writing);
    // When the write hands back no file, the note is looked up by title in the store's current
    // state, so it can still be opened.
    if (!written) written = daily_note::findDailyNote(store.state(), title);
    if (written) {
        auto opening = store.setActiveFile(*written);
        co_await std::move(opening);
    }
    // By this point the note has been handled, so a vanished widget only skips the message.
    if (!mounted) co_return;
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        messenger->hideCurrentSnackBar();
        SnackBar bar;
        bar.text = zh ? QStringLiteral("已归档至日记「%1」并完成总结").arg(title)
                      : QStringLiteral("Archived to diary \"%1\" with summary").arg(title);
        bar.durationMs = kArchiveSnackMs;
        messenger->showSnackBar(bar);
    }
}

} // namespace kv
