#pragma once

#include "core/app_strings.h"
#include "platform/provider_container.h"
#include "plugins/markdown/core/pellum_block_commands.h"
#include "providers/workspace_provider.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class MarkdownWorkspaceWidget;

/// The editor pane's insert actions: every entry point (slash menus, the block editor, the insert
/// sheet, the toolbar) ends in `executeInsertAction`, which edits the open note through the block
/// editor while block editing is active and through the raw text otherwise, or opens a sheet.
namespace markdown_insert {

/// Chooses one image file; answers its path, or an empty text when the choice was cancelled.
using ImagePicker = std::function<QString(QWidget* parent, bool zh)>;
/// The native open-file dialog for pictures, opened in `folder` (empty: the dialog's own choice).
QString pickImageWithDialog(QWidget* parent, bool zh, const QString& folder = {});
/// How the insert actions choose a picture: the native dialog; tests override it in their
/// container.
inline const Provider<ImagePicker> imagePickerProvider{
    "imagePickerProvider", [](Ref& ref) {
        return std::make_unique<ImagePicker>([folder = fileDialogFolder(ref)](QWidget* parent, bool zh) {
            return pickImageWithDialog(parent, zh, folder());
        });
    }};

/// Today's local date as "2026-03-07", from the container's clock.
QString todayIsoDate(ProviderContainer& container);

/// Carries `action` out on the open note. With `replaceSlash` the typed "/" and its query leave the
/// raw text first.
void executeInsertAction(MarkdownWorkspaceWidget& pane, ProviderContainer& container,
                         PellumInsertAction action, const AppStrings& strings,
                         std::optional<SlashCommandMatch> replaceSlash = {});
/// Lets the person pick an image, stores it beside the notes, links it at the caret and starts its
/// upload. Failures show a snack bar; a cancelled pick or an empty file end silently.
QCoro::Task<> pickAndInsertImage(MarkdownWorkspaceWidget* pane, ProviderContainer& container,
                                 AppStrings strings);
/// Inserts today's completed tasks as a ticked list under a dated heading.
void insertTodayCompletedTasks(MarkdownWorkspaceWidget& pane, ProviderContainer& container,
                               const AppStrings& strings);

} // namespace markdown_insert
} // namespace kv
