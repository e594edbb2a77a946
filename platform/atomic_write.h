#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace kv {

/// What `writeFileAtomically` did.
struct AtomicWriteResult {
    int error = 0;  ///< the system's error number of the step that failed; 0 when written
    QString reason; ///< for the log: the step, the path and the system's words; empty when written
    bool ok() const { return reason.isEmpty(); }
    /// The failure says that the disk (or the user's quota on it) is full.
    bool diskFull() const { return isDiskFullError(error); }
    static bool isDiskFullError(int error);
};

/// Replaces the file `path` with `bytes` so that it holds either all of its old content or all of
/// the new, whatever happens. The bytes go unbuffered to a new file beside it; every write, the
/// sync to the disk and the close are checked, and only then does the new file take the old one's
/// place. On any failure the new file is removed, the old file stays byte for byte and the result
/// says why. A link is followed to the file it names. The file keeps the permissions of the file
/// it replaces; a new file gets `newFilePermissions` (Unix mode bits, e.g. 0600) or the usual
/// ones. Missing parent folders are not created. Safe on any thread.
AtomicWriteResult writeFileAtomically(const QString& path, QByteArrayView bytes,
                                      std::optional<unsigned> newFilePermissions = std::nullopt);

/// Whether `fileName` has the form of the new file that `writeFileAtomically` writes beside the
/// file it replaces, which a process killed mid-write leaves behind: the real name, then the
/// writer's mark ".~kv", 16 lowercase hexadecimal digits and ".tmp"
/// ("n093.md.~kv3f9a0c1d2e4b5a69.tmp"). `realName` receives the name of the file it was to become;
/// for a real name too long to take the mark within the file system's limit, the writer used that
/// name with the end of its base cut and its extension kept, and `realName` is that shorter name.
/// The mark is the writer's alone: a person's "README.md.translation" or "notes.md.bak" never
/// matches, and neither do the names older versions gave their new files (a dot and a base-36
/// number), which cannot be told from a person's. Always false on Windows, whose writer names its
/// files otherwise.
bool isAtomicWriteTempName(QStringView fileName, QString* realName = nullptr);

#ifndef Q_OS_WIN
/// Writes all of `bytes` to the open file `fd`, going on after interrupted and partial writes.
/// Returns the system's error number of the write that failed (ENOSPC for a write that took
/// nothing, which would otherwise loop for ever), 0 when everything was written.
int writeAllToFile(int fd, QByteArrayView bytes);
#endif

/// A new name for the file that replaces `path`, with the writer's mark (`isAtomicWriteTempName`),
/// in the same folder and never longer than its file system lets a name be.
QString atomicWriteTempName(const QString& path);

} // namespace kv
