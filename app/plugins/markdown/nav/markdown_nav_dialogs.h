#pragma once

// The notes workspace's operations that create, rename, delete and import notes and folders for
// the person: each asks through a dialog (or the open-file dialog), calls the notes store and
// reports the outcome in a snack bar. The navigator and the notes home call them with their own
// widget; a snack bar is shown only while that widget still exists.
//
// Each answers a task that is already running when it returns (its dialog is shown by then) and
// ends when the operation and its message are done; callers that do not wait start it detached
// (`fireAndForget`), so a store failure that is not reported here reaches the uncaught-error hook.

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;
struct NoteFile;
struct FileSystemItem;

/// Creates an empty note "未命名" / "Untitled" (numbered on a clash) in the folder (the root when
/// none) and opens it with its title in edit.
QCoro::Task<> createQuickNewFile(ProviderContainer& container,
                                 std::optional<QString> parentFolderPath = std::nullopt);

/// Asks for a folder name and, when at least one folder exists, its parent (preselected:
/// `defaultParentFolderPath`, else the root), then creates it without waiting for the store.
QCoro::Task<> showNewFolderDialog(QWidget* context, ProviderContainer& container,
                                  std::optional<QString> defaultParentFolderPath = std::nullopt);

/// Asks for a note's new name and renames it; a refusal shows a queued 4 s message. `onAccept` runs
/// when a name is given, before the dialog closes.
QCoro::Task<> showRenameFileDialog(QWidget* context, ProviderContainer& container, NoteFile noteFile,
                                   std::function<void()> onAccept = {});
/// Asks for a folder's new name and renames it; a refusal shows a queued 4 s message. `onAccept`
/// runs when a name is given, before the dialog closes.
QCoro::Task<> showRenameFolderDialog(QWidget* context, ProviderContainer& container, FileSystemItem folder,
                                     std::function<void()> onAccept = {});

/// Asks where a note or folder goes, in a list worked by keys: the root and every folder that
/// takes `item` by the rules of a drop. Answers the chosen folder's path ("" for the root), none
/// when cancelled or when no place takes it. The caller moves it. `onChosen` runs when a place is
/// chosen, before the dialog closes.
QCoro::Task<std::optional<QString>> chooseMoveTarget(QWidget* context, ProviderContainer& container,
                                                     FileSystemItem item, std::function<void()> onChosen = {});

/// Asks, then moves the note into the recycle bin; a failure shows a queued red 4 s message.
QCoro::Task<> confirmDeleteFile(QWidget* context, ProviderContainer& container, NoteFile noteFile,
                                std::function<void()> onConfirm = {});
/// Asks, then puts every note of the folder into the recycle bin and deletes the folder; a failure
/// shows a queued red 4 s message.
QCoro::Task<> confirmDeleteFolder(QWidget* context, ProviderContainer& container, FileSystemItem folder,
                                  std::function<void()> onConfirm = {});

/// Picks markdown and text files and imports them as notes into the folder (the root when none);
/// `folderDisplayName` names the folder in the success message.
QCoro::Task<> importMarkdownOrTextFiles(QWidget* context, ProviderContainer& container,
                                        std::optional<QString> parentFolderPath = std::nullopt,
                                        std::optional<QString> folderDisplayName = std::nullopt);

} // namespace kv
