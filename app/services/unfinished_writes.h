#pragma once

#include "platform/provider_container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kv {

/// A folder where the program writes files atomically, and which of its files it writes there.
struct UnfinishedWriteFolder {
    QString path;
    bool recursive = false; ///< the subfolders too (links to folders are not followed)
    /// Whether the program writes the file `realName` here; `exists`: that file is there now.
    std::function<bool(const QString& realName, bool exists)> writesHere;
};

/// Removes, from `folders`, the new files that `writeFileAtomically` leaves behind when its process
/// is killed mid-write ("n093.md.~kv3f9a0c1d2e4b5a69.tmp" beside "n093.md", `isAtomicWriteTempName`):
/// regular files (not links) last changed before `startedMs` that carry the writer's mark, whose
/// real file the folder's rule says the program writes there. Nothing else is touched, whatever
/// its last extension (files named as older versions named their new files among them). Answers the paths
/// removed (each is logged). Blocking: run it on a worker.
QStringList removeUnfinishedWrites(const QList<UnfinishedWriteFolder>& folders, qint64 startedMs);

/// The same for the folders of `container`, on a worker once the notes store has found its
/// folder: the notes folder (notes, and any other file beside its real one) with its pictures and
/// recordings, the encrypted store's folder (its ".enc" files and the workspace's identity), the
/// storage key's folder (the key and its check) and the preferences' folder (the preferences and
/// the conversations).
QCoro::Task<QStringList> removeUnfinishedWritesOf(ProviderContainer& container, qint64 startedMs);

} // namespace kv
