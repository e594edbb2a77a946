/*
 * Carries out insert commands on the open note. `executeInsertAction` first takes a typed slash
 * query out of the raw text, then switches on the action. Snippets go to the block editor while
 * block editing is active; otherwise a function from the old text and selection to the new ones
 * runs through `applySourceEdit`. Picking an image is a coroutine that stores the file, links it
 * and leaves the upload running on its own. The voice and AI actions open sheets and insert
 * nothing here.
 */
#include "plugins/markdown/markdown_insert_actions.h"

#include "core/app_strings.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/scaffold_messenger.h"
#include "plugins/markdown/core/markdown_daily_note.h"
#include "plugins/markdown/core/markdown_insert_texts.h"
#include "plugins/markdown/core/pellum_block_editor_state.h"
#include "plugins/markdown/markdown_workspace_widget.h"
#include "plugins/markdown/source/markdown_source_editor.h"
#include "providers/markdown_provider.h"
#include "providers/todo_provider.h"
#include "screens/ai_bottom_sheet.h"
#include "screens/voice_control_sheet.h"
#include "services/markdown_asset_sync_service.h"
#include "services/markdown_media_service.h"
#include "utils/file_failure_text.h"
#include "utils/pellum_markdown_text_ops.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <cmath>

namespace kv::markdown_insert {

namespace {

constexpr int kInsertedSnackMs = 2000;
// Failure bars carry an error text to read, so they stay up twice as long.
constexpr int kFailureSnackMs = 4000;

// Takes the place of the bar on display. Without a mounted messenger the message is dropped.
void showSnack(const QString& text, int ms) {
    if (ScaffoldMessenger* messenger = rootScaffoldMessengerKey.currentState()) {
        messenger->hideCurrentSnackBar();
        SnackBar bar;
        bar.text = text;
        bar.durationMs = ms;
        messenger->showSnackBar(bar);
    }
}

/// The raw-text value an edit starts from, or none when the pane has no source editor.
MarkdownSourceEditor* sourceOf(MarkdownWorkspaceWidget& pane) {
    return pane.ensureSourceEditor();
}

// Runs `edit` before returning, so callers' lambdas may capture their locals by reference. Without
// a source editor nothing happens and `edit` is not called.
void applySourceEdit(MarkdownWorkspaceWidget& pane,
                     const std::function<TextEditingValue(const TextEditingValue&)>& edit) {
    if (MarkdownSourceEditor* source = sourceOf(pane)) source->applyBodyEdit(edit(source->value()));
}

// The picked file's own name, from which the alt text is made, together with the stored copy that
// the link points to.
struct PickedAsset {
    QString fileName;
    SavedMediaAsset asset;
};

/// Completes with the picked image stored as an asset, or none when nothing usable was picked.
QCoro::Task<std::optional<PickedAsset>> storePickedImage(QWidget* parent, ProviderContainer* c, bool zh) {
    // The provider holds a `std::function` that may be empty; that counts as a cancelled pick.
    const ImagePicker& pickImage = c->read(imagePickerProvider);
    const QString path = pickImage ? pickImage(parent, zh) : QString();
    if (path.isEmpty()) co_return std::nullopt;
    QFile file(path);
    // This and the other exceptions thrown here reach the catch in `pickAndInsertImage`, which
    // turns them into a snack bar.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) co_return std::nullopt;
    {
        // A file that is no picture would only be linked as a broken image.
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The buffer has no file name, so the format is judged by content: a text file renamed to
        // .png is refused. `canRead` is a quick test and does not decode the whole picture.
        if (!reader.canRead())
            throw std::runtime_error(
                (zh ? QStringLiteral("无法识别的图片格式") : QStringLiteral("not a readable image"))
                    .toStdString());
    }
    // The note path and the vault are copied before the wait below, because another note may be
    // open by the time the image is saved.
    const MarkdownState& state = c->read(markdownProvider).state();
    std::optional<QString> notePath;
    if (state.activeFile && !state.activeFile->relativePath.isEmpty())
        notePath = state.activeFile->relativePath;
    const std::optional<QString> vault = state.vaultPath;
    const QString name = QFileInfo(path).fileName();
    auto saving = c->read(markdownMediaServiceProvider).saveImageBytes(notePath, name, bytes, vault);
    SavedMediaAsset saved = co_await std::move(saving);
    co_return PickedAsset{name, std::move(saved)};
}

// The parameters are taken by value because this task outlives the coroutine that starts it.
// Failures end here in the log; the image is already stored and linked, so the note stays as it
// is.
QCoro::Task<> uploadQuietly(MarkdownAssetSyncService* sync, QString assetId, QString mimeType,
                            QByteArray bytes) {
    try {
        auto upload = sync->uploadSingleAsset(assetId, mimeType, bytes);
        co_await std::move(upload);
    } catch (const std::exception& e) {
        // The next asset sync uploads it again.
        qWarning().noquote() << "Image upload after insertion failed:" << e.what();
    }
}

} // namespace

// The name filter is a first sieve. `storePickedImage` tests the bytes afterwards, so a .heic file
// is refused there when Qt has no image plugin that reads it.
QString pickImageWithDialog(QWidget* parent, bool zh, const QString& folder) {
    return QFileDialog::getOpenFileName(
        parent, zh ? QStringLiteral("选择图片") : QStringLiteral("Choose an image"), folder,
        (zh ? QStringLiteral("图片") : QStringLiteral("Images")) +
            QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
}

QString todayIsoDate(ProviderContainer& container) {
    return daily_note::isoDate(container.read(clockProvider).now().date());
}

void insertTodayCompletedTasks(MarkdownWorkspaceWidget& pane, ProviderContainer& container,
                               const AppStrings& strings) {
    // One reading of the clock serves both the filter and the heading, so they agree even around
    // midnight.
    const QDate today = container.read(clockProvider).now().date();
    const QString text = daily_note::completedTasksSnippet(
        daily_note::completedToday(container.read(todoProvider).state(), today), today, strings.isZh());
    if (pane._isBlockEditActive())
        pane.blockEditorState()->insertMarkdownSnippet(text);
    else
        applySourceEdit(pane, [&](const TextEditingValue& v) {
            return PellumMarkdownTextOps::insertBlockSnippet(v, text);
        });
    showSnack(strings.isZh() ? QStringLiteral("已插入今日已完成待办")
                             : QStringLiteral("Inserted today's completed tasks"),
              kInsertedSnackMs);
}

QCoro::Task<> pickAndInsertImage(MarkdownWorkspaceWidget* pane, ProviderContainer& container,
                                 AppStrings strings) {
    // The pane can be destroyed while the image is being picked or saved. After the wait it is
    // reached through this pointer, once that has been checked.
    const QPointer<MarkdownWorkspaceWidget> self(pane);
    ProviderContainer* c = &container;
    const bool zh = strings.isZh();
    QString message;
    try {
        auto storing = storePickedImage(pane, c, zh);
        const std::optional<PickedAsset> picked = co_await std::move(storing);
        if (!picked || !self) co_return;
        const SavedMediaAsset& asset = picked->asset;
        const QString alt = insert_texts::imageAltText(picked->fileName, zh);
        // Mode and caret are taken now: the person may have gone on editing meanwhile.
        if (self->_isBlockEditActive()) {
            self->blockEditorState()->insertImageBlock(alt, asset.relativePath);
        } else {
            applySourceEdit(*self, [&](const TextEditingValue& v) {
                return insert_texts::insertImageLink(v, alt, asset.relativePath);
            });
        }
        // The link is in the note already, so the person does not wait for the network. The
        // arguments are copied into the upload's own frame, as `picked` goes when this coroutine
        // ends.
        fireAndForget(uploadQuietly(&c->read(markdownAssetSyncServiceProvider), asset.assetId, asset.mimeType,
                                    asset.bytes));
        // Rounded to whole kilobytes: 1536 bytes is 1.5 and shows as 2, while 500 bytes shows as
        // 0.
        const QString kb = QString::number(qRound64(double(asset.sizeBytes) / 1024.0));
        showSnack(zh ? QStringLiteral("已插入图片（%1 KB，已保存至 .assets）").arg(kb)
                     : QStringLiteral("Image inserted (%1 KB, saved to .assets)").arg(kb),
                  kInsertedSnackMs);
        co_return;
    } catch (const std::exception& e) {
        // The log gets the raw error; the snack bar gets the wording meant for the person.
        qWarning().noquote() << "Inserting an image failed:" << e.what();
        message = personalErrorText(AppStrings(zh), e);
    }
    if (self)
        showSnack((zh ? QStringLiteral("插入图片失败: ") : QStringLiteral("Failed to insert image: ")) +
                      message,
                  kFailureSnackMs);
}

void executeInsertAction(MarkdownWorkspaceWidget& pane, ProviderContainer& container,
                         PellumInsertAction action, const AppStrings& strings,
                         std::optional<SlashCommandMatch> replaceSlash) {
    const bool zh = strings.isZh();
    if (replaceSlash) {
        if (MarkdownSourceEditor* source = sourceOf(pane)) {
            // The query leaves before the action runs, so that a line conversion or a snippet
            // works on text without it. `removeSlash` needs the text in which the match was found.
            source->applyBodyEdit(insert_texts::removeSlash(source->value(), *replaceSlash));
            source->resetSlashMenu();
        }
    }
    const QString today = todayIsoDate(container);
    // While a large note is still being parsed this would be false and edits would go to the raw
    // text; the pane's `_executeInsertAction` returns early in that state.
    const bool blocks = pane._isBlockEditActive();
    // Null in raw-text editing, which is what the `if (editor)` tests below choose by.
    PellumBlockEditorState* editor = blocks ? pane.blockEditorState() : nullptr;
    using A = PellumInsertAction;
    switch (action) {
    case A::paragraph:
        // `_convertCurrentLine` chooses between the block editor and the raw text itself, so these
        // cases need no branch.
        pane._convertCurrentLine(MarkdownBlockKind::paragraph);
        return;
    case A::h1:
        pane._convertCurrentLine(MarkdownBlockKind::h1);
        return;
    case A::h2:
        pane._convertCurrentLine(MarkdownBlockKind::h2);
        return;
    case A::h3:
        pane._convertCurrentLine(MarkdownBlockKind::h3);
        return;
    case A::bulletList:
        pane._convertCurrentLine(MarkdownBlockKind::bulletList);
        return;
    case A::numberedList:
        pane._convertCurrentLine(MarkdownBlockKind::numberedList);
        return;
    case A::todo:
        pane._convertCurrentLine(MarkdownBlockKind::todo);
        return;
    case A::quote:
        pane._convertCurrentLine(MarkdownBlockKind::quote);
        return;
    case A::codeBlock:
        pane._convertCurrentLine(MarkdownBlockKind::codeBlock);
        return;
    case A::divider:
        if (editor)
            editor->insertDividerBlock();
        else
            applySourceEdit(pane, [](const TextEditingValue& v) {
                return PellumMarkdownTextOps::insertBlockSnippet(v, QStringLiteral("---\n"));
            });
        return;
    case A::table: {
        const QString table = insert_texts::tableText(zh);
        if (editor)
            editor->insertMarkdownSnippet(table);
        else
            applySourceEdit(pane, [&](const TextEditingValue& v) {
                return PellumMarkdownTextOps::insertBlockSnippet(v, table);
            });
        return;
    }
    case A::link:
        // A link is handled as an inline style with unequal ends, "[" before the text and "](url)"
        // after it; "url" is literal text for the person to replace.
        pane._toggleInlineFormat(insert_texts::linkPlaceholder(zh), QStringLiteral("["),
                                 QStringLiteral("](url)"));
        return;
    case A::image:
        // Returns while the picker is still at work. The coroutine takes `strings` by value, so
        // the caller's reference may end before it does.
        fireAndForget(pickAndInsertImage(&pane, container, strings));
        return;
    case A::voice:
        showVoiceControlSheet(container, &pane);
        return;
    case A::completedTasks:
        insertTodayCompletedTasks(pane, container, strings);
        return;
    case A::frontmatter: {
        // Front matter counts as such only at the top of a note, so the raw text takes it through
        // `insertTopFrontmatter` and not at the caret.
        const QString header = insert_texts::headerText(today, zh);
        if (editor)
            editor->insertMarkdownSnippet(header, true);
        else
            applySourceEdit(pane, [&](const TextEditingValue& v) {
                return PellumMarkdownTextOps::insertTopFrontmatter(v, header);
            });
        return;
    }
    case A::diaryTemplate:
    case A::habitTemplate:
    case A::skillTemplate: {
        // The result is dereferenced unchecked: an action added to these three labels needs its
        // entry in `templateFor` as well.
        const insert_texts::Template tpl = *insert_texts::templateFor(action, today, zh);
        // The block editor takes header and body as one text with a blank line between them;
        // `applyTemplate` gets the two parts separately.
        if (editor)
            editor->insertMarkdownSnippet(tpl.header + QStringLiteral("\n\n") + tpl.body, true);
        else
            applySourceEdit(pane,
                            [&](const TextEditingValue& v) { return insert_texts::applyTemplate(v, tpl); });
        return;
    }
    case A::aiAssist:
        fireAndForget(showKalmoAiBottomSheet(container, &pane));
        return;
    }
}

} // namespace kv::markdown_insert
