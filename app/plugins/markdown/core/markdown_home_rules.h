#pragma once

// The notes home's rules that need no screen: the relative times of the recent list, the folder
// count, the folder filter and a recent row's folder label.

#include "providers/markdown_provider.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace kv::notes_home {

/// The age of `time` seen at `now`, as the recent list shows it: "just now" under a minute (a time
/// in the future included), minutes under an hour, then by calendar days between the two local
/// dates: hours on the same day, "yesterday", 2 to 6 days, month and day in the same year, else the
/// full date.
QString formatRelativeTime(const QDateTime& time, bool isZh, const QDateTime& now);

/// Every folder of the tree, at every depth.
int countFolders(const QList<FileSystemItem>& rootItems);

/// The notes under the top-level folder `folder` (sub-folders included), or all notes when it is
/// empty; the store's order stays. Backslashes in relative paths count as "/".
QList<NoteFile> notesInFolder(const QList<NoteFile>& files, const QString& folder);

/// The folder a recent row shows for `note`: the directory part of its relative path (a note
/// without a relative path counts as in the root), or `rootLabel` when that is empty or ".".
QString noteFolderLabel(const NoteFile& note, const QString& rootLabel);

} // namespace kv::notes_home
