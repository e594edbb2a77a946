#pragma once

#include <QString>
#include <functional>

namespace kv {

/// What setting a file aside did.
struct SetAsideResult {
    bool moved = false; ///< the file was renamed (false also when there was no file)
    QString path;       ///< the new path when moved
    QString error;      ///< why it could not be moved; empty on success or when there was no file
    bool ok() const { return error.isEmpty(); }
};

/// Renames `path` to "<name>.unreadable-<yyyyMMdd-HHmmss>" beside it (local system time),
/// adding " (2)", " (3)", … when that name is taken, so that a file the program cannot read is
/// kept byte for byte and no later write replaces it. Nothing is written anywhere: when the
/// rename fails the file stays as it is and the result carries the reason, and the owner must
/// then not write over it. `rename` (for tests) replaces the file system's rename.
SetAsideResult setAsideFile(const QString& path,
                            const std::function<bool(const QString& from, const QString& to)>& rename = {});

/// Like `setAsideFile`, but a folder that stands where a file should be is set aside too, with
/// everything in it.
SetAsideResult setAsideFileOrFolder(const QString& path);

/// Keeps the file's content under the name `setAsideFile` would give it while the file stays in
/// place (a second link to it; a copy where the file system has no links), so that its owner can
/// then replace the file atomically: a process killed at any point leaves the content in place,
/// or kept aside, or both.
SetAsideResult keepAside(const QString& path);

} // namespace kv
