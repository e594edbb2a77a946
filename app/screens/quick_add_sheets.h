#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kv {

class ProviderContainer;
struct FileSystemItem;

/// Opens the quick-add task sheet over the window of `context`: a title, a priority and Add, which
/// hands the task to the task store and closes with a confirmation. Completes when it closes.
QCoro::Task<> showQuickAddTodoSheet(ProviderContainer& container, QWidget* context);

/// Opens the quick-add note sheet over the window of `context`: a note name and a folder, picked
/// from the notes tree or typed, which the notes store creates and opens. Completes when it closes.
QCoro::Task<> showQuickAddNoteSheet(ProviderContainer& container, QWidget* context);

namespace quick_add {

/// One folder of the notes tree as the note sheet's drop-down lists it.
struct FolderEntry {
    QString label; ///< the relative path, or the name when the relative path is empty
    QString value; ///< what the store is given as the parent folder
    bool operator==(const FolderEntry&) const = default;
};

/// Every folder below `rootItems`, depth first: a folder before its sub-folders, siblings in tree
/// order.
QList<FolderEntry> folderEntries(const QList<FileSystemItem>& rootItems);

/// The note name a confirmation shows: `trimmedName` with ".md" appended unless it ends in it.
QString shownNoteName(const QString& trimmedName);

/// Whether a typed folder stays inside the notes folder: not absolute, no drive letter, and not
/// leading out after "." and ".." are resolved (both "/" and "\" separate). Empty is the root.
bool isFolderInsideNotes(const QString& path);

} // namespace quick_add

} // namespace kv
